#pragma once

#include <optional>
#include <string>

namespace ui {

// An exact decimal with up to nine places, for sums and the steps of a cost computation
// that must come out as the server's, never as accumulated binary floating point.
class Decimal final {
public:
    static constexpr int kPlaces = 9;

    Decimal() = default;
    // The number's shortest decimal form (what a double read from the wire stands for),
    // rounded half away from zero to nine places; nothing for a value that is not finite or
    // too large.
    static std::optional<Decimal> FromDouble(double value);
    static Decimal FromInteger(long long value);

    // The value rounded half away from zero to `places` (0..9).
    Decimal Rounded(int places) const;
    // a × b ÷ c rounded half away from zero to `places`; c must not be zero.
    static Decimal MulDiv(const Decimal& a, const Decimal& b, const Decimal& c, int places);

    // Plain text with '.' and exactly `places` decimals (rounded): "-1234.50".
    std::string ToString(int places) const;
    double ToDouble() const;
    bool IsZero() const { return m_units == 0; }

    Decimal operator+(const Decimal& other) const { return FromUnits(m_units + other.m_units); }
    Decimal operator-(const Decimal& other) const { return FromUnits(m_units - other.m_units); }
    Decimal& operator+=(const Decimal& other) {
        m_units += other.m_units;
        return *this;
    }
    bool operator==(const Decimal&) const = default;
    auto operator<=>(const Decimal& other) const { return m_units <=> other.m_units; }

private:
    __extension__ using Units = __int128;
    static Decimal FromUnits(Units units) {
        Decimal d;
        d.m_units = units;
        return d;
    }
    Units m_units = 0;  // in units of 10^-9
};

}  // namespace ui
