/*
 * Builds the JSON text of a table answer by appending straight to one string, m_body. The
 * constructor writes everything up to the opening of the rows, BeginRow, the cell methods and
 * EndRow add the rows, and End closes what the constructor opened. Two flags, for the first row
 * and the first cell, decide where commas go, so calls must come in that order. TakeWritten can
 * empty the text between calls without touching the flags, so the next piece continues where the
 * last stopped.
 */
#include "appserver/rpc/answer_writer.h"

#include <charconv>
#include <cmath>

#include "protocol/rpc.h"

namespace appserver {
namespace {

// Bytes from 0x80 up are copied as they are, so UTF-8 text stays UTF-8. For a"b the quote at index
// 1 flushes a, run becomes 2, and the append after the loop adds b.
void AppendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs that need no escape go in whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

template <typename Number>
void AppendNumber(std::string& out, Number number) {
    // to_chars writes the shortest form that reads back as the same number, at most 24 characters
    // for a double.
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, number);
    out.append(text, end);
}

}  // namespace

TableAnswerWriter::TableAnswerWriter(const proto::Id& id, const std::vector<proto::Column>& columns,
                                     std::size_t rowsExpected) {
    // About what a row of the closing takes, so the text is not copied as it grows.
    m_body.reserve(256 + rowsExpected * 8 * (columns.size() + 1));
    m_body += "{\"id\":";
    m_body += proto::EncodeId(id);
    m_body += ",\"jsonrpc\":\"2.0\",\"result\":{\"answer\":{\"table\":{\"columns\":[";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        m_body += c == 0 ? "{\"name\":" : ",{\"name\":";
        AppendQuoted(m_body, columns[c].name);
        // A size of zero leaves the key out.
        if (columns[c].size > 0) {
            m_body += ",\"size\":";
            AppendNumber(m_body, columns[c].size);
        }
        m_body += ",\"type\":";
        AppendQuoted(m_body, proto::ColumnTypeName(columns[c].type));
        m_body += '}';
    }
    m_body += "],\"rows\":[";
}

TableAnswerWriter TableAnswerWriter::RowsOnly(bool afterRows, std::size_t bytesExpected) {
    TableAnswerWriter writer;
    writer.m_body.reserve(bytesExpected);
    // After earlier rows even the first row here starts with a comma, so the pieces join by plain
    // concatenation.
    writer.m_firstRow = !afterRows;
    return writer;
}

void TableAnswerWriter::BeginRow() {
    m_body += m_firstRow ? "[" : ",[";
    m_firstRow = false;
    m_firstCell = true;
}

void TableAnswerWriter::Separate() {
    if (!m_firstCell) {
        m_body += ',';
    }
    m_firstCell = false;
}

void TableAnswerWriter::Text(std::string_view text) {
    Separate();
    AppendQuoted(m_body, text);
}

void TableAnswerWriter::Number(double number) {
    Cells(NumberJson(number));
}

void TableAnswerWriter::Number(common::Decimal number) {
    Separate();
    number.AppendShortTo(m_body);
}

// The whole run counts as one cell for the separator, so it must hold at least one cell and no
// comma at either end.
void TableAnswerWriter::Cells(std::string_view json) {
    Separate();
    m_body.append(json);
}

std::string TableAnswerWriter::TextJson(std::string_view text) {
    std::string json;
    AppendQuoted(json, text);
    return json;
}

std::string TableAnswerWriter::NumberJson(double number) {
    // JSON has no form for NaN or infinity. Number calls this before Separate, so a throw leaves
    // the body unchanged.
    if (!std::isfinite(number)) {
        throw proto::ProtocolError("tabela: número não finito.");
    }
    std::string json;
    AppendNumber(json, number);
    return json;
}

void TableAnswerWriter::Null() {
    Separate();
    m_body += "null";
}

void TableAnswerWriter::EndRow() {
    m_body += ']';
}

void TableAnswerWriter::End(const std::map<int, std::string>& refs) {
    // Closes the rows, the table and the answer; the last three braces close refs, the result and
    // the whole object.
    m_body += "]}},\"refs\":{";
    bool first = true;
    for (const auto& [position, text] : refs) {
        m_body += first ? "" : ",";
        first = false;
        AppendQuoted(m_body, std::to_string(position));
        m_body += ':';
        AppendQuoted(m_body, text);
    }
    m_body += "}}}";
}

std::string TableAnswerWriter::Finish(const std::map<int, std::string>& refs) {
    End(refs);
    return std::move(m_body);
}

void TableAnswerWriter::TakeWritten(std::string& out) {
    // Into an empty text by exchange, so that both keep their room for the next piece.
    if (out.empty()) {
        out.swap(m_body);
    } else {
        out.append(m_body);
    }
    // Without this, text appended to a non-empty out would be sent again with the next piece.
    m_body.clear();
}

}  // namespace appserver
