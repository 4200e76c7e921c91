#include "protocol/value.h"

#include <cmath>

namespace proto {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr double kMinDateSerial = -657434.0;
constexpr double kMaxDateSerial = 2958466.0;
constexpr sys_days kEpoch = sys_days{std::chrono::year{1899} / 12 / 30};

}  // namespace

Date DateFromDay(std::chrono::year_month_day day) {
    if (!day.ok()) {
        throw std::invalid_argument("Data inexistente.");
    }
    const double serial = static_cast<double>((sys_days{day} - kEpoch).count());
    if (!IsValidDateSerial(serial)) {
        throw std::invalid_argument("Data fora do intervalo dos anos 100 a 9999.");
    }
    return Date{serial};
}

std::chrono::year_month_day DayOf(Date date) {
    if (!IsValidDateSerial(date.serial)) {
        throw std::invalid_argument("Data fora do intervalo dos anos 100 a 9999.");
    }
    // Before the epoch the whole part counts backwards and the fraction is still the time
    // of day, so the day is the whole part truncated towards zero.
    const auto whole = static_cast<days::rep>(std::trunc(date.serial));
    return std::chrono::year_month_day{kEpoch + days{whole}};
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
