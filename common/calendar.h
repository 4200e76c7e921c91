#pragma once

#include <optional>

namespace common {

// A day of the proleptic Gregorian calendar.
struct CivilDay {
    int year = 1899;
    int month = 12;
    int day = 30;

    friend bool operator==(const CivilDay&, const CivilDay&) = default;
};

// 0 for a month that does not exist.
int DaysInMonth(int year, int month);

// A day that exists, in the years 1 to 9999: the days a user can type and a database holds.
bool IsValidDay(int year, int month, int day);

// Automation dates count days since 30 December 1899; the fraction is the time of day, also
// before that day (-1.25 is 29 December 1899 at 6 a.m.), so the day is the whole part
// truncated towards zero.
double SerialOfDay(int year, int month, int day);
// Nothing for a serial that is not a finite number or lies outside the years 1 to 9999.
std::optional<CivilDay> DayOfSerial(double serial);

}  // namespace common
