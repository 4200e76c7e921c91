#pragma once

#include <functional>
#include <string>
#include <vector>

#include "appserver/db/database.h"
#include "appserver/db/postgres_connection.h"

namespace appserver::db::pg {

// Many rows into one table by COPY FROM STDIN, sent in chunks as `next` gives them (see
// Database::InsertRows).
void InsertRows(Connection& connection, const std::string& table,
                const std::vector<std::string>& columns,
                const std::function<bool(Params& row)>& next);

}  // namespace appserver::db::pg
