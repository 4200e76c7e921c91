#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// A day of the proleptic Gregorian calendar, as the user types it, the database holds it and
// the wire carries it. Automation dates count days since 30 December 1899; the fraction is the
// time of day, also before that day (-1.25 is 29 December 1899 at 6 a.m.), so the day is the
// whole part truncated towards zero.
struct Date {
    int year = 1899;
    int month = 12;
    int day = 30;

    // 0 for a month that does not exist.
    static int DaysInMonth(int year, int month);
    // A day that exists, in the years 1 to 9999: the days a user can type and a database holds.
    bool IsValid() const;

    double ToSerial() const;
    // The time of day is dropped. Nothing for a serial that is not a finite number or lies
    // outside the years 1 to 9999.
    static std::optional<Date> FromSerial(double serial);
    // Today in the local time zone.
    static Date Today();

    // "dd/mm/yyyy"; Parse accepts exactly that shape (d/m/yyyy too) and a real calendar day.
    std::string ToText() const;
    static std::optional<Date> Parse(std::string_view text);
    // "2026-11-30"; FromIso ignores anything after the tenth character (a time of day).
    std::string ToIso() const;
    static std::optional<Date> FromIso(std::string_view text);

    auto operator<=>(const Date&) const = default;
};

// A calendar month, the closing's period: the days from its first to its last.
struct Month {
    int year = 1;
    int month = 1;

    static Month Of(const Date& date) { return {date.year, date.month}; }
    Date FirstDay() const { return {year, month, 1}; }
    Date LastDay() const { return {year, month, Date::DaysInMonth(year, month)}; }
    Month Next() const;
    Month Previous() const;
    // "11/2026", as messages name the month.
    std::string ToText() const;

    auto operator<=>(const Month&) const = default;
};

}  // namespace common
