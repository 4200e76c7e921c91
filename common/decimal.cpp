#include "common/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

namespace common {
namespace {

__extension__ using Units = __int128;
__extension__ using Magnitude = unsigned __int128;

// Powers of ten up to 10^38, the largest that 128 bits hold, looked up rather than made.
constexpr auto kPowers = [] {
    std::array<Units, 39> powers{1};
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] * 10;
    }
    return powers;
}();

constexpr Units Pow10(int exponent) {
    return kPowers[static_cast<std::size_t>(exponent)];
}

constexpr std::int64_t kPerMillionth = 1000;

Magnitude Abs(Units value) {
    return value < 0 ? Magnitude(0) - static_cast<Magnitude>(value) : static_cast<Magnitude>(value);
}

// n ÷ d with the remainder's half rounding the quotient away from zero.
template <typename T>
T QuotientRounded(T n, T d) {
    T q = n / d;
    const T r = n - q * d;
    if (r >= d - r) {
        ++q;
    }
    return q;
}

// n ÷ d rounded half away from zero; d > 0. In 64 bits when both fit.
Units DivideRounded(Units n, Units d) {
    const Magnitude magnitude = Abs(n);
    const auto divisor = static_cast<Magnitude>(d);
    const Magnitude q = (magnitude | divisor) >> 64 == 0
                            ? QuotientRounded(static_cast<std::uint64_t>(magnitude),
                                              static_cast<std::uint64_t>(divisor))
                            : QuotientRounded(magnitude, divisor);
    return n < 0 ? -static_cast<Units>(q) : static_cast<Units>(q);
}

// The value in millionths when it has six places at most and those fit in 64 bits: every
// figure the server holds, whose products then fit in 128 bits as they always did.
bool ToMillionths(Units units, std::int64_t& millionths) {
    const auto narrow = static_cast<std::int64_t>(units);
    if (narrow != units || narrow % kPerMillionth != 0) {
        return false;
    }
    millionths = narrow / kPerMillionth;
    return true;
}

// The 256 bits of a × b.
struct Wide {
    Magnitude high;
    Magnitude low;
};

Wide Multiply(Magnitude a, Magnitude b) {
    const auto a0 = static_cast<std::uint64_t>(a);
    const auto a1 = static_cast<std::uint64_t>(a >> 64);
    const auto b0 = static_cast<std::uint64_t>(b);
    const auto b1 = static_cast<std::uint64_t>(b >> 64);
    const Magnitude p00 = Magnitude(a0) * b0;
    const Magnitude p01 = Magnitude(a0) * b1;
    const Magnitude p10 = Magnitude(a1) * b0;
    const Magnitude middle =
        (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
    return {Magnitude(a1) * b1 + (p01 >> 64) + (p10 >> 64) + (middle >> 64),
            (middle << 64) | static_cast<std::uint64_t>(p00)};
}

// n ÷ d rounded half away from zero, by long division; d below 2^126 and n.high below half of
// d, so that the quotient and its rounding fit in 128 bits.
Magnitude DivideRounded(Wide n, Magnitude d) {
    Magnitude remainder = n.high;
    Magnitude quotient = 0;
    for (int bit = 127; bit >= 0; --bit) {
        remainder = (remainder << 1) | ((n.low >> bit) & 1);
        quotient <<= 1;
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
    }
    return remainder >= d - remainder ? quotient + 1 : quotient;
}

// The digits of a fraction, `count` of them with leading zeros, at `out`.
char* WriteFraction(char* out, std::uint64_t fraction, int count) {
    for (int i = count - 1; i >= 0; --i, fraction /= 10) {
        out[i] = static_cast<char>('0' + fraction % 10);
    }
    return out + count;
}

// The decimals of a fraction of 10^6 or 10^9 without its trailing zeros, two digits at a time.
char* WriteDecimals(char* out, std::uint64_t fraction, bool nine) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    if (nine) {
        *out++ = static_cast<char>('0' + fraction / 100'000'000);
        fraction %= 100'000'000;
        *out++ = kPairs[2 * (fraction / 1'000'000)];
        *out++ = kPairs[2 * (fraction / 1'000'000) + 1];
        fraction %= 1'000'000;
    }
    for (const std::uint64_t pair : {fraction / 10'000, fraction / 100 % 100, fraction % 100}) {
        *out++ = kPairs[2 * pair];
        *out++ = kPairs[2 * pair + 1];
    }
    while (out[-1] == '0') {
        --out;
    }
    return out;
}

// The whole part and the fraction's digits of a magnitude in units of 10^-places; in range,
// the whole part has thirteen digits at most.
std::pair<std::uint64_t, std::uint64_t> Split(Magnitude count, int places) {
    const auto one = static_cast<std::uint64_t>(Pow10(places));
    if (count >> 64 == 0) {
        const auto narrow = static_cast<std::uint64_t>(count);
        return {narrow / one, narrow % one};
    }
    const Magnitude whole = count / one;
    return {static_cast<std::uint64_t>(whole), static_cast<std::uint64_t>(count - whole * one)};
}

}  // namespace

const Decimal::Units Decimal::kLimits[] = {
    kMaxUnits / kSteps[0], kMaxUnits / kSteps[1], kMaxUnits / kSteps[2], kMaxUnits / kSteps[3],
    kMaxUnits / kSteps[4], kMaxUnits / kSteps[5], kMaxUnits / kSteps[6], kMaxUnits / kSteps[7],
    kMaxUnits / kSteps[8], kMaxUnits / kSteps[9]};

void Decimal::ThrowOutOfRange() {
    throw std::overflow_error("valor numérico fora do intervalo suportado");
}

void Decimal::ThrowBadPlaces() {
    throw std::invalid_argument("casas decimais fora do intervalo suportado");
}

std::optional<Decimal> Decimal::FromDouble(double value) {
    // Past the range's thirteen whole digits the units below could not hold the value.
    if (!std::isfinite(value) || std::fabs(value) >= 1e13) {
        return std::nullopt;
    }
    // Most figures have a few places. When 2, 3 or 6 places give the double back exactly,
    // that decimal is its shortest form (below 10^9 two such decimals lie further apart than
    // the double's precision), and no text is needed: a grid sums whole columns with this.
    if (std::fabs(value) < 1e9) {
        for (const auto& [places, scale] : {std::pair{2, 1e2}, {3, 1e3}, {6, 1e6}}) {
            const double scaled = std::nearbyint(value * scale);
            if (scaled / scale == value) {
                return FromUnits(Units{static_cast<std::int64_t>(scaled)} * kSteps[places]);
            }
        }
    }
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    // Shortest round-trip digits d.ddd and a decimal exponent, read in place.
    const char* const e = std::find(buffer, end, 'e');
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
    bool negative = false;
    int digits = 0;
    Units mantissa = 0;
    for (const char* c = buffer; c != e; ++c) {
        if (*c == '-') {
            negative = true;
        } else if (*c != '.') {
            mantissa = mantissa * 10 + (*c - '0');
            ++digits;
        }
    }
    // digits × 10^(exponent - (digits - 1)), in units of 10^-9; a value far below the last
    // place is zero.
    const int shift = exponent - digits + 1 + kPlaces;
    Units units = 0;
    if (shift >= 0) {
        units = mantissa * Pow10(shift);
    } else if (shift > -30) {
        units = DivideRounded(mantissa, Pow10(-shift));
    }
    if (units > kMaxUnits) {
        return std::nullopt;
    }
    return FromUnits(negative ? -units : units);
}

std::optional<Decimal> Decimal::Parse(std::string_view text, int places, ParseFailure& failure) {
    failure = ParseFailure::NotANumber;
    CheckPlaces(places);
    const char* at = text.data();
    const char* const end = at + text.size();
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) {
        negative = *at == '-';
        ++at;
    }
    const char* const first = at;
    const char* point = nullptr;
    for (; at != end; ++at) {
        if (*at == '.' && point == nullptr) {
            point = at;
        } else if (*at < '0' || *at > '9') {
            break;
        }
    }
    const char* const last = at;
    const long digitCount = (last - first) - (point != nullptr ? 1 : 0);
    if (digitCount == 0) {
        return std::nullopt;
    }
    long exponent = 0;
    if (at != end && (*at == 'e' || *at == 'E')) {
        ++at;
        if (at != end && *at == '+') {
            ++at;
        }
        int written = 0;
        const auto [after, ec] = std::from_chars(at, end, written);
        if (after == at) {
            return std::nullopt;
        }
        if (ec != std::errc() || written < -100000 || written > 100000) {
            failure = ParseFailure::OutOfRange;
            return std::nullopt;
        }
        exponent = written;
        at = after;
    }
    if (at != end) {
        return std::nullopt;
    }
    failure = ParseFailure::OutOfRange;

    // The digits that stay, counted from the first, are those of weight 10^-places and up;
    // the first one dropped decides the rounding.
    const long wholeDigits = point != nullptr ? point - first : digitCount;
    const long kept = wholeDigits + exponent + places;
    const Units limit = kLimits[places];
    Units count = 0;
    long taken = 0;
    const char* digit = first;
    for (; digit != last && taken < std::max(kept, 0L); ++digit) {
        if (*digit == '.') {
            continue;
        }
        count = count * 10 + (*digit - '0');
        if (count > limit) {
            return std::nullopt;
        }
        ++taken;
    }
    if (count != 0) {
        for (; taken < kept; ++taken) {
            count *= 10;
            if (count > limit) {
                return std::nullopt;
            }
        }
    }
    if (kept >= 0) {
        digit = digit != last && *digit == '.' ? digit + 1 : digit;
        if (digit != last && *digit >= '5') {
            ++count;
        }
    }
    if (count > limit) {
        return std::nullopt;
    }
    const Units units = count * kSteps[places];
    return FromUnits(negative ? -units : units);
}

std::optional<Decimal> Decimal::Parse(std::string_view text, int places) {
    ParseFailure ignored{};
    return Parse(text, places, ignored);
}

std::optional<Decimal::ParseFailure> Decimal::WhyNotParsed(std::string_view text) {
    ParseFailure failure{};
    if (Parse(text, kPlaces, failure)) {
        return std::nullopt;
    }
    return failure;
}

Decimal Decimal::MulDiv(Decimal a, Decimal b, Decimal c, int places) {
    CheckPlaces(places);
    if (c.Get() == 0) {
        throw std::domain_error("divisão por zero");
    }
    const bool negative = ((a.Get() < 0) != (b.Get() < 0)) != (c.Get() < 0);
    const Units step = kSteps[places];
    Magnitude quotient = 0;
    std::int64_t a6 = 0;
    std::int64_t b6 = 0;
    std::int64_t c6 = 0;
    if (places <= 6 && a.ToMillionths(a6) && b.ToMillionths(b6) && c.ToMillionths(c6)) {
        // a·b ÷ c in millionths is the same quotient; in 64 bits where both sides fit.
        const Magnitude n = Magnitude(Abs(a6)) * Abs(b6);
        const Magnitude d = Magnitude(Abs(c6)) * static_cast<std::uint64_t>(Pow10(6 - places));
        if ((n | d) >> 64 == 0) {
            quotient =
                QuotientRounded(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(d));
        } else {
            quotient = QuotientRounded(n, d);
        }
    } else {
        // Past 64 bits a·b may take 256; when its upper half reaches half of d, the quotient
        // is 2^126 or more, far out of range.
        const Magnitude d = Abs(c.Get()) * static_cast<Magnitude>(step);
        const Wide n = Multiply(Abs(a.Get()), Abs(b.Get()));
        if (n.high == 0) {
            quotient = QuotientRounded(n.low, d);
        } else if (n.high < d >> 1) {
            quotient = DivideRounded(n, d);
        } else {
            ThrowOutOfRange();
        }
    }
    if (quotient > static_cast<Magnitude>(kLimits[places])) {
        ThrowOutOfRange();
    }
    const Units units = static_cast<Units>(quotient) * step;
    return FromUnits(negative ? -units : units);
}

Decimal Decimal::RoundedTo(int places) const {
    CheckPlaces(places);
    const Units step = kSteps[places];
    return Checked(DivideRounded(Get(), step) * step);
}

std::int64_t Decimal::Scaled(int places) const {
    CheckPlaces(places);
    const Units count = DivideRounded(Get(), kSteps[places]);
    if (count > INT64_MAX || count < INT64_MIN) {
        ThrowOutOfRange();
    }
    return static_cast<std::int64_t>(count);
}

bool Decimal::ToMillionths(std::int64_t& millionths) const {
    return common::ToMillionths(Get(), millionths);
}

std::string Decimal::ToString(int places) const {
    std::string text;
    AppendTo(text, places);
    return text;
}

void Decimal::AppendTo(std::string& out, int places) const {
    CheckPlaces(places);
    const Units count = DivideRounded(Get(), kSteps[places]);
    // Rounding may carry the last value in range past it, as RoundedTo finds.
    if (count > kLimits[places] || count < -kLimits[places]) {
        ThrowOutOfRange();
    }
    const auto [whole, fraction] = Split(Abs(count), places);
    char text[48];
    char* end = text;
    if (count < 0) {
        *end++ = '-';
    }
    end = std::to_chars(end, text + sizeof text, whole).ptr;
    if (places > 0) {
        *end++ = '.';
        end = WriteFraction(end, fraction, places);
    }
    out.append(text, static_cast<std::size_t>(end - text));
}

std::string Decimal::ToShortString() const {
    std::string text;
    AppendShortTo(text);
    return text;
}

void Decimal::AppendShortTo(std::string& out) const {
    char text[48];
    char* end = text;
    const bool negative = m_high < 0;
    if (negative) {
        *end++ = '-';
    }
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    bool nine = true;
    // Below 2^64 units either way, as every figure short of 18 billion, in 64 bits.
    if (m_high == (negative ? -1 : 0) && (m_low != 0 || !negative)) {
        const std::uint64_t magnitude = negative ? 0 - m_low : m_low;
        const std::uint64_t millionths = magnitude / 1000;
        if (magnitude - millionths * 1000 == 0) {
            // Six places or fewer, as every figure of the server.
            whole = millionths / 1'000'000;
            fraction = millionths - whole * 1'000'000;
            nine = false;
        } else {
            whole = magnitude / 1'000'000'000;
            fraction = magnitude - whole * 1'000'000'000;
        }
    } else {
        std::tie(whole, fraction) = Split(Abs(Get()), kPlaces);
    }
    end = std::to_chars(end, text + sizeof text, whole).ptr;
    if (fraction != 0) {
        *end++ = '.';
        end = WriteDecimals(end, fraction, nine);
    }
    out.append(text, static_cast<std::size_t>(end - text));
}

double Decimal::ToDouble() const {
    // Below 2^53 both the digits and the power of ten are exact doubles, and IEEE division
    // rounds the true quotient to the nearest double: the double of the decimal text. Places
    // the value does not use are dropped first, so that figures of few places take this way.
    constexpr Units kExact = Units{1} << 53;
    Units digits = Get();
    int places = kPlaces;
    while ((digits >= kExact || digits <= -kExact) && places > 0 && digits % 10 == 0) {
        digits /= 10;
        --places;
    }
    if (digits < kExact && digits > -kExact) {
        static constexpr double kExactPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
        return static_cast<double>(static_cast<std::int64_t>(digits)) / kExactPowers[places];
    }
    const std::string text = ToString(kPlaces);
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

}  // namespace common
