// The one reader of the wire: every body either side takes in (a request, a response, an
// object's opening, an error body) is read by an on-demand JSON parser (simdjson), with no
// document tree. A table answer's cells go to a sink as they are read, and a place in the
// table is put into words only when something there is wrong.
#include <simdjson.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "common/number.h"
#include "protocol/codec.h"
#include "protocol/reader.h"
#include "protocol/rpc.h"
#include "protocol/wire_rules.h"

namespace proto {
namespace {

namespace od = simdjson::ondemand;
using wire::Fail;

// The parser's own verdict: the body is no JSON, or holds a number beyond a double's range
// (valid JSON that this side cannot hold). Each kind of body says it in its own words.
struct NotJson final : std::exception {
    explicit NotJson(bool outOfRange) : numberOutOfRange(outOfRange) {}
    bool numberOutOfRange;
};

template <class T>
T Take(simdjson::simdjson_result<T> result) {
    T value{};
    const simdjson::error_code error = std::move(result).get(value);
    if (error != simdjson::SUCCESS) {
        throw NotJson(error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE);
    }
    return value;
}

[[noreturn]] void FailNotJson(const NotJson& failure, const char* body) {
    Fail(std::string(body) + (failure.numberOutOfRange ? ": número fora do intervalo representável."
                                                       : ": o corpo não é JSON válido."));
}

// A body as the parser takes it. The parser reads a little past the end: a body without that
// room after it (its capacity) is copied once.
class Input final {
public:
    Input(std::string_view body, std::size_t capacity) {
        simdjson::padded_string_view view(body.data(), body.size(), capacity);
        if (capacity - body.size() < simdjson::SIMDJSON_PADDING) {
            m_copy = simdjson::padded_string(body);
            view = m_copy;
        }
        m_document = Take(m_parser.iterate(view));
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    od::document& Document() { return m_document; }

private:
    simdjson::padded_string m_copy;
    od::parser m_parser;
    od::document m_document;
};

// Nothing but blanks may follow the value.
void CheckEnd(od::document& doc) {
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        throw NotJson(false);
    }
}

// Each key of an object with its value, in the body's order.
template <class V, class Each>
void ForEachField(V& object, Each each) {
    for (auto field : Take(object.get_object())) {
        const std::string_view key = Take(field.unescaped_key());
        od::value value = Take(field.value());
        each(key, value);
    }
}

// Reads every part of a value, so that the parser checks all of it: on demand it checks only
// what is read.
template <class V>
void Visit(V& v) {
    switch (Take(v.type())) {
        case od::json_type::object:
            ForEachField(v, [](std::string_view, od::value& inner) { Visit(inner); });
            break;
        case od::json_type::array:
            for (auto element : Take(v.get_array())) {
                od::value inner = Take(std::move(element));
                Visit(inner);
            }
            break;
        case od::json_type::string:
            Take(v.get_string());
            break;
        case od::json_type::number:
            Take(v.get_double());
            break;
        case od::json_type::boolean:
            Take(v.get_bool());
            break;
        case od::json_type::null:
            if (!Take(v.is_null())) {
                throw NotJson(false);
            }
            break;
    }
}

// `read` on a small body checked whole first: a body that is no JSON somewhere is said to be
// so, whatever else is wrong with it before that place. Throws NotJson.
template <class Read>
auto ReadWhole(std::string_view body, Read read) {
    Input input(body, body.size());
    od::document& doc = input.Document();
    Visit(doc);
    CheckEnd(doc);
    doc.rewind();
    return read(doc);
}

// Rows of a table answer as proto::Table rows.
class RowsSink final : public TableSink {
public:
    explicit RowsSink(Table& table) : m_table(table) {}
    void Start(const std::vector<Column>&, std::size_t rows) override {
        m_table.rows.reserve(rows);
    }
    void Null(std::size_t) override { m_row.emplace_back(); }
    void Text(std::size_t, std::string_view text) override {
        m_row.emplace_back(std::string(text));
    }
    void Real(std::size_t, double value) override { m_row.emplace_back(value); }
    void Integer(std::size_t, std::int64_t value) override { m_row.emplace_back(value); }
    void Boolean(std::size_t, bool value) override { m_row.emplace_back(value); }
    void EndRow() override { m_table.rows.push_back(std::move(m_row)); }

private:
    Table& m_table;
    std::vector<Cell> m_row;
};

// Takes the cells and keeps none.
class DiscardingSink final : public TableSink {
public:
    void Start(const std::vector<Column>&, std::size_t) override {}
    void Null(std::size_t) override {}
    void Text(std::size_t, std::string_view) override {}
    void Real(std::size_t, double) override {}
    void Integer(std::size_t, std::int64_t) override {}
    void Boolean(std::size_t, bool) override {}
    void EndRow() override {}
};

// A table answer read through a RowsSink gets its rows back.
void PutRows(Value& value, Table& rows) {
    if (auto* table = std::get_if<Table>(&value)) {
        table->rows = std::move(rows.rows);
    }
}

// The helpers that may read the body's root take a document as well as a value.
template <class V>
std::string KindOf(V& v) {
    switch (Take(v.type())) {
        case od::json_type::null:
            return "nulo";
        case od::json_type::boolean:
            return "verdadeiro/falso";
        case od::json_type::string:
            return "texto";
        case od::json_type::number:
            return Take(v.get_number_type()) == od::number_type::floating_point_number
                       ? "número"
                       : "número inteiro";
        case od::json_type::array:
            return "lista";
        case od::json_type::object:
            return "objeto";
    }
    return "valor desconhecido";
}

template <class V>
bool Is(V& v, od::json_type type) {
    return Take(v.type()) == type;
}

// The text, if the value is one.
std::optional<std::string> TextIf(od::value& v) {
    if (!Is(v, od::json_type::string)) {
        return std::nullopt;
    }
    return std::string(Take(v.get_string()));
}

std::string_view TextOf(od::value& v, const std::string& where) {
    if (!Is(v, od::json_type::string)) {
        Fail(where + ": esperado texto, veio " + KindOf(v) + ".");
    }
    return Take(v.get_string());
}

template <class V>
double RealOf(V& v, const std::string& where) {
    if (!Is(v, od::json_type::number)) {
        Fail(where + ": esperado número, veio " + KindOf(v) + ".");
    }
    return wire::Finite(Take(v.get_double()), where);
}

// A JSON integer within 64 bits; nothing for any other value.
template <class V>
std::optional<std::int64_t> Int64Of(V& v) {
    if (!Is(v, od::json_type::number) ||
        Take(v.get_number_type()) != od::number_type::signed_integer) {
        return std::nullopt;
    }
    std::int64_t integer = 0;
    if (v.get_int64().get(integer) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return integer;
}

template <class V>
std::int64_t IntegerOf(V& v, const std::string& where) {
    if (!Is(v, od::json_type::number) ||
        Take(v.get_number_type()) == od::number_type::floating_point_number) {
        Fail(where + ": esperado número inteiro, veio " + KindOf(v) + ".");
    }
    const std::optional<std::int64_t> integer = Int64Of(v);
    if (!integer) {
        Fail(where + ": número inteiro fora do intervalo.");
    }
    return *integer;
}

// A request's id: an integer within 64 bits, a text or null; nothing for any other value.
template <class V>
std::optional<Id> IdOf(V& v) {
    switch (Take(v.type())) {
        case od::json_type::null:
            return Id{};
        case od::json_type::string:
            return Id{std::string(Take(v.get_string()))};
        case od::json_type::number:
            if (std::optional<std::int64_t> integer = Int64Of(v)) {
                return Id{*integer};
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

ColumnType ColumnTypeFromName(std::string_view name, const std::string& where) {
    for (auto type : {ColumnType::String, ColumnType::Float, ColumnType::Integer,
                      ColumnType::DateTime, ColumnType::Boolean}) {
        if (name == ColumnTypeName(type)) {
            return type;
        }
    }
    Fail(where + ": tipo de coluna desconhecido \"" + std::string(name) + "\".");
}

std::vector<Column> DecodeColumns(od::value& v) {
    if (!Is(v, od::json_type::array)) {
        Fail("tabela: \"columns\" deve ser uma lista.");
    }
    std::vector<Column> columns;
    wire::ColumnNames names;
    for (auto element : Take(v.get_array())) {
        od::value c = Take(std::move(element));
        const std::string where = "tabela, coluna " + std::to_string(columns.size() + 1);
        if (!Is(c, od::json_type::object)) {
            Fail(where + ": esperado objeto, veio " + KindOf(c) + ".");
        }
        Column column;
        bool named = false;
        bool typed = false;
        ForEachField(c, [&](std::string_view key, od::value& value) {
            if (key == "name") {
                column.name = std::string(TextOf(value, where + ", nome"));
                named = true;
            } else if (key == "type") {
                column.type = ColumnTypeFromName(TextOf(value, where + ", tipo"), where);
                typed = true;
            } else if (key == "size") {
                const std::optional<std::int64_t> size = Int64Of(value);
                if (!size || *size < 0 || *size > INT_MAX) {
                    wire::FailColumnSize(columns.size());
                }
                column.size = static_cast<int>(*size);
            } else {
                Fail(where + ": chave desconhecida \"" + std::string(key) + "\".");
            }
        });
        if (!named || !typed) {
            Fail(where + ": falta a chave \"" + (named ? "type" : "name") + "\".");
        }
        names.Add(column.name);
        columns.push_back(std::move(column));
    }
    return columns;
}

// A text without escapes is read where it stands in the body: copying every text of a large
// table into the parser's own buffer first would cost as much memory again.
std::string_view TextInPlace(od::value& v) {
    const std::string_view token = v.raw_json_token();
    const std::size_t close = token.rfind('"');
    if (close == 0 || close == std::string_view::npos ||
        token.find('\\') != std::string_view::npos) {
        return Take(v.get_string());
    }
    return token.substr(1, close - 1);
}

// The place of a bad cell is worded only once the cell is known to be bad.
void DecodeCell(od::value& v, std::size_t row, std::size_t c, const Column& column,
                TableSink& sink) {
    const od::json_type type = Take(v.type());
    if (type == od::json_type::null) {
        sink.Null(c);
        return;
    }
    switch (column.type) {
        case ColumnType::String:
            if (type == od::json_type::string) {
                sink.Text(c, TextInPlace(v));
                return;
            }
            TextOf(v, wire::CellPlace(row, column));
            break;
        case ColumnType::Float:
        case ColumnType::DateTime:
            if (type == od::json_type::number) {
                const double real = Take(v.get_double());
                if (std::isfinite(real)) {
                    sink.Real(c, real);
                    return;
                }
            }
            RealOf(v, wire::CellPlace(row, column));
            break;
        case ColumnType::Integer:
            sink.Integer(c, IntegerOf(v, wire::CellPlace(row, column)));
            return;
        case ColumnType::Boolean:
            if (type == od::json_type::boolean) {
                sink.Boolean(c, Take(v.get_bool()));
                return;
            }
            Fail(wire::CellPlace(row, column) + ": esperado verdadeiro/falso, veio " + KindOf(v) +
                 ".");
    }
}

// The row `r` (from 0) of a table.
void DecodeRow(od::value& row, std::size_t r, const std::vector<Column>& columns, TableSink& sink) {
    if (!Is(row, od::json_type::array)) {
        Fail("tabela, linha " + std::to_string(r + 1) + ": esperado lista, veio " + KindOf(row) +
             ".");
    }
    std::size_t c = 0;
    for (auto cell : Take(row.get_array())) {
        od::value value = Take(std::move(cell));
        if (c < columns.size()) {
            DecodeCell(value, r, c, columns[c], sink);
        }
        ++c;
    }
    wire::CheckRowLength(r, c, columns.size());
    sink.EndRow();
}

// Whether the byte is a blank of JSON.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that open, close or quote something, past which a nested value is skimmed.
constexpr std::array<bool, 256> kNestingMarks = [] {
    std::array<bool, 256> marks{};
    for (const char c : std::string_view("\"[]{}")) {
        marks[static_cast<unsigned char>(c)] = true;
    }
    return marks;
}();

// A light reading of a body that knows its strings and brackets only, to find where a value
// stands without indexing the body; each step says false for anything it does not expect.
class Scan final {
public:
    explicit Scan(std::string_view text) : m_text(text) {}

    std::size_t At() const { return m_at; }

    void Blanks() {
        while (m_at < m_text.size() && IsBlank(m_text[m_at])) {
            ++m_at;
        }
    }

    // Past `c`, after blanks.
    bool Take(char c) {
        Blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // At an object: to the value of its first key spelt `name`, past the keys before it.
    bool Field(std::string_view name) {
        if (!Take('{')) {
            return false;
        }
        do {
            Blanks();
            const std::size_t key = m_at + 1;
            if (!String()) {
                return false;
            }
            const std::string_view spelt = m_text.substr(key, m_at - 1 - key);
            if (!Take(':')) {
                return false;
            }
            Blanks();
            if (spelt == name) {
                return true;
            }
            if (!Value()) {
                return false;
            }
        } while (Take(','));
        return false;
    }

    // Past one value, without blanks before it.
    bool Value() {
        if (m_at >= m_text.size()) {
            return false;
        }
        switch (m_text[m_at]) {
            case '"':
                return String();
            case '[':
            case '{':
                return Nested();
            default:
                return Scalar();
        }
    }

private:
    // Past a string that starts here.
    bool String() {
        if (m_at >= m_text.size() || m_text[m_at] != '"') {
            return false;
        }
        const std::size_t open = ++m_at;
        while (true) {
            const void* quote = std::memchr(m_text.data() + m_at, '"', m_text.size() - m_at);
            if (quote == nullptr) {
                return false;
            }
            const std::size_t close = static_cast<const char*>(quote) - m_text.data();
            m_at = close + 1;
            std::size_t backslash = close;
            while (backslash > open && m_text[backslash - 1] == '\\') {
                --backslash;
            }
            if ((close - backslash) % 2 == 0) {
                return true;
            }
        }
    }

    // Past an array or object that starts here, counting brackets only.
    bool Nested() {
        std::size_t depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (!kNestingMarks[static_cast<unsigned char>(c)]) {
                ++m_at;
            } else if (c == '"') {
                if (!String()) {
                    return false;
                }
            } else {
                ++m_at;
                if (c == '[' || c == '{') {
                    ++depth;
                } else if (--depth == 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // Past a number, true, false or null: up to what may follow a value.
    bool Scalar() {
        const std::size_t begin = m_at;
        while (m_at < m_text.size() && !IsBlank(m_text[m_at]) &&
               std::string_view(",:]}").find(m_text[m_at]) == std::string_view::npos) {
            ++m_at;
        }
        return m_at > begin;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// The rows of a response's table read a slice of whole rows at a time, each slice with an
// index of its own: indexed whole, the body would first take an index of 4 bytes for each of
// its structural characters, most of them the rows'. What stands around the rows is read as a
// body of its own, the skeleton, with an empty list in their place.
class SlicedRows final {
public:
    // Nothing for a body whose rows are not where a table answer has them, or that is not
    // shaped as JSON around them: such a body is read whole.
    static std::optional<SlicedRows> Find(std::string_view body, std::size_t sliceBytes) {
        Scan scan(body);
        if (!scan.Field("result") || !scan.Field("answer") || !scan.Field("table") ||
            !scan.Field("rows") || !scan.Take('[')) {
            return std::nullopt;
        }
        SlicedRows found;
        found.m_body = body;
        found.m_rowsBegin = scan.At() - 1;
        if (!scan.Take(']')) {
            do {
                scan.Blanks();
                const std::size_t begin = scan.At();
                if (!scan.Value()) {
                    return std::nullopt;
                }
                ++found.m_rows;
                std::vector<Slice>& slices = found.m_slices;
                if (slices.empty() || slices.back().end - slices.back().begin >= sliceBytes) {
                    slices.push_back({begin, scan.At()});
                } else {
                    slices.back().end = scan.At();
                }
            } while (scan.Take(','));
            if (!scan.Take(']')) {
                return std::nullopt;
            }
        }
        const std::size_t rowsEnd = scan.At();
        found.m_skeleton.reserve(body.size() - (rowsEnd - found.m_rowsBegin) + 2 +
                                 simdjson::SIMDJSON_PADDING);
        found.m_skeleton.append(body.substr(0, found.m_rowsBegin));
        found.m_skeleton.append("[]");
        found.m_skeleton.append(body.substr(rowsEnd));
        return found;
    }

    const std::string& Skeleton() const { return m_skeleton; }

    // Whether `rows` is the skeleton's empty list in the rows' place.
    bool StandsFor(od::value& rows) const {
        return rows.raw_json_token().data() == m_skeleton.data() + m_rowsBegin;
    }

    void Read(const std::vector<Column>& columns, TableSink& sink) const {
        sink.Start(columns, m_rows);
        std::size_t largest = 0;
        for (const Slice& slice : m_slices) {
            largest = std::max(largest, slice.end - slice.begin + 2);
        }
        od::parser parser;
        if (parser.allocate(largest) != simdjson::SUCCESS) {
            throw std::bad_alloc();
        }
        std::string list;
        list.reserve(largest + simdjson::SIMDJSON_PADDING);
        std::size_t r = 0;
        for (const Slice& slice : m_slices) {
            list.assign(1, '[');
            list.append(m_body.substr(slice.begin, slice.end - slice.begin));
            list.push_back(']');
            od::document doc = Take(parser.iterate(
                simdjson::padded_string_view(list.data(), list.size(), list.capacity())));
            for (auto element : Take(doc.get_array())) {
                od::value row = Take(std::move(element));
                DecodeRow(row, r++, columns, sink);
            }
            CheckEnd(doc);
        }
    }

private:
    SlicedRows() = default;

    // The body's bytes from a row's first to a row's last.
    struct Slice {
        std::size_t begin;
        std::size_t end;
    };

    std::string_view m_body;
    std::size_t m_rowsBegin = 0;  // where the rows' list opens, in the body and the skeleton
    std::size_t m_rows = 0;
    std::vector<Slice> m_slices;
    std::string m_skeleton;  // with room after it for the parser
};

// Where a table's rows go; and, for a response read in slices, which rows its skeleton holds
// the place of.
struct RowsTo {
    TableSink& sink;
    const SlicedRows* sliced = nullptr;
};

void DecodeRows(od::value& v, const std::vector<Column>& columns, const RowsTo& to) {
    if (!Is(v, od::json_type::array)) {
        Fail("tabela: \"rows\" deve ser uma lista.");
    }
    if (to.sliced != nullptr && to.sliced->StandsFor(v)) {
        to.sliced->Read(columns, to.sink);
        return;
    }
    od::array rows = Take(v.get_array());
    // Counting first lets the sink take the rows without growing as it goes.
    to.sink.Start(columns, Take(rows.count_elements()));
    std::size_t r = 0;
    for (auto element : rows) {
        od::value row = Take(std::move(element));
        DecodeRow(row, r++, columns, to.sink);
    }
}

// {"columns": [...], "rows": [...]}: the columns are read before the rows wherever they
// stand, so every cell is checked as it is read.
Table DecodeTableInto(od::value& v, const RowsTo& to) {
    if (!Is(v, od::json_type::object)) {
        Fail("tabela: esperado objeto, veio " + KindOf(v) + ".");
    }
    od::object object = Take(v.get_object());
    Table table;
    bool columnsSeen = false;
    bool rowsSeen = false;
    bool rowsBeforeColumns = false;
    for (auto field : object) {
        const std::string_view key = Take(field.unescaped_key());
        od::value value = Take(field.value());
        if (key == "columns" && !columnsSeen) {
            table.columns = DecodeColumns(value);
            columnsSeen = true;
        } else if (key == "rows" && !rowsSeen) {
            rowsSeen = true;
            if (columnsSeen) {
                DecodeRows(value, table.columns, to);
            } else {
                rowsBeforeColumns = true;
            }
        } else {
            Fail("tabela: chave desconhecida ou repetida \"" + std::string(key) + "\".");
        }
    }
    if (!columnsSeen || !rowsSeen) {
        Fail(std::string("tabela: falta a chave \"") + (columnsSeen ? "rows" : "columns") + "\".");
    }
    if (rowsBeforeColumns) {
        od::value rows = Take(object.find_field_unordered("rows"));
        DecodeRows(rows, table.columns, to);
    }
    return table;
}

// A value as codec.h describes it; a table's rows go to the sink.
template <class V>
Value DecodeValueInto(V& v, const RowsTo& to) {
    switch (Take(v.type())) {
        case od::json_type::null:
            return std::monostate{};
        case od::json_type::boolean:
            return Take(v.get_bool());
        case od::json_type::string:
            return std::string(Take(v.get_string()));
        case od::json_type::number:
            if (Take(v.get_number_type()) == od::number_type::floating_point_number) {
                return RealOf(v, "valor");
            }
            return IntegerOf(v, "valor");
        case od::json_type::array:
            Fail("valor: lista não é um valor válido.");
        case od::json_type::object:
            break;
    }
    const char* const kOneKey =
        "valor: objeto deve ter exatamente uma das chaves ref, date, table, failure.";
    Value value;
    bool read = false;
    ForEachField(v, [&](std::string_view key, od::value& inner) {
        if (read) {
            Fail(kOneKey);
        }
        read = true;
        if (key == "ref") {
            value = TextRef{std::string(TextOf(inner, "texto por referência"))};
        } else if (key == "date") {
            value = wire::CheckedDate(RealOf(inner, "data"));
        } else if (key == "table") {
            value = DecodeTableInto(inner, to);
        } else if (key == "failure") {
            value = Failure{std::string(TextOf(inner, "falha"))};
        } else {
            Fail("valor: chave desconhecida \"" + std::string(key) + "\".");
        }
    });
    if (!read) {
        Fail(kOneKey);
    }
    return value;
}

// A value with a table's rows in the table itself.
template <class V>
Value DecodeWholeValue(V& v) {
    Table rows;
    RowsSink sink(rows);
    Value value = DecodeValueInto(v, RowsTo{sink});
    PutRows(value, rows);
    return value;
}

std::optional<int> RefPosition(std::string_view key) {
    if (key.empty() || key.size() > 9 || key.front() == '0' ||
        key.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return common::ParseInt(key);
}

Result DecodeResult(od::value& v, const RowsTo& to) {
    if (!Is(v, od::json_type::object)) {
        Fail("resposta: \"result\" deve ser um objeto.");
    }
    Result result;
    bool answered = false;
    ForEachField(v, [&](std::string_view key, od::value& value) {
        if (key == "answer" && !answered) {
            result.answer = DecodeValueInto(value, to);
            answered = true;
        } else if (key == "refs") {
            if (!Is(value, od::json_type::object)) {
                Fail("resposta: \"refs\" deve ser um objeto.");
            }
            ForEachField(value, [&](std::string_view position, od::value& text) {
                const auto at = RefPosition(position);
                if (!at) {
                    Fail("resposta: posição inválida \"" + std::string(position) +
                         "\" em \"refs\".");
                }
                auto refText = TextIf(text);
                if (!refText) {
                    Fail("resposta: \"refs\" na posição " + std::string(position) +
                         " deve ser texto.");
                }
                result.refs[*at] = std::move(*refText);
            });
        } else {
            Fail("resposta: chave desconhecida \"" + std::string(key) + "\" em \"result\".");
        }
    });
    if (!answered) {
        Fail("resposta: falta \"answer\" em \"result\".");
    }
    return result;
}

RpcError DecodeRpcError(od::value& v) {
    if (!Is(v, od::json_type::object)) {
        Fail("resposta: \"error\" deve ser um objeto.");
    }
    std::optional<int> code;
    std::optional<std::string> message;
    ForEachField(v, [&](std::string_view key, od::value& value) {
        if (key == "code") {
            const std::optional<std::int64_t> number = Int64Of(value);
            if (!number || *number < INT32_MIN || *number > INT32_MAX) {
                Fail("resposta: \"error\" sem código inteiro.");
            }
            code = static_cast<int>(*number);
        } else if (key == "message") {
            message = TextIf(value);
            if (!message) {
                Fail("resposta: \"error\" sem mensagem.");
            }
        }
    });
    if (!code) {
        Fail("resposta: \"error\" sem código inteiro.");
    }
    if (!message) {
        Fail("resposta: \"error\" sem mensagem.");
    }
    return RpcError{*code, std::move(*message)};
}

Response DecodeResponseDocument(od::document& doc, const RowsTo& to) {
    if (Take(doc.type()) != od::json_type::object) {
        Fail("resposta: esperado um objeto.");
    }
    bool version2 = false;
    std::optional<Id> id;
    bool idValid = true;
    std::optional<Result> result;
    std::optional<RpcError> error;
    ForEachField(doc, [&](std::string_view key, od::value& value) {
        if (key == "jsonrpc") {
            version2 = TextIf(value) == "2.0";
        } else if (key == "id") {
            id = IdOf(value);
            idValid = idValid && id.has_value();
        } else if (key == "result" && !result && !error) {
            result = DecodeResult(value, to);
        } else if (key == "error" && !result && !error) {
            error = DecodeRpcError(value);
        } else if (key == "result" || key == "error") {
            Fail("resposta: deve ter exatamente um de \"result\" e \"error\".");
        }
    });
    CheckEnd(doc);
    if (!version2) {
        Fail("resposta: \"jsonrpc\" deve ser \"2.0\".");
    }
    if (!id || !idValid) {
        Fail("resposta: \"id\" deve ser um número inteiro, um texto ou nulo.");
    }
    if (!result && !error) {
        Fail("resposta: deve ter exatamente um de \"result\" e \"error\".");
    }
    Response response;
    response.id = std::move(*id);
    if (result) {
        response.outcome = std::move(*result);
    } else {
        response.outcome = std::move(*error);
    }
    return response;
}

// The arguments in order. The first that is no value ends the reading: its fault is returned.
std::optional<std::string> DecodeParams(od::value& list, std::vector<Value>& params) {
    for (auto element : Take(list.get_array())) {
        od::value value = Take(std::move(element));
        try {
            params.push_back(DecodeWholeValue(value));
        } catch (const ProtocolError& e) {
            return "argumento " + std::to_string(params.size() + 1) + ": " + e.what();
        }
    }
    return std::nullopt;
}

// The keys are read in any order, each at most once; what is wrong is then told in the order
// of JSON-RPC's own checks: the id first, since every other answer carries it.
template <class V>
Request DecodeRequestObject(V& v) {
    if (!Is(v, od::json_type::object)) {
        throw RequestError(rpc_code::InvalidRequest, "Invalid Request: esperado um objeto.",
                           std::nullopt);
    }
    std::optional<Id> id;
    bool idValid = true;
    bool version2 = false;
    std::optional<std::string> method;
    std::optional<std::string> unknownKey;
    std::optional<std::string> repeatedKey;
    bool paramsListed = true;  // no params: none
    std::vector<Value> params;
    std::optional<std::string> paramFault;
    bool versionSeen = false;
    bool idSeen = false;
    bool methodSeen = false;
    bool paramsSeen = false;
    // Only the first of a repeated key is read; the repetition refuses the request.
    const auto first = [&](std::string_view key, bool& keySeen) {
        if (keySeen && !repeatedKey) {
            repeatedKey = std::string(key);
        }
        return !std::exchange(keySeen, true);
    };
    ForEachField(v, [&](std::string_view key, od::value& value) {
        if (key == "jsonrpc") {
            if (first(key, versionSeen)) {
                version2 = TextIf(value) == "2.0";
            }
        } else if (key == "id") {
            if (first(key, idSeen)) {
                id = IdOf(value);
                idValid = id.has_value();
            }
        } else if (key == "method") {
            if (first(key, methodSeen)) {
                method = TextIf(value);
            }
        } else if (key == "params") {
            if (first(key, paramsSeen)) {
                paramsListed = Is(value, od::json_type::array);
                if (paramsListed) {
                    paramFault = DecodeParams(value, params);
                }
            }
        } else if (!unknownKey) {
            unknownKey = std::string(key);
        }
    });
    const auto refuse = [&id](const std::string& text) {
        throw RequestError(rpc_code::InvalidRequest, "Invalid Request: " + text, id);
    };
    if (repeatedKey == "id" || !idValid) {
        id.reset();
        refuse(idValid ? "chave \"id\" repetida."
                       : "\"id\" deve ser um número inteiro, um texto ou nulo.");
    }
    if (repeatedKey) {
        refuse("chave \"" + *repeatedKey + "\" repetida.");
    }
    if (!version2) {
        refuse("\"jsonrpc\" deve ser \"2.0\".");
    }
    if (!method) {
        refuse("\"method\" deve ser texto.");
    }
    if (unknownKey) {
        refuse("chave desconhecida \"" + *unknownKey + "\".");
    }
    if (!paramsListed) {
        throw RequestError(rpc_code::InvalidParams,
                           "Invalid params: os argumentos devem ser uma lista.", id);
    }
    if (paramFault) {
        throw RequestError(rpc_code::InvalidParams, "Invalid params: " + *paramFault, id);
    }
    return Request{std::move(id), std::move(*method), std::move(params)};
}

template <class V>
std::variant<Request, RequestError> RequestOrError(V& v) {
    try {
        return DecodeRequestObject(v);
    } catch (const RequestError& error) {
        return error;
    }
}

// A batch of requests, each element read apart: an element that is no request is answered
// on its own and the others still run.
RequestBody DecodeBatch(od::document& doc, std::size_t maxBatch) {
    od::array elements = Take(doc.get_array());
    const std::size_t count = Take(elements.count_elements());
    if (count == 0) {
        throw RequestError(rpc_code::InvalidRequest, "Invalid Request: conjunto de chamadas vazio.",
                           std::nullopt);
    }
    if (count > maxBatch) {
        throw RequestError(rpc_code::InvalidRequest,
                           "Invalid Request: um conjunto de chamadas tem no máximo " +
                               std::to_string(maxBatch) + " pedidos.",
                           std::nullopt);
    }
    RequestBody body{true, {}};
    body.requests.reserve(count);
    for (auto element : elements) {
        od::value request = Take(std::move(element));
        body.requests.push_back(RequestOrError(request));
    }
    return body;
}

template <class Read>
auto ReadRequestBody(std::string_view body, Read read) {
    try {
        return ReadWhole(body, read);
    } catch (const NotJson&) {
        throw RequestError(rpc_code::ParseError, "Parse error: o corpo não é JSON válido.",
                           std::nullopt);
    }
}

ObjectInfo DecodeObjectInfoDocument(od::document& doc) {
    std::optional<std::string> object;
    std::optional<std::vector<std::string>> methods;
    bool methodNotText = false;
    if (Take(doc.type()) == od::json_type::object) {
        ForEachField(doc, [&](std::string_view key, od::value& value) {
            if (key == "object") {
                object = TextIf(value);
            } else if (key == "methods") {
                methods.reset();
                methodNotText = false;
                if (Is(value, od::json_type::array)) {
                    methods.emplace();
                    for (auto element : Take(value.get_array())) {
                        od::value method = Take(std::move(element));
                        if (auto name = TextIf(method)) {
                            methods->push_back(std::move(*name));
                        } else {
                            methodNotText = true;
                        }
                    }
                }
            }
        });
    }
    if (!object) {
        Fail("abertura: falta o nome do objeto.");
    }
    if (!methods) {
        Fail("abertura: falta a lista de métodos.");
    }
    if (methodNotText) {
        Fail("abertura: nome de método que não é texto.");
    }
    return ObjectInfo{std::move(*object), std::move(*methods)};
}

std::string DecodeErrorBodyDocument(od::document& doc) {
    std::optional<std::string> text;
    if (Take(doc.type()) == od::json_type::object) {
        ForEachField(doc, [&](std::string_view key, od::value& value) {
            if (key == "error") {
                text = TextIf(value);
            }
        });
    }
    if (!text) {
        Fail("erro: falta o texto do erro.");
    }
    return std::move(*text);
}

}  // namespace

Response DecodeResponse(const std::string& body, TableSink& sink) {
    return reader::DecodeResponse(body, sink, reader::kRowSliceBytes);
}

Response reader::DecodeResponse(const std::string& body, TableSink& sink, std::size_t sliceBytes) {
    const auto readWhole = [&body](TableSink& into) {
        Input input(body, body.capacity());
        return DecodeResponseDocument(input.Document(), RowsTo{into});
    };
    // A fault is told as the whole body's reading tells it, which may find another first: a
    // body that is no JSON in a later slice is said to be so, whatever an earlier one holds.
    const auto faultOfWhole = [&readWhole] {
        DiscardingSink nothing;
        readWhole(nothing);
    };
    try {
        const std::optional<SlicedRows> sliced = SlicedRows::Find(body, sliceBytes);
        if (!sliced) {
            return readWhole(sink);
        }
        try {
            Input input(sliced->Skeleton(), sliced->Skeleton().capacity());
            return DecodeResponseDocument(input.Document(), RowsTo{sink, &*sliced});
        } catch (const ProtocolError&) {
            faultOfWhole();
            throw;
        } catch (const NotJson&) {
            faultOfWhole();
            throw;
        }
    } catch (const NotJson& failure) {
        FailNotJson(failure, "resposta");
    }
}

Response DecodeResponse(std::string_view body) {
    Table rows;
    RowsSink sink(rows);
    Response response = DecodeResponse(std::string(body), sink);
    if (auto* result = std::get_if<Result>(&response.outcome)) {
        PutRows(result->answer, rows);
    }
    return response;
}

Request DecodeRequest(std::string_view body) {
    return ReadRequestBody(body, [](od::document& doc) { return DecodeRequestObject(doc); });
}

RequestBody DecodeRequestBody(std::string_view body, std::size_t maxBatch) {
    return ReadRequestBody(body, [maxBatch](od::document& doc) {
        if (Is(doc, od::json_type::array)) {
            return DecodeBatch(doc, maxBatch);
        }
        return RequestBody{false, {RequestOrError(doc)}};
    });
}

ObjectInfo DecodeObjectInfo(std::string_view body) {
    try {
        return ReadWhole(body, DecodeObjectInfoDocument);
    } catch (const NotJson& failure) {
        FailNotJson(failure, "abertura");
    }
}

std::string DecodeErrorBody(std::string_view body) {
    try {
        return ReadWhole(body, DecodeErrorBodyDocument);
    } catch (const NotJson& failure) {
        FailNotJson(failure, "erro");
    }
}

Value DecodeValue(std::string_view json) {
    try {
        return ReadWhole(json, [](od::document& doc) { return DecodeWholeValue(doc); });
    } catch (const NotJson& failure) {
        FailNotJson(failure, "valor");
    }
}

}  // namespace proto
