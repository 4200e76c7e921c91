#pragma once

#include <memory>
#include <string>

#include "appserver/db/database.h"

namespace appserver::db {

std::unique_ptr<Database> OpenSqlite(const std::string& path, const OpenOptions& options);
std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, const OpenOptions& options);

}  // namespace appserver::db
