// W9: a bulk load of movements into MOVESTOQUE, as another program makes it, with the period
// lock's triggers, against the same load on the same schema without them: the same rows in
// the same order, the same transactions. SQLite by multi-row inserts, PostgreSQL by COPY.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "appserver/closing/closing.h"
#include "appserver/closing/summaries.h"
#include "appserver/db/database.h"
#include "appserver/db/schema.h"
#include "bench/harness.h"
#include "tests/support/pg_server.h"

namespace {

namespace db = appserver::db;
namespace fs = std::filesystem;
using common::Decimal;
using common::Month;

// Setup's branch codes come from this count, while kBatches and Locked write theirs out, so they
// change together. A code is "000" and one number, so past nine branches it would grow to five
// characters.
constexpr int kBranches = 4;
// Codes run from P10000 to P10999. Locked needs P10000 to exist, and Movement keeps the product's
// index in 16 bits.
constexpr int kProducts = 1000;
// The full size makes 20 transactions, the quick one two, and the tiny one's 20,000 rows fit in a
// single one.
constexpr std::int64_t kRowsPerTransaction = 50'000;
// Every branch but the last is closed up to a month before the load's months.
constexpr const char* kBatches =
    "INSERT INTO LOTECTBL (CDEMPRESA, CDLOTE, CDFILIAL, DTCOMPCTBL, STATUS, DTGERACAO) VALUES"
    " ('01', 'L1', '0001', '2026-09-01', 'L', '2026-10-05T10:00:00Z'),"
    " ('01', 'L2', '0001', '2026-10-01', 'D', '2026-11-05T10:00:00Z'),"
    " ('01', 'L3', '0002', '2026-10-01', 'D', '2026-11-05T10:00:00Z'),"
    " ('01', 'L4', '0003', '2026-08-01', 'L', '2026-09-05T10:00:00Z'),"
    " ('01', 'L5', '0003', '2026-10-01', 'X', '2026-11-05T10:00:00Z')";
// The load starts the month after the latest one in kBatches, so the lock lets its rows through.
// The days made from it and the last month Check reads both follow this value.
constexpr Month kFirstOpen{2026, 11};

std::int64_t Movements(bench::Size size) {
    switch (size) {
        case bench::Size::Tiny:
            return 20'000;
        case bench::Size::Quick:
            return 100'000;
        case bench::Size::Full:
            return 1'000'000;
    }
    return 0;
}

// A linear congruential generator with a fixed seed: every run makes the same movements, so
// timings of separate runs compare the same work.
class Sequence final {
public:
    std::uint64_t Next() {
        // Unsigned overflow wraps modulo 2^64, which is the generator's modulus. The shift then
        // keeps the upper 31 bits, since the low bits of such a generator repeat after short
        // periods.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_state >> 33;
    }
    // The bound must be above zero. The remainder favours low results slightly, which does not
    // matter for bounds this far below 2^31.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t m_state = 20261130;
};

// One movement, small, so that a million of them are made before the clock runs.
struct Movement {
    // The three indexes point into Load's lists of texts, so a movement stays small and its
    // strings are only copied when the row is sent.
    std::uint16_t branch;
    std::uint16_t product;
    std::uint16_t day;  // of the two open months, 0 to 60
    bool outflow;
    std::int64_t qtyUnits;    // millionths, four places
    std::int64_t valueUnits;  // millionths, two places
};

// One branch's sums. Check fills this same shape from the rows and from the summaries, and
// compares each with what the constructor counted.
struct Totals {
    std::int64_t count = 0;
    Decimal qtIn;
    Decimal vrIn;
    Decimal qtOut;

    bool operator==(const Totals&) const = default;
};

// Holds the rows in memory for all rounds. Setup, Insert and Check run in that order on one
// database and are const, so each timed load sends identical data.
class Load final {
public:
    explicit Load(std::int64_t movements) {
        Sequence random;
        for (int b = 0; b < kBranches; ++b) {
            m_branches.push_back("000" + std::to_string(b + 1));
        }
        for (int p = 0; p < kProducts; ++p) {
            m_products.push_back("P" + std::to_string(10000 + p));
        }
        // Sixty-one days are November's 30 and December's 31: index 0 is 2026-11-01, 30 is
        // 2026-12-01 and 60 is 2026-12-31. The inner loop tests the size too, so that it stops
        // within a month.
        for (Month month = kFirstOpen; m_days.size() < 61; month = month.Next()) {
            for (int day = 1; day <= month.LastDay().day && m_days.size() < 61; ++day) {
                m_days.push_back(common::Date{month.year, month.month, day}.ToIso());
            }
        }
        m_movements.reserve(static_cast<std::size_t>(movements));
        for (std::int64_t i = 0; i < movements; ++i) {
            const bool outflow = random.Below(100) < 45;
            const std::int64_t qty = (1 + random.Below(200)) * 500;  // 0.05 to 10.00
            // Inflows are worth 0.01 to 1000.00; the largest product, 100,000 × 10,000, still fits
            // in an int. An outflow is worth zero and draws no number here, so changing the share
            // of outflows changes all the draws that follow.
            const std::int64_t value = outflow ? 0 : (1 + random.Below(100'000)) * 10'000;
            // Braces evaluate their items from left to right, which fixes the order of the three
            // draws. Parentheses would leave it to the compiler, and the rows could differ between
            // builds.
            Movement m{static_cast<std::uint16_t>(random.Below(kBranches)),
                       static_cast<std::uint16_t>(random.Below(kProducts)),
                       static_cast<std::uint16_t>(random.Below(61)),
                       outflow,
                       qty * 100,
                       value};
            // The entry appears with a branch's first movement. Check looks each branch up with
            // at(), which throws for a branch that got none.
            Totals& totals = m_expected[m_branches[m.branch]];
            ++totals.count;
            (outflow ? totals.qtOut : totals.qtIn) +=
                Decimal::FromScaled(m.qtyUnits, db::kNumberPlaces);
            totals.vrIn += Decimal::FromScaled(m.valueUnits, db::kNumberPlaces);
            m_movements.push_back(m);
        }
    }

    // Prepares everything the clock must not count: the schema, the branches, the products and the
    // batches that close the periods. Expects an empty database.
    void Setup(db::Database& db) const {
        appserver::CreateSchema(db);
        db::Transaction transaction(db, db::TransactionKind::Write);
        for (const std::string& branch : m_branches) {
            db.Execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, '01')",
                       {branch, "Filial " + branch});
        }
        std::size_t next = 0;
        // The callback fills one row per call and returns false when the products run out; `next`
        // lives outside it to keep the position between calls.
        db.InsertRows("PRODUTO", {"CDPRODUTO", "NMPRODUTO"}, [&](db::Params& row) {
            if (next == m_products.size()) {
                return false;
            }
            row = {m_products[next], "Produto " + m_products[next]};
            ++next;
            return true;
        });
        db.Execute(kBatches);
        transaction.Commit();
        // The lock's triggers name the lock dates now in their messages.
        appserver::CreateSchema(db);
    }

    // The timed part: the movements, a transaction every kRowsPerTransaction.
    void Insert(db::Database& db) const {
        // The position runs on across transactions while `end` bounds each one: 100,000 movements
        // go as 0 to 49,999 and 50,000 to 99,999.
        std::size_t next = 0;
        while (next < m_movements.size()) {
            const std::size_t end =
                std::min(m_movements.size(), next + static_cast<std::size_t>(kRowsPerTransaction));
            db::Transaction transaction(db, db::TransactionKind::Write);
            db.InsertRows(
                "MOVESTOQUE",
                {"CDFILIAL", "CDPRODUTO", "DTMOVIMENTO", "TPMOVIMENTO", "QTMOVIMENTO",
                 "VRMOVIMENTO"},
                [&](db::Params& row) {
                    // Ends this transaction's rows without consuming a movement, so the next
                    // transaction starts exactly at `end`.
                    if (next == end) {
                        return false;
                    }
                    const Movement& m = m_movements[next++];
                    // The values follow the order of the column list above.
                    row = {m_branches[m.branch],
                           m_products[m.product],
                           m_days[m.day],
                           std::string(m.outflow ? "S" : "E"),
                           db::Numeric{Decimal::FromScaled(m.qtyUnits, db::kNumberPlaces), 4},
                           db::Numeric{Decimal::FromScaled(m.valueUnits, db::kNumberPlaces), 2}};
                    return true;
                });
            transaction.Commit();
        }
    }

    // The movements as loaded, and the summaries the triggers kept of them, as the server
    // reads them.
    void Check(db::Database& db) const {
        for (const std::string& branch : m_branches) {
            const Totals& expected = m_expected.at(branch);
            Totals loaded;
            // A CASE without ELSE gives NULL for the other type, which a sum skips, so one pass
            // over the branch yields inflows and outflows apart.
            db.Scan("SELECT COUNT(*), " +
                        db.ExactSum("CASE WHEN TPMOVIMENTO = 'E' THEN QTMOVIMENTO END", 4) + ", " +
                        db.ExactSum("VRMOVIMENTO", 2) + ", " +
                        db.ExactSum("CASE WHEN TPMOVIMENTO = 'S' THEN QTMOVIMENTO END", 4) +
                        " FROM MOVESTOQUE WHERE CDFILIAL = ?",
                    {branch}, [&](const db::RowView& row) {
                        // SQL sums no values to NULL, not to zero, so a NULL column is read as a
                        // zero Decimal.
                        auto sum = [&](int column, int places) {
                            return row.IsNull(column) ? Decimal()
                                                      : row.Number(column, places).value();
                        };
                        loaded = {row.Integer(0), sum(1, 4), sum(2, 2), sum(3, 4)};
                    });
            Totals summed;
            // The summaries' count is not read here; copying the loaded one leaves only the three
            // sums to decide the comparison. The loaded count itself is compared with the expected
            // one.
            summed.count = loaded.count;
            appserver::ScanMonthTotals(
                db, branch, std::nullopt, kFirstOpen.Next(),
                [&](Month, std::string_view, const appserver::MonthTotals& totals) {
                    summed.qtIn += totals.qtIn;
                    summed.vrIn += totals.vrIn;
                    summed.qtOut += totals.qtOut;
                });
            if (loaded != expected || summed != expected) {
                throw std::runtime_error("branch " + branch + ": loaded " +
                                         std::to_string(loaded.count) + " movements of " +
                                         std::to_string(expected.count) +
                                         ", or their sums or summaries differ");
            }
        }
    }

private:
    std::vector<std::string> m_branches;
    std::vector<std::string> m_products;
    std::vector<std::string> m_days;
    std::vector<Movement> m_movements;
    std::map<std::string, Totals> m_expected;
};

// A movement of the closed period must be refused where the lock's triggers are.
bool Locked(db::Database& db) {
    // The date is the last day of October, which batch L2 covers for branch 0001. When the insert
    // is accepted the row stays, so this must run after Check, whose totals it would upset.
    try {
        db.Execute(
            "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO)"
            " VALUES ('0001', 'P10000', '2026-10-31', 'S', 1)");
        return false;
    } catch (const db::DbError& error) {
        // Only the lock's own message counts as a refusal. An insert that fails for another reason
        // gives false, as if no lock had stopped it.
        return std::string(error.what()).find("Período contábil fechado") != std::string::npos;
    }
}

void DropLock(db::Database& db) {
    const bool sqlite = db.GetEngine() == db::Engine::Sqlite;
    for (const char* suffix : {"INS", "UPD", "DEL", "TRUNC"}) {
        // SQLite has no TRUNCATE statement and so no trigger for it. PostgreSQL also wants the
        // table named when a trigger is dropped, hence the suffix below.
        if (sqlite && std::string(suffix) == "TRUNC") {
            continue;
        }
        db.ExecScript(std::string("DROP TRIGGER TG_MOVESTOQUE_PERIODO_") + suffix +
                      (sqlite ? "" : " ON MOVESTOQUE"));
    }
}

// Loads the movements into a fresh database from `fresh`, with the lock or without; gives
// the seconds the load took.
double TimedLoad(const Load& load, const std::function<std::string()>& fresh, bool lock) {
    std::unique_ptr<db::Database> db = db::Open(fresh());
    load.Setup(*db);
    if (!lock) {
        DropLock(*db);
    }
    // Only the insert is timed, commits included; opening, setup and the checks stay outside.
    const double seconds = bench::Seconds([&] { load.Insert(*db); });
    load.Check(*db);
    // Proves that each side measured what it claims: the locked load with working triggers, the
    // other one without them.
    if (Locked(*db) != lock) {
        throw std::runtime_error(lock ? "the closed period took a movement"
                                      : "refused without the lock's triggers");
    }
    return seconds;
}

void Measure(const std::string& workload, const std::string& how, const Load& load,
             std::int64_t movements, int rounds, const std::function<std::string()>& fresh) {
    // Both sides differ only in the last argument, and each load asks `fresh` for its own
    // database, so neither meets rows the other left.
    auto [locked, unlocked] = bench::Interleaved(
        rounds, [&] { return TimedLoad(load, fresh, true); },
        [&] { return TimedLoad(load, fresh, false); });
    bench::PrintRow(workload,
                    "bulk load of " + std::to_string(movements) + " movements " + how +
                        ", with the period lock's triggers against without",
                    locked, unlocked, "s", bench::Target::AtMost(1.2));
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main("W9", [&] {
        const bench::Options options = bench::ParseOptions(argc, argv);
        const std::int64_t movements = Movements(options.size);
        const Load load(movements);
        // The process id keeps two runs in the same work directory from sharing a file.
        const fs::path file = options.work / ("w9-" + std::string(bench::SizeName(options.size)) +
                                              "-" + std::to_string(::getpid()) + ".db");
        auto freshFile = [&] {
            // SQLite may leave a write-ahead log and its shared memory file beside the database;
            // an old log must not meet a new file. Removing a file that does not exist is no
            // error. TimedLoad has closed its database by the time this runs again.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                fs::remove(file.string() + suffix);
            }
            return "sqlite:" + file.string();
        };
        Measure("W9", "by multi-row inserts", load, movements, options.rounds, freshFile);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(file.string() + suffix);
        }

        std::string why;
        std::unique_ptr<lvx::test::PgServer> cluster = lvx::test::PgServer::Start(why);
        // Without a server only the PostgreSQL half is skipped, with the reason noted; the SQLite
        // row is already printed.
        if (!cluster) {
            bench::Note("W9-PG not run: " + why);
            return;
        }
        const std::string base = "postgresql://" + lvx::test::PgServer::User() +
                                 "@127.0.0.1:" + std::to_string(cluster->Port()) + "/";
        int databases = 0;
        auto freshDatabase = [&] {
            // PostgreSQL cannot drop the database a session is connected to, so the work is done
            // from "postgres". The first call creates w9_1, the second drops it and creates w9_2;
            // the load before has closed its connection by then.
            std::unique_ptr<db::Database> admin = db::Open(base + "postgres");
            if (databases > 0) {
                admin->ExecScript("DROP DATABASE w9_" + std::to_string(databases));
            }
            const std::string name = "w9_" + std::to_string(++databases);
            admin->ExecScript("CREATE DATABASE " + name);
            return base + name;
        };
        Measure("W9-PG", "by COPY", load, movements, options.rounds, freshDatabase);
    });
}
