/*
 * Picks the database engine by the URL's scheme: SQLite gets only the path after the prefix,
 * PostgreSQL the whole URL, and an empty SQLite path or any other scheme fails with DbError before
 * an engine is opened.
 */
#include "appserver/db/database.h"

#include "appserver/db/engines.h"

namespace appserver::db {

std::unique_ptr<Database> Open(const std::string& url, const OpenOptions& options) {
    constexpr std::string_view kSqlite = "sqlite:";
    if (url.starts_with(kSqlite)) {
        std::string path = url.substr(kSqlite.size());
        if (path.empty()) {
            throw DbError(ErrorKind::Other, "sqlite: URL without a file path");
        }
        return OpenSqlite(path, options);
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return OpenPostgres(url, options);
    }
    throw DbError(ErrorKind::Other,
                  "unknown database URL (expected sqlite:PATH or postgresql://...)");
}

}  // namespace appserver::db
