#include <gtest/gtest.h>

#include "appserver/db/database.h"
#include "appserver/db/schema.h"
#include "support.h"

namespace {

using namespace appserver;
using namespace testing_support;

constexpr const char* kFrozenColumns =
    "IDLOTECTBL, CDPRODUTO, QTSALDOINI, VRSALDOINI, QTTOTALENTR, VRTOTALENTR, VRCUSTOCTBL,"
    " QTTOTALSAID, VRSAIDAS, QTSALDOFIN, VRSALDOFIN";
constexpr const char* kLineColumns =
    "IDLOTECTBL, NRLANCTO, CDCONTA, TPLANCTO, VRLANCTO, CDPRODUTO, DSHISTORICO";

std::string FrozenRow(int batch, const std::string& product) {
    return "(" + std::to_string(batch) + ", '" + product + "', 1, 1, 0, 0, 1, 0, 0, 1, 1)";
}

std::string LineRow(int batch, int number) {
    return "(" + std::to_string(batch) + ", " + std::to_string(number) +
           ", '1.1', 'D', 1, 'P1', 'h')";
}

// What a database held in place of today's checks when `init` ran.
enum class Before { Nothing, Keys, StatementTriggers };

// On PostgreSQL a batch's lines are checked by triggers, not by foreign keys. Run on a fresh
// database, on one that still had the keys when `init` ran, and on one whose triggers checked
// each statement's rows over transition tables.
class BatchLines : public testing::TestWithParam<Before> {
protected:
    void SetUp() override {
        std::string reason;
        m_database = TestDatabase::Create(db::Engine::Postgres, &reason);
        if (!m_database) {
            GTEST_SKIP() << reason;
        }
        m_db = m_database->Open();
        if (GetParam() == Before::Keys) {
            // As `init` left a database before: keys, no triggers (one key named by hand).
            m_db->ExecScript(R"(
DROP TRIGGER TG_FECHACUSTOCTBL_LOTE_DECL ON FECHACUSTOCTBL;
DROP TRIGGER TG_LANCTOCTBL_LOTE_DECL ON LANCTOCTBL;
DROP TRIGGER TG_FECHACUSTOCTBL_LOTE_INS ON FECHACUSTOCTBL;
DROP TRIGGER TG_FECHACUSTOCTBL_LOTE_UPD ON FECHACUSTOCTBL;
DROP TRIGGER TG_LANCTOCTBL_LOTE_INS ON LANCTOCTBL;
DROP TRIGGER TG_LANCTOCTBL_LOTE_UPD ON LANCTOCTBL;
DROP TRIGGER TG_LOTECTBL_LINHAS_DEL ON LOTECTBL;
DROP TRIGGER TG_LOTECTBL_LINHAS_UPD ON LOTECTBL;
DROP TRIGGER TG_LOTECTBL_LINHAS_TRUNC ON LOTECTBL;
ALTER TABLE FECHACUSTOCTBL ADD CONSTRAINT CHAVE_DO_LOTE FOREIGN KEY (IDLOTECTBL)
    REFERENCES LOTECTBL (IDLOTECTBL);
ALTER TABLE LANCTOCTBL ADD FOREIGN KEY (IDLOTECTBL) REFERENCES LOTECTBL (IDLOTECTBL);
)");
            ASSERT_EQ(ForeignKeys(), 2);
        }
        AddBranch(*m_db, "0001", "Matriz", "01");
        m_db->ExecScript(
            "INSERT INTO LOTECTBL (IDLOTECTBL, CDEMPRESA, CDLOTE, CDFILIAL, DTCOMPCTBL, STATUS,"
            " DTGERACAO) VALUES (1, '01', 'L1', '0001', '2024-01-01', 'D', now()), (2, '01',"
            " 'L2', '0001', '2024-02-01', 'D', now()), (3, '01', 'L3', '0001', '2024-03-01',"
            " 'D', now());");
        // A batch with lines already there when `init` runs again, twice.
        m_db->ExecScript(std::string("INSERT INTO FECHACUSTOCTBL (") + kFrozenColumns +
                         ") VALUES " + FrozenRow(1, "P1") + ";");
        if (GetParam() == Before::StatementTriggers) {
            // They call the function as `init` now makes it, which they never run: `init`
            // replaces them first.
            for (const std::string table : {"FECHACUSTOCTBL", "LANCTOCTBL"}) {
                m_db->ExecScript("DROP TRIGGER TG_" + table + "_LOTE_DECL ON " + table + ";");
                for (const std::string event : {"INSERT", "UPDATE"}) {
                    m_db->ExecScript("CREATE OR REPLACE TRIGGER TG_" + table + "_LOTE_" +
                                     event.substr(0, 3) + " AFTER " + event + " ON " + table +
                                     " REFERENCING NEW TABLE AS LINHAS_NOVAS FOR EACH STATEMENT"
                                     " EXECUTE FUNCTION LVX_VERIFICAR_LOTE();");
                }
            }
            ASSERT_EQ(TransitionTables(), 4);
        }
        CreateSchema(*m_db);
        CreateSchema(*m_db);
    }

    std::int64_t ForeignKeys() {
        return m_db
            ->Query(
                "SELECT count(*) FROM pg_constraint WHERE contype = 'f' AND conrelid IN"
                " ('fechacustoctbl'::regclass, 'lanctoctbl'::regclass)")[0]
            .Integer(0);
    }

    std::int64_t TransitionTables() {
        return m_db
            ->Query(
                "SELECT count(*) FROM pg_trigger WHERE tgnewtable IS NOT NULL AND tgrelid IN"
                " ('fechacustoctbl'::regclass, 'lanctoctbl'::regclass)")[0]
            .Integer(0);
    }

    std::optional<TestDatabase> m_database;
    std::unique_ptr<db::Database> m_db;
};

INSTANTIATE_TEST_SUITE_P(Schemas, BatchLines,
                         testing::Values(Before::Nothing, Before::Keys, Before::StatementTriggers),
                         [](const testing::TestParamInfo<Before>& row) {
                             switch (row.param) {
                                 case Before::Keys:
                                     return "MigratedFromKeys";
                                 case Before::StatementTriggers:
                                     return "MigratedFromStatementTriggers";
                                 default:
                                     return "Fresh";
                             }
                         });

TEST_P(BatchLines, InitLeavesTriggersInPlaceOfKeys) {
    EXPECT_EQ(ForeignKeys(), 0);
    EXPECT_EQ(TransitionTables(), 0);
    std::string triggers;
    for (const db::RowView& row : m_db->Query(
             "SELECT tgrelid::regclass || '.' || tgname FROM pg_trigger WHERE NOT tgisinternal"
             " AND tgrelid IN ('fechacustoctbl'::regclass, 'lanctoctbl'::regclass,"
             " 'lotectbl'::regclass) ORDER BY 1")) {
        triggers += std::string(row.Text(0)) + " ";
    }
    EXPECT_EQ(triggers,
              "fechacustoctbl.tg_fechacustoctbl_lote_decl fechacustoctbl.tg_fechacustoctbl_lote_ins"
              " fechacustoctbl.tg_fechacustoctbl_lote_upd lanctoctbl.tg_lanctoctbl_lote_decl"
              " lanctoctbl.tg_lanctoctbl_lote_ins lanctoctbl.tg_lanctoctbl_lote_upd"
              " lotectbl.tg_lotectbl_alteracao lotectbl.tg_lotectbl_linhas_del"
              " lotectbl.tg_lotectbl_linhas_trunc lotectbl.tg_lotectbl_linhas_upd ");
    EXPECT_EQ(m_db->Query("SELECT count(*) FROM FECHACUSTOCTBL")[0].Integer(0), 1);
}

TEST_P(BatchLines, StatementsThatWouldOrphanALineAreRefused) {
    const std::string frozen =
        std::string("INSERT INTO FECHACUSTOCTBL (") + kFrozenColumns + ") VALUES ";
    const std::string lines = std::string("INSERT INTO LANCTOCTBL (") + kLineColumns + ") VALUES ";
    struct Case {
        const char* what;
        std::string sql;
        std::string refusal;  // what the error names; empty when the statement is accepted
    };
    const Case cases[] = {
        {"frozen row of an unknown batch", frozen + FrozenRow(9, "P1"),
         "FECHACUSTOCTBL: o lote 9 "},
        {"journal line of an unknown batch", lines + LineRow(9, 1), "LANCTOCTBL: o lote 9 "},
        {"one bad frozen row among good ones",
         frozen + FrozenRow(2, "P1") + ", " + FrozenRow(7, "P2") + ", " + FrozenRow(2, "P3"),
         "FECHACUSTOCTBL: o lote 7 "},
        {"one bad journal line among good ones",
         lines + LineRow(2, 1) + ", " + LineRow(2, 2) + ", " + LineRow(8, 3),
         "LANCTOCTBL: o lote 8 "},
        {"lines moved to an unknown batch", "UPDATE FECHACUSTOCTBL SET IDLOTECTBL = 5",
         "FECHACUSTOCTBL: o lote 5 "},
        {"a batch with frozen rows deleted", "DELETE FROM LOTECTBL WHERE IDLOTECTBL = 1",
         "LOTECTBL: o lote 1 "},
        {"a batch with frozen rows given another id",
         "UPDATE LOTECTBL SET IDLOTECTBL = 10 WHERE IDLOTECTBL = 1", "LOTECTBL: o lote 1 "},
        {"the batches truncated", "TRUNCATE LOTECTBL", "LOTECTBL: o lote 1 "},
        {"good lines of known batches",
         frozen + FrozenRow(2, "P1") + ", " + FrozenRow(3, "P1") + ";" + lines + LineRow(2, 1), ""},
        {"a batch without lines deleted", "DELETE FROM LOTECTBL WHERE IDLOTECTBL = 3", ""},
        {"a batch's other columns changed", "UPDATE LOTECTBL SET STATUS = 'C'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::Transaction transaction(*m_db, db::TransactionKind::Write);
        // The error's class is checked too: only a foreign_key_violation gets the prefix.
        try {
            m_db->ExecScript("DO $$ BEGIN " + c.sql +
                             "; EXCEPTION WHEN foreign_key_violation THEN RAISE EXCEPTION"
                             " 'chave: %', SQLERRM; END $$");
            EXPECT_EQ(c.refusal, "") << "accepted";
        } catch (const db::DbError& error) {
            EXPECT_NE(c.refusal, "") << error.what();
            EXPECT_NE(std::string(error.what()).find("chave: " + c.refusal), std::string::npos)
                << error.what();
        }
    }
}

// A COPY whose batch is declared checks that batch once; rows of any other batch, or of
// every batch when none is declared, are checked one by one.
TEST_P(BatchLines, BulkInsertWithOneBadRowIsRefused) {
    struct Case {
        const char* table;
        std::vector<std::string> columns;
        std::function<db::Params(std::int64_t batch, std::int64_t n)> row;
    };
    const Case cases[] = {
        {"FECHACUSTOCTBL",
         {"IDLOTECTBL", "CDPRODUTO", "QTSALDOINI", "VRSALDOINI", "QTTOTALENTR", "VRTOTALENTR",
          "VRCUSTOCTBL", "QTTOTALSAID", "VRSAIDAS", "QTSALDOFIN", "VRSALDOFIN"},
         [](std::int64_t batch, std::int64_t n) {
             return db::Params{
                 batch, "P" + std::to_string(n), "1", "1", "0", "0", "1", "0", "0", "1", "1"};
         }},
        {"LANCTOCTBL",
         {"IDLOTECTBL", "NRLANCTO", "CDCONTA", "TPLANCTO", "VRLANCTO", "CDPRODUTO", "DSHISTORICO"},
         [](std::int64_t batch, std::int64_t n) {
             return db::Params{batch, n, "1.1", "D", "1", "P1", "h"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The batch declared (none: 0) and the one bad row's number (none: -1).
        const std::pair<int, std::int64_t> runs[] = {
            {0, -1}, {0, 500}, {2, -1}, {2, 500}, {42, -1}};
        for (const auto& run : runs) {
            // Plain variables: clang cannot capture a structured binding in a lambda.
            const int declared = run.first;
            const std::int64_t bad = run.second;
            SCOPED_TRACE("declared " + std::to_string(declared) + ", bad " + std::to_string(bad));
            db::Transaction transaction(*m_db, db::TransactionKind::Write);
            if (declared != 0) {
                m_db->Query("SELECT set_config('lvx.lote', ?, true)", {std::to_string(declared)});
            }
            std::int64_t n = 0;
            auto insert = [&] {
                m_db->InsertRows(c.table, c.columns, [&](db::Params& row) {
                    if (n == 1000) {
                        return false;
                    }
                    row = c.row(n == bad ? 42 : 2, n);
                    ++n;
                    return true;
                });
            };
            if (bad < 0 && declared != 42) {
                EXPECT_NO_THROW(insert());
            } else {
                try {
                    insert();
                    ADD_FAILURE() << "accepted";
                } catch (const db::DbError& error) {
                    EXPECT_NE(std::string(error.what())
                                  .find(std::string(c.table) + ": o lote 42 não existe"),
                              std::string::npos)
                        << error.what();
                }
            }
        }
    }
}

}  // namespace
