#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace ui {

// A date-time as an automation date (days since 30 December 1899, fraction = time of day).
struct DateTime {
    double serial = 0;
    bool operator==(const DateTime&) const = default;
};

// A field value. monostate is "no value" (null).
using Variant = std::variant<std::monostate, std::string, double, std::int64_t, DateTime, bool>;

inline bool IsNull(const Variant& v) {
    return std::holds_alternative<std::monostate>(v);
}

}  // namespace ui
