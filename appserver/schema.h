#pragma once

#include "appserver/database.h"

namespace appserver {

// Creates the tables and indexes that are missing; running it again changes nothing.
void CreateSchema(db::Database& db);

}  // namespace appserver
