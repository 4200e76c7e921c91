#include "appserver/closing/summaries.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <vector>

#include "appserver/db/sqlite_triggers.h"
#include "common/decimal.h"

namespace appserver {

using common::Date;
using common::Decimal;
using common::Month;

namespace {

// Where the summaries keep the movements whose date is no day: before every month.
const char* const kNoMonth = "0000-00";

// The SQL of one engine for what the summaries take from a movement (alias.COLUMN).
struct Expressions {
    db::Engine engine;

    bool Sqlite() const { return engine == db::Engine::Sqlite; }

    // SQLite: a date holds a day when its first ten characters are one, as the server reads
    // it ("2026-11-30", a time of day after it); SQLite's own dates take day 31 of any month
    // and the year 0.
    static std::string IsDay(const std::string& date) {
        const std::string day = "substr(" + date + ", 1, 10)";
        return "(date(" + day + ", '+0 days') IS " + day + " AND substr(" + date +
               ", 1, 4) <> '0000')";
    }

    // On SQLite a date that holds no day is of no month: its summaries go under kNoMonth.
    std::string MonthOf(const std::string& date) const {
        return Sqlite() ? "CASE WHEN " + IsDay(date) + " THEN substr(" + date + ", 1, 7) ELSE '" +
                              kNoMonth + "' END"
                        : "to_char(" + date + ", 'YYYY-MM')";
    }

    // SQLite adds NUMERIC in floating point, so its summaries are integers of the column's
    // smallest unit. A value converts exactly when it is an integer or a real with no more
    // decimals than the column keeps, inside the column's range; any other value (text, too
    // many decimals) is counted as irregular and its product and month are summed from the
    // movements, exactly, when read.
    static std::string Regular(const std::string& column, int places, const char* bound) {
        const std::string scaled = column + " * " + Scale(places);
        return "((typeof(" + column + ") = 'integer' AND abs(" + column + ") < " + bound +
               ") OR (typeof(" + column + ") = 'real' AND abs(" + column + ") < " + bound +
               " AND abs(" + scaled + " - round(" + scaled + ")) < 0.001))";
    }
    static std::string Scale(int places) { return places == 4 ? "10000" : "100"; }
    static std::string Units(const std::string& column, int places) {
        return "CAST(round(" + column + " * " + Scale(places) + ") AS INTEGER)";
    }
    std::string IsRegular(const std::string& row) const {
        return "(" + Regular(row + ".QTMOVIMENTO", 4, "100000000000") + " AND (" + row +
               ".TPMOVIMENTO = 'S' OR " + Regular(row + ".VRMOVIMENTO", 2, "10000000000000") + "))";
    }

    std::string Irregular(const std::string& row) const {
        return Sqlite() ? "CASE WHEN " + IsRegular(row) + " THEN 0 ELSE 1 END" : "0";
    }
    std::string Part(const std::string& row, char type, const char* column, int places) const {
        std::string when = row + ".TPMOVIMENTO = '" + type + "'";
        const std::string value = row + "." + column;
        if (!Sqlite()) {
            return "CASE WHEN " + when + " THEN " + value + " ELSE 0 END";
        }
        return "CASE WHEN " + when + " AND " + IsRegular(row) + " THEN " + Units(value, places) +
               " ELSE 0 END";
    }
    std::string QtIn(const std::string& row) const { return Part(row, 'E', "QTMOVIMENTO", 4); }
    std::string VrIn(const std::string& row) const { return Part(row, 'E', "VRMOVIMENTO", 2); }
    std::string QtOut(const std::string& row) const { return Part(row, 'S', "QTMOVIMENTO", 4); }
};

const char* const kSummaryColumns =
    "CDFILIAL, MES, CDPRODUTO, NRMOVIMENTOS, NRIRREGULARES, QTENTRADAS, VRENTRADAS, QTSAIDAS";

const char* const kAddSummary =
    " ON CONFLICT (CDFILIAL, MES, CDPRODUTO) DO UPDATE SET"
    " NRMOVIMENTOS = RESUMOESTOQUE.NRMOVIMENTOS + excluded.NRMOVIMENTOS,"
    " NRIRREGULARES = RESUMOESTOQUE.NRIRREGULARES + excluded.NRIRREGULARES,"
    " QTENTRADAS = RESUMOESTOQUE.QTENTRADAS + excluded.QTENTRADAS,"
    " VRENTRADAS = RESUMOESTOQUE.VRENTRADAS + excluded.VRENTRADAS,"
    " QTSAIDAS = RESUMOESTOQUE.QTSAIDAS + excluded.QTSAIDAS";

// Raises a counter of a month in ALTERACAOESTOQUE or ALTERACAOLOTE.
std::string AddChange(const std::string& table) {
    return " ON CONFLICT (CDFILIAL, MES) DO UPDATE SET NRALTERACOES = " + table +
           ".NRALTERACOES + 1";
}

const char* const kNextMovementChange =
    " ON CONFLICT (CDFILIAL) DO UPDATE SET"
    " NRALTERACAO = ALTERACAOMOVIMENTO.NRALTERACAO + 1";

const char* const kMarkProduct =
    " ON CONFLICT (CDFILIAL, MES, CDPRODUTO) DO UPDATE SET NRALTERACAO = excluded.NRALTERACAO";

// SQLite: the row an INSERT or UPDATE with REPLACE is about to remove, which it removes
// without firing the delete triggers (unless that connection turned recursive_triggers on).
// Untyped columns keep the values as they were stored.
const char* const kReplacedTable = R"(
CREATE TABLE IF NOT EXISTS MOVSUBSTITUIDO (
    IDMOVESTOQUE INTEGER PRIMARY KEY,
    CDFILIAL,
    CDPRODUTO,
    DTMOVIMENTO,
    TPMOVIMENTO,
    QTMOVIMENTO,
    VRMOVIMENTO
);)";

const char* const kMovementColumns =
    "IDMOVESTOQUE, CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO, VRMOVIMENTO";

std::string Tables(db::Engine engine) {
    const bool sqlite = engine == db::Engine::Sqlite;
    const std::string quantity = sqlite ? "INTEGER" : "NUMERIC(20, 4)";
    const std::string value = sqlite ? "INTEGER" : "NUMERIC(20, 2)";
    // Read by key ranges only: SQLite keeps these rows in key order.
    const std::string clustered = sqlite ? " WITHOUT ROWID" : "";
    auto counters = [&](const std::string& table) {
        return "CREATE TABLE IF NOT EXISTS " + table +
               " (\n    CDFILIAL CHAR(4) NOT NULL,\n    MES CHAR(7) NOT NULL,\n    NRALTERACOES"
               " BIGINT NOT NULL,\n    PRIMARY KEY (CDFILIAL, MES)\n)" +
               clustered + ";\n";
    };
    // Balances kept in the forms before (one row per product; packed in a clustered row, whose
    // key comparisons read the whole packed text) are dropped: the next closings sum their
    // months again.
    return R"(
DROP TABLE IF EXISTS SALDOESTOQUE;
DROP TABLE IF EXISTS SALDOMES;
DROP TABLE IF EXISTS SALDOGUARDADO;
CREATE TABLE IF NOT EXISTS RESUMOESTOQUE (
    CDFILIAL CHAR(4) NOT NULL,
    MES CHAR(7) NOT NULL,
    CDPRODUTO VARCHAR(10) NOT NULL,
    NRMOVIMENTOS BIGINT NOT NULL,
    NRIRREGULARES BIGINT NOT NULL,
    QTENTRADAS )" +
           quantity + R"( NOT NULL,
    VRENTRADAS )" +
           value + R"( NOT NULL,
    QTSAIDAS )" +
           quantity + R"( NOT NULL,
    PRIMARY KEY (CDFILIAL, MES, CDPRODUTO)
))" + clustered +
           R"(;
)" + counters("ALTERACAOESTOQUE") +
           counters("ALTERACAOLOTE") + (sqlite ? kReplacedTable : "") +
           R"(
CREATE TABLE IF NOT EXISTS ALTERACAOMOVIMENTO (
    CDFILIAL CHAR(4) NOT NULL PRIMARY KEY,
    NRALTERACAO BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS ALTERACAOPRODUTO (
    CDFILIAL CHAR(4) NOT NULL,
    MES CHAR(7) NOT NULL,
    CDPRODUTO VARCHAR(10) NOT NULL,
    NRALTERACAO BIGINT NOT NULL,
    PRIMARY KEY (CDFILIAL, MES, CDPRODUTO)
))" + clustered +
           R"(;
CREATE INDEX IF NOT EXISTS IX_ALTERACAOPRODUTO_NUMERO ON ALTERACAOPRODUTO (CDFILIAL, NRALTERACAO);
CREATE TABLE IF NOT EXISTS SALDOSGUARDADOS (
    CDFILIAL CHAR(4) NOT NULL,
    MES CHAR(7) NOT NULL,
    NRALTERACOES BIGINT NOT NULL,
    NRALTERACAOMOV BIGINT NOT NULL,
    SALDOS TEXT NOT NULL,
    PRIMARY KEY (CDFILIAL, MES)
);
)";
}

// SQLite: row triggers, each adding or taking away one movement. A REPLACE removes the row
// it replaces without the delete triggers: before the insert or the change of key, that row
// is kept in MOVSUBSTITUIDO (cleared first of what a statement that then ignored its conflict
// left there), and after it, it is taken away from the sums.
std::vector<db::SqliteTrigger> SqliteTriggers() {
    const Expressions sql{db::Engine::Sqlite};
    // A movement is NEW or OLD, with nothing to select from, or S: the row kept for NEW.
    const std::string one = " WHERE true";
    const std::string replaced = " FROM MOVSUBSTITUIDO S WHERE S.IDMOVESTOQUE = NEW.IDMOVESTOQUE";
    // The month of a movement; that of one just inserted is plain, its date checked first.
    auto monthOf = [&](const std::string& row) { return sql.MonthOf(row + ".DTMOVIMENTO"); };
    const std::string insertedMonth = "substr(NEW.DTMOVIMENTO, 1, 7)";
    auto add = [&](const std::string& row, const std::string& month, const std::string& sign,
                   const std::string& from) {
        return "INSERT INTO RESUMOESTOQUE (" + std::string(kSummaryColumns) + ") SELECT " + row +
               ".CDFILIAL, " + month + ", " + row + ".CDPRODUTO, " + sign + ", " + sign + " * (" +
               sql.Irregular(row) + "), " + sign + " * (" + sql.QtIn(row) + "), " + sign + " * (" +
               sql.VrIn(row) + "), " + sign + " * (" + sql.QtOut(row) + ")" + from + kAddSummary +
               ";\n";
    };
    auto dropEmpty = [&](const std::string& row, const std::string& from) {
        return "DELETE FROM RESUMOESTOQUE WHERE NRMOVIMENTOS = 0 AND (CDFILIAL, MES, CDPRODUTO) IN"
               " (SELECT " +
               row + ".CDFILIAL, " + monthOf(row) + ", " + row + ".CDPRODUTO" +
               (from == one ? "" : from) + ");\n";
    };
    auto count = [&](const std::string& table, const std::string& row, const std::string& month,
                     const std::string& from) {
        return "INSERT INTO " + table + " (CDFILIAL, MES, NRALTERACOES) SELECT " + row +
               ".CDFILIAL, " + month + ", 1" + from + AddChange(table) + ";\n";
    };
    // The month's counter, and where balances are kept for that month or a later one, the
    // branch's next change number given to the movement's product and month. Writers take
    // turns on SQLite, so a keeper's own check sees every change before its balances.
    auto change = [&](const std::string& row, const std::string& month, const std::string& from) {
        const std::string kept =
            from + " AND EXISTS (SELECT 1 FROM SALDOSGUARDADOS G WHERE G.CDFILIAL = " + row +
            ".CDFILIAL AND G.MES >= " + month + ")";
        return count("ALTERACAOESTOQUE", row, month, from) +
               "INSERT INTO ALTERACAOMOVIMENTO (CDFILIAL, NRALTERACAO) SELECT " + row +
               ".CDFILIAL, 1" + kept + kNextMovementChange +
               ";\nINSERT INTO ALTERACAOPRODUTO (CDFILIAL, MES, CDPRODUTO, NRALTERACAO) SELECT " +
               row + ".CDFILIAL, " + month + ", " + row + ".CDPRODUTO, (SELECT NRALTERACAO FROM" +
               " ALTERACAOMOVIMENTO WHERE CDFILIAL = " + row + ".CDFILIAL)" + kept + kMarkProduct +
               ";\n";
    };
    auto takeAway = [&](const std::string& row, const std::string& from) {
        return add(row, monthOf(row), "-1", from) + dropEmpty(row, from) +
               change(row, monthOf(row), from);
    };
    auto changeOfBatch = [&](const std::string& row) {
        const std::string month = sql.MonthOf(row + ".DTCOMPCTBL");
        return count("ALTERACAOESTOQUE", row, month, one) + count("ALTERACAOLOTE", row, month, one);
    };
    auto trigger = [](const std::string& name, const std::string& when, const std::string& table,
                      const std::string& body) {
        return db::SqliteTrigger{name, "CREATE TRIGGER " + name + " " + when + " ON " + table +
                                           " BEGIN\n" + body + "END"};
    };
    const std::string keepReplaced = "DELETE FROM MOVSUBSTITUIDO;\nINSERT INTO MOVSUBSTITUIDO (" +
                                     std::string(kMovementColumns) + ") SELECT " +
                                     kMovementColumns +
                                     " FROM MOVESTOQUE WHERE IDMOVESTOQUE = NEW.IDMOVESTOQUE;\n";
    const std::string isReplaced = "EXISTS (SELECT 1" + replaced + ")";
    // A date written is a day, as on PostgreSQL; one already there may be changed to one.
    auto refuseNoDay = [&](const std::string& when) {
        return "SELECT RAISE(ABORT, 'MOVESTOQUE.DTMOVIMENTO: data inválida, o dia deve vir como"
               " AAAA-MM-DD') WHERE " +
               when + "NOT " + Expressions::IsDay("NEW.DTMOVIMENTO") + ";\n";
    };
    const std::string keyChanged = "NEW.IDMOVESTOQUE IS NOT OLD.IDMOVESTOQUE";
    return {
        trigger("TG_MOVESTOQUE_SUBSTITUIDO_INS", "BEFORE INSERT",
                "MOVESTOQUE WHEN EXISTS (SELECT 1 FROM MOVSUBSTITUIDO) OR EXISTS"
                " (SELECT 1 FROM MOVESTOQUE WHERE IDMOVESTOQUE = NEW.IDMOVESTOQUE)",
                keepReplaced),
        trigger("TG_MOVESTOQUE_SUBSTITUIDO_UPD", "BEFORE UPDATE OF IDMOVESTOQUE",
                "MOVESTOQUE WHEN " + keyChanged, keepReplaced),
        trigger("TG_MOVESTOQUE_RESUMO_INS", "AFTER INSERT", "MOVESTOQUE",
                refuseNoDay("") + add("NEW", insertedMonth, "1", one) +
                    change("NEW", insertedMonth, one)),
        trigger("TG_MOVESTOQUE_RESUMO_SUBST_INS", "AFTER INSERT", "MOVESTOQUE WHEN " + isReplaced,
                takeAway("S", replaced)),
        // With recursive_triggers on, a REPLACE fires this for the row it removes: then that
        // row is taken away here, and no longer kept.
        trigger("TG_MOVESTOQUE_RESUMO_DEL", "AFTER DELETE", "MOVESTOQUE",
                takeAway("OLD", one) +
                    "DELETE FROM MOVSUBSTITUIDO WHERE IDMOVESTOQUE = OLD.IDMOVESTOQUE;\n"),
        trigger("TG_MOVESTOQUE_RESUMO_UPD", "AFTER UPDATE", "MOVESTOQUE",
                refuseNoDay("NEW.DTMOVIMENTO IS NOT OLD.DTMOVIMENTO AND ") +
                    add("OLD", monthOf("OLD"), "-1", one) + dropEmpty("OLD", one) +
                    add("NEW", monthOf("NEW"), "1", one) + change("OLD", monthOf("OLD"), one) +
                    change("NEW", monthOf("NEW"), one)),
        trigger("TG_MOVESTOQUE_RESUMO_SUBST_UPD", "AFTER UPDATE",
                "MOVESTOQUE WHEN " + keyChanged + " AND " + isReplaced, takeAway("S", replaced)),
        trigger("TG_LOTECTBL_ALTERACAO_INS", "AFTER INSERT", "LOTECTBL", changeOfBatch("NEW")),
        trigger("TG_LOTECTBL_ALTERACAO_DEL", "AFTER DELETE", "LOTECTBL", changeOfBatch("OLD")),
        trigger("TG_LOTECTBL_ALTERACAO_UPD", "AFTER UPDATE", "LOTECTBL",
                changeOfBatch("OLD") + changeOfBatch("NEW")),
    };
}

// PostgreSQL: statement triggers over the transition tables, so that a bulk load adds up
// its rows once per product and month rather than once per row.
std::string PostgresTriggers() {
    const Expressions sql{db::Engine::Postgres};
    auto apply = [&](const std::string& source) {
        const std::string rows = " FROM (" + source + ") M";
        const std::string month = sql.MonthOf("M.DTMOVIMENTO");
        return "INSERT INTO RESUMOESTOQUE (" + std::string(kSummaryColumns) +
               ") SELECT M.CDFILIAL, " + month + ", M.CDPRODUTO, SUM(M.SINAL), 0, SUM(M.SINAL * " +
               sql.QtIn("M") + "), SUM(M.SINAL * " + sql.VrIn("M") + "), SUM(M.SINAL * " +
               sql.QtOut("M") + ")" + rows + " GROUP BY 1, 2, 3 ORDER BY 1, 2, 3" + kAddSummary +
               ";\n" +
               "DELETE FROM RESUMOESTOQUE R WHERE R.NRMOVIMENTOS = 0 AND (R.CDFILIAL, R.MES,"
               " R.CDPRODUTO) IN (SELECT M.CDFILIAL, " +
               month + ", M.CDPRODUTO" + rows + ");\n" +
               "INSERT INTO ALTERACAOESTOQUE (CDFILIAL, MES, NRALTERACOES) SELECT DISTINCT"
               " M.CDFILIAL, " +
               month + ", 1" + rows + " ORDER BY 1, 2" + AddChange("ALTERACAOESTOQUE") + ";\n" +
               "INSERT INTO ALTERACAOMOVIMENTO (CDFILIAL, NRALTERACAO) SELECT DISTINCT M.CDFILIAL,"
               " 1" +
               rows + " ORDER BY 1" + kNextMovementChange + ";\n" +
               "INSERT INTO ALTERACAOPRODUTO (CDFILIAL, MES, CDPRODUTO, NRALTERACAO) SELECT"
               " DISTINCT M.CDFILIAL, " +
               month + ", M.CDPRODUTO, F.NRALTERACAO" + rows +
               " JOIN ALTERACAOMOVIMENTO F ON F.CDFILIAL = M.CDFILIAL WHERE EXISTS (SELECT 1 FROM"
               " SALDOSGUARDADOS G WHERE G.CDFILIAL = M.CDFILIAL AND G.MES >= " +
               month + ") ORDER BY 1, 2, 3" + kMarkProduct + ";\n";
    };
    const std::string oldRows = "SELECT *, -1 AS SINAL FROM MOV_ANTIGOS";
    const std::string newRows = "SELECT *, 1 AS SINAL FROM MOV_NOVOS";
    // TRUNCATE makes every kept balance stale: the batch counter before every month is raised.
    const std::string truncated =
        std::string(
            "        UPDATE ALTERACAOESTOQUE SET NRALTERACOES = NRALTERACOES + 1;\n"
            "        INSERT INTO ALTERACAOLOTE (CDFILIAL, MES, NRALTERACOES) SELECT"
            " CDFILIAL, '") +
        kNoMonth +
        "', 1 FROM (SELECT CDFILIAL FROM FILIAL UNION SELECT CDFILIAL FROM SALDOSGUARDADOS) B"
        " ORDER BY 1" +
        AddChange("ALTERACAOLOTE") + ";";
    auto batchChange = [&](const std::string& row) {
        std::string counts;
        for (const char* table : {"ALTERACAOESTOQUE", "ALTERACAOLOTE"}) {
            counts += std::string("INSERT INTO ") + table +
                      " (CDFILIAL, MES, NRALTERACOES) VALUES (" + row + ".CDFILIAL, " +
                      sql.MonthOf(row + ".DTCOMPCTBL") + ", 1)" + AddChange(table) + ";\n";
        }
        return counts;
    };
    return R"(
CREATE OR REPLACE FUNCTION LVX_RESUMIR_MOVESTOQUE() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
)" + apply(newRows) +
           "    ELSIF TG_OP = 'DELETE' THEN\n" + apply(oldRows) +
           "    ELSIF TG_OP = 'UPDATE' THEN\n" + apply(oldRows + " UNION ALL " + newRows) +
           R"(    ELSE
        DELETE FROM RESUMOESTOQUE;
)" + truncated +
           R"(
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER TG_MOVESTOQUE_RESUMO_INS AFTER INSERT ON MOVESTOQUE
    REFERENCING NEW TABLE AS MOV_NOVOS FOR EACH STATEMENT EXECUTE FUNCTION LVX_RESUMIR_MOVESTOQUE();
CREATE OR REPLACE TRIGGER TG_MOVESTOQUE_RESUMO_DEL AFTER DELETE ON MOVESTOQUE
    REFERENCING OLD TABLE AS MOV_ANTIGOS FOR EACH STATEMENT EXECUTE FUNCTION LVX_RESUMIR_MOVESTOQUE();
CREATE OR REPLACE TRIGGER TG_MOVESTOQUE_RESUMO_UPD AFTER UPDATE ON MOVESTOQUE
    REFERENCING OLD TABLE AS MOV_ANTIGOS NEW TABLE AS MOV_NOVOS
    FOR EACH STATEMENT EXECUTE FUNCTION LVX_RESUMIR_MOVESTOQUE();
CREATE OR REPLACE TRIGGER TG_MOVESTOQUE_RESUMO_TRUNC AFTER TRUNCATE ON MOVESTOQUE
    FOR EACH STATEMENT EXECUTE FUNCTION LVX_RESUMIR_MOVESTOQUE();
CREATE OR REPLACE FUNCTION LVX_ALTERAR_LOTECTBL() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'INSERT' THEN
)" + batchChange("OLD") +
           "    END IF;\n    IF TG_OP <> 'DELETE' THEN\n" + batchChange("NEW") + R"(    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER TG_LOTECTBL_ALTERACAO AFTER INSERT OR UPDATE OR DELETE ON LOTECTBL
    FOR EACH ROW EXECUTE FUNCTION LVX_ALTERAR_LOTECTBL();
)";
}

// Units of 10^-places as the decimal they stand for, whatever their size: "12.3400".
std::string UnitsText(std::int64_t units, int places) {
    const bool negative = units < 0;
    // The magnitude of the most negative units does not fit in 64 bits signed.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string digits = std::to_string(magnitude);
    const auto decimals = static_cast<std::size_t>(places);
    if (digits.size() <= decimals) {
        digits.insert(0, decimals + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - decimals, ".");
    return (negative ? "-" : "") + digits;
}

// One of the month sums of a row of ScanMonthTotals's query.
Decimal SummaryNumber(const db::Database& db, const db::RowView& row, int column, int places,
                      const std::string& branch) {
    static constexpr const char* kColumns[] = {"MES",        "CDPRODUTO",  "NRIRREGULARES",
                                               "QTENTRADAS", "VRENTRADAS", "QTSAIDAS"};
    const auto place = [&] {
        return std::string("RESUMOESTOQUE.") + kColumns[column] + " da linha CDFILIAL " + branch +
               ", MES " + std::string(row.Text(0)) + ", CDPRODUTO " + std::string(row.Text(1));
    };
    if (db.GetEngine() == db::Engine::Sqlite) {
        std::int64_t units = 0;
        try {
            units = row.Integer(column);
        } catch (const db::DbError&) {
            // A sum past 64 bits, which SQLite turned into a real.
            throw db::StoredNumberError(place(), row.Text(column));
        }
        try {
            return Decimal::FromScaled(units, places);
        } catch (const std::overflow_error&) {
            throw db::StoredNumberError(place(), UnitsText(units, places));
        }
    }
    std::optional<Decimal> value = row.Number(column, places);
    if (!value) {
        throw db::StoredNumberError(place(), row.Text(column));
    }
    return *value;
}

Month MonthOfKey(std::string_view key) {
    std::optional<Date> date = Date::FromIso(std::string(key.substr(0, 7)) + "-01");
    if (!date) {
        throw db::DbError(db::ErrorKind::Other, "data inválida em MOVESTOQUE: " + std::string(key));
    }
    return Month::Of(*date);
}

// A product's month summed from its movements one by one: for the values the summaries could
// not take, so that one that is no number is named with its row.
MonthTotals SumMovements(db::Database& db, const std::string& branch, const std::string& product,
                         Month month) {
    MonthTotals totals;
    db.Scan(
        "SELECT IDMOVESTOQUE, TPMOVIMENTO, QTMOVIMENTO, VRMOVIMENTO FROM MOVESTOQUE"
        " WHERE CDFILIAL = ? AND CDPRODUTO = ? AND DTMOVIMENTO >= ? AND DTMOVIMENTO < ?",
        {branch, product, month.FirstDay().ToIso(), month.Next().FirstDay().ToIso()},
        [&](const db::RowView& row) {
            const std::string_view type = row.Text(1);
            try {
                if (type == "E") {
                    totals.qtIn += MovementNumber(row, 2, kQuantityPlaces, "QTMOVIMENTO");
                    totals.vrIn += MovementNumber(row, 3, kValuePlaces, "VRMOVIMENTO");
                } else if (type == "S") {
                    totals.qtOut += MovementNumber(row, 2, kQuantityPlaces, "QTMOVIMENTO");
                }
            } catch (const std::overflow_error&) {
                throw db::DbError(db::ErrorKind::Other,
                                  "MOVESTOQUE: soma dos movimentos da filial " + branch +
                                      ", produto " + product + ", em " + month.ToText() +
                                      " fora do intervalo " + db::kNumberRange);
            }
        });
    return totals;
}

// Reads the packed balances; false when the text is not as PackBalances writes it.
bool UnpackBalances(std::string_view packed, ProductTable& products, Balances& balances) {
    const char* at = packed.data();
    const char* const end = at + packed.size();
    // Digits read by hand: a hundred thousand products take four numbers each. The text
    // ends with a line end, so the digits stop before its end.
    if (packed.empty() || packed.back() != '\n') {
        return packed.empty();
    }
    auto number = [&](std::int64_t& value, char after) {
        const bool negative = *at == '-';
        at += negative ? 1 : 0;
        const char* const first = at;
        std::uint64_t magnitude = 0;
        for (unsigned digit; (digit = static_cast<unsigned char>(*at) - unsigned{'0'}) < 10; ++at) {
            magnitude = magnitude * 10 + digit;
        }
        if (at == first || at - first > 19 || *at != after ||
            magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        ++at;
        value =
            negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    };
    // A line per product, and about what its code and name take.
    const auto count = static_cast<std::size_t>(std::count(packed.begin(), packed.end(), '\n'));
    products.Reserve(products.Size() + count, packed.size());
    balances.reserve(products.Size() + count);
    while (at != end) {
        std::int64_t size = 0;
        std::int64_t units[3];
        if (!number(size, ' ') || size < 0 || end - at < size + 1 || at[size] != ' ') {
            return false;
        }
        const ProductTable::Id id =
            products.Intern(std::string_view(at, static_cast<std::size_t>(size)));
        at += size + 1;
        if (!number(units[0], ' ') || !number(units[1], ' ') || !number(units[2], '\n')) {
            return false;
        }
        const Balance balance{Decimal::FromScaled(units[0], db::kNumberPlaces),
                              Decimal::FromScaled(units[1], db::kNumberPlaces),
                              Decimal::FromScaled(units[2], db::kNumberPlaces)};
        if (id == balances.size()) {
            balances.push_back(balance);
        } else {
            balances.resize(std::max<std::size_t>(balances.size(), id + 1));
            balances[id] = balance;
        }
    }
    return true;
}

bool SummariesExist(db::Database& db) {
    const std::string sql =
        db.GetEngine() == db::Engine::Sqlite
            ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'RESUMOESTOQUE'"
            : "SELECT 1 FROM pg_tables WHERE schemaname = current_schema()"
              " AND tablename = 'resumoestoque'";
    return !db.Query(sql).empty();
}

// Balances kept before they carried the branch's change number cannot tell which products
// changed since: dropped, and the next closings keep them again.
void DropKeptBalancesOfAnOlderForm(db::Database& db) {
    const std::string sql =
        db.GetEngine() == db::Engine::Sqlite
            ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'SALDOSGUARDADOS' AND"
              " NOT EXISTS (SELECT 1 FROM pragma_table_info('SALDOSGUARDADOS') WHERE name ="
              " 'NRALTERACAOMOV')"
            : "SELECT 1 FROM pg_tables T WHERE T.schemaname = current_schema() AND T.tablename ="
              " 'saldosguardados' AND NOT EXISTS (SELECT 1 FROM information_schema.columns C"
              " WHERE C.table_schema = T.schemaname AND C.table_name = T.tablename AND"
              " C.column_name = 'nralteracaomov')";
    if (!db.Query(sql).empty()) {
        db.Execute("DROP TABLE SALDOSGUARDADOS");
    }
}

// Sums the movements already in MOVESTOQUE into RESUMOESTOQUE and raises the counter of every
// month that has a movement or a batch.
void BuildSummaries(db::Database& db) {
    const Expressions sql{db.GetEngine()};
    db.Execute("DELETE FROM RESUMOESTOQUE");
    db.Execute("INSERT INTO RESUMOESTOQUE (" + std::string(kSummaryColumns) +
               ") SELECT M.CDFILIAL, " + sql.MonthOf("M.DTMOVIMENTO") +
               ", M.CDPRODUTO, COUNT(*), SUM(" + sql.Irregular("M") + "), SUM(" + sql.QtIn("M") +
               "), SUM(" + sql.VrIn("M") + "), SUM(" + sql.QtOut("M") +
               ") FROM MOVESTOQUE M GROUP BY 1, 2, 3");
    // Balances kept before are stale now.
    db.Execute(
        "INSERT INTO ALTERACAOLOTE (CDFILIAL, MES, NRALTERACOES) SELECT CDFILIAL, MES,"
        " 1 FROM (SELECT CDFILIAL, " +
        sql.MonthOf("DTMOVIMENTO") + " AS MES FROM MOVESTOQUE UNION SELECT CDFILIAL, " +
        sql.MonthOf("DTCOMPCTBL") + " FROM LOTECTBL) C WHERE true" + AddChange("ALTERACAOLOTE"));
}

}  // namespace

std::string MonthKey(Month month) {
    return month.FirstDay().ToIso().substr(0, 7);
}

void CreateSummaries(db::Database& db) {
    const db::Engine engine = db.GetEngine();
    const bool summarized = SummariesExist(db);
    DropKeptBalancesOfAnOlderForm(db);
    db.ExecScript(Tables(engine) + (engine == db::Engine::Postgres ? PostgresTriggers() : ""));
    const bool rewritten =
        engine == db::Engine::Sqlite && db::WriteSqliteTriggers(db, SqliteTriggers());
    // The triggers keep the summaries from here on. What was there before them, or what
    // triggers of an older form summed, is summed now, in the same transaction, so that no
    // movement is missed or counted twice.
    if (!summarized || rewritten) {
        BuildSummaries(db);
    }
}

Decimal MovementNumber(const db::RowView& row, int column, int places, const char* name) {
    if (row.IsNull(column)) {
        return Decimal();
    }
    std::optional<Decimal> value = row.Number(column, places);
    if (!value) {
        throw db::StoredNumberError(std::string("MOVESTOQUE.") + name + " da linha IDMOVESTOQUE " +
                                        std::string(row.Text(0)),
                                    row.Text(column));
    }
    return *value;
}

db::DbError InvalidMovementDate(std::string_view id, std::string_view date) {
    return db::DbError(db::ErrorKind::Other, "MOVESTOQUE.DTMOVIMENTO da linha IDMOVESTOQUE " +
                                                 std::string(id) + ": data inválida '" +
                                                 std::string(date) + "'");
}

void RefuseDatesOfNoDay(db::Database& db, const std::string& branch,
                        const std::optional<std::string>& product) {
    if (db.GetEngine() != db::Engine::Sqlite) {
        return;
    }
    db::Rows summed =
        db.Query("SELECT CDPRODUTO FROM RESUMOESTOQUE WHERE CDFILIAL = ? AND MES = ?" +
                     std::string(product ? " AND CDPRODUTO = ?" : "") + " LIMIT 1",
                 product ? db::Params{branch, kNoMonth, *product} : db::Params{branch, kNoMonth});
    if (summed.empty()) {
        return;
    }
    db::Rows found = db.Query(
        "SELECT IDMOVESTOQUE, DTMOVIMENTO FROM MOVESTOQUE WHERE CDFILIAL = ? AND CDPRODUTO = ?"
        " AND NOT " +
            Expressions::IsDay("DTMOVIMENTO") + " ORDER BY IDMOVESTOQUE LIMIT 1",
        {branch, std::string(summed[0].Text(0))});
    if (!found.empty()) {
        throw InvalidMovementDate(found[0].Text(0), found[0].Text(1));
    }
}

namespace {

using EachMonthTotals = std::function<void(Month, std::string_view product, const MonthTotals&)>;

// The rows of RESUMOESTOQUE that `where` selects, month by month in order.
void ScanSummaries(db::Database& db, const std::string& branch, const std::string& where,
                   const db::Params& params, const EachMonthTotals& each) {
    std::string lastKey;
    Month month;
    db.Scan(
        "SELECT MES, CDPRODUTO, NRIRREGULARES, QTENTRADAS, VRENTRADAS, QTSAIDAS FROM RESUMOESTOQUE"
        " WHERE " +
            where + " ORDER BY MES",
        params, [&](const db::RowView& row) {
            if (row.Text(0) != lastKey) {
                lastKey = row.Text(0);
                month = MonthOfKey(lastKey);
            }
            const std::string_view product = row.Text(1);
            MonthTotals totals;
            if (row.Integer(2) != 0) {
                totals = SumMovements(db, branch, std::string(product), month);
            } else {
                totals.qtIn = SummaryNumber(db, row, 3, kQuantityPlaces, branch);
                totals.vrIn = SummaryNumber(db, row, 4, kValuePlaces, branch);
                totals.qtOut = SummaryNumber(db, row, 5, kQuantityPlaces, branch);
            }
            each(month, product, totals);
        });
}

// The products with a movement of `month` or before changed after the change number `since`.
const char* const kChangedProducts =
    "SELECT DISTINCT CDPRODUTO FROM ALTERACAOPRODUTO WHERE CDFILIAL = ? AND NRALTERACAO > ?"
    " AND MES <= ?";

// Kept balances pay while at most this share of their products changed since.
constexpr std::size_t kChangedShare = 4;

// The balances of the changed products after `kept.month`, summed again from the frozen
// opening, or from the branch's first month.
void SumChangedAgain(db::Database& db, const std::string& branch,
                     const std::optional<Batch>& frozen, const KeptBalances& kept,
                     const std::vector<std::string>& changed, ProductTable& products,
                     Balances& opening) {
    std::vector<bool> isChanged;
    for (const std::string& code : changed) {
        const ProductTable::Id id = products.Intern(code);
        isChanged.resize(std::max<std::size_t>(isChanged.size(), id + 1));
        isChanged[id] = true;
        opening.resize(std::max<std::size_t>(opening.size(), id + 1));
        opening[id] = Balance{};
    }
    std::optional<Month> first;
    if (frozen) {
        ScanFrozenFigures(db, frozen->id, products,
                          [&](ProductTable::Id product, const ClosingFigures& figures) {
                              if (product < isChanged.size() && isChanged[product]) {
                                  opening[product] = ClosingBalance(figures);
                              }
                          });
        first = frozen->month.Next();
    } else {
        RefuseDatesOfNoDay(db, branch, std::nullopt);
        db.Scan("SELECT MIN(MES) FROM RESUMOESTOQUE WHERE CDFILIAL = ?", {branch},
                [&](const db::RowView& row) {
                    if (!row.IsNull(0)) {
                        first = MonthOfKey(row.Text(0));
                    }
                });
    }
    // A month at a time: the key then leads to each changed product's row. Every product read
    // is a changed one, given its place in `opening` above.
    for (Month month = first.value_or(kept.month.Next()); month <= kept.month;
         month = month.Next()) {
        ScanSummaries(
            db, branch,
            "CDFILIAL = ? AND MES = ? AND CDPRODUTO IN (" + std::string(kChangedProducts) + ")",
            {branch, MonthKey(month), branch, kept.movementChanges, MonthKey(kept.month)},
            [&](Month, std::string_view product, const MonthTotals& totals) {
                Balance& balance = opening[products.Intern(product)];
                balance = ClosingBalance(CloseMonth(balance, totals));
            });
    }
}

}  // namespace

void ScanMonthTotals(db::Database& db, const std::string& branch, std::optional<Month> from,
                     Month to, const EachMonthTotals& each) {
    RefuseDatesOfNoDay(db, branch, std::nullopt);
    ScanSummaries(db, branch, "CDFILIAL = ? AND MES >= ? AND MES <= ?",
                  {branch, from ? MonthKey(*from) : std::string(), MonthKey(to)}, each);
}

namespace {

std::int64_t CountedUpTo(db::Database& db, const char* table, const std::string& branch,
                         Month month) {
    std::int64_t changes = 0;
    db.Scan(std::string("SELECT COALESCE(SUM(NRALTERACOES), 0) FROM ") + table +
                " WHERE CDFILIAL = ? AND MES <= ?",
            {branch, MonthKey(month)}, [&](const db::RowView& row) { changes = row.Integer(0); });
    return changes;
}

}  // namespace

std::int64_t ChangesUpTo(db::Database& db, const std::string& branch, Month month) {
    return CountedUpTo(db, "ALTERACAOESTOQUE", branch, month);
}

std::int64_t BatchChangesUpTo(db::Database& db, const std::string& branch, Month month) {
    return CountedUpTo(db, "ALTERACAOLOTE", branch, month);
}

void HoldMovementChanges(db::Database& db, const std::string& branch) {
    if (db.GetEngine() != db::Engine::Postgres) {
        return;
    }
    // NOWAIT: a bulk load under way is no reason to hold a closing. A row missing is made
    // (its first writer under way is waited for: once per branch). Then changed, not only
    // locked: a REPEATABLE READ writer that comes after fails rather than miss the balances.
    if (db.Query("SELECT 1 FROM ALTERACAOMOVIMENTO WHERE CDFILIAL = ? FOR UPDATE NOWAIT", {branch})
            .empty()) {
        db.Execute(
            "INSERT INTO ALTERACAOMOVIMENTO (CDFILIAL, NRALTERACAO) VALUES (?, 0)"
            " ON CONFLICT DO NOTHING",
            {branch});
    }
    db.Execute("UPDATE ALTERACAOMOVIMENTO SET NRALTERACAO = NRALTERACAO WHERE CDFILIAL = ?",
               {branch});
}

std::int64_t MovementChangeNumber(db::Database& db, const std::string& branch) {
    std::int64_t number = 0;
    db.Scan("SELECT NRALTERACAO FROM ALTERACAOMOVIMENTO WHERE CDFILIAL = ?", {branch},
            [&](const db::RowView& row) { number = row.Integer(0); });
    return number;
}

std::optional<KeptBalances> LatestKeptBalances(db::Database& db, const std::string& branch,
                                               std::optional<Month> after, Month before) {
    std::optional<KeptBalances> latest;
    db.Scan(
        "SELECT S.MES, S.NRALTERACOES, (SELECT COALESCE(SUM(A.NRALTERACOES), 0)"
        " FROM ALTERACAOLOTE A WHERE A.CDFILIAL = S.CDFILIAL AND A.MES <= S.MES),"
        " S.NRALTERACAOMOV FROM SALDOSGUARDADOS S WHERE S.CDFILIAL = ? AND S.MES > ?"
        " AND S.MES < ? ORDER BY S.MES DESC",
        {branch, after ? MonthKey(*after) : std::string(), MonthKey(before)},
        [&](const db::RowView& row) {
            if (!latest && row.Integer(1) == row.Integer(2)) {
                latest = KeptBalances{MonthOfKey(row.Text(0)), row.Integer(3)};
            }
        });
    return latest;
}

std::optional<Month> OpenFromKeptBalances(db::Database& db, const std::string& branch,
                                          const std::optional<Batch>& frozen, Month month,
                                          ProductTable& products, Balances& opening) {
    std::optional<Month> frozenMonth;
    if (frozen) {
        frozenMonth = frozen->month;
    }
    const std::optional<KeptBalances> kept = LatestKeptBalances(db, branch, frozenMonth, month);
    if (!kept) {
        return std::nullopt;
    }
    std::vector<std::string> changed;
    db.Scan(kChangedProducts, {branch, kept->movementChanges, MonthKey(kept->month)},
            [&](const db::RowView& row) { changed.emplace_back(row.Text(0)); });
    bool opened = false;
    db.Scan("SELECT SALDOS FROM SALDOSGUARDADOS WHERE CDFILIAL = ? AND MES = ?",
            {branch, MonthKey(kept->month)}, [&](const db::RowView& row) {
                const std::string_view packed = row.Text(0);
                // A line per product kept.
                if (changed.size() * kChangedShare >
                    static_cast<std::size_t>(std::count(packed.begin(), packed.end(), '\n'))) {
                    return;
                }
                if (!UnpackBalances(packed, products, opening)) {
                    throw db::DbError(
                        db::ErrorKind::Other,
                        "saldos inválidos em SALDOSGUARDADOS de " + MonthKey(kept->month));
                }
                opened = true;
            });
    if (!opened) {
        return std::nullopt;
    }
    if (!changed.empty()) {
        SumChangedAgain(db, branch, frozen, *kept, changed, products, opening);
    }
    return kept->month;
}

// Packed balances: per product "<bytes of the code> <code> <qty> <value> <cost>\n", the
// figures in millionths. The code's length goes first because a code may hold any byte.
std::string PackBalances(const ProductTable& products, const Balances& balances) {
    // In the order of the codes, so that a closing read from them is in that order already.
    std::vector<ProductTable::Id> kept;
    for (ProductTable::Id id = 0; id < balances.size(); ++id) {
        if (!balances[id].IsZero()) {
            kept.push_back(id);
        }
    }
    std::sort(kept.begin(), kept.end(), [&](ProductTable::Id a, ProductTable::Id b) {
        return products.Code(a) < products.Code(b);
    });
    std::string packed;
    char number[24];
    auto append = [&](std::int64_t value, char after) {
        auto [end, ec] = std::to_chars(number, number + sizeof number, value);
        packed.append(number, end);
        packed += after;
    };
    for (ProductTable::Id id : kept) {
        const Balance& balance = balances[id];
        const std::string_view code = products.Code(id);
        append(static_cast<std::int64_t>(code.size()), ' ');
        packed.append(code);
        packed += ' ';
        append(balance.qty.Scaled(db::kNumberPlaces), ' ');
        append(balance.value.Scaled(db::kNumberPlaces), ' ');
        append(balance.cost.Scaled(db::kNumberPlaces), '\n');
    }
    return packed;
}

void KeepBalances(db::Database& db, const std::string& branch, Month month,
                  std::int64_t batchChanges, std::int64_t movementChanges,
                  const std::string& packed) {
    std::vector<std::string> stale{MonthKey(month)};
    db.Scan(
        "SELECT S.MES FROM SALDOSGUARDADOS S WHERE S.CDFILIAL = ? AND S.NRALTERACOES <> (SELECT"
        " COALESCE(SUM(A.NRALTERACOES), 0) FROM ALTERACAOLOTE A WHERE A.CDFILIAL ="
        " S.CDFILIAL AND A.MES <= S.MES)",
        {branch}, [&](const db::RowView& row) { stale.emplace_back(row.Text(0)); });
    for (const std::string& key : stale) {
        db.Execute("DELETE FROM SALDOSGUARDADOS WHERE CDFILIAL = ? AND MES = ?", {branch, key});
    }
    db.Execute(
        "INSERT INTO SALDOSGUARDADOS (CDFILIAL, MES, NRALTERACOES, NRALTERACAOMOV, SALDOS)"
        " VALUES (?, ?, ?, ?, ?)",
        {branch, MonthKey(month), batchChanges, movementChanges, packed});
}

}  // namespace appserver
