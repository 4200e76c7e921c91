/*
 * Checks a decimal number type: reading and printing text, conversion from and to double, exact
 * sums, MulDiv and the errors at the edge of the range. The largest magnitude is
 * 9223372036854.775807, which is the largest 64-bit integer counted in millionths, and up to nine
 * places are kept. Rounding goes half away from zero throughout. Parse and FromDouble answer bad
 * input with an empty optional, whereas arithmetic, rounding and scaling throw. Two tests run long
 * series of pseudo-random values from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "common/decimal.h"
#include "tests/support/case_name.h"

namespace {

using common::Decimal;

// Digits past kPlaces are rounded here already, before the test sees the value. A refused text
// makes value() throw.
Decimal D(const char* text) {
    return Decimal::Parse(text, Decimal::kPlaces).value();
}

struct ParseCase {
    const char* name;
    const char* text;
    int places;
    std::optional<const char*> expected;  // as ToString(6); nullopt: refused
};

class DecimalParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DecimalParse, ReadsWhatDatabasesPrint) {
    const ParseCase& c = GetParam();
    std::optional<Decimal> value = Decimal::Parse(c.text, c.places);
    if (!c.expected) {
        // The streamed message is evaluated only if the expectation fails, which is just when
        // value holds something to print.
        EXPECT_FALSE(value.has_value()) << value->ToString(6);
        return;
    }
    // ASSERT rather than EXPECT: the next line dereferences the optional, so the test must stop
    // here when it is empty.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->ToString(6), *c.expected);
}

// Rounding looks at all the digits once: 2.344999999 to two places is 2.34, while rounding step by
// step would pass through 2.345 and end at 2.35. The range is checked after rounding, so
// 9223372036854.7758075 is refused: its seventh decimal lifts it to ...775808, one millionth too
// far. The last column always shows six places, whatever number of places the text was read to.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalParse,
    testing::Values(ParseCase{"Integer", "12", 6, "12.000000"},
                    ParseCase{"NumericWithTrailingZeros", "12.3400", 4, "12.340000"},
                    ParseCase{"StoredRealPrintsShort", "0.1", 2, "0.100000"},
                    ParseCase{"Negative", "-0.5", 6, "-0.500000"},
                    ParseCase{"ExplicitPlus", "+7.25", 2, "7.250000"},
                    ParseCase{"SmallRealInExponentForm", "1.0e-05", 6, "0.000010"},
                    ParseCase{"LargeRealInExponentForm", "1.5e+10", 2, "15000000000.000000"},
                    ParseCase{"LeadingPoint", ".75", 2, "0.750000"},
                    ParseCase{"ExtraDecimalsRoundHalfAwayFromZero", "2.345", 2, "2.350000"},
                    ParseCase{"NegativeHalfRoundsAwayFromZero", "-2.345", 2, "-2.350000"},
                    ParseCase{"BelowHalfRoundsDown", "2.344999999", 2, "2.340000"},
                    ParseCase{"LongFractionToQuantityPlaces", "0.123456789", 4, "0.123500"},
                    ParseCase{"HalfOfTheLastPlaceAfterLeadingZeros", "0.005", 2, "0.010000"},
                    ParseCase{"FarBelowTheLastPlace", "4e-9", 6, "0.000000"},
                    ParseCase{"LargestInRange", "9223372036854.775807", 6, "9223372036854.775807"},
                    ParseCase{"Empty", "", 6, std::nullopt},
                    ParseCase{"NotANumber", "NaN", 6, std::nullopt},
                    ParseCase{"TwoPoints", "1.2.3", 6, std::nullopt},
                    ParseCase{"PointOnly", ".", 6, std::nullopt},
                    ParseCase{"ExponentWithoutDigits", "1e", 6, std::nullopt},
                    ParseCase{"Blank", " 1", 6, std::nullopt},
                    ParseCase{"BeyondRange", "1e20", 6, std::nullopt},
                    ParseCase{"RoundedBeyondRange", "9223372036854.7758075", 6, std::nullopt},
                    ParseCase{"BeyondRangeByDigits", "99999999999999999999", 0, std::nullopt}),
    lvx::test::CaseName());

TEST(Decimal, NinePlacesAreKept) {
    EXPECT_EQ(D("0.123456789").ToString(9), "0.123456789");
    EXPECT_EQ(D("0.1234567895").ToString(9), "0.123456790");
    EXPECT_EQ(D("-0.0000000005").ToString(9), "-0.000000001");
}

TEST(Decimal, AddsExactlyWhereBinaryFloatingPointDoesNot) {
    Decimal sum = D("0.10") + D("0.20");
    EXPECT_EQ(sum, D("0.30"));
    EXPECT_EQ(sum.ToString(2), "0.30");
}

// Every 0.1 must enter as exactly one tenth, or the error of the binary value would grow over the
// thousand additions. The double 0.1 + 0.2 is slightly more than 0.3, and the excess vanishes at
// nine places. 9.3e12 is refused because it lies just above the largest magnitude.
TEST(Decimal, SumsWhatTheDoublesStandForExactly) {
    Decimal sum;
    for (int i = 0; i < 1000; ++i) {
        sum += *Decimal::FromDouble(0.1);
    }
    EXPECT_EQ(sum.ToString(2), "100.00");
    EXPECT_EQ((*Decimal::FromDouble(0.1) + *Decimal::FromDouble(0.2)).ToString(9), "0.300000000");
    EXPECT_EQ(Decimal::FromDouble(-1234567.891)->ToString(3), "-1234567.891");
    EXPECT_EQ(Decimal::FromDouble(1e-12)->ToString(9), "0.000000000");
    EXPECT_EQ(Decimal::FromDouble(1e-300)->ToString(9), "0.000000000");
    // Few places, many places, and a double that no short decimal gives back.
    EXPECT_EQ(Decimal::FromDouble(-10393.5)->ToString(9), "-10393.500000000");
    EXPECT_EQ(Decimal::FromDouble(26.123456)->ToString(9), "26.123456000");
    EXPECT_EQ(Decimal::FromDouble(0.123456789)->ToString(9), "0.123456789");
    EXPECT_EQ(Decimal::FromDouble(0.1 + 0.2)->ToString(9), "0.300000000");
    EXPECT_EQ(Decimal::FromDouble(0.1234567895)->ToString(9), "0.123456790");
    EXPECT_EQ(Decimal::FromDouble(123456789012.25)->ToString(2), "123456789012.25");
    EXPECT_FALSE(Decimal::FromDouble(1e300).has_value());
    EXPECT_FALSE(Decimal::FromDouble(9.3e12).has_value());
}

TEST(Decimal, RoundsHalfAwayFromZero) {
    // The double written 2.675 is really a little less than that, so rounding its binary value
    // would give 2.67. The expected 2.68 needs the short decimal to be recovered first.
    EXPECT_EQ(Decimal::FromDouble(2.675)->RoundedTo(2).ToString(2), "2.68");
    EXPECT_EQ(Decimal::FromDouble(-2.675)->RoundedTo(2).ToString(2), "-2.68");
    EXPECT_EQ(D("-0.125").ToString(2), "-0.13");
    EXPECT_EQ(D("0.124999999").ToString(2), "0.12");
}

TEST(Decimal, MulDivRoundsOnceHalfAwayFromZero) {
    // 10.00 × 1 / 3 = 3.333…: cents round down, the sixth place of a cost up.
    EXPECT_EQ(Decimal::MulDiv(D("10"), D("1"), D("3"), 2).ToString(2), "3.33");
    EXPECT_EQ(Decimal::MulDiv(D("20"), D("1"), D("3"), 6).ToString(6), "6.666667");
    EXPECT_EQ(Decimal::MulDiv(D("800"), D("1"), D("3"), 6).ToString(6), "266.666667");
    // Exactly half a cent, every sign.
    EXPECT_EQ(Decimal::MulDiv(D("0.01"), D("1"), D("2"), 2).ToString(2), "0.01");
    EXPECT_EQ(Decimal::MulDiv(D("-0.01"), D("1"), D("2"), 2).ToString(2), "-0.01");
    EXPECT_EQ(Decimal::MulDiv(D("0.01"), D("-1"), D("2"), 2).ToString(2), "-0.01");
    EXPECT_EQ(Decimal::MulDiv(D("0.01"), D("1"), D("-2"), 2).ToString(2), "-0.01");
    EXPECT_EQ(Decimal::MulDiv(D("-0.05"), D("1"), D("2"), 2).ToString(2), "-0.03");
    // The client's values keep all nine places.
    EXPECT_EQ(Decimal::MulDiv(D("0.123456789"), D("3"), D("7"), 9).ToString(9), "0.052910052");
    // Products of large figures do not overflow on the way, whatever their places.
    EXPECT_EQ(Decimal::MulDiv(D("9000000000"), D("9000000000"), D("9000000000"), 2).ToString(2),
              "9000000000.00");
    // Counted in billionths, each operand is 9e21 and the product 8.1e43, more than a 128-bit
    // integer can hold. The quotient is in range again, so only the final result may decide about
    // overflow.
    EXPECT_EQ(
        Decimal::MulDiv(D("9000000000000"), D("9000000000000"), D("9000000000000"), 2).ToString(2),
        "9000000000000.00");
    const Decimal x = D("1234567890123.123456789");
    const Decimal y = D("987654321098.987654321");
    EXPECT_EQ(Decimal::MulDiv(x, y, y, 9), x);
    EXPECT_EQ(Decimal::MulDiv(x, y, y, 4).ToString(9), "1234567890123.123500000");
    EXPECT_EQ(Decimal::MulDiv(-x, y, y, 0).ToString(0), "-1234567890123");
    // A zero divisor has an exception type of its own, apart from overflow.
    EXPECT_THROW(Decimal::MulDiv(x, y, Decimal(), 2), std::domain_error);
}

// Figures of six places whose millionths fit 64 bits take a shortcut; the same quotient with
// the first operand and the divisor a thousand times larger goes the general way, and must
// come out the same, or out of range the same.
TEST(Decimal, MulDivAgreesWithItselfAtEveryMagnitude) {
    std::mt19937_64 random(20270102);
    // Magnitudes stay below 9e15, so that even read as thousandths they are under 9e12 and fit the
    // range. The shift of 0 to 49 bits spreads them over all sizes, down to 15 or less.
    const auto count = [&](int shift) {
        const auto magnitude =
            static_cast<std::int64_t>(random() % 9'000'000'000'000'000ULL) >> (shift % 50);
        return random() % 2 ? -magnitude : magnitude;
    };
    // Turns an overflow into an empty optional, so two overflows compare equal. Other exceptions
    // pass through and fail the test.
    const auto outcome = [](auto compute) -> std::optional<Decimal> {
        try {
            return compute();
        } catch (const std::overflow_error&) {
            return std::nullopt;
        }
    };
    for (int i = 0; i < 20000; ++i) {
        // The three shifts advance at different speeds, every round, every third and every
        // seventh, so large and small operands meet in many combinations.
        const std::int64_t a = count(i);
        const std::int64_t b = count(i / 3);
        // Setting the lowest bit keeps the divisor from being zero, also for negative counts.
        const std::int64_t c = count(i / 7) | 1;
        const int places = static_cast<int>(random() % 7);
        const std::optional<Decimal> direct = outcome([&] {
            return Decimal::MulDiv(Decimal::FromScaled(a, 6), Decimal::FromScaled(b, 6),
                                   Decimal::FromScaled(c, 6), places);
        });
        // The same counts read as thousandths instead of millionths make a and c a thousand times
        // larger, and the factor cancels in a × b ÷ c.
        const std::optional<Decimal> scaled = outcome([&] {
            return Decimal::MulDiv(Decimal::FromScaled(a, 3), Decimal::FromScaled(b, 6),
                                   Decimal::FromScaled(c, 3), places);
        });
        ASSERT_EQ(direct, scaled) << a << " × " << b << " ÷ " << c << " (millionths) to " << places
                                  << ": " << (direct ? direct->ToString(6) : "out of range")
                                  << " / " << (scaled ? scaled->ToString(6) : "out of range");
    }
}

// Twice 9e12 is 1.8e13, past the limit of about 9.22e12. Rounding can overflow as well:
// ...854.775807 to two places would be ...854.78, which is beyond the largest value, and ToString
// with fewer places meets the same limit.
TEST(Decimal, OverflowThrowsInsteadOfWrapping) {
    Decimal big = D("9000000000000");
    EXPECT_THROW(big + big, std::overflow_error);
    EXPECT_THROW(-big - big, std::overflow_error);
    EXPECT_THROW(Decimal::MulDiv(big, big, D("1"), 2), std::overflow_error);
    EXPECT_THROW(Decimal::MulDiv(big, big, D("0.000000001"), 9), std::overflow_error);
    EXPECT_THROW(Decimal::FromInteger(std::numeric_limits<std::int64_t>::max()),
                 std::overflow_error);
    EXPECT_THROW(D("9223372036854.775807").RoundedTo(2), std::overflow_error);
    EXPECT_THROW(D("-9223372036854.775807").ToString(2), std::overflow_error);
}

TEST(Decimal, ScaledCountsGoBothWays) {
    EXPECT_EQ(Decimal::FromScaled(1234, 2).ToString(2), "12.34");
    EXPECT_EQ(Decimal::FromScaled(-5, 9).ToString(9), "-0.000000005");
    // Scaled rounds when the value has more places than asked for: 12.345 is 1234.5 hundredths and
    // becomes 1235.
    EXPECT_EQ(D("12.345").Scaled(2), 1235);
    EXPECT_EQ(D("-0.000001").Scaled(6), -1);
    const Decimal largest = Decimal::FromScaled(std::numeric_limits<std::int64_t>::max(), 6);
    EXPECT_EQ(largest.Scaled(6), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(largest.Scaled(9), std::overflow_error);
    // The range is symmetric, so the smallest 64-bit count, one further from zero than the
    // largest, does not fit as millionths.
    EXPECT_THROW(Decimal::FromScaled(std::numeric_limits<std::int64_t>::min(), 6),
                 std::overflow_error);
}

struct ShortCase {
    const char* name;
    const char* text;
    const char* expected;
};

class DecimalShortText : public testing::TestWithParam<ShortCase> {};

TEST_P(DecimalShortText, HasNoTrailingZeros) {
    EXPECT_EQ(D(GetParam().text).ToShortString(), GetParam().expected);
}

// Zeros go only from the end of the fraction, and the point goes with the last of them.
// 123456789012.000000001 is over 1.2e20 billionths, more than 64 bits can count, and must still
// print every digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalShortText,
    testing::Values(ShortCase{"Zero", "0.000", "0"}, ShortCase{"Whole", "3.00", "3"},
                    ShortCase{"Half", "12.50", "12.5"},
                    ShortCase{"Millionth", "-0.000001", "-0.000001"},
                    ShortCase{"NinePlaces", "0.123456789", "0.123456789"},
                    ShortCase{"PastSixtyFourBitsOfUnits", "123456789012.000000001",
                              "123456789012.000000001"},
                    ShortCase{"Largest", "-9223372036854.775807", "-9223372036854.775807"}),
    lvx::test::CaseName());

TEST(Decimal, ToDoubleIsTheNearestDouble) {
    EXPECT_EQ(D("0.1").ToDouble(), 0.1);
    EXPECT_EQ(D("-1234567.891234").ToDouble(), -1234567.891234);
    EXPECT_EQ(D("9223372036854.775807").ToDouble(), 9223372036854.775807);
    // Whatever the units and places, the double read back from the value's own text.
    std::mt19937_64 random(20261218);
    for (int i = 0; i < 100000; ++i) {
        // Odd rounds use six places and also shift by at least one bit, so their counts stay
        // within half the 64-bit range and FromScaled cannot overflow. Even rounds use nine
        // places, where any 64-bit count is below 1e10 in value.
        const int places = i % 2 ? 6 : 9;
        const auto count = static_cast<std::int64_t>(random()) >> (i % 40);
        const Decimal value = Decimal::FromScaled(count, places);
        const std::string text = value.ToString(places);
        // The text has as many places as the count, so it is exact, and strtod serves as the
        // independent reference for the nearest double.
        ASSERT_EQ(value.ToDouble(), std::strtod(text.c_str(), nullptr)) << text;
    }
}

}  // namespace
