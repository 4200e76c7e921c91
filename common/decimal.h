#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// An exact decimal with nine places: the closing's quantities (four places), money (two) and
// average costs (six), as the server computes them, and what the doubles of the wire stand
// for, as the client sums them. Values lie within ±9223372036854.775807, what the server keeps
// as millionths in 64 bits; a result outside that throws std::overflow_error instead of
// wrapping. Places outside 0..9 are std::invalid_argument.
//
// The units take 12 bytes rather than the 16 of a 128-bit integer: a closing holds hundreds of
// thousands of figures, and the bytes it faults in cost the server more than the arithmetic.
class __attribute__((packed, aligned(4))) Decimal final {
public:
    static constexpr int kPlaces = 9;

    constexpr Decimal() = default;
    static Decimal FromInteger(std::int64_t value) { return Checked(Units{value} * kOne); }
    // `count` units of 10^-places: FromScaled(1234, 2) is 12.34.
    static Decimal FromScaled(std::int64_t count, int places) {
        CheckPlaces(places);
        return Checked(Units{count} * kSteps[places]);
    }
    // The double's shortest decimal form (what a double read from the wire stands for),
    // rounded half away from zero to nine places; nothing for a value that is not finite or
    // lies out of range.
    static std::optional<Decimal> FromDouble(double value);
    // Reads a decimal literal as databases print it: optional sign, digits with an optional
    // point, optional exponent ("12", "-0.5", "12.3400", "1.0e-05"). The value is rounded half
    // away from zero to `places` decimals. Malformed text or a value out of range gives nullopt.
    static std::optional<Decimal> Parse(std::string_view text, int places);
    // Why Parse gives nothing for a text: it is no decimal literal, or one out of range.
    enum class ParseFailure { NotANumber, OutOfRange };
    static std::optional<ParseFailure> WhyNotParsed(std::string_view text);

    // a × b ÷ c rounded half away from zero to `places`, with no rounding in between. A zero c
    // is std::domain_error.
    static Decimal MulDiv(Decimal a, Decimal b, Decimal c, int places);
    Decimal RoundedTo(int places) const;
    // The value rounded half away from zero to `places`, as a count of 10^-places: the inverse
    // of FromScaled. std::overflow_error when the count does not fit in 64 bits (never for six
    // places or fewer).
    std::int64_t Scaled(int places) const;
    // The value as a count of millionths, exactly: false when it has more than six places.
    bool ToMillionths(std::int64_t& millionths) const;

    constexpr bool IsZero() const { return Get() == 0; }
    constexpr int Sign() const { return (Get() > 0) - (Get() < 0); }

    // Fixed notation with exactly `places` decimals, rounding when the value has more:
    // "-1234.50".
    std::string ToString(int places) const;
    void AppendTo(std::string& out, int places) const;
    // As few decimals as give the value exactly, no point for a whole number: "12.5",
    // "-0.000001", "3".
    std::string ToShortString() const;
    void AppendShortTo(std::string& out) const;
    // The nearest double.
    double ToDouble() const;

    Decimal operator-() const { return Checked(-Get()); }
    Decimal operator+(Decimal other) const { return Checked(Get() + other.Get()); }
    Decimal operator-(Decimal other) const { return Checked(Get() - other.Get()); }
    Decimal& operator+=(Decimal other) { return *this = *this + other; }
    Decimal& operator-=(Decimal other) { return *this = *this - other; }
    constexpr bool operator==(const Decimal&) const = default;
    constexpr auto operator<=>(const Decimal& other) const { return Get() <=> other.Get(); }

private:
    // In units of 10^-9, of which the range takes 74 bits. Two values in range add up far
    // inside 128 bits, so a sum is checked once, after it is made.
    __extension__ using Units = __int128;
    static constexpr Units kOne = 1'000'000'000;
    static constexpr Units kMaxUnits = Units{INT64_MAX} * 1000;
    // By places: the units of 10^-places, and the largest count of 10^-places in range.
    static constexpr std::int64_t kSteps[kPlaces + 1] = {
        1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};
    static const Units kLimits[kPlaces + 1];

    static Decimal FromUnits(Units units) {
        Decimal d;
        d.m_low = static_cast<std::uint64_t>(units);
        d.m_high = static_cast<std::int32_t>(units >> 64);
        return d;
    }
    static Decimal Checked(Units units) {
        if (units > kMaxUnits || units < -kMaxUnits) [[unlikely]] {
            ThrowOutOfRange();
        }
        return FromUnits(units);
    }
    static void CheckPlaces(int places) {
        if (places < 0 || places > kPlaces) [[unlikely]] {
            ThrowBadPlaces();
        }
    }
    static std::optional<Decimal> Parse(std::string_view text, int places, ParseFailure& failure);
    [[noreturn]] static void ThrowOutOfRange();
    [[noreturn]] static void ThrowBadPlaces();

    // The units' low 64 bits, then the next 32 with the sign.
    constexpr Units Get() const { return static_cast<Units>(m_high) * (Units{1} << 64) + m_low; }
    std::uint64_t m_low = 0;
    std::int32_t m_high = 0;
};

}  // namespace common
