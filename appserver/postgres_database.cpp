#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "appserver/engines.h"
#include "appserver/postgres_binary.h"

namespace appserver::db {
namespace {

void IgnoreNotice(void*, const char*) {}

// Our statements mark their parameters with '?': each one outside quotes becomes
// `parameter(i)`, numbered from 0.
std::string ReplacePlaceholders(const std::string& sql,
                                const std::function<std::string(std::size_t)>& parameter) {
    std::string out;
    out.reserve(sql.size() + 16);
    bool quoted = false;
    std::size_t next = 0;
    for (char c : sql) {
        if (c == '\'') {
            quoted = !quoted;
        }
        if (c == '?' && !quoted) {
            out += parameter(next++);
        } else {
            out += c;
        }
    }
    return out;
}

// libpq numbers its parameters $1, $2, ...
std::string NumberedPlaceholders(const std::string& sql) {
    return ReplacePlaceholders(sql, [](std::size_t i) { return "$" + std::to_string(i + 1); });
}

bool HasPassword(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        std::string message = error ? error : "invalid PostgreSQL URL";
        PQfreemem(error);
        throw DbError(ErrorKind::Other, message);
    }
    bool found = false;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
            option->val[0] != '\0') {
            found = true;
        }
    }
    PQconninfoFree(options);
    return found;
}

class PostgresRow final : public RowView {
public:
    PostgresRow(const PGresult* result, int row) : m_result(result), m_row(row) {}

    bool IsNull(int column) const override { return PQgetisnull(m_result, m_row, column); }
    std::string_view Text(int column) const override {
        return {PQgetvalue(m_result, m_row, column),
                static_cast<std::size_t>(PQgetlength(m_result, m_row, column))};
    }
    std::int64_t Integer(int column) const override {
        std::string_view text = Text(column);
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) {
            throw DbError(ErrorKind::Other, std::string("valor inteiro esperado em ") +
                                                PQfname(m_result, column) + ": " +
                                                std::string(text));
        }
        return value;
    }
    std::optional<Decimal> Number(int column, int places) const override {
        return Decimal::Parse(Text(column), places);
    }

private:
    const PGresult* m_result;
    int m_row;
};

// The columns of a statement as the server describes them.
struct Columns {
    std::vector<Oid> types;
    std::vector<std::string> names;
};

// One row of a binary COPY: each field's bytes in the binary form of its column's type.
class CopyRow final : public RowView {
public:
    CopyRow(const Columns& columns, const std::vector<pg::CopyField>& fields)
        : m_columns(columns), m_fields(fields) {}

    bool IsNull(int column) const override { return At(column).null; }
    // A number comes back printed, valid until the next call.
    std::string_view Text(int column) const override {
        const Oid type = Type(column);
        if (pg::IsTextType(type)) {
            return At(column).bytes;
        }
        if (type == pg::kNumericOid) {
            m_printed = pg::NumericText(At(column).bytes);
        } else {
            std::optional<std::int64_t> value = pg::BinaryInteger(At(column).bytes);
            m_printed = value ? std::to_string(*value) : "?";
        }
        return m_printed;
    }
    std::int64_t Integer(int column) const override {
        const Oid type = Type(column);
        std::optional<std::int64_t> value =
            type == pg::kNumericOid   ? pg::NumericInteger(At(column).bytes)
            : pg::IsIntegerType(type) ? pg::BinaryInteger(At(column).bytes)
                                      : std::nullopt;
        if (!value) {
            throw DbError(ErrorKind::Other, "valor inteiro esperado em " +
                                                m_columns.names[static_cast<std::size_t>(column)] +
                                                ": " + std::string(Text(column)));
        }
        return *value;
    }
    std::optional<Decimal> Number(int column, int places) const override {
        const Oid type = Type(column);
        if (type == pg::kNumericOid) {
            return pg::NumericDecimal(At(column).bytes, places);
        }
        std::optional<std::int64_t> value =
            pg::IsIntegerType(type) ? pg::BinaryInteger(At(column).bytes) : std::nullopt;
        if (!value || *value > INT64_MAX / Decimal::kUnitsPerOne ||
            *value < INT64_MIN / Decimal::kUnitsPerOne) {
            return std::nullopt;
        }
        return Decimal::FromInteger(*value);
    }

private:
    const pg::CopyField& At(int column) const {
        return m_fields.at(static_cast<std::size_t>(column));
    }
    Oid Type(int column) const { return m_columns.types.at(static_cast<std::size_t>(column)); }

    const Columns& m_columns;
    const std::vector<pg::CopyField>& m_fields;
    mutable std::string m_printed;
};

class PostgresDatabase final : public Database {
public:
    PostgresDatabase(const std::string& conninfo, bool preparedStatements)
        : m_prepare(preparedStatements) {
        if (HasPassword(conninfo)) {
            throw DbError(ErrorKind::Other,
                          "the database URL must not carry a password; use PGPASSWORD or "
                          "~/.pgpass");
        }
        m_conn = PQconnectdb(conninfo.c_str());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::string message = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            throw DbError(ErrorKind::Unavailable,
                          "cannot connect to PostgreSQL: " + Trimmed(message));
        }
        PQsetNoticeProcessor(m_conn, IgnoreNotice, nullptr);
        PQsetClientEncoding(m_conn, "UTF8");
        ExecScript("SET DateStyle TO ISO, YMD");
    }

    ~PostgresDatabase() override { PQfinish(m_conn); }

    Engine GetEngine() const override { return Engine::Postgres; }

    void ExecScript(const std::string& sql) override {
        FreeConnection();
        Result result(PQexec(m_conn, sql.c_str()));
        Check(result.get());
    }

    Rows Query(const std::string& sql, const Params& params) override {
        Result result = Run(sql, params);
        Rows rows;
        int count = PQntuples(result.get());
        int columns = PQnfields(result.get());
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            Row& row = rows.emplace_back();
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c)) {
                    row.emplace_back();
                } else {
                    row.emplace_back(
                        std::string(PQgetvalue(result.get(), r, c),
                                    static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                }
            }
        }
        return rows;
    }

    // Where every column's type has a binary form read here, the rows come by a binary COPY
    // as they arrive: numbers are not printed and parsed, and the result is never held
    // whole. Other statements (and all without prepared statements, which cannot be
    // described beforehand) are read in text.
    void Scan(const std::string& sql, const Params& params,
              const std::function<void(const RowView& row)>& each) override {
        FreeConnection();
        if (!m_prepare || !Described(sql).binary) {
            Result result = Run(sql, params);
            for (int r = 0; r < PQntuples(result.get()); ++r) {
                each(PostgresRow(result.get(), r));
            }
            return;
        }
        // COPY takes no parameters: they go in as literals, in parentheses so that no sign
        // of a number makes a comment of "- -".
        std::string copy =
            "COPY (" +
            ReplacePlaceholders(sql,
                                [&](std::size_t i) { return "(" + Literal(params.at(i)) + ")"; }) +
            ") TO STDOUT (FORMAT binary)";
        Result started(PQexec(m_conn, copy.c_str()));
        if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
            Check(started.get());
        }
        const Columns& columns = *Described(sql).columns;
        CopyStream stream(*this);
        pg::CopyReader reader;
        std::vector<pg::CopyField> fields;
        while (std::optional<CopyData> data = stream.Next()) {
            if (!reader.Read(data->View(), fields)) {
                continue;  // the end mark; the stream ends next
            }
            if (fields.size() != columns.types.size()) {
                throw DbError(ErrorKind::Other, "COPY com colunas diferentes das descritas");
            }
            each(CopyRow(columns, fields));
        }
    }

    std::int64_t Execute(const std::string& sql, const Params& params) override {
        Result result = Run(sql, params);
        const char* changed = PQcmdTuples(result.get());
        return changed[0] ? std::stoll(changed) : 0;
    }

    void InsertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::function<bool(Params& row)>& next) override {
        FreeConnection();
        std::string names;
        for (const std::string& column : columns) {
            names += names.empty() ? column : ", " + column;
        }
        Result started(PQexec(m_conn, ("COPY " + table + " (" + names + ") FROM STDIN").c_str()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
            Check(started.get());
        }
        constexpr std::size_t kChunk = 1 << 20;
        std::string buffer;
        bool sent = true;
        auto flush = [&] {
            sent =
                sent && PQputCopyData(m_conn, buffer.data(), static_cast<int>(buffer.size())) == 1;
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
        PQputCopyEnd(m_conn, sent ? nullptr : "envio interrompido");
        // The COPY's own result, then the end of the command.
        Result finished(PQgetResult(m_conn));
        while (PGresult* rest = PQgetResult(m_conn)) {
            PQclear(rest);
        }
        Check(finished.get());
    }

    void Begin(TransactionKind kind) override {
        // Writers need no predicate locks: the unique indexes of LOTECTBL refuse a second
        // live batch, and a row another writer changed meanwhile fails with 40001. So
        // writers on different branches never conflict, as SERIALIZABLE's page and table
        // locks made them do.
        ExecScript(kind == TransactionKind::Write
                       ? "BEGIN ISOLATION LEVEL REPEATABLE READ"
                       : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    }
    void Commit() override { ExecScript("COMMIT"); }
    void Rollback() noexcept override {
        FreeConnection();
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
            PQclear(PQexec(m_conn, "ROLLBACK"));
        }
    }
    // Between transactions the server sends nothing unasked unless it is ending the session
    // (a shutdown, a failover): its error, then the end of the stream.
    bool IsUsable() const override {
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        return PQstatus(m_conn) == CONNECTION_OK && ::poll(&socket, 1, 0) == 0;
    }

    std::string MonthOf(const std::string& column) const override {
        return "to_char(" + column + ", 'YYYY-MM')";
    }
    std::string ExactSum(const std::string& column, int) const override {
        return "SUM(" + column + ")";
    }

private:
    struct ClearResult {
        void operator()(PGresult* result) const { PQclear(result); }
    };
    using Result = std::unique_ptr<PGresult, ClearResult>;

    static std::string Trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        return text;
    }

    // COPY's text format: NULL is \N; backslash, tab and line ends are escaped.
    static void AppendCopyField(std::string& out, const Param& value) {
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

    struct FreeCopyData {
        void operator()(char* data) const { PQfreemem(data); }
    };
    struct CopyData {
        std::unique_ptr<char, FreeCopyData> data;
        int size = 0;
        std::string_view View() const { return {data.get(), static_cast<std::size_t>(size)}; }
    };

    // The messages of a COPY TO STDOUT as they arrive, then its result. Another statement on
    // the connection meanwhile (a query inside the Scan's callback) first takes in the rest
    // (Hold): the connection cannot run it while the COPY is still sending.
    class CopyStream final {
    public:
        explicit CopyStream(PostgresDatabase& db) : m_db(db) { m_db.m_reading = this; }
        ~CopyStream() {
            if (m_db.m_reading == this) {
                m_db.m_reading = nullptr;
                ReadRest(nullptr);
                ReadEnd();
            }
        }
        CopyStream(const CopyStream&) = delete;
        CopyStream& operator=(const CopyStream&) = delete;

        // Nothing after the last message; the server's error, if it failed, is thrown then.
        std::optional<CopyData> Next() {
            if (!m_held.empty()) {
                CopyData data = std::move(m_held.front());
                m_held.pop_front();
                return data;
            }
            if (m_db.m_reading == this) {
                char* data = nullptr;
                const int size = PQgetCopyData(m_db.m_conn, &data, 0);
                if (size > 0) {
                    return CopyData{std::unique_ptr<char, FreeCopyData>(data), size};
                }
                m_db.m_reading = nullptr;
                ReadEnd();
            }
            if (m_end) {
                Result end = std::move(m_end);
                m_db.Check(end.get());
            }
            return std::nullopt;
        }
        void Hold() {
            ReadRest(&m_held);
            ReadEnd();
        }

    private:
        // Reads the rest of the data into `into`, or drops it.
        void ReadRest(std::deque<CopyData>* into) {
            char* data = nullptr;
            int size = 0;
            while ((size = PQgetCopyData(m_db.m_conn, &data, 0)) > 0) {
                CopyData message{std::unique_ptr<char, FreeCopyData>(data), size};
                if (into != nullptr) {
                    into->push_back(std::move(message));
                }
            }
        }
        // The COPY's result, once its data has been read.
        void ReadEnd() {
            m_end.reset(PQgetResult(m_db.m_conn));
            while (PGresult* rest = PQgetResult(m_db.m_conn)) {
                PQclear(rest);
            }
        }

        PostgresDatabase& m_db;
        std::deque<CopyData> m_held;
        Result m_end;
    };

    void FreeConnection() {
        if (CopyStream* reading = m_reading) {
            reading->Hold();
            m_reading = nullptr;
        }
    }

    Result Run(const std::string& sql, const Params& params) {
        FreeConnection();
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* text = std::get_if<std::string>(&params[i])) {
                values[i] = text->c_str();
            } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*number);
                values[i] = texts[i].c_str();
            } else if (const auto* numeric = std::get_if<Numeric>(&params[i])) {
                texts[i] = numeric->value.ToString(numeric->places);
                values[i] = texts[i].c_str();
            }
        }
        Result result(m_prepare ? PQexecPrepared(m_conn, Prepared(sql).name.c_str(),
                                                 static_cast<int>(params.size()), values.data(),
                                                 nullptr, nullptr, 0)
                                : PQexecParams(m_conn, NumberedPlaceholders(sql).c_str(),
                                               static_cast<int>(params.size()), nullptr,
                                               values.data(), nullptr, nullptr, 0));
        Check(result.get());
        return result;
    }

    struct Statement {
        std::string name;
        std::optional<Columns> columns;  // asked of the server at the first Scan
        bool binary = false;             // every column has a binary form read here
    };

    // Each statement is parsed and planned once per connection.
    Statement& Prepared(const std::string& sql) {
        auto found = m_statements.find(sql);
        if (found != m_statements.end()) {
            return found->second;
        }
        std::string name = "lvx" + std::to_string(m_statements.size() + 1);
        Result prepared(
            PQprepare(m_conn, name.c_str(), NumberedPlaceholders(sql).c_str(), 0, nullptr));
        Check(prepared.get());
        return m_statements.emplace(sql, Statement{std::move(name), std::nullopt}).first->second;
    }

    Statement& Described(const std::string& sql) {
        Statement& statement = Prepared(sql);
        if (!statement.columns) {
            Result described(PQdescribePrepared(m_conn, statement.name.c_str()));
            Check(described.get());
            Columns columns;
            for (int c = 0; c < PQnfields(described.get()); ++c) {
                columns.types.push_back(PQftype(described.get(), c));
                columns.names.emplace_back(PQfname(described.get(), c));
            }
            statement.binary = !columns.types.empty() &&
                               std::all_of(columns.types.begin(), columns.types.end(),
                                           [](Oid type) { return pg::ReadsInBinary(type); });
            statement.columns = std::move(columns);
        }
        return statement;
    }

    std::string Literal(const Param& value) const {
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            return std::to_string(*number);
        }
        if (const auto* numeric = std::get_if<Numeric>(&value)) {
            return numeric->value.ToString(numeric->places);
        }
        const auto* text = std::get_if<std::string>(&value);
        if (text == nullptr) {
            return "NULL";
        }
        char* quoted = PQescapeLiteral(m_conn, text->c_str(), text->size());
        if (quoted == nullptr) {
            throw DbError(ErrorKind::Other, Trimmed(PQerrorMessage(m_conn)));
        }
        std::string literal = quoted;
        PQfreemem(quoted);
        return literal;
    }

    void Check(PGresult* result) const {
        ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return;
        }
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        std::string code = state ? state : "";
        ErrorKind kind = ErrorKind::Other;
        if (code == "40001" || code == "40P01" || code == "23505") {
            kind = ErrorKind::Conflict;
        } else if (code == "55P03") {
            kind = ErrorKind::Busy;
        } else if (PQstatus(m_conn) == CONNECTION_BAD || code.starts_with("08") ||
                   code == "57P01" || code == "57P02" || code == "57P03" || code == "25006") {
            // The connection was lost or ended by a shutdown, the server is starting or
            // stopping, or a write reached a replica because the leader moved.
            kind = ErrorKind::Unavailable;
        }
        std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
        throw DbError(kind, Trimmed(message));
    }

    PGconn* m_conn = nullptr;
    bool m_prepare;
    std::unordered_map<std::string, Statement> m_statements;
    CopyStream* m_reading = nullptr;  // the Scan whose rows are still arriving
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, bool preparedStatements) {
    return std::make_unique<PostgresDatabase>(conninfo, preparedStatements);
}

}  // namespace appserver::db
