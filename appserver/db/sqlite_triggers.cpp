#include "appserver/db/sqlite_triggers.h"

namespace appserver::db {

bool WriteSqliteTriggers(Database& db, const std::vector<SqliteTrigger>& triggers) {
    bool written = false;
    for (const SqliteTrigger& trigger : triggers) {
        Rows kept = db.Query("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                             {trigger.name});
        if (kept.empty() || kept[0].Text(0) != trigger.sql) {
            db.ExecScript("DROP TRIGGER IF EXISTS " + trigger.name + ";\n" + trigger.sql);
            written = true;
        }
    }
    return written;
}

}  // namespace appserver::db
