#pragma once

#include <memory>
#include <string>

#include "appserver/db/database.h"

namespace appserver::db {

std::unique_ptr<Database> OpenSqlite(const std::string& path);
std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, bool preparedStatements);

}  // namespace appserver::db
