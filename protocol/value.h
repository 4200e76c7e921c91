#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// The values that travel between the client and the application server.
namespace proto {

// A value or message that does not follow the wire format. The text says what is wrong.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ColumnType { String, Float, Integer, DateTime, Boolean };

struct Column {
    std::string name;
    ColumnType type = ColumnType::String;
    int size = 0;  // declared width of a text column; 0 when not given

    friend bool operator==(const Column&, const Column&) = default;
};

// One cell of a table row. A DateTime column holds the automation date as double; an empty
// cell (monostate) has no value.
using Cell = std::variant<std::monostate, std::string, double, std::int64_t, bool>;

// A data packet: every row has one cell per column, of the column's kind or empty.
struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;

    friend bool operator==(const Table&, const Table&) = default;
};

// Automation date: days since 30 December 1899; the fraction is the time of day.
struct Date {
    double serial = 0;

    friend bool operator==(const Date&, const Date&) = default;
};

// Automation dates cover the years 100 to 9999: serials from -657434 (0100-01-01) up to,
// not including, 2958466 (10000-01-01).
bool IsValidDateSerial(double serial);

// Throws std::invalid_argument for a day that does not exist or lies outside the range.
Date DateFromDay(std::chrono::year_month_day day);
// The calendar day of the date; the time of day is dropped.
std::chrono::year_month_day DayOf(Date date);

// A text argument that the server may replace.
struct TextRef {
    std::string text;

    friend bool operator==(const TextRef&, const TextRef&) = default;
};

// A table answer that reports a failure instead of carrying a table.
struct Failure {
    std::string text;

    friend bool operator==(const Failure&, const Failure&) = default;
};

// monostate is null. JSON integers decode as int64, other numbers as double.
using Value = std::variant<std::monostate, std::string, TextRef, Date, double, std::int64_t, bool,
                           Table, Failure>;

// Wire name of a column type ("string", "float", ...).
const char* ColumnTypeName(ColumnType type);

}  // namespace proto
