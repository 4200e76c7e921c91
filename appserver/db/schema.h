#pragma once

#include "appserver/db/database.h"

namespace appserver {

// Creates the tables, indexes and triggers that are missing, and sums the movements already
// there into the summaries when these are new; running it again changes nothing.
void CreateSchema(db::Database& db);

}  // namespace appserver
