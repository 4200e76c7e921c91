#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "appserver/db/database.h"
#include "tests/appserver/support.h"
#include "tests/support/case_name.h"

namespace {

namespace db = appserver::db;
using common::Decimal;
using testing_support::TestDatabase;

std::unique_ptr<db::Database> OpenPostgres(std::optional<TestDatabase>& database) {
    std::string reason;
    database = TestDatabase::Create(db::Engine::Postgres, &reason);
    return database ? database->Open() : nullptr;
}

struct NumericCase {
    const char* name;
    const char* text;
    int places;
    std::optional<const char*> expected;  // as ToString(6); nullopt: refused
};

class BinaryNumeric : public testing::TestWithParam<NumericCase> {};

// Scan reads NUMERIC in its binary form, base-10000 digits: it must give what the text form
// gives, digit for digit.
TEST_P(BinaryNumeric, ReadsAsTheTextFormReads) {
    std::optional<TestDatabase> database;
    std::unique_ptr<db::Database> pg = OpenPostgres(database);
    if (!pg) {
        GTEST_SKIP() << "no PostgreSQL here";
    }
    const NumericCase& c = GetParam();
    std::optional<Decimal> read;
    std::string printed;
    pg->Scan("SELECT CAST(? AS NUMERIC)", {std::string(c.text)}, [&](const db::RowView& row) {
        read = row.Number(0, c.places);
        printed = row.Text(0);
    });
    if (!c.expected) {
        EXPECT_FALSE(read.has_value()) << read->ToString(6);
        return;
    }
    ASSERT_TRUE(read.has_value()) << printed;
    EXPECT_EQ(read->ToString(6), *c.expected);
    EXPECT_EQ(read, Decimal::Parse(printed, c.places)) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryNumeric,
    testing::Values(NumericCase{"Zero", "0", 4, "0.000000"},
                    NumericCase{"Negative", "-12.3456", 4, "-12.345600"},
                    NumericCase{"Fractional", "0.0725", 4, "0.072500"},
                    NumericCase{"HalfRoundsAwayFromZero", "2.345", 2, "2.350000"},
                    NumericCase{"NegativeHalfRoundsAwayFromZero", "-2.345", 2, "-2.350000"},
                    NumericCase{"BelowHalfRoundsDown", "2.3449999999", 2, "2.340000"},
                    NumericCase{"TinyRoundsToZero", "0.00004999", 4, "0.000000"},
                    NumericCase{"DigitsPastTheEighthDecimal", "0.1234565000001", 6, "0.123457"},
                    NumericCase{"ManyBase10000Digits", "123456789012.34", 2, "123456789012.340000"},
                    NumericCase{"LargestInRange", "9223372036854.775807", 6,
                                "9223372036854.775807"},
                    NumericCase{"JustBeyondRange", "9223372036854.775808", 6, std::nullopt},
                    NumericCase{"FarBeyondRange", "1e40", 2, std::nullopt},
                    NumericCase{"NotANumber", "NaN", 4, std::nullopt},
                    NumericCase{"Infinite", "-Infinity", 4, std::nullopt}),
    lvx::test::CaseName());

TEST(PostgresScan, ReadsEveryColumnTypeAndParameter) {
    std::optional<TestDatabase> database;
    std::unique_ptr<db::Database> pg = OpenPostgres(database);
    if (!pg) {
        GTEST_SKIP() << "no PostgreSQL here";
    }
    // SUM of a BIGINT is a NUMERIC; a NUMERIC with decimals is no integer. A parameter
    // keeps its sign and its quotes.
    int rows = 0;
    pg->Scan(
        "SELECT CAST(-7 AS SMALLINT), CAST(-70000 AS INTEGER), 10 - ?, SUM(X),"
        " CAST(2.5 AS NUMERIC), CAST('0002' AS CHAR(6)), CAST(? AS VARCHAR(20)), NULL"
        " FROM (VALUES (CAST(9000000000000000000 AS BIGINT)), (-1)) V(X)",
        {std::int64_t{-9000000000000000000}, std::string("it's a \\ 'test'")},
        [&](const db::RowView& row) {
            ++rows;
            EXPECT_EQ(row.Integer(0), -7);
            EXPECT_EQ(row.Integer(1), -70000);
            EXPECT_EQ(row.Integer(2), 9000000000000000010);
            EXPECT_EQ(row.Integer(3), 8999999999999999999);
            EXPECT_EQ(row.Number(1, 2), Decimal::FromInteger(-70000));
            EXPECT_THROW(row.Integer(4), db::DbError);
            EXPECT_EQ(row.Text(4), "2.5");
            EXPECT_EQ(row.Text(5), "0002  ");
            EXPECT_EQ(row.Text(6), "it's a \\ 'test'");
            EXPECT_TRUE(row.IsNull(7));
        });
    EXPECT_EQ(rows, 1);
    // A type read only in text (a date) brings the whole statement in text.
    pg->Scan("SELECT CAST(? AS DATE), CAST(? AS NUMERIC)", {std::string("2026-11-30"), "-1.005"},
             [&](const db::RowView& row) {
                 EXPECT_EQ(row.Text(0), "2026-11-30");
                 EXPECT_EQ(row.Number(1, 2), Decimal::Parse("-1.01", 6));
             });
}

// The server's closing runs a query for a product inside the scan of the month's sums.
TEST(PostgresScan, AStatementInsideTheCallbackLeavesTheRowsWhole) {
    std::optional<TestDatabase> database;
    std::unique_ptr<db::Database> pg = OpenPostgres(database);
    if (!pg) {
        GTEST_SKIP() << "no PostgreSQL here";
    }
    std::vector<std::int64_t> seen;
    pg->Scan("SELECT X FROM generate_series(1, CAST(? AS INTEGER)) X", {std::int64_t{3000}},
             [&](const db::RowView& row) {
                 seen.push_back(row.Integer(0));
                 if (seen.size() % 1000 == 1) {
                     EXPECT_EQ(pg->Query("SELECT 41 + 1")[0].Integer(0), 42);
                     int inner = 0;
                     pg->Scan("SELECT X FROM generate_series(1, 500) X", {},
                              [&](const db::RowView&) { ++inner; });
                     EXPECT_EQ(inner, 500);
                 }
             });
    ASSERT_EQ(seen.size(), 3000u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], static_cast<std::int64_t>(i + 1));
    }
}

TEST(PostgresScan, AScanLeftMidwayLeavesTheConnectionUsable) {
    std::optional<TestDatabase> database;
    std::unique_ptr<db::Database> pg = OpenPostgres(database);
    if (!pg) {
        GTEST_SKIP() << "no PostgreSQL here";
    }
    int rows = 0;
    EXPECT_THROW(pg->Scan("SELECT X FROM generate_series(1, 5000) X", {},
                          [&](const db::RowView&) {
                              if (++rows == 10) {
                                  throw std::runtime_error("stop");
                              }
                          }),
                 std::runtime_error);
    // The server fails after some rows were sent.
    EXPECT_THROW(pg->Scan("SELECT 1 / (X - 3000) FROM generate_series(1, 5000) X", {},
                          [](const db::RowView&) {}),
                 db::DbError);
    EXPECT_EQ(pg->Query("SELECT 'ok'")[0].Text(0), "ok");
}

}  // namespace
