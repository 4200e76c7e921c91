/*
 * Pins down the JSON form of a single value in both directions. Well-formed values go through
 * EncodeValue and DecodeValue against one literal text; malformed JSON must raise ProtocolError
 * with a telling message, and tables or numbers that break the rules must be refused by the
 * encoder as well. The last part covers the conversion between calendar days and the serial
 * numbers that Date carries.
 */
#include <gtest/gtest.h>

#include "protocol/codec.h"
#include "tests/support/case_name.h"

namespace {

using namespace std::chrono;
using nlohmann::json;
using proto::Cell;
using proto::ColumnType;
using proto::Value;

// One row of ordinary cells, one of nulls in all five column types and one of awkward values.
// -9007199254740993 is -(2^53 + 1), which a double cannot hold, so the round trip fails if
// integers pass through a floating-point number. 46356.75 is 30/11/2026 at 18:00.
proto::Table ClosingLikeTable() {
    return {
        {{"CDFILIAL", ColumnType::String, 4},
         {"QTSALDOINI", ColumnType::Float},
         {"DTCOMPCTBL", ColumnType::DateTime},
         {"NRITENS", ColumnType::Integer},
         {"IDATIVO", ColumnType::Boolean}},
        {{std::string("0001"), 12.5, 46327.0, std::int64_t{3}, true},
         {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}},
         {std::string("ação"), -0.1, 46356.75, std::int64_t{-9007199254740993}, false}}};
}

struct RoundTripCase {
    const char* name;
    Value value;
    const char* json;
};

class ValueRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ValueRoundTrip, EncodesToItsWireFormAndBack) {
    const auto& c = GetParam();
    // Compared as parsed JSON, so key order and spacing do not count. This comparison also takes
    // 46327 and 46327.0 as equal; the kind of a number is checked by decoding the literal on the
    // next line.
    EXPECT_EQ(proto::EncodeValue(c.value), json::parse(c.json));
    EXPECT_EQ(proto::DecodeValue(c.json), c.value);
}

// A column size of 0 is left out of the JSON, as in EmptyTable, while the 4 of CDFILIAL is
// written. LargestInteger is the upper bound that must still pass; one more is refused in the
// malformed cases.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueRoundTrip,
    testing::Values(RoundTripCase{"Null", std::monostate{}, "null"},
                    RoundTripCase{"Text", std::string("0001"), R"("0001")"},
                    RoundTripCase{"EmptyText", std::string(), R"("")"},
                    RoundTripCase{"TextByReference", proto::TextRef{"01"}, R"({"ref": "01"})"},
                    RoundTripCase{"EmptyTextByReference", proto::TextRef{""}, R"({"ref": ""})"},
                    RoundTripCase{"Date", proto::Date{46327.0}, R"({"date": 46327.0})"},
                    RoundTripCase{"DateWithTime", proto::Date{46327.5}, R"({"date": 46327.5})"},
                    RoundTripCase{"Float", 12.5, "12.5"},
                    RoundTripCase{"Integer", std::int64_t{42}, "42"},
                    RoundTripCase{"LargestInteger", std::int64_t{INT64_MAX}, "9223372036854775807"},
                    RoundTripCase{"True", true, "true"},
                    RoundTripCase{"Failure", proto::Failure{"Filial sem movimento."},
                                  R"({"failure": "Filial sem movimento."})"},
                    RoundTripCase{
                        "EmptyTable", proto::Table{{{"A", ColumnType::String, 0}}, {}},
                        R"({"table": {"columns": [{"name": "A", "type": "string"}], "rows": []}})"},
                    RoundTripCase{"Table", ClosingLikeTable(),
                                  R"({"table": {"columns": [
                                        {"name": "CDFILIAL", "type": "string", "size": 4},
                                        {"name": "QTSALDOINI", "type": "float"},
                                        {"name": "DTCOMPCTBL", "type": "datetime"},
                                        {"name": "NRITENS", "type": "integer"},
                                        {"name": "IDATIVO", "type": "boolean"}],
                                      "rows": [["0001", 12.5, 46327.0, 3, true],
                                               [null, null, null, null, null],
                                               ["ação", -0.1, 46356.75, -9007199254740993, false]]}})"}),
    lvx::test::CaseName());

TEST(ValueDecode, NumbersKeepTheirJsonKind) {
    // The decimal point decides: 3 becomes an std::int64_t and 3.0 a double, and the two kinds do
    // not compare equal as values.
    EXPECT_EQ(proto::DecodeValue("3"), Value{std::int64_t{3}});
    EXPECT_EQ(proto::DecodeValue("3.0"), Value{3.0});
    EXPECT_EQ(proto::DecodeValue("-2"), Value{std::int64_t{-2}});
    // A float column takes integer JSON numbers too.
    const auto table = std::get<proto::Table>(proto::DecodeValue(
        R"({"table": {"columns": [{"name": "Q", "type": "float"}], "rows": [[7]]}})"));
    // The column type overrides the kind written in the JSON, so 7 is stored as the double 7.0.
    EXPECT_EQ(table.rows.at(0).at(0), Cell{7.0});
}

struct MalformedCase {
    const char* name;
    const char* json;
    const char* says;  // a piece of the error text
};

class MalformedValue : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedValue, IsAProtocolErrorThatSaysWhy) {
    const auto& c = GetParam();
    try {
        proto::DecodeValue(c.json);
        // FAIL returns from the test body at once. An exception of another type than ProtocolError
        // is not caught here and fails the test too.
        FAIL() << "accepted " << c.json;
    } catch (const proto::ProtocolError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
}

// The numeric limits are tested one step beyond: 9223372036854775808 is INT64_MAX + 1,
// -9223372036854775809 is INT64_MIN - 1, and 2958466 is the day after 31/12/9999. Messages count
// table rows from 1, so the bad cell in [["x"], [1]] is reported in "linha 2". An object must hold
// exactly one key, which is why {} and an object with two keys fail with the same text.
INSTANTIATE_TEST_SUITE_P(
    Values, MalformedValue,
    testing::Values(
        MalformedCase{"List", "[1, 2]", "lista"},
        MalformedCase{"EmptyObject", "{}", "exatamente uma"},
        MalformedCase{"TwoKeys", R"({"ref": "a", "date": 1})", "exatamente uma"},
        MalformedCase{"UnknownKey", R"({"text": "a"})", "\"text\""},
        MalformedCase{"RefNotText", R"({"ref": 1})", "esperado texto"},
        MalformedCase{"DateNotNumber", R"({"date": "2026-11-01"})", "esperado número"},
        MalformedCase{"DateOutOfRange", R"({"date": 2958466})", "fora do intervalo"},
        MalformedCase{"FailureNotText", R"({"failure": null})", "esperado texto"},
        MalformedCase{"IntegerTooLarge", "9223372036854775808", "fora do intervalo"},
        MalformedCase{"IntegerTooSmall", "-9223372036854775809", "fora do intervalo"},
        MalformedCase{"TableNotObject", R"({"table": []})", "esperado objeto"},
        MalformedCase{"TableWithoutRows", R"({"table": {"columns": []}})", "\"rows\""},
        MalformedCase{"TableUnknownKey", R"({"table": {"columns": [], "rows": [], "x": 1}})",
                      "\"x\""},
        MalformedCase{"ColumnWithoutName",
                      R"({"table": {"columns": [{"type": "string"}], "rows": []}})", "\"name\""},
        MalformedCase{"ColumnEmptyName",
                      R"({"table": {"columns": [{"name": "", "type": "string"}], "rows": []}})",
                      "sem nome"},
        MalformedCase{"ColumnUnknownType",
                      R"({"table": {"columns": [{"name": "A", "type": "money"}], "rows": []}})",
                      "\"money\""},
        MalformedCase{
            "ColumnNegativeSize",
            R"({"table": {"columns": [{"name": "A", "type": "string", "size": -1}], "rows": []}})",
            "tamanho"},
        MalformedCase{
            "ColumnRepeated",
            R"({"table": {"columns": [{"name": "A", "type": "string"}, {"name": "A", "type": "float"}],
                          "rows": []}})",
            "repetida"},
        MalformedCase{"RowNotList",
                      R"({"table": {"columns": [{"name": "A", "type": "string"}], "rows": ["x"]}})",
                      "linha 1"},
        MalformedCase{
            "RowTooShort",
            R"({"table": {"columns": [{"name": "A", "type": "string"}, {"name": "B", "type": "float"}],
                          "rows": [["x"]]}})",
            "1 células para 2 colunas"},
        MalformedCase{
            "RowTooLong",
            R"({"table": {"columns": [{"name": "A", "type": "string"}], "rows": [["x", 1]]}})",
            "2 células para 1 colunas"},
        MalformedCase{
            "NumberInTextColumn",
            R"({"table": {"columns": [{"name": "A", "type": "string"}], "rows": [["x"], [1]]}})",
            "linha 2, coluna A: esperado texto"},
        MalformedCase{
            "TextInFloatColumn",
            R"({"table": {"columns": [{"name": "Q", "type": "float"}], "rows": [["1"]]}})",
            "coluna Q: esperado número"},
        MalformedCase{
            "FloatInIntegerColumn",
            R"({"table": {"columns": [{"name": "N", "type": "integer"}], "rows": [[1.5]]}})",
            "esperado número inteiro"},
        MalformedCase{
            "NumberInBooleanColumn",
            R"({"table": {"columns": [{"name": "B", "type": "boolean"}], "rows": [[1]]}})",
            "esperado verdadeiro/falso"},
        MalformedCase{
            "TextInDateColumn",
            R"({"table": {"columns": [{"name": "D", "type": "datetime"}], "rows": [["01/11/2026"]]}})",
            "coluna D: esperado número"}),
    lvx::test::CaseName());

struct BadTableCase {
    const char* name;
    proto::Table table;
};

class BadTableEncode : public testing::TestWithParam<BadTableCase> {};

// The encoder applies the table rules itself, so a faulty table fails where it was built and not
// at the receiver.
TEST_P(BadTableEncode, IsRefusedBeforeItTravels) {
    EXPECT_THROW(proto::EncodeValue(GetParam().table), proto::ProtocolError);
}

// The encoder is stricter than the decoder: an integer cell in a float column is refused here,
// while the JSON number 7 is accepted there on reading. RepeatedColumn has no rows, so the column
// list alone must be enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Tables, BadTableEncode,
    testing::Values(
        BadTableCase{"MissingCell",
                     {{{"A", ColumnType::String}, {"B", ColumnType::Float}}, {{std::string("x")}}}},
        BadTableCase{"IntegerInFloatColumn", {{{"Q", ColumnType::Float}}, {{std::int64_t{1}}}}},
        BadTableCase{"TextInDateColumn", {{{"D", ColumnType::DateTime}}, {{std::string("x")}}}},
        BadTableCase{"NotFiniteCell", {{{"Q", ColumnType::Float}}, {{std::nan("")}}}},
        BadTableCase{"RepeatedColumn",
                     {{{"A", ColumnType::String}, {"A", ColumnType::String}}, {}}}),
    lvx::test::CaseName());

// JSON has no notation for infinity or NaN, and the JSON library writes them as null, so without
// the check the receiver would find an empty value in place of the number.
TEST(ValueEncode, RefusesNumbersJsonCannotCarry) {
    EXPECT_THROW(proto::EncodeValue(std::numeric_limits<double>::infinity()), proto::ProtocolError);
    EXPECT_THROW(proto::EncodeValue(proto::Date{std::nan("")}), proto::ProtocolError);
}

struct DayCase {
    const char* name;
    year_month_day day;
    double serial;
};

class AutomationDay : public testing::TestWithParam<DayCase> {};

// Day 0 is 30/12/1899, so 31/12/1899 is 1 and 01/01/1900 is 2. The same pair is checked in both
// directions.
TEST_P(AutomationDay, CountsDaysFromTheLastDayOf1899) {
    const auto& c = GetParam();
    EXPECT_EQ(proto::DateFromDay(c.day).serial, c.serial);
    EXPECT_EQ(proto::DayOf(proto::Date{c.serial}), c.day);
}

// The serials can be checked against each other: 30/11/2026 lies 29 days after 01/11/2026, and
// 46327 + 29 = 46356. The two range rows are the first and last days accepted; the days just
// beyond them are refused in the last test.
INSTANTIATE_TEST_SUITE_P(Days, AutomationDay,
                         testing::Values(DayCase{"Epoch", year{1899} / 12 / 30, 0},
                                         DayCase{"FirstOf1900", year{1900} / 1 / 1, 2},
                                         DayCase{"FirstOfNovember2026", year{2026} / 11 / 1, 46327},
                                         DayCase{"LastOfNovember2026", year{2026} / 11 / 30, 46356},
                                         DayCase{"LeapDay2024", year{2024} / 2 / 29, 45351},
                                         DayCase{"BeforeTheEpoch", year{1899} / 12 / 29, -1},
                                         DayCase{"FirstDayOfTheRange", year{100} / 1 / 1, -657434},
                                         DayCase{"LastDayOfTheRange", year{9999} / 12 / 31,
                                                 2958465}),
                         lvx::test::CaseName());

TEST(AutomationDate, TheTimeOfDayDoesNotMoveTheDay) {
    // 0.99 of a day is shortly before midnight, so rounding to the nearest day would wrongly give
    // 2 November.
    EXPECT_EQ(proto::DayOf(proto::Date{46327.99}), year{2026} / 11 / 1);
    // Before the epoch the fraction is still the time of day: -1.25 is 29/12/1899 06:00.
    EXPECT_EQ(proto::DayOf(proto::Date{-1.25}), year{1899} / 12 / 29);
}

TEST(AutomationDate, RefusesDaysThatDoNotExistOrLieOutsideTheRange) {
    // A year_month_day can hold a date that does not exist. 2026 is no leap year, so the
    // conversion has to check for it.
    EXPECT_THROW(proto::DateFromDay(year{2026} / 2 / 29), std::invalid_argument);
    // The day before 01/01/100, whose serial -657434 is the lowest; 2958466 below is one past the
    // highest.
    EXPECT_THROW(proto::DateFromDay(year{99} / 12 / 31), std::invalid_argument);
    EXPECT_THROW(proto::DayOf(proto::Date{2958466}), std::invalid_argument);
}

}  // namespace
