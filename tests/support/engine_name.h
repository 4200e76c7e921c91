#pragma once

#include <ostream>

#include "appserver/db/database.h"

namespace appserver::db {

// Names the engine in test names and failure messages.
inline void PrintTo(Engine engine, std::ostream* os) {
    *os << (engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
}

}  // namespace appserver::db
