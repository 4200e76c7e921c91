#pragma once

#include <functional>
#include <string>

#include "appserver/db/database.h"
#include "appserver/db/postgres_connection.h"

// Reading a statement's rows: held whole, or as they arrive.
namespace appserver::db::pg {

// The whole result, in text.
Rows Query(Connection& connection, const std::string& sql, const Params& params);

// Calls `each` for every row of the statement's result, in order. Where every column's type
// has a binary form read here, the rows come by a binary COPY as they arrive: numbers are
// not printed and parsed, and the result is never held whole. Other statements (and all
// without prepared statements, which cannot be described beforehand) are read in text.
void Scan(Connection& connection, const std::string& sql, const Params& params,
          const std::function<void(const RowView& row)>& each);

}  // namespace appserver::db::pg
