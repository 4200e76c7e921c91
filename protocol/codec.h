#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/value.h"

// JSON form of the wire values. Decoding is strict: anything that is not exactly one of the
// forms below is a ProtocolError, and so is a table whose rows do not match its columns.
//   text "abc" | text by reference {"ref": "abc"} | date {"date": 46327.0} | number 12.5 / 42
//   | true / false | null | table {"table": {"columns": [...], "rows": [[...], ...]}}
//   | failure report {"failure": "text"}
// The writer builds the JSON here; every body is read by reader.cpp.
namespace proto {

nlohmann::json EncodeValue(const Value& value);
// One value, the whole of `json`.
Value DecodeValue(std::string_view json);

// The inner object of {"table": ...}: {"columns": [{"name", "type", "size"?}], "rows": [...]}.
nlohmann::json EncodeTable(const Table& table);

// Checks that every row has one cell per column, each empty or of its column's kind, and
// that column names are present and distinct.
void CheckTable(const Table& table);

}  // namespace proto
