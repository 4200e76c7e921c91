#include "appserver/db/postgres_bulk_insert.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "appserver/db/postgres_binary.h"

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

template <typename T>
void AppendBigEndian(std::string& out, T value) {
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8) {
        out += static_cast<char>(bits >> shift & 0xff);
    }
}

// A decimal's text ("-1234.5678") as NUMERIC's binary form: base-10000 digits grouped from
// the point, without zero groups at either end, the weight of the first group, and the
// decimals as the scale. Zero has no digits.
void AppendNumeric(std::string& out, std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    text.remove_prefix(negative ? 1 : 0);
    const std::size_t point = std::min(text.find('.'), text.size());
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = text.substr(std::min(point + 1, text.size()));
    std::int16_t groups[24];
    int count = 0;
    // The first group of the whole part takes what is left over from groups of four.
    for (std::size_t at = 0, width = (whole.size() + 3) % 4 + 1; at < whole.size();
         at += width, width = 4) {
        std::int16_t group = 0;
        for (char digit : whole.substr(at, width)) {
            group = static_cast<std::int16_t>(group * 10 + (digit - '0'));
        }
        groups[count++] = group;
    }
    int weight = count - 1;
    for (std::size_t at = 0; at < fraction.size(); at += 4) {
        std::int16_t group = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            group = static_cast<std::int16_t>(group * 10 +
                                              (i < fraction.size() ? fraction[i] - '0' : 0));
        }
        groups[count++] = group;
    }
    int first = 0;
    while (first < count && groups[first] == 0) {
        ++first;
        --weight;
    }
    while (count > first && groups[count - 1] == 0) {
        --count;
    }
    const int digits = count - first;
    AppendBigEndian<std::int32_t>(out, 8 + 2 * digits);
    AppendBigEndian<std::int16_t>(out, static_cast<std::int16_t>(digits));
    AppendBigEndian<std::int16_t>(out, static_cast<std::int16_t>(digits == 0 ? 0 : weight));
    AppendBigEndian<std::uint16_t>(out, negative && digits > 0 ? 0x4000 : 0);
    AppendBigEndian<std::int16_t>(out, static_cast<std::int16_t>(fraction.size()));
    for (int i = first; i < count; ++i) {
        AppendBigEndian(out, groups[i]);
    }
}

// Whether the value goes in binary to a column of the type: texts to texts, integers to
// integers and NUMERIC, numbers to NUMERIC, NULL to any.
bool FitsBinary(const Param& value, Oid type) {
    return std::visit(
        [type](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                return IsTextType(type);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return IsIntegerType(type) || type == kNumericOid;
            } else if constexpr (std::is_same_v<V, Numeric>) {
                return type == kNumericOid;
            } else {
                return true;
            }
        },
        value);
}

// The field in COPY's binary format (its length, then its bytes); false when the value does
// not fit the column.
bool AppendBinaryField(std::string& out, const Param& value, Oid type, std::string& digits) {
    if (!FitsBinary(value, type)) {
        return false;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        AppendBigEndian(out, static_cast<std::int32_t>(text->size()));
        out.append(*text);
    } else if (const auto* number = std::get_if<Numeric>(&value)) {
        digits.clear();
        number->value.AppendTo(digits, number->places);
        AppendNumeric(out, digits);
    } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        if (type == kNumericOid) {
            char chars[24];
            AppendNumeric(out, {chars, std::to_chars(chars, chars + sizeof chars, *whole).ptr});
        } else if (type == kInt8Oid) {
            AppendBigEndian<std::int32_t>(out, 8);
            AppendBigEndian(out, *whole);
        } else if (type == kInt4Oid && *whole >= std::numeric_limits<std::int32_t>::min() &&
                   *whole <= std::numeric_limits<std::int32_t>::max()) {
            AppendBigEndian<std::int32_t>(out, 4);
            AppendBigEndian(out, static_cast<std::int32_t>(*whole));
        } else if (type == kInt2Oid && *whole >= std::numeric_limits<std::int16_t>::min() &&
                   *whole <= std::numeric_limits<std::int16_t>::max()) {
            AppendBigEndian<std::int32_t>(out, 2);
            AppendBigEndian(out, static_cast<std::int16_t>(*whole));
        } else {
            return false;
        }
    } else {
        AppendBigEndian<std::int32_t>(out, -1);
    }
    return true;
}

// The binary form's signature, flags and header extension.
constexpr std::string_view kBinaryHeader{"PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19};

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
    // Kept from one row to the next, so that its texts keep their storage.
    Params row;
    bool more = next(row);
    // Binary when the columns' types and the first row's values allow it: the server then
    // parses no text, NUMERIC's digits least of all. Later rows must fit as the first did.
    const std::vector<Oid>* types = nullptr;
    if (more && connection.Prepares()) {
        const Statement& statement = connection.Described("SELECT " + names + " FROM " + table);
        const std::vector<Oid>& described = statement.columns->types;
        if (statement.binary && described.size() == row.size()) {
            types = &described;
            for (std::size_t i = 0; i < row.size() && types != nullptr; ++i) {
                types = FitsBinary(row[i], described[i]) ? types : nullptr;
            }
        }
    }
    Result started(PQexec(conn, ("COPY " + table + " (" + names + ") FROM STDIN" +
                                 (types != nullptr ? " (FORMAT binary)" : ""))
                                    .c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        connection.Check(started.get());
    }
    constexpr std::size_t kChunk = 1 << 20;
    std::string buffer;
    const char* failure = nullptr;
    auto flush = [&] {
        if (failure == nullptr &&
            PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1) {
            failure = "envio interrompido";
        }
        buffer.clear();
    };
    buffer.reserve(kChunk + kChunk / 8);
    if (types != nullptr) {
        buffer.append(kBinaryHeader);
    }
    std::string digits;
    for (; more && failure == nullptr; more = next(row)) {
        if (types != nullptr) {
            AppendBigEndian(buffer, static_cast<std::int16_t>(row.size()));
            for (std::size_t i = 0; i < row.size() && failure == nullptr; ++i) {
                if (!AppendBinaryField(buffer, row[i], (*types)[i], digits)) {
                    failure = "valor que não cabe no tipo da coluna";
                }
            }
        } else {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0) {
                    buffer += '\t';
                }
                AppendCopyField(buffer, row[i]);
            }
            buffer += '\n';
        }
        if (buffer.size() >= kChunk) {
            flush();
        }
    }
    if (types != nullptr) {
        AppendBigEndian<std::int16_t>(buffer, -1);
    }
    flush();
    PQputCopyEnd(conn, failure);
    // The COPY's own result, then the end of the command.
    Result finished(PQgetResult(conn));
    while (PGresult* rest = PQgetResult(conn)) {
        PQclear(rest);
    }
    connection.Check(finished.get());
}

}  // namespace appserver::db::pg
