#include "common/calendar.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/number.h"

namespace common {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr sys_days kEpoch{std::chrono::year{1899} / 12 / 30};

// Serials of 1 January of the year 1 and of the year 10000.
const double kFirstSerial =
    static_cast<double>((sys_days{std::chrono::year{1} / 1 / 1} - kEpoch).count());
const double kEndSerial =
    static_cast<double>((sys_days{std::chrono::year{10000} / 1 / 1} - kEpoch).count());

year_month_day Ymd(int year, int month, int day) {
    return {std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
            std::chrono::day{static_cast<unsigned>(day)}};
}

// The day of three numbers read from a text, when they make one.
std::optional<Date> DayOf(std::optional<int> year, std::optional<int> month,
                          std::optional<int> day) {
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const Date date{*year, *month, *day};
    return date.IsValid() ? std::optional<Date>(date) : std::nullopt;
}

}  // namespace

int Date::DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    const std::chrono::year_month_day_last last{
        std::chrono::year{year},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool Date::IsValid() const {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

double Date::ToSerial() const {
    return static_cast<double>((sys_days{Ymd(year, month, day)} - kEpoch).count());
}

std::optional<Date> Date::FromSerial(double serial) {
    // The range check comes first: it keeps the conversion to a day count defined.
    if (!std::isfinite(serial) || serial <= kFirstSerial - 1 || serial >= kEndSerial) {
        return std::nullopt;
    }
    const year_month_day day{kEpoch + days{static_cast<days::rep>(std::trunc(serial))}};
    return Date{static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                static_cast<int>(static_cast<unsigned>(day.day()))};
}

Date Date::Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string Date::ToText() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", day, month, year);
    return buffer;
}

std::optional<Date> Date::Parse(std::string_view text) {
    const std::size_t first = text.find('/');
    const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos || first < 1 || first > 2 || second - first - 1 < 1 ||
        second - first - 1 > 2 || text.size() - second - 1 != 4) {
        return std::nullopt;
    }
    return DayOf(ParseInt(text.substr(second + 1)),
                 ParseInt(text.substr(first + 1, second - first - 1)),
                 ParseInt(text.substr(0, first)));
}

std::string Date::ToIso() const {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::optional<Date> Date::FromIso(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    return DayOf(ParseInt(text.substr(0, 4)), ParseInt(text.substr(5, 2)),
                 ParseInt(text.substr(8, 2)));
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

}  // namespace common
