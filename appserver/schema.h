#pragma once

#include <string>
#include <vector>

#include "appserver/database.h"

namespace appserver {

// A trigger of a SQLite schema: its name and its CREATE TRIGGER statement, as sqlite_master
// keeps it.
struct SqliteTrigger {
    std::string name;
    std::string sql;
};

// Creates the triggers that are missing or whose statement differs from the one kept, the
// old one dropped first; true when any was written.
bool WriteSqliteTriggers(db::Database& db, const std::vector<SqliteTrigger>& triggers);

// Creates the tables, indexes and triggers that are missing, and sums the movements already
// there into the summaries when these are new; running it again changes nothing.
void CreateSchema(db::Database& db);

}  // namespace appserver
