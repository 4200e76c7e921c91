#include "appserver/closing/period_lock.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "appserver/db/sqlite_triggers.h"
#include "common/calendar.h"

namespace appserver {

using common::Date;
using common::Month;

namespace {

std::string Closed(const std::string& branch, Month month) {
    const Date last = month.LastDay();
    char day[16];
    std::snprintf(day, sizeof day, "%02d/%02d/%04d", last.day, last.month, last.year);
    return "Período contábil fechado para a filial " + branch + " até " + day + ": ";
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? "''" : std::string(1, c);
    }
    return quoted + "'";
}

// A branch's closed period: up to the last day of `month`.
struct Lock {
    std::string branch;
    Month month;
};

std::vector<Lock> ReadLocks(db::Database& db) {
    std::vector<Lock> locks;
    for (const db::RowView& row :
         db.Query("SELECT CDFILIAL, MAX(DTCOMPCTBL) FROM LOTECTBL WHERE STATUS <> 'X'"
                  " GROUP BY CDFILIAL ORDER BY CDFILIAL")) {
        if (std::optional<Date> first = Date::FromIso(row.Text(1))) {
            locks.push_back({std::string(row.Text(0)), Month::Of(*first)});
        }
    }
    return locks;
}

// SQLite: the latest month of the branch with a live batch, as LOTECTBL keeps it; NULL when
// there is none.
std::string SqliteLockMonth(const std::string& branch) {
    return "(SELECT MAX(L.DTCOMPCTBL) FROM LOTECTBL L WHERE L.CDFILIAL = " + branch +
           " AND L.STATUS <> 'X')";
}

// The movement `row` lies in its branch's closed period: the branch has a live batch of its
// month ("2026-11", the first seven characters of its date) or a later one. The partial
// unique index on (CDFILIAL, DTCOMPCTBL) finds it.
std::string SqliteClosed(const std::string& row) {
    return "EXISTS (SELECT 1 FROM LOTECTBL L WHERE L.CDFILIAL = " + row +
           ".CDFILIAL AND L.STATUS <> 'X' AND L.DTCOMPCTBL >= substr(" + row +
           ".DTMOVIMENTO, 1, 7))";
}

// The refusal of a write to a movement of `branch`. RAISE takes a literal only, so each
// branch's message is written out for the lock it had when the triggers were written; a lock
// moved since by a program other than the server gets the message without the date.
std::string SqliteRefusal(const std::vector<Lock>& locks, const std::string& branch,
                          const std::string& action) {
    const std::string refused = action + " de movimento";
    const std::string other = "RAISE(ABORT, " +
                              Quoted(
                                  "Período contábil fechado para a filial até o mês de seu "
                                  "último lote contábil: " +
                                  refused) +
                              ")";
    if (locks.empty()) {
        return other;
    }
    std::string sql = "CASE " + branch + " || ' ' || " + SqliteLockMonth(branch);
    for (const Lock& lock : locks) {
        sql += " WHEN " + Quoted(lock.branch + " " + lock.month.FirstDay().ToIso()) +
               " THEN RAISE(ABORT, " + Quoted(Closed(lock.branch, lock.month) + refused) + ")";
    }
    return sql + " ELSE " + other + " END";
}

// A REPLACE removes the row it replaces without its delete triggers: the summaries' triggers
// keep that row in MOVSUBSTITUIDO, for the insert or update that follows.
std::vector<db::SqliteTrigger> SqliteTriggers(const std::vector<Lock>& locks) {
    const std::string replaced = "FROM MOVSUBSTITUIDO S WHERE S.IDMOVESTOQUE = NEW.IDMOVESTOQUE";
    auto refuse = [&](const std::string& row, const std::string& action) {
        return "SELECT " + SqliteRefusal(locks, row + ".CDFILIAL", action);
    };
    auto trigger = [](const std::string& name, const std::string& event, const std::string& when,
                      const std::string& body) {
        return db::SqliteTrigger{name, "CREATE TRIGGER " + name + " AFTER " + event +
                                           " ON MOVESTOQUE WHEN " + when + " BEGIN\n" + body +
                                           "END"};
    };
    return {
        trigger("TG_MOVESTOQUE_PERIODO_INS", "INSERT",
                SqliteClosed("NEW") + " OR EXISTS (SELECT 1 " + replaced + " AND " +
                    SqliteClosed("S") + ")",
                refuse("NEW", "inclusão") + " WHERE " + SqliteClosed("NEW") + ";\n" +
                    refuse("S", "substituição") + " " + replaced + ";\n"),
        trigger("TG_MOVESTOQUE_PERIODO_UPD", "UPDATE",
                SqliteClosed("OLD") + " OR " + SqliteClosed("NEW") +
                    " OR (NEW.IDMOVESTOQUE IS NOT OLD.IDMOVESTOQUE AND EXISTS (SELECT 1 " +
                    replaced + " AND " + SqliteClosed("S") + "))",
                refuse("OLD", "alteração") + " WHERE " + SqliteClosed("OLD") + ";\n" +
                    refuse("NEW", "alteração") + " WHERE " + SqliteClosed("NEW") + ";\n" +
                    refuse("S", "substituição") + " " + replaced + ";\n"),
        trigger("TG_MOVESTOQUE_PERIODO_DEL", "DELETE", SqliteClosed("OLD"),
                refuse("OLD", "exclusão") + ";\n"),
    };
}

// PostgreSQL: once per statement over its transition tables, so that a bulk load is checked
// once, per branch by its earliest movement; TRUNCATE looks for a closed movement first.
std::string PostgresScript() {
    auto earliest = [](const std::string& rows) {
        return R"(
        SELECT M.CDFILIAL, M.DIA, F.ABERTO INTO filial, dia, aberto
            FROM (SELECT R.CDFILIAL, MIN(R.DTMOVIMENTO) AS DIA FROM )" +
               rows + R"( R GROUP BY R.CDFILIAL) M
            CROSS JOIN LATERAL (SELECT (MAX(L.DTCOMPCTBL) + INTERVAL '1 month')::DATE AS ABERTO
                FROM LOTECTBL L WHERE L.CDFILIAL = M.CDFILIAL AND L.STATUS <> 'X') F
            WHERE M.DIA < F.ABERTO ORDER BY M.CDFILIAL LIMIT 1;
        SELECT MIN(R.IDMOVESTOQUE) INTO movimento FROM )" +
               rows + R"( R WHERE R.CDFILIAL = filial AND R.DTMOVIMENTO = dia;
)";
    };
    auto trigger = [](const std::string& suffix, const std::string& event,
                      const std::string& tables) {
        return "CREATE OR REPLACE TRIGGER TG_MOVESTOQUE_PERIODO_" + suffix + " " + event +
               " ON MOVESTOQUE" + tables +
               "\n    FOR EACH STATEMENT EXECUTE FUNCTION LVX_VERIFICAR_PERIODO();\n";
    };
    return R"(
CREATE OR REPLACE FUNCTION LVX_VERIFICAR_PERIODO() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    filial TEXT;
    dia DATE;
    aberto DATE;
    movimento BIGINT;
BEGIN
    IF TG_OP = 'INSERT' THEN)" +
           earliest("MOV_NOVOS") + "    ELSIF TG_OP = 'DELETE' THEN" + earliest("MOV_ANTIGOS") +
           "    ELSIF TG_OP = 'UPDATE' THEN" +
           earliest(
               "(SELECT CDFILIAL, DTMOVIMENTO, IDMOVESTOQUE FROM MOV_ANTIGOS UNION ALL"
               " SELECT CDFILIAL, DTMOVIMENTO, IDMOVESTOQUE FROM MOV_NOVOS)") +
           R"(    ELSE
        SELECT M.CDFILIAL, M.DTMOVIMENTO, F.ABERTO, M.IDMOVESTOQUE
            INTO filial, dia, aberto, movimento
            FROM (SELECT CDFILIAL, (MAX(DTCOMPCTBL) + INTERVAL '1 month')::DATE AS ABERTO
                FROM LOTECTBL WHERE STATUS <> 'X' GROUP BY CDFILIAL) F
            CROSS JOIN LATERAL (SELECT M.CDFILIAL, M.DTMOVIMENTO, M.IDMOVESTOQUE FROM MOVESTOQUE M
                WHERE M.CDFILIAL = F.CDFILIAL AND M.DTMOVIMENTO < F.ABERTO
                ORDER BY M.DTMOVIMENTO, M.IDMOVESTOQUE LIMIT 1) M
            ORDER BY M.CDFILIAL LIMIT 1;
    END IF;
    IF filial IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'check_violation', TABLE = 'movestoque',
            CONSTRAINT = 'periodo_contabil_fechado',
            MESSAGE = format('Período contábil fechado para a filial %s até %s: %s do movimento %s de %s',
                filial, to_char(aberto - 1, 'DD/MM/YYYY'),
                CASE TG_OP WHEN 'INSERT' THEN 'inclusão' WHEN 'UPDATE' THEN 'alteração'
                    WHEN 'DELETE' THEN 'exclusão' ELSE 'exclusão por TRUNCATE' END,
                movimento, to_char(dia, 'DD/MM/YYYY'));
    END IF;
    RETURN NULL;
END $$;
)" + trigger("INS", "AFTER INSERT", " REFERENCING NEW TABLE AS MOV_NOVOS") +
           trigger("DEL", "AFTER DELETE", " REFERENCING OLD TABLE AS MOV_ANTIGOS") +
           trigger("UPD", "AFTER UPDATE",
                   " REFERENCING OLD TABLE AS MOV_ANTIGOS NEW TABLE AS MOV_NOVOS") +
           trigger("TRUNC", "BEFORE TRUNCATE", "");
}

}  // namespace

void CreatePeriodLock(db::Database& db) {
    if (db.GetEngine() == db::Engine::Sqlite) {
        db::WriteSqliteTriggers(db, SqliteTriggers(ReadLocks(db)));
    } else {
        db.ExecScript(PostgresScript());
    }
}

void RenewPeriodLock(db::Database& db) {
    if (db.GetEngine() == db::Engine::Sqlite) {
        CreatePeriodLock(db);
    }
}

void HoldMovements(db::Database& db) {
    if (db.GetEngine() == db::Engine::Postgres) {
        db.ExecScript("LOCK TABLE MOVESTOQUE IN SHARE MODE");
    }
}

}  // namespace appserver
