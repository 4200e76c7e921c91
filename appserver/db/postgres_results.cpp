/*
 * Reads statement results in two ways behind the same RowView interface. Query keeps a complete
 * text result in memory. Scan streams a binary COPY when the statement is prepared and its columns
 * all have a binary reader, and otherwise walks a text result. During a COPY, CopyStream is
 * registered as the connection's pending command, so a statement run from the callback first moves
 * the remaining messages into the stream's queue, from which the scan then goes on.
 */
#include "appserver/db/postgres_results.h"

#include <deque>
#include <stdexcept>

#include "appserver/db/postgres_binary.h"
#include "common/decimal.h"
#include "common/number.h"

namespace appserver::db::pg {

using common::Decimal;

namespace {

// A row of a result in text.
class TextRow final : public RowView {
public:
    TextRow(const PGresult* result, int row) : m_result(result), m_row(row) {}

    int ColumnCount() const override { return PQnfields(m_result); }
    bool IsNull(int column) const override { return PQgetisnull(m_result, m_row, column); }
    // The view points into the result and lasts as long as it does. A null field reads as an empty
    // text, so only IsNull tells the two apart.
    std::string_view Text(int column) const override {
        return {PQgetvalue(m_result, m_row, column),
                static_cast<std::size_t>(PQgetlength(m_result, m_row, column))};
    }
    std::int64_t Integer(int column) const override {
        std::string_view text = Text(column);
        std::optional<std::int64_t> value = common::ParseInt64(text);
        if (!value) {
            throw DbError(ErrorKind::Other, std::string("valor inteiro esperado em ") +
                                                PQfname(m_result, column) + ": " +
                                                std::string(text));
        }
        return *value;
    }
    std::optional<Decimal> Number(int column, int places) const override {
        return Decimal::Parse(Text(column), places);
    }

private:
    const PGresult* m_result;
    int m_row;
};

// Owns the result that its rows point into. The rows hold the raw PGresult pointer, which stays
// the same when the owning Result is moved. Row does not check its index, so it must be below
// Size().
class TextRows final : public Rows::Held {
public:
    explicit TextRows(Result result) : m_result(std::move(result)) {
        const int count = PQntuples(m_result.get());
        m_rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            m_rows.emplace_back(m_result.get(), r);
        }
    }

    std::size_t Size() const override { return m_rows.size(); }
    const RowView& Row(std::size_t row) const override { return m_rows[row]; }

private:
    Result m_result;
    std::vector<TextRow> m_rows;
};

// One row of a binary COPY: each field's bytes in the binary form of its column's type.
class CopyRow final : public RowView {
public:
    // Both arguments are borrowed, and Scan refills the fields for the next row, so a CopyRow is
    // good only for the length of one callback.
    CopyRow(const Columns& columns, const std::vector<CopyField>& fields)
        : m_columns(columns), m_fields(fields) {}

    int ColumnCount() const override { return static_cast<int>(m_fields.size()); }
    bool IsNull(int column) const override { return At(column).null; }
    // A number comes back printed, valid until the next call.
    std::string_view Text(int column) const override {
        const Oid type = Type(column);
        if (IsTextType(type)) {
            return At(column).bytes;
        }
        if (type == kNumericOid) {
            m_printed = NumericText(At(column).bytes);
        } else {
            std::optional<std::int64_t> value = BinaryInteger(At(column).bytes);
            // Bytes that do not read as an integer print as "?" instead of throwing, because
            // Integer calls Text while building its own error message.
            m_printed = value ? std::to_string(*value) : "?";
        }
        return m_printed;
    }
    std::int64_t Integer(int column) const override {
        const Oid type = Type(column);
        // A text column yields no value here, even if its content is digits, and ends in the error
        // below. TextRow, in contrast, parses the digits.
        std::optional<std::int64_t> value = type == kNumericOid   ? NumericInteger(At(column).bytes)
                                            : IsIntegerType(type) ? BinaryInteger(At(column).bytes)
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
        if (type == kNumericOid) {
            return NumericDecimal(At(column).bytes, places);
        }
        std::optional<std::int64_t> value =
            IsIntegerType(type) ? BinaryInteger(At(column).bytes) : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        // An integer column can hold values beyond the range of Decimal. Those come back as no
        // value, like a column that is not a number.
        try {
            return Decimal::FromInteger(*value);
        } catch (const std::overflow_error&) {
            return std::nullopt;
        }
    }

private:
    // at() throws for a column out of range. Scan compares the number of fields with the number of
    // types before it builds a row, so an index valid for one is valid for the other.
    const CopyField& At(int column) const { return m_fields.at(static_cast<std::size_t>(column)); }
    Oid Type(int column) const { return m_columns.types.at(static_cast<std::size_t>(column)); }

    const Columns& m_columns;
    const std::vector<CopyField>& m_fields;
    mutable std::string m_printed;
};

// PQgetCopyData allocates each message, and libpq requires PQfreemem to release it.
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
class CopyStream final : public PendingCopy {
public:
    explicit CopyStream(Connection& connection) : m_connection(connection) {
        m_connection.SetPending(this);
    }
    ~CopyStream() {
        // Still pending here means the scan was left early, for instance because the callback
        // threw. The remaining rows are dropped, since the connection takes no new command until
        // they are read, and the result goes unchecked because a destructor must not throw. After
        // a Hold the connection may belong to another stream, and this test leaves that one alone.
        if (m_connection.Pending() == this) {
            m_connection.SetPending(nullptr);
            ReadRest(nullptr);
            ReadEnd();
        }
    }
    CopyStream(const CopyStream&) = delete;
    CopyStream& operator=(const CopyStream&) = delete;

    // Nothing after the last message; the server's error, if it failed, is thrown then.
    std::optional<CopyData> Next() {
        // Queued messages come first to keep the row order. With five messages and a query in the
        // callback of the second, Hold queues the other three and the following calls serve them
        // from memory.
        if (!m_held.empty()) {
            CopyData data = std::move(m_held.front());
            m_held.pop_front();
            return data;
        }
        // False after a Hold, when reading the connection could take another COPY's data.
        if (m_connection.Pending() == this) {
            char* data = nullptr;
            // The 0 makes the call wait for a whole message. The end of the data and a failure
            // both give a negative size, and ReadEnd then fetches the result that tells them
            // apart.
            const int size = PQgetCopyData(m_connection.Handle(), &data, 0);
            if (size > 0) {
                return CopyData{std::unique_ptr<char, FreeCopyData>(data), size};
            }
            m_connection.SetPending(nullptr);
            ReadEnd();
        }
        if (m_end) {
            // Moving the result out leaves m_end empty, so an error is thrown once and a later
            // call returns nothing. After a Hold it surfaces here too, once the queued rows have
            // been handed out.
            Result end = std::move(m_end);
            m_connection.Check(end.get());
        }
        return std::nullopt;
    }
    void Hold() override {
        // An error of the COPY is kept in m_end and not thrown, so that it reaches the scan it
        // belongs to and not the statement that caused the Hold.
        ReadRest(&m_held);
        ReadEnd();
    }

private:
    // Reads the rest of the data into `into`, or drops it.
    void ReadRest(std::deque<CopyData>* into) {
        char* data = nullptr;
        int size = 0;
        while ((size = PQgetCopyData(m_connection.Handle(), &data, 0)) > 0) {
            CopyData message{std::unique_ptr<char, FreeCopyData>(data), size};
            if (into != nullptr) {
                into->push_back(std::move(message));
            }
        }
    }
    // The COPY's result, once its data has been read.
    void ReadEnd() {
        m_end.reset(PQgetResult(m_connection.Handle()));
        // libpq counts the command as finished only when PQgetResult returns null, so any further
        // results are read and discarded.
        while (PGresult* rest = PQgetResult(m_connection.Handle())) {
            PQclear(rest);
        }
    }

    Connection& m_connection;
    std::deque<CopyData> m_held;
    Result m_end;
};

}  // namespace

Rows Query(Connection& connection, const std::string& sql, const Params& params) {
    return Rows(std::make_unique<TextRows>(connection.Run(sql, params)));
}

void Scan(Connection& connection, const std::string& sql, const Params& params,
          const std::function<void(const RowView& row)>& each) {
    // Done here because the COPY below goes straight to PQexec, and Described does neither of
    // these steps.
    connection.ThrowIfInterrupted();
    connection.Free();
    // Prepares() is tested first because Described would prepare the statement on the server.
    if (!connection.Prepares() || !connection.Described(sql).binary) {
        // The whole result is in memory before the first callback, so a statement run inside it
        // does not disturb the loop.
        Result result = connection.Run(sql, params);
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            each(TextRow(result.get(), r));
        }
        return;
    }
    // COPY takes no parameters: they go in as literals, in parentheses so that no sign
    // of a number makes a comment of "- -".
    std::string copy =
        "COPY (" +
        ReplacePlaceholders(
            sql, [&](std::size_t i) { return "(" + connection.Literal(params.at(i)) + ")"; }) +
        ") TO STDOUT (FORMAT binary)";
    // With 7 and d'água as parameters, "id = ? AND nome = ?" has become "id = (7) AND nome =
    // ('d''água')". Too few parameters make params.at throw before anything is sent.
    Result started(PQexec(connection.Handle(), copy.c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
        connection.Check(started.get());
    }
    // Answered from the cache, as the call above already described the statement; the connection
    // could not run a describe during the COPY. The reference stays valid if the callback prepares
    // more statements, because unordered_map does not move its elements.
    const Columns& columns = *connection.Described(sql).columns;
    // Registered before the first callback, so a nested statement finds it through Free.
    CopyStream stream(connection);
    CopyReader reader;
    std::vector<CopyField> fields;
    while (std::optional<CopyData> data = stream.Next()) {
        if (!reader.Read(data->View(), fields)) {
            continue;  // the end mark; the stream ends next
        }
        if (fields.size() != columns.types.size()) {
            throw DbError(ErrorKind::Other, "COPY com colunas diferentes das descritas");
        }
        // The message in data lives until this call returns, even if a nested statement makes the
        // stream queue the rest.
        each(CopyRow(columns, fields));
    }
}

}  // namespace appserver::db::pg
