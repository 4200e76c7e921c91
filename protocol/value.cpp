#include "protocol/value.h"

#include <cmath>

#include "common/calendar.h"

namespace proto {
namespace {

constexpr double kMinDateSerial = -657434.0;
constexpr double kMaxDateSerial = 2958466.0;

}  // namespace

Date DateFromDay(std::chrono::year_month_day day) {
    if (!day.ok()) {
        throw std::invalid_argument("Data inexistente.");
    }
    const double serial = common::Date{static_cast<int>(day.year()),
                                       static_cast<int>(static_cast<unsigned>(day.month())),
                                       static_cast<int>(static_cast<unsigned>(day.day()))}
                              .ToSerial();
    if (!IsValidDateSerial(serial)) {
        throw std::invalid_argument("Data fora do intervalo dos anos 100 a 9999.");
    }
    return Date{serial};
}

std::chrono::year_month_day DayOf(Date date) {
    if (!IsValidDateSerial(date.serial)) {
        throw std::invalid_argument("Data fora do intervalo dos anos 100 a 9999.");
    }
    const common::Date day = *common::Date::FromSerial(date.serial);
    return std::chrono::year{day.year} / day.month / day.day;
}

bool IsValidDateSerial(double serial) {
    return std::isfinite(serial) && serial >= kMinDateSerial && serial < kMaxDateSerial;
}

const char* ColumnTypeName(ColumnType type) {
    switch (type) {
        case ColumnType::String:
            return "string";
        case ColumnType::Float:
            return "float";
        case ColumnType::Integer:
            return "integer";
        case ColumnType::DateTime:
            return "datetime";
        case ColumnType::Boolean:
            return "boolean";
    }
    return "?";
}

}  // namespace proto
