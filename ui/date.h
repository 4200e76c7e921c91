#pragma once

#include <optional>
#include <string>

namespace ui {

// A calendar date. Automation dates count days since 30 December 1899; the fraction is the
// time of day (a date-time field keeps it, a Date drops it).
struct Date {
    int year = 1899;
    int month = 12;
    int day = 30;

    bool IsValid() const;
    double ToSerial() const;
    // Nothing for a serial outside the years 1 to 9999.
    static std::optional<Date> FromSerial(double serial);
    static Date Today();
    static int DaysInMonth(int year, int month);

    // "dd/mm/yyyy"; Parse accepts exactly that shape (d/m/yyyy too) and a real calendar day.
    std::string ToText() const;
    static std::optional<Date> Parse(const std::string& text);

    auto operator<=>(const Date&) const = default;
};

}  // namespace ui
