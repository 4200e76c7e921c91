#include "appserver/calendar.h"

#include <cstdio>
#include <ctime>

#include "common/calendar.h"
#include "common/number.h"

namespace appserver {

int CivilDate::DaysInMonth(int year, int month) {
    return common::DaysInMonth(year, month);
}

bool CivilDate::IsValid(int year, int month, int day) {
    return common::IsValidDay(year, month, day);
}

std::optional<CivilDate> CivilDate::FromSerial(double serial) {
    const std::optional<common::CivilDay> day = common::DayOfSerial(serial);
    if (!day) {
        return std::nullopt;
    }
    return CivilDate{day->year, day->month, day->day};
}

double CivilDate::ToSerial() const {
    return common::SerialOfDay(year, month, day);
}

std::optional<CivilDate> CivilDate::FromIso(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const std::optional<int> year = common::ParseInt(text.substr(0, 4));
    const std::optional<int> month = common::ParseInt(text.substr(5, 2));
    const std::optional<int> day = common::ParseInt(text.substr(8, 2));
    if (!year || !month || !day || !IsValid(*year, *month, *day)) {
        return std::nullopt;
    }
    return CivilDate{*year, *month, *day};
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
