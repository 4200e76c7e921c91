#include "ui/date.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "common/calendar.h"
#include "common/number.h"

namespace ui {

int Date::DaysInMonth(int y, int m) {
    return common::DaysInMonth(y, m);
}

bool Date::IsValid() const {
    return common::IsValidDay(year, month, day);
}

double Date::ToSerial() const {
    return common::SerialOfDay(year, month, day);
}

std::optional<Date> Date::FromSerial(double serial) {
    const std::optional<common::CivilDay> day = common::DayOfSerial(serial);
    if (!day) {
        return std::nullopt;
    }
    return Date{day->year, day->month, day->day};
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

std::optional<Date> Date::Parse(const std::string& text) {
    const std::size_t first = text.find('/');
    const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    if (second == std::string::npos || first < 1 || first > 2 || second - first - 1 < 1 ||
        second - first - 1 > 2 || text.size() - second - 1 != 4) {
        return std::nullopt;
    }
    const std::string_view whole(text);
    const std::optional<int> day = common::ParseInt(whole.substr(0, first));
    const std::optional<int> month = common::ParseInt(whole.substr(first + 1, second - first - 1));
    const std::optional<int> year = common::ParseInt(whole.substr(second + 1));
    if (!day || !month || !year) {
        return std::nullopt;
    }
    const Date date{*year, *month, *day};
    if (!date.IsValid()) {
        return std::nullopt;
    }
    return date;
}

}  // namespace ui
