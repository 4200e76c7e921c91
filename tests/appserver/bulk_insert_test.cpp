#include <gtest/gtest.h>

#include <random>

#include "appserver/db/database.h"
#include "engine_test.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Decimal;
using namespace testing_support;

class BulkInsert : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_db = m_database->Open();
        m_db->ExecScript(
            "CREATE TABLE FIGURAS (N BIGINT NOT NULL PRIMARY KEY, A NUMERIC(24, 6),"
            " B NUMERIC(24, 6), T VARCHAR(40))");
    }

    // Inserts the rows 0 .. count-1 that `fill` gives, in one InsertRows.
    void Insert(std::int64_t count,
                const std::function<void(std::int64_t n, db::Params& row)>& fill) {
        std::int64_t n = 0;
        m_db->InsertRows("FIGURAS", {"N", "A", "B", "T"}, [&](db::Params& row) {
            if (n == count) {
                return false;
            }
            fill(n++, row);
            return true;
        });
    }

    std::unique_ptr<db::Database> m_db;
};

INSTANTIATE_TEST_SUITE_P(Engines, BulkInsert,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

// A number handed as a number lands exactly as its decimal text did: on SQLite the same
// integer or the same real (SQLite's own text conversion rounds in long double, so a plain
// double division would store another real for some of these), on PostgreSQL the same NUMERIC.
TEST_P(BulkInsert, NumbersLandAsTheirDecimalText) {
    struct Case {
        Decimal value;
        int places;
    };
    std::vector<Case> cases;
    for (auto [text, places] :
         std::initializer_list<std::pair<const char*, int>>{{"0", 4},
                                                            {"12", 2},
                                                            {"-7", 0},
                                                            {"12.00005", 4},
                                                            {"0.1", 2},
                                                            {"-0.5", 2},
                                                            {"12.34", 2},
                                                            {"-0.005754", 6},
                                                            {"0.390514", 6},
                                                            {"60.113232", 6},
                                                            {"1536.857844", 6},
                                                            {"1.2345675", 6},
                                                            {"-999999999999.999999", 6},
                                                            {"9223372036854.775807", 6},
                                                            {"-9223372036854.775807", 6},
                                                            {"9223372036854.7758", 4}}) {
        cases.push_back({*Decimal::Parse(text, 6), places});
    }
    // A spread of magnitudes and places; the seed is fixed.
    std::mt19937_64 random(20261218);
    std::uint64_t below = 1;
    for (int digits = 1; digits <= 19; ++digits) {
        below = digits < 19 ? below * 10 : std::uint64_t{INT64_MAX};
        for (int i = 0; i < 150; ++i) {
            auto units = static_cast<std::int64_t>(random() % below);
            cases.push_back({Decimal::FromScaled(random() % 2 ? -units : units, 6),
                             static_cast<int>(random() % 7)});
        }
    }
    Insert(static_cast<std::int64_t>(cases.size()), [&](std::int64_t n, db::Params& row) {
        const Case& c = cases[static_cast<std::size_t>(n)];
        row = {n, db::Numeric{c.value, c.places}, nullptr, nullptr};
    });
    db::Transaction transaction(*m_db, db::TransactionKind::Write);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        m_db->Execute("UPDATE FIGURAS SET B = ? WHERE N = ?",
                      {cases[n].value.ToString(cases[n].places), static_cast<std::int64_t>(n)});
    }
    const std::string same = GetParam() == db::Engine::Sqlite ? "A IS B AND typeof(A) = typeof(B)"
                                                              : "A = B AND A::text = B::text";
    db::Rows differ = m_db->Query("SELECT N, A, B FROM FIGURAS WHERE NOT (" + same + ")");
    for (const db::RowView& row : differ) {
        const Case& c = cases[static_cast<std::size_t>(row.Integer(0))];
        ADD_FAILURE() << c.value.ToString(c.places) << " stored as " << row.Text(1)
                      << ", its text as " << row.Text(2);
    }
}

// Every row once, in order, whatever the count against the rows a statement takes (SQLite
// takes 250 rows of four values a statement); texts with COPY's special characters and NULLs.
TEST_P(BulkInsert, EveryRowArrivesOnceInOrder) {
    for (std::int64_t count : {0, 1, 249, 250, 251, 1003}) {
        SCOPED_TRACE(count);
        m_db->Execute("DELETE FROM FIGURAS");
        auto text = [](std::int64_t n) {
            return n % 3 == 0 ? "linha " + std::to_string(n) + "\t\\\n\r fim"
                              : "produto " + std::to_string(n);
        };
        Insert(count, [&](std::int64_t n, db::Params& row) {
            row = {n, db::Numeric{Decimal::FromScaled(n * 10'000 + 40, 6), 4}, n, text(n)};
            if (n % 7 == 0) {
                row[2] = nullptr;
                row[3] = nullptr;
            }
        });
        db::Rows rows = m_db->Query("SELECT N, A, B, T FROM FIGURAS ORDER BY N");
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
        for (std::int64_t n = 0; n < count; ++n) {
            const db::RowView& row = rows[static_cast<std::size_t>(n)];
            ASSERT_EQ(row.Integer(0), n);
            EXPECT_EQ(Decimal::Parse(row.Text(1), 6), Decimal::FromScaled(n * 10'000, 6)) << n;
            if (n % 7 == 0) {
                EXPECT_TRUE(row.IsNull(2) && row.IsNull(3)) << n;
            } else {
                EXPECT_EQ(Decimal::Parse(row.Text(2), 6), Decimal::FromInteger(n)) << n;
                EXPECT_EQ(row.Text(3), text(n)) << n;
            }
        }
    }
}

}  // namespace
