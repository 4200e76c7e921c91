// The client's reading of a response body: one pass of an on-demand JSON parser, with a table
// answer's cells handed to a sink as they are read, so that no document tree is built and a
// place in the table is put into words only when something there is wrong.
#include <simdjson.h>

#include <climits>
#include <cmath>
#include <set>

#include "protocol/rpc.h"

namespace proto {
namespace {

namespace od = simdjson::ondemand;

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

[[noreturn]] void Fail(const std::string& text) {
    throw ProtocolError(text);
}

// The parser's own failures in our words: a number beyond a double's range is valid JSON
// this side cannot hold, anything else is no JSON.
template <class T>
T Take(simdjson::simdjson_result<T> result) {
    T value{};
    switch (std::move(result).get(value)) {
        case simdjson::SUCCESS:
            return value;
        case simdjson::NUMBER_ERROR:
        case simdjson::NUMBER_OUT_OF_RANGE:
            Fail("resposta: número fora do intervalo representável.");
        default:
            Fail("resposta: o corpo não é JSON válido.");
    }
}

std::string KindOf(od::value& v) {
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

bool Is(od::value& v, od::json_type type) {
    return Take(v.type()) == type;
}

std::string_view TextOf(od::value& v, const std::string& where) {
    if (!Is(v, od::json_type::string)) {
        Fail(where + ": esperado texto, veio " + KindOf(v) + ".");
    }
    return Take(v.get_string());
}

double RealOf(od::value& v, const std::string& where) {
    if (!Is(v, od::json_type::number)) {
        Fail(where + ": esperado número, veio " + KindOf(v) + ".");
    }
    const double real = Take(v.get_double());
    if (!std::isfinite(real)) {
        Fail(where + ": número não finito.");
    }
    return real;
}

// Only JSON integers, within 64 bits.
std::int64_t IntegerOf(od::value& v, const std::string& where) {
    if (!Is(v, od::json_type::number) ||
        Take(v.get_number_type()) == od::number_type::floating_point_number) {
        Fail(where + ": esperado número inteiro, veio " + KindOf(v) + ".");
    }
    if (Take(v.get_number_type()) == od::number_type::unsigned_integer) {
        Fail(where + ": número inteiro fora do intervalo.");
    }
    return Take(v.get_int64());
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
    std::set<std::string, std::less<>> names;
    for (auto element : Take(v.get_array())) {
        od::value c = Take(std::move(element));
        const std::string where = "tabela, coluna " + std::to_string(columns.size() + 1);
        if (!Is(c, od::json_type::object)) {
            Fail(where + ": esperado objeto, veio " + KindOf(c) + ".");
        }
        Column column;
        bool named = false;
        bool typed = false;
        for (auto field : Take(c.get_object())) {
            const std::string_view key = Take(field.unescaped_key());
            od::value value = Take(field.value());
            if (key == "name") {
                column.name = std::string(TextOf(value, where + ", nome"));
                named = true;
            } else if (key == "type") {
                column.type = ColumnTypeFromName(TextOf(value, where + ", tipo"), where);
                typed = true;
            } else if (key == "size") {
                if (!Is(value, od::json_type::number) ||
                    Take(value.get_number_type()) != od::number_type::signed_integer ||
                    Take(value.get_int64()) < 0 || Take(value.get_int64()) > INT_MAX) {
                    Fail(where + ": tamanho deve ser um número inteiro não negativo.");
                }
                column.size = static_cast<int>(Take(value.get_int64()));
            } else {
                Fail(where + ": chave desconhecida \"" + std::string(key) + "\".");
            }
        }
        if (!named || !typed) {
            Fail(where + ": falta a chave \"" + (named ? "type" : "name") + "\".");
        }
        if (column.name.empty()) {
            Fail("tabela: coluna sem nome.");
        }
        if (!names.insert(column.name).second) {
            Fail("tabela: coluna " + column.name + " repetida.");
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

std::string CellPlace(std::size_t row, const Column& column) {
    return "tabela, linha " + std::to_string(row + 1) + ", coluna " + column.name;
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
            TextOf(v, CellPlace(row, column));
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
            RealOf(v, CellPlace(row, column));
            break;
        case ColumnType::Integer:
            sink.Integer(c, IntegerOf(v, CellPlace(row, column)));
            return;
        case ColumnType::Boolean:
            if (type == od::json_type::boolean) {
                sink.Boolean(c, Take(v.get_bool()));
                return;
            }
            Fail(CellPlace(row, column) + ": esperado verdadeiro/falso, veio " + KindOf(v) + ".");
    }
}

void DecodeRows(od::value& v, const std::vector<Column>& columns, TableSink& sink) {
    if (!Is(v, od::json_type::array)) {
        Fail("tabela: \"rows\" deve ser uma lista.");
    }
    od::array rows = Take(v.get_array());
    // Counting first lets the sink take the rows without growing as it goes.
    sink.Start(columns, Take(rows.count_elements()));
    std::size_t r = 0;
    for (auto element : rows) {
        od::value row = Take(std::move(element));
        if (!Is(row, od::json_type::array)) {
            Fail("tabela, linha " + std::to_string(r + 1) + ": esperado lista, veio " +
                 KindOf(row) + ".");
        }
        std::size_t c = 0;
        for (auto cell : Take(row.get_array())) {
            od::value value = Take(std::move(cell));
            if (c < columns.size()) {
                DecodeCell(value, r, c, columns[c], sink);
            }
            ++c;
        }
        if (c != columns.size()) {
            Fail("tabela, linha " + std::to_string(r + 1) + ": " + std::to_string(c) +
                 " células para " + std::to_string(columns.size()) + " colunas.");
        }
        sink.EndRow();
        ++r;
    }
}

// {"columns": [...], "rows": [...]}: the columns are read before the rows wherever they
// stand, so every cell is checked as it is read.
Table DecodeTableInto(od::value& v, TableSink& sink) {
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
                DecodeRows(value, table.columns, sink);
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
        DecodeRows(rows, table.columns, sink);
    }
    return table;
}

// A value as codec.h describes it; a table's rows go to the sink.
Value DecodeValueInto(od::value& v, TableSink& sink) {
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
    for (auto field : Take(v.get_object())) {
        if (read) {
            Fail(kOneKey);
        }
        read = true;
        const std::string_view key = Take(field.unescaped_key());
        od::value inner = Take(field.value());
        if (key == "ref") {
            value = TextRef{std::string(TextOf(inner, "texto por referência"))};
        } else if (key == "date") {
            const double serial = RealOf(inner, "data");
            if (!IsValidDateSerial(serial)) {
                Fail("data fora do intervalo dos anos 100 a 9999.");
            }
            value = Date{serial};
        } else if (key == "table") {
            value = DecodeTableInto(inner, sink);
        } else if (key == "failure") {
            value = Failure{std::string(TextOf(inner, "falha"))};
        } else {
            Fail("valor: chave desconhecida \"" + std::string(key) + "\".");
        }
    }
    if (!read) {
        Fail(kOneKey);
    }
    return value;
}

std::optional<int> RefPosition(std::string_view key) {
    if (key.empty() || key.size() > 9 || key.front() == '0' ||
        key.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoi(std::string(key));
}

Result DecodeResult(od::value& v, TableSink& sink) {
    if (!Is(v, od::json_type::object)) {
        Fail("resposta: \"result\" deve ser um objeto.");
    }
    Result result;
    bool answered = false;
    for (auto field : Take(v.get_object())) {
        const std::string_view key = Take(field.unescaped_key());
        od::value value = Take(field.value());
        if (key == "answer" && !answered) {
            result.answer = DecodeValueInto(value, sink);
            answered = true;
        } else if (key == "refs") {
            if (!Is(value, od::json_type::object)) {
                Fail("resposta: \"refs\" deve ser um objeto.");
            }
            for (auto ref : Take(value.get_object())) {
                const std::string_view position = Take(ref.unescaped_key());
                const auto at = RefPosition(position);
                if (!at) {
                    Fail("resposta: posição inválida \"" + std::string(position) +
                         "\" em \"refs\".");
                }
                od::value text = Take(ref.value());
                if (!Is(text, od::json_type::string)) {
                    Fail("resposta: \"refs\" na posição " + std::string(position) +
                         " deve ser texto.");
                }
                result.refs[*at] = std::string(Take(text.get_string()));
            }
        } else {
            Fail("resposta: chave desconhecida \"" + std::string(key) + "\" em \"result\".");
        }
    }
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
    for (auto field : Take(v.get_object())) {
        const std::string_view key = Take(field.unescaped_key());
        od::value value = Take(field.value());
        if (key == "code") {
            if (!Is(value, od::json_type::number) ||
                Take(value.get_number_type()) != od::number_type::signed_integer ||
                Take(value.get_int64()) < INT32_MIN || Take(value.get_int64()) > INT32_MAX) {
                Fail("resposta: \"error\" sem código inteiro.");
            }
            code = static_cast<int>(Take(value.get_int64()));
        } else if (key == "message") {
            if (!Is(value, od::json_type::string)) {
                Fail("resposta: \"error\" sem mensagem.");
            }
            message = std::string(Take(value.get_string()));
        }
    }
    if (!code) {
        Fail("resposta: \"error\" sem código inteiro.");
    }
    if (!message) {
        Fail("resposta: \"error\" sem mensagem.");
    }
    return RpcError{*code, std::move(*message)};
}

Response DecodeDocument(od::document& doc, TableSink& sink) {
    if (Take(doc.type()) != od::json_type::object) {
        Fail("resposta: esperado um objeto.");
    }
    bool version2 = false;
    bool idSeen = false;
    std::optional<std::int64_t> id;
    std::optional<Result> result;
    std::optional<RpcError> error;
    for (auto field : Take(doc.get_object())) {
        const std::string_view key = Take(field.unescaped_key());
        od::value value = Take(field.value());
        if (key == "jsonrpc") {
            version2 = Is(value, od::json_type::string) && Take(value.get_string()) == "2.0";
        } else if (key == "id") {
            idSeen = true;
            if (!Is(value, od::json_type::null)) {
                if (!Is(value, od::json_type::number) ||
                    Take(value.get_number_type()) != od::number_type::signed_integer) {
                    Fail("resposta: \"id\" deve ser um número inteiro ou nulo.");
                }
                id = Take(value.get_int64());
            }
        } else if (key == "result" && !result && !error) {
            result = DecodeResult(value, sink);
        } else if (key == "error" && !result && !error) {
            error = DecodeRpcError(value);
        } else if (key == "result" || key == "error") {
            Fail("resposta: deve ter exatamente um de \"result\" e \"error\".");
        }
    }
    // Nothing but blanks may follow the response.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        Fail("resposta: o corpo não é JSON válido.");
    }
    if (!version2) {
        Fail("resposta: \"jsonrpc\" deve ser \"2.0\".");
    }
    if (!idSeen) {
        Fail("resposta: \"id\" deve ser um número inteiro ou nulo.");
    }
    if (!result && !error) {
        Fail("resposta: deve ter exatamente um de \"result\" e \"error\".");
    }
    Response response;
    response.id = id;
    if (result) {
        response.outcome = std::move(*result);
    } else {
        response.outcome = std::move(*error);
    }
    return response;
}

}  // namespace

Response DecodeResponse(const std::string& body, TableSink& sink) {
    // The parser reads a little past the end: a body without that room is copied once.
    simdjson::padded_string copy;
    simdjson::padded_string_view view(body.data(), body.size(), body.capacity());
    if (body.capacity() - body.size() < simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(body);
        view = copy;
    }
    od::parser parser;
    od::document doc = Take(parser.iterate(view));
    return DecodeDocument(doc, sink);
}

Response DecodeResponse(std::string_view body) {
    Table rows;
    RowsSink sink(rows);
    Response response = DecodeResponse(std::string(body), sink);
    if (auto* result = std::get_if<Result>(&response.outcome)) {
        if (auto* table = std::get_if<Table>(&result->answer)) {
            table->rows = std::move(rows.rows);
        }
    }
    return response;
}

}  // namespace proto
