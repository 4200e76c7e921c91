#pragma once

#include <string>
#include <vector>

#include "appserver/db/database.h"

namespace appserver::db {

// A trigger of a SQLite schema: its name and its CREATE TRIGGER statement, as sqlite_master
// keeps it.
struct SqliteTrigger {
    std::string name;
    std::string sql;
};

// Creates the triggers that are missing or whose statement differs from the one kept, the
// old one dropped first; true when any was written.
bool WriteSqliteTriggers(Database& db, const std::vector<SqliteTrigger>& triggers);

}  // namespace appserver::db
