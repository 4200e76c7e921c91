#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "appserver/db/engines.h"
#include "common/decimal.h"

namespace appserver::db {
namespace {

using common::Decimal;

// How often a connection that waits for a lock tries again.
constexpr std::chrono::milliseconds kBusyStep{2};
// SQLite before 3.51.3 can lose committed transactions when a checkpoint starts while another
// connection's write resets the write-ahead log, as the writers of two servers on one file do.
// Its automatic checkpoint runs after the write lock is given back, so it is replaced: once the
// log holds this many frames (SQLite's own default), the connection that committed takes the
// write lock again and a second handle copies the log, while no writer of any process can reset
// it.
constexpr int kCheckpointFrames = 1000;
// Values bound to one insert of many rows, well below SQLite's limit of parameters.
constexpr std::size_t kValuesPerInsert = 1000;
// Dirty pages a write transaction keeps before it spills them (64 MiB of 4 KiB pages).
constexpr int kDirtyPagesBeforeSpill = 16384;
// Digits that SQLite's text conversion takes in whole: up to 18.
constexpr std::int64_t kWholeDigitsBelow = 1'000'000'000'000'000'000;
constexpr std::int64_t kMillionthsPerOne = 1'000'000;

// The last connection to close would delete the -wal and -shm files; a reader who may not
// write the folder (the client on the server's machine, in the service's group) can open a
// database in WAL mode only while both are there, so they stay, also after a stop.
void KeepLogFiles(sqlite3* db) {
    int keep = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

// lvx_sum(value, places): exact sum of NUMERIC values, which SQLite itself would add up in
// binary floating point. Each value is taken with `places` decimals.
struct SumState {
    std::int64_t millionths;
    bool any;
    // What stopped the sum: nothing yet, a value that is no number, one out of range or a
    // sum out of range. SQLite hands the state in zeroed.
    enum Failure : int { kNone, kNotANumber, kOutOfRange } failure;
};

std::optional<Decimal> ValueOf(sqlite3_value* value, int places) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: {
            try {
                return Decimal::FromInteger(sqlite3_value_int64(value));
            } catch (const std::overflow_error&) {
                return std::nullopt;
            }
        }
        case SQLITE_FLOAT: {
            // The shortest text that reads back as the same double: for a value that was
            // stored as a decimal of up to 15 digits, that decimal itself.
            char text[32];
            auto [end, ec] = std::to_chars(text, text + sizeof text, sqlite3_value_double(value));
            if (ec != std::errc()) {
                return std::nullopt;
            }
            return Decimal::Parse(std::string_view(text, static_cast<std::size_t>(end - text)),
                                  places);
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            if (text == nullptr) {
                return std::nullopt;
            }
            return Decimal::Parse(
                std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value))),
                places);
        }
    }
}

void SumStep(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
    if (state == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (state->failure != SumState::kNone || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        return;
    }
    int places = sqlite3_value_int(argv[1]);
    std::optional<Decimal> value;
    if (places >= 0 && places <= kNumberPlaces) {
        value = ValueOf(argv[0], places);
    }
    if (!value) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const bool outOfRange =
            text != nullptr && Decimal::WhyNotParsed(text) == Decimal::ParseFailure::OutOfRange;
        state->failure = outOfRange ? SumState::kOutOfRange : SumState::kNotANumber;
        return;
    }
    try {
        state->millionths =
            (Decimal::FromScaled(state->millionths, kNumberPlaces) + *value).Scaled(kNumberPlaces);
        state->any = true;
    } catch (const std::overflow_error&) {
        state->failure = SumState::kOutOfRange;
    }
}

void SumFinal(sqlite3_context* context) {
    auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
    if (state == nullptr || (!state->any && state->failure == SumState::kNone)) {
        sqlite3_result_null(context);
    } else if (state->failure == SumState::kNotANumber) {
        sqlite3_result_error(context, "lvx_sum: valor que não é número", -1);
    } else if (state->failure == SumState::kOutOfRange) {
        const std::string message =
            std::string("lvx_sum: valor ou soma fora do intervalo ") + kNumberRange;
        sqlite3_result_error(context, message.c_str(), -1);
    } else {
        std::string text =
            Decimal::FromScaled(state->millionths, kNumberPlaces).ToString(kNumberPlaces);
        sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

// Binds what SQLite itself would store for the number's decimal text in a NUMERIC column:
// an integer when it has no fraction, else the real of its text conversion, which divides
// the digits by a power of ten in long double. Nothing to parse on insert.
int BindNumeric(sqlite3_stmt* statement, int index, const Numeric& number) {
    const std::int64_t millionths = number.value.RoundedTo(number.places).Scaled(kNumberPlaces);
    if (millionths % kMillionthsPerOne == 0) {
        return sqlite3_bind_int64(statement, index, millionths / kMillionthsPerOne);
    }
    if (millionths > -kWholeDigitsBelow && millionths < kWholeDigitsBelow) {
        const long double exact = static_cast<long double>(millionths) / kMillionthsPerOne;
        return sqlite3_bind_double(statement, index, static_cast<double>(exact));
    }
    // SQLite drops the digits past the eighteenth: let it convert the text itself.
    const std::string text = number.value.ToString(number.places);
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

// A row read through SQLite's values, numbers as SQLite stores them: `Cells` gives each
// column's value and name.
template <typename Cells>
class SqliteRow final : public RowView {
public:
    explicit SqliteRow(Cells cells) : m_cells(std::move(cells)) {}

    int ColumnCount() const override { return m_cells.Count(); }
    bool IsNull(int column) const override {
        return sqlite3_value_type(m_cells.Value(column)) == SQLITE_NULL;
    }
    std::string_view Text(int column) const override {
        sqlite3_value* value = m_cells.Value(column);
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                    : std::string_view();
    }
    std::int64_t Integer(int column) const override {
        sqlite3_value* value = m_cells.Value(column);
        if (sqlite3_value_type(value) != SQLITE_INTEGER) {
            throw DbError(ErrorKind::Other, std::string("valor inteiro esperado em ") +
                                                m_cells.Name(column) + ": " +
                                                std::string(Text(column)));
        }
        return sqlite3_value_int64(value);
    }
    std::optional<Decimal> Number(int column, int places) const override {
        return ValueOf(m_cells.Value(column), places);
    }

private:
    Cells m_cells;
};

// The current row of a statement, during a Scan.
struct StatementCells {
    sqlite3_stmt* statement;

    int Count() const { return sqlite3_column_count(statement); }
    sqlite3_value* Value(int column) const { return sqlite3_column_value(statement, column); }
    const char* Name(int column) const { return sqlite3_column_name(statement, column); }
};

struct FreeValue {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};

// A row copied out of its statement, for a Query's result.
struct CopiedCells {
    std::vector<std::unique_ptr<sqlite3_value, FreeValue>> values;
    const std::vector<std::string>* names;

    int Count() const { return static_cast<int>(values.size()); }
    sqlite3_value* Value(int column) const {
        return values[static_cast<std::size_t>(column)].get();
    }
    const char* Name(int column) const {
        return (*names)[static_cast<std::size_t>(column)].c_str();
    }
};

class CopiedRows final : public Rows::Held {
public:
    // Copies the statement's current row.
    void Add(sqlite3_stmt* statement) {
        const int columns = sqlite3_column_count(statement);
        if (m_names.empty()) {
            for (int c = 0; c < columns; ++c) {
                m_names.emplace_back(sqlite3_column_name(statement, c));
            }
        }
        CopiedCells cells{{}, &m_names};
        cells.values.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            cells.values.emplace_back(sqlite3_value_dup(sqlite3_column_value(statement, c)));
            if (!cells.values.back()) {
                throw std::bad_alloc();
            }
        }
        m_rows.emplace_back(std::move(cells));
    }

    std::size_t Size() const override { return m_rows.size(); }
    const RowView& Row(std::size_t row) const override { return m_rows[row]; }

private:
    std::vector<std::string> m_names;
    std::vector<SqliteRow<CopiedCells>> m_rows;
};

// SQLite counts its memory under one mutex of the whole process at every allocation, which
// the connections of a busy server queue on, and nothing here reads those counts. Called
// before every open: SQLite takes the setting only before its first connection.
void StopCountingMemory() {
    [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::string& path, const OpenOptions& options)
        : m_busyTimeoutMs(static_cast<int>(options.lockTimeout.count())) {
        StopCountingMemory();
        int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close_v2(m_db);
            throw DbError(ErrorKind::Other, "cannot open " + path + ": " + message);
        }
        sqlite3_extended_result_codes(m_db, 1);
        KeepLogFiles(m_db);
        WaitForLocks(true);
        // A hook of our own turns SQLite's automatic checkpoint off.
        sqlite3_wal_hook(m_db, &SqliteDatabase::LogGrew, this);
        sqlite3_create_function_v2(m_db, "lvx_sum", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   nullptr, SumStep, SumFinal, nullptr);
        // A large write transaction (a batch of a hundred thousand products) keeps its dirty
        // pages until commit instead of spilling them to the log, where the pages it changes
        // again would be written twice. Clean pages stay bounded by the cache size.
        ExecScript("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA cache_spill = " +
                   std::to_string(kDirtyPagesBeforeSpill));
    }

    ~SqliteDatabase() override {
        for (auto& [sql, statement] : m_statements) {
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(m_checkpointer);
        sqlite3_close_v2(m_db);
    }

    Engine GetEngine() const override { return Engine::Sqlite; }

    void ReleaseCache() override { sqlite3_db_release_memory(m_db); }

    void ExecScript(const std::string& sql) override {
        m_interruption.ThrowIfSet();
        char* message = nullptr;
        int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            throw Failure(rc, text);
        }
        CheckpointWhenDue();
    }

    Rows Query(const std::string& sql, const Params& params) override {
        m_interruption.ThrowIfSet();
        auto rows = std::make_unique<CopiedRows>();
        Run(sql, params, [&](sqlite3_stmt* statement) { rows->Add(statement); });
        return Rows(std::move(rows));
    }

    void Scan(const std::string& sql, const Params& params,
              const std::function<void(const RowView& row)>& each) override {
        m_interruption.ThrowIfSet();
        Run(sql, params, [&](sqlite3_stmt* statement) {
            each(SqliteRow<StatementCells>(StatementCells{statement}));
        });
    }

    std::int64_t Execute(const std::string& sql, const Params& params) override {
        m_interruption.ThrowIfSet();
        Run(sql, params, {});
        return sqlite3_changes64(m_db);
    }

    void InsertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::function<bool(Params& row)>& next) override {
        m_interruption.ThrowIfSet();
        std::string names;
        std::string marks;
        for (const std::string& column : columns) {
            names += names.empty() ? column : ", " + column;
            marks += marks.empty() ? "(?" : ", ?";
        }
        marks += ")";
        const std::string one = "INSERT INTO " + table + " (" + names + ") VALUES " + marks;
        // Many rows a statement: starting and ending a statement costs more than a row.
        const std::size_t perStatement =
            std::max<std::size_t>(1, kValuesPerInsert / std::max<std::size_t>(1, columns.size()));
        std::string many = one;
        for (std::size_t r = 1; r < perStatement; ++r) {
            many += ", " + marks;
        }
        // Kept from one statement to the next, so that their texts keep their storage.
        std::vector<Params> rows(perStatement);
        std::size_t filled = 0;
        do {
            filled = 0;
            while (filled < perStatement && next(rows[filled])) {
                ++filled;
            }
            if (filled == perStatement) {
                Run(many, rows, {});
            }
        } while (filled == perStatement);
        for (std::size_t r = 0; r < filled; ++r) {
            Run(one, std::span(&rows[r], 1), {});
        }
    }

    // Prepared once per connection, like every statement.
    void Begin(TransactionKind kind) override {
        Execute(kind == TransactionKind::Write ? "BEGIN IMMEDIATE" : "BEGIN", {});
    }
    void Commit() override {
        Execute("COMMIT", {});
        CheckpointWhenDue();
    }
    // Also after an interruption, which may have cut the rollback itself short: then once more.
    void Rollback() noexcept override {
        for (int tries = 0; tries < 2 && !sqlite3_get_autocommit(m_db); ++tries) {
            try {
                Run("ROLLBACK", Params{}, {});
            } catch (const std::exception&) {
                // A failed rollback ends the transaction all the same.
            }
        }
    }
    bool IsUsable() const override {
        return !m_interruption.Kind() && sqlite3_get_autocommit(m_db) != 0;
    }
    void Interrupt(ErrorKind kind) noexcept override {
        m_interruption.Set(kind);
        sqlite3_interrupt(m_db);
    }

    std::string MonthOf(const std::string& column) const override {
        return "substr(" + column + ", 1, 7)";
    }
    std::string ExactSum(const std::string& column, int places) const override {
        return "lvx_sum(" + column + ", " + std::to_string(places) + ")";
    }

private:
    // Waits for a lock up to the lock timeout, trying again every few milliseconds. SQLite's own
    // handler would sleep on through sqlite3_interrupt; this one gives up once interrupted.
    static int Busy(void* self, int tries) {
        auto* db = static_cast<SqliteDatabase*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (tries == 0) {
            db->m_busySince = now;
        }
        if (db->m_interruption.Kind() ||
            now - db->m_busySince >= std::chrono::milliseconds(db->m_busyTimeoutMs)) {
            return 0;
        }
        std::this_thread::sleep_for(kBusyStep);
        return 1;
    }

    void WaitForLocks(bool wait) {
        sqlite3_busy_handler(m_db, wait ? &SqliteDatabase::Busy : nullptr, this);
    }

    static int LogGrew(void* self, sqlite3*, const char*, int frames) {
        static_cast<SqliteDatabase*>(self)->m_logFrames = frames;
        return SQLITE_OK;
    }

    // Copies the log into the database under the write lock, when it has grown enough. A
    // checkpoint that cannot be had now (a writer holds the lock) is left to the next commit;
    // it never fails the work that committed.
    void CheckpointWhenDue() noexcept {
        if (m_logFrames < kCheckpointFrames || !sqlite3_get_autocommit(m_db) ||
            m_interruption.Kind()) {
            return;
        }
        m_logFrames = 0;
        if (!m_checkpointer) {
            sqlite3* handle = nullptr;
            // Its first read opens its view of the log, which the checkpoint works on.
            if (sqlite3_open_v2(sqlite3_db_filename(m_db, "main"), &handle,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK ||
                sqlite3_exec(handle, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr,
                             nullptr) != SQLITE_OK) {
                sqlite3_close_v2(handle);
                return;
            }
            KeepLogFiles(handle);
            m_checkpointer = handle;
        }
        WaitForLocks(false);
        const bool locked =
            sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        WaitForLocks(true);
        if (locked) {
            sqlite3_wal_checkpoint_v2(m_checkpointer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr);
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // Once the work was interrupted, whatever failed failed for that.
    DbError Failure(int rc, const std::string& message) const {
        int primary = rc & 0xFF;
        ErrorKind kind = ErrorKind::Other;
        if (std::optional<ErrorKind> interrupted = m_interruption.Kind()) {
            kind = *interrupted;
        } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            kind = ErrorKind::Busy;
        } else if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            kind = ErrorKind::Conflict;
        }
        return DbError(kind, message);
    }

    sqlite3_stmt* Prepared(const std::string& sql) {
        auto found = m_statements.find(sql);
        if (found != m_statements.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) {
            throw Failure(rc, sqlite3_errmsg(m_db));
        }
        m_statements.emplace(sql, statement);
        return statement;
    }

    void Run(const std::string& sql, const Params& params,
             const std::function<void(sqlite3_stmt*)>& each) {
        Run(sql, std::span(&params, 1), each);
    }

    // The statement with the values of `rows` one after the other. Texts are bound where they
    // lie: they outlive the statement's run.
    void Run(const std::string& sql, std::span<const Params> rows,
             const std::function<void(sqlite3_stmt*)>& each) {
        sqlite3_stmt* statement = Prepared(sql);
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset() {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
            }
        } reset{statement};

        std::size_t values = 0;
        for (const Params& params : rows) {
            values += params.size();
        }
        if (sqlite3_bind_parameter_count(statement) != static_cast<int>(values)) {
            throw DbError(ErrorKind::Other, "wrong number of parameters for: " + sql);
        }
        int index = 0;
        for (const Params& params : rows) {
            for (const Param& param : params) {
                ++index;
                int rc = SQLITE_OK;
                if (const auto* text = std::get_if<std::string>(&param)) {
                    rc = sqlite3_bind_text(statement, index, text->data(),
                                           static_cast<int>(text->size()), SQLITE_STATIC);
                } else if (const auto* whole = std::get_if<std::int64_t>(&param)) {
                    rc = sqlite3_bind_int64(statement, index, *whole);
                } else if (const auto* number = std::get_if<Numeric>(&param)) {
                    rc = BindNumeric(statement, index, *number);
                } else {
                    rc = sqlite3_bind_null(statement, index);
                }
                if (rc != SQLITE_OK) {
                    throw Failure(rc, sqlite3_errmsg(m_db));
                }
            }
        }

        for (;;) {
            int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) {
                return;
            }
            if (rc != SQLITE_ROW) {
                throw Failure(rc, sqlite3_errmsg(m_db));
            }
            if (each) {
                each(statement);
            }
        }
    }

    sqlite3* m_db = nullptr;
    const int m_busyTimeoutMs;
    // The second handle of the checkpoints, opened at the first.
    sqlite3* m_checkpointer = nullptr;
    int m_logFrames = 0;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    Interruption m_interruption;
    std::chrono::steady_clock::time_point m_busySince;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, const OpenOptions& options) {
    return std::make_unique<SqliteDatabase>(path, options);
}

}  // namespace appserver::db
