#include "appserver/db/postgres_bulk_insert.h"

#include <charconv>
#include <string_view>

namespace appserver::db::pg {
namespace {

// COPY's text format: NULL is \N; backslash, tab and line ends are escaped.
void AppendCopyField(std::string& out, const Param& value) {
    if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, *whole).ptr);
        return;
    }
    if (const auto* number = std::get_if<Numeric>(&value)) {
        number->value.AppendTo(out, number->places);
        return;
    }
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) {
        out += "\\N";
        return;
    }
    std::string_view rest = *text;
    for (std::size_t special = rest.find_first_of("\\\t\n\r"); special != rest.npos;
         special = rest.find_first_of("\\\t\n\r")) {
        out.append(rest.substr(0, special));
        switch (rest[special]) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += "\\r";
        }
        rest.remove_prefix(special + 1);
    }
    out.append(rest);
}

}  // namespace

void InsertRows(Connection& connection, const std::string& table,
                const std::vector<std::string>& columns,
                const std::function<bool(Params& row)>& next) {
    connection.ThrowIfInterrupted();
    connection.Free();
    PGconn* conn = connection.Handle();
    std::string names;
    for (const std::string& column : columns) {
        names += names.empty() ? column : ", " + column;
    }
    Result started(PQexec(conn, ("COPY " + table + " (" + names + ") FROM STDIN").c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        connection.Check(started.get());
    }
    constexpr std::size_t kChunk = 1 << 20;
    std::string buffer;
    bool sent = true;
    auto flush = [&] {
        sent = sent && PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) == 1;
        buffer.clear();
    };
    buffer.reserve(kChunk + kChunk / 8);
    // Kept from one row to the next, so that its texts keep their storage.
    Params row;
    while (next(row)) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                buffer += '\t';
            }
            AppendCopyField(buffer, row[i]);
        }
        buffer += '\n';
        if (buffer.size() >= kChunk) {
            flush();
        }
    }
    flush();
    PQputCopyEnd(conn, sent ? nullptr : "envio interrompido");
    // The COPY's own result, then the end of the command.
    Result finished(PQgetResult(conn));
    while (PGresult* rest = PQgetResult(conn)) {
        PQclear(rest);
    }
    connection.Check(finished.get());
}

}  // namespace appserver::db::pg
