// The one reader of the wire: every body either side takes in (a request, a response, an
// object's opening, an error body) is read by an on-demand JSON parser (simdjson), with no
// document tree. A table answer's cells go to a sink as they are read, and a place in the
// table is put into words only when something there is wrong.
#include <simdjson.h>

#include <climits>
#include <cmath>
#include <utility>

#include "common/number.h"
#include "protocol/codec.h"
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
        wire::CheckRowLength(r, c, columns.size());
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
template <class V>
Value DecodeValueInto(V& v, TableSink& sink) {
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
            value = DecodeTableInto(inner, sink);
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
    Value value = DecodeValueInto(v, sink);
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

Result DecodeResult(od::value& v, TableSink& sink) {
    if (!Is(v, od::json_type::object)) {
        Fail("resposta: \"result\" deve ser um objeto.");
    }
    Result result;
    bool answered = false;
    ForEachField(v, [&](std::string_view key, od::value& value) {
        if (key == "answer" && !answered) {
            result.answer = DecodeValueInto(value, sink);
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

Response DecodeResponseDocument(od::document& doc, TableSink& sink) {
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
            result = DecodeResult(value, sink);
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
    try {
        Input input(body, body.capacity());
        return DecodeResponseDocument(input.Document(), sink);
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
