#include "appserver/calendar.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace appserver {
namespace {

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return {year, month, day};
}

const long kSerialEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

int CivilDate::DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool CivilDate::IsValid(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

std::optional<CivilDate> CivilDate::FromSerial(double serial) {
    if (!std::isfinite(serial)) {
        return std::nullopt;
    }
    double whole = std::floor(serial);
    // Outside years 1 to 9999 anyway; keeps the conversion to long safe.
    if (whole < -700000.0 || whole > 3000000.0) {
        return std::nullopt;
    }
    CivilDate date = CivilFromDays(static_cast<long>(whole) + kSerialEpoch);
    if (!IsValid(date.year, date.month, date.day)) {
        return std::nullopt;
    }
    return date;
}

double CivilDate::ToSerial() const {
    return static_cast<double>(DaysFromCivil(year, month, day) - kSerialEpoch);
}

std::optional<CivilDate> CivilDate::FromIso(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    auto number = [&](std::size_t from, std::size_t length, int& out) {
        const char* begin = text.data() + from;
        auto [end, ec] = std::from_chars(begin, begin + length, out);
        return ec == std::errc() && end == begin + length && *begin != '-' && *begin != '+';
    };
    CivilDate date;
    if (!number(0, 4, date.year) || !number(5, 2, date.month) || !number(8, 2, date.day) ||
        !IsValid(date.year, date.month, date.day)) {
        return std::nullopt;
    }
    return date;
}

std::string CivilDate::ToIso() const {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

Month Month::Next() const {
    return month == 12 ? Month{year + 1, 1} : Month{year, month + 1};
}

Month Month::Previous() const {
    return month == 1 ? Month{year - 1, 12} : Month{year, month - 1};
}

std::string Month::ToText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%04d", month, year);
    return text;
}

CivilDate Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace appserver
