#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace appserver {

// A calendar day of the proleptic Gregorian calendar, years 1 to 9999.
struct CivilDate {
    int year = 1899;
    int month = 12;
    int day = 30;

    static bool IsValid(int year, int month, int day);
    static int DaysInMonth(int year, int month);

    // Automation dates count days since 30 December 1899; the fraction (time of day) is
    // dropped. Not a finite number, or a day outside the supported years, gives nullopt.
    static std::optional<CivilDate> FromSerial(double serial);
    double ToSerial() const;

    // "2026-11-30"; anything after the tenth character (a time of day) is ignored.
    static std::optional<CivilDate> FromIso(std::string_view text);
    std::string ToIso() const;

    auto operator<=>(const CivilDate&) const = default;
};

// A calendar month: the closing period.
struct Month {
    int year = 1;
    int month = 1;

    static Month Of(const CivilDate& date) { return {date.year, date.month}; }
    CivilDate FirstDay() const { return {year, month, 1}; }
    CivilDate LastDay() const { return {year, month, CivilDate::DaysInMonth(year, month)}; }
    Month Next() const;
    Month Previous() const;
    // "11/2026", as messages name the month.
    std::string ToText() const;

    auto operator<=>(const Month&) const = default;
};

// Today in the local time zone.
CivilDate Today();

}  // namespace appserver
