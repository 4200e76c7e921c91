/*
 * Checks how outflows are valued and how the closing figures follow from opening balance, entries
 * and previous cost. Each row is decimal text that D parses into a ClosingFigures. ValuationOf
 * classifies it while only the five input figures are set, then CloseAtAverageCost writes its
 * results into the same struct.
 */
#include <gtest/gtest.h>

#include "common/average_cost.h"
#include "tests/support/case_name.h"

namespace {

using common::ClosingFigures;
using common::Decimal;
using common::OutflowValuation;

// A text that Parse refuses makes value() throw, so a mistyped figure fails its test instead of
// counting as zero.
Decimal D(const char* text) {
    return Decimal::Parse(text, Decimal::kPlaces).value();
}

struct RuleCase {
    const char* name;
    // QTSALDOINI, VRSALDOINI, QTTOTALENTR, VRTOTALENTR, QTTOTALSAID; the previous cost
    const char* opening[6];
    OutflowValuation valuation;
    // VRCUSTOCTBL, VRSAIDAS, QTSALDOFIN, VRSALDOFIN
    const char* closed[4];
};

class AverageCostRule : public testing::TestWithParam<RuleCase> {};

TEST_P(AverageCostRule, ValuesTheOutflowsAsTheClosingDoes) {
    const RuleCase& c = GetParam();
    ClosingFigures f;
    f.qtSaldoIni = D(c.opening[0]);
    f.vrSaldoIni = D(c.opening[1]);
    f.qtTotalEntr = D(c.opening[2]);
    f.vrTotalEntr = D(c.opening[3]);
    f.qtTotalSaid = D(c.opening[4]);
    EXPECT_EQ(common::ValuationOf(f), c.valuation);
    common::CloseAtAverageCost(f, D(c.opening[5]));
    EXPECT_EQ(f.vrCustoCtbl, D(c.closed[0]));
    EXPECT_EQ(f.vrSaidas, D(c.closed[1]));
    EXPECT_EQ(f.qtSaldoFin, D(c.closed[2]));
    EXPECT_EQ(f.vrSaldoFin, D(c.closed[3]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AverageCostRule,
    testing::Values(
        // 800 / 300: the cost keeps six places; the outflow is valued from the available
        // value in one step, not from the rounded cost (100 × 2.666667 would be 266.6667).
        RuleCase{"OutflowFromTheAvailableValue",
                 {"100", "250", "200", "550", "100", "9"},
                 OutflowValuation::AtAverage,
                 {"2.666667", "266.67", "200", "533.33"}},
        RuleCase{"HalfACentRoundsAwayFromZero",
                 {"0", "0", "2", "0.05", "1", "0"},
                 OutflowValuation::AtAverage,
                 {"0.025", "0.03", "1", "0.02"}},
        RuleCase{"EverythingOutTakesTheWholeValue",
                 {"1", "0.01", "2", "0.01", "3", "0"},
                 OutflowValuation::WholeAvailable,
                 {"0.006667", "0.02", "0", "0"}},
        RuleCase{"NothingAvailableTakesThePreviousCost",
                 {"-2", "-10.00", "2", "0", "1.5", "3.333333"},
                 OutflowValuation::AtPreviousCost,
                 {"3.333333", "5.00", "-1.5", "-15.00"}}),
    lvx::test::CaseName());

}  // namespace
