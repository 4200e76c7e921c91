#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "protocol/value.h"

// The rules a value keeps on the wire, each with its message, for the writer (codec.cpp) and
// the reader (reader.cpp) alike. A broken rule is a ProtocolError that says where and what.
namespace proto::wire {

[[noreturn]] void Fail(const std::string& text);

// A number JSON can carry.
double Finite(double number, const std::string& where);
// A date of the years 100 to 9999 (IsValidDateSerial).
Date CheckedDate(double serial);

// "tabela, linha 3, coluna CDFILIAL": where a cell stands, for the message about it.
std::string CellPlace(std::size_t row, const Column& column);
// `row` counts from 0; every row has one cell per column.
void CheckRowLength(std::size_t row, std::size_t cells, std::size_t columns);
// `column` counts from 0; a declared width is never negative.
[[noreturn]] void FailColumnSize(std::size_t column);

// The names of one table's columns: present and unique, checked as each one is added.
class ColumnNames {
public:
    void Add(const std::string& name);

private:
    std::set<std::string, std::less<>> m_names;
};

}  // namespace proto::wire
