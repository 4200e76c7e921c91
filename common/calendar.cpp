#include "common/calendar.h"

#include <chrono>
#include <cmath>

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

}  // namespace

int DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    const std::chrono::year_month_day_last last{
        std::chrono::year{year},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool IsValidDay(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

double SerialOfDay(int year, int month, int day) {
    return static_cast<double>((sys_days{Ymd(year, month, day)} - kEpoch).count());
}

std::optional<CivilDay> DayOfSerial(double serial) {
    // The range check comes first: it keeps the conversion to a day count defined.
    if (!std::isfinite(serial) || serial <= kFirstSerial - 1 || serial >= kEndSerial) {
        return std::nullopt;
    }
    const year_month_day day{kEpoch + days{static_cast<days::rep>(std::trunc(serial))}};
    return CivilDay{static_cast<int>(day.year()),
                    static_cast<int>(static_cast<unsigned>(day.month())),
                    static_cast<int>(static_cast<unsigned>(day.day()))};
}

}  // namespace common
