#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "appserver/closing/batches.h"
#include "appserver/closing/branch_closing.h"
#include "appserver/closing/display_order.h"
#include "appserver/closing/lookups.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Date;
using common::Decimal;
using common::Month;
using namespace testing_support;

// One step of a closing story in the branch "0001", months 1 to 3 of 2026.
struct Step {
    enum class Kind { Move, Refused, Generate, Cancel, Expect, NoRow };
    Kind kind;
    int month;
    std::string product = "P1";
    char type = 'E';
    std::string qty = "";
    std::string value = "";
    // QTSALDOINI, VRSALDOINI, QTTOTALENTR, VRTOTALENTR, VRCUSTOCTBL, QTTOTALSAID, VRSAIDAS,
    // QTSALDOFIN, VRSALDOFIN
    std::array<const char*, 9> figures{};
};

Step In(int month, const char* qty, const char* value, const char* product = "P1") {
    return {Step::Kind::Move, month, product, 'E', qty, value};
}
Step Out(int month, const char* qty, const char* product = "P1") {
    return {Step::Kind::Move, month, product, 'S', qty, "0"};
}
// A movement into the closed period: the database refuses it.
Step Refused(Step move) {
    move.kind = Step::Kind::Refused;
    return move;
}
Step Generate(int month) {
    return {Step::Kind::Generate, month};
}
Step Cancel(int month) {
    return {Step::Kind::Cancel, month};
}
Step Expect(int month, std::array<const char*, 9> figures) {
    Step step{Step::Kind::Expect, month};
    step.figures = figures;
    return step;
}
Step NoRow(int month) {
    return {Step::Kind::NoRow, month};
}

struct Story {
    const char* name;
    std::vector<Step> steps;
};

const Story kStories[] = {
    {"AverageCarriedIntoAMonthWithoutInflows",
     {In(1, "10", "100.00"), In(1, "10", "120.00"), Out(1, "5"),
      Expect(1, {"0", "0", "20", "220.00", "11", "5", "55.00", "15", "165.00"}), Out(2, "15"),
      Expect(2, {"15", "165.00", "0", "0", "11", "15", "165.00", "0", "0"})}},
    {"TenthsAddUpExactly",
     {In(1, "1", "0.10"), In(1, "2", "0.20"), Out(1, "1"),
      Expect(1, {"0", "0", "3", "0.30", "0.1", "1", "0.10", "2", "0.20"}), Out(2, "2"),
      Expect(2, {"2", "0.20", "0", "0", "0.1", "2", "0.20", "0", "0"})}},
    {"EmptyingTheStockTakesTheWholeValue",
     {In(1, "3", "10.00"), Out(1, "1"),
      Expect(1, {"0", "0", "3", "10.00", "3.333333", "1", "3.33", "2", "6.67"}), Out(2, "2"),
      Expect(2, {"2", "6.67", "0", "0", "3.335", "2", "6.67", "0", "0"}), NoRow(3)}},
    {"OutflowsBeyondTheStockThenANegativeOpening",
     {In(1, "2", "10.00"), Out(1, "5"),
      Expect(1, {"0", "0", "2", "10.00", "5", "5", "25.00", "-3", "-15.00"}), Out(2, "1"),
      Expect(2, {"-3", "-15.00", "0", "0", "5", "1", "5.00", "-4", "-20.00"}), In(3, "10", "70.00"),
      Expect(3, {"-4", "-20.00", "10", "70.00", "8.333333", "0", "0", "6", "50.00"})}},
    {"OutflowBeforeAnyCostIsKnown",
     {Out(1, "2"), Expect(1, {"0", "0", "0", "0", "0", "2", "0", "-2", "0"}), In(2, "4", "20.00"),
      Expect(2, {"-2", "0", "4", "20.00", "10", "0", "0", "2", "20.00"})}},
    {"NegativeStockRefilledToZeroKeepsItsValue",
     {In(1, "1", "5.00"), Out(1, "3"), In(2, "2", "30.00"),
      Expect(2, {"-2", "-10.00", "2", "30.00", "5", "0", "0", "0", "20.00"}),
      Expect(3, {"0", "20.00", "0", "0", "5", "0", "0", "0", "20.00"})}},
    {"MonthWithoutMovementShowsTheBalance",
     {In(1, "4", "10.00"), Out(1, "1"),
      Expect(2, {"3", "7.50", "0", "0", "2.5", "0", "0", "3", "7.50"}), Out(3, "1"),
      Expect(3, {"3", "7.50", "0", "0", "2.5", "1", "2.50", "2", "5.00"})}},
    {"FrozenMonthRefusesABackDatedMovement",
     {In(1, "10", "100.00"), Out(1, "4"), Generate(1), Refused(In(1, "10", "300.00")),
      Expect(1, {"0", "0", "10", "100.00", "10", "4", "40.00", "6", "60.00"}), Out(2, "1"),
      Expect(2, {"6", "60.00", "0", "0", "10", "1", "10.00", "5", "50.00"})}},
    {"CancelThenRegenerateTakesTheMovementsAgain",
     {In(1, "10", "100.00"), Out(1, "4"), Generate(1), Refused(In(1, "10", "300.00")), Out(2, "1"),
      Cancel(1), In(1, "10", "300.00"),
      Expect(1, {"0", "0", "20", "400.00", "20", "4", "80.00", "16", "320.00"}),
      Expect(2, {"16", "320.00", "0", "0", "20", "1", "20.00", "15", "300.00"}), Generate(1),
      Refused(In(1, "1", "1.00")),
      Expect(1, {"0", "0", "20", "400.00", "20", "4", "80.00", "16", "320.00"})}},
    {"FrozenMonthCarriesTheCostOfAProductThatDidNotMove",
     {In(1, "2", "8.00"), Out(1, "2"), In(2, "1", "1.00", "P2"), Out(2, "1", "P2"), Generate(2),
      NoRow(2), Out(3, "1"), Expect(3, {"0", "0", "0", "0", "4", "1", "4.00", "-1", "-4.00"})}},
};

class ClosingStory : public testing::TestWithParam<std::tuple<db::Engine, Story>> {};

TEST_P(ClosingStory, HandComputedFigures) {
    const auto& [engine, story] = GetParam();
    std::string reason;
    std::optional<TestDatabase> database = TestDatabase::Create(engine, &reason);
    if (!database) {
        GTEST_SKIP() << reason;
    }
    std::unique_ptr<db::Database> db = database->Open();
    AddBranch(*db, "0001", "Matriz", "01");
    AddProduct(*db, "P1", "Produto Um");
    AddProduct(*db, "P2", "Produto Dois");
    const Branch branch{"0001", "Matriz", "01"};
    int stepNumber = 0;
    for (const Step& step : story.steps) {
        ++stepNumber;
        SCOPED_TRACE("step " + std::to_string(stepNumber) + ", month " +
                     std::to_string(step.month));
        const Month month{2026, step.month};
        switch (step.kind) {
            case Step::Kind::Move:
                AddMovement(*db, "0001", step.product, Date{2026, step.month, 10}.ToIso(),
                            step.type, step.qty, step.value);
                break;
            case Step::Kind::Refused:
                try {
                    AddMovement(*db, "0001", step.product, Date{2026, step.month, 10}.ToIso(),
                                step.type, step.qty, step.value);
                    ADD_FAILURE() << "written into the closed period";
                } catch (const db::DbError& error) {
                    EXPECT_NE(std::string(error.what())
                                  .find("Período contábil fechado para a filial 0001 até "),
                              std::string::npos)
                        << error.what();
                }
                break;
            case Step::Kind::Generate:
                EXPECT_EQ(GenerateBatch(*db, {}, "01", "0001", month.FirstDay(),
                                        "L" + std::to_string(stepNumber))
                              .answer,
                          "OK");
                break;
            case Step::Kind::Cancel:
                EXPECT_EQ(
                    CancelBatch(*db, "01", "0001", month.FirstDay(), month.LastDay(), "").answer,
                    "OK");
                break;
            case Step::Kind::Expect:
            case Step::Kind::NoRow: {
                BranchClosing closing = LoadClosing(*db, branch, month);
                std::optional<ClosingFigures> row;
                for (std::size_t r = 0; r < closing.shown.size(); ++r) {
                    if (closing.products.Code(closing.ShownProduct(r)) == "P1") {
                        row = closing.Shown(r);
                    }
                }
                if (step.kind == Step::Kind::NoRow) {
                    EXPECT_FALSE(row);
                    break;
                }
                ASSERT_TRUE(row);
                const ClosingFigures& f = *row;
                const Decimal actual[] = {f.qtSaldoIni,  f.vrSaldoIni,  f.qtTotalEntr,
                                          f.vrTotalEntr, f.vrCustoCtbl, f.qtTotalSaid,
                                          f.vrSaidas,    f.qtSaldoFin,  f.vrSaldoFin};
                const char* names[] = {"QTSALDOINI",  "VRSALDOINI",  "QTTOTALENTR",
                                       "VRTOTALENTR", "VRCUSTOCTBL", "QTTOTALSAID",
                                       "VRSAIDAS",    "QTSALDOFIN",  "VRSALDOFIN"};
                for (std::size_t i = 0; i < 9; ++i) {
                    EXPECT_EQ(actual[i].ToString(6),
                              Decimal::Parse(step.figures[i], 6)->ToString(6))
                        << names[i];
                }
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stories, ClosingStory,
                         testing::Combine(testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                                          testing::ValuesIn(kStories)),
                         lvx::test::CaseName());

// Other programs write SQLite with plain SQL: a NUMERIC column then holds reals, integers
// or text, and all of them must add up exactly.
TEST(ClosingOnSqlite, NumbersStoredAsRealsIntegersOrTextAddUpExactly) {
    std::string reason;
    std::optional<TestDatabase> database = TestDatabase::Create(db::Engine::Sqlite, &reason);
    ASSERT_TRUE(database) << reason;
    std::unique_ptr<db::Database> db = database->Open();
    AddBranch(*db, "0001", "Matriz", "01");
    AddProduct(*db, "P1", "Produto Um");
    db->ExecScript(
        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
        " VRMOVIMENTO) VALUES"
        " ('0001', 'P1', '2026-01-02', 'E', 0.1, 0.1),"
        " ('0001', 'P1', '2026-01-03', 'E', 0.2, 0.2),"
        " ('0001', 'P1', '2026-01-04', 'E', 3, 7),"
        " ('0001', 'P1', '2026-01-05', 'E', '0.7', '0.70'),"
        " ('0001', 'P1', '2026-01-06 08:30:00', 'S', 1e-4, 0)");
    BranchClosing closing = LoadClosing(*db, {"0001", "Matriz", "01"}, {2026, 1});
    ASSERT_EQ(closing.shown.size(), 1u);
    EXPECT_EQ(closing.Shown(0).qtTotalEntr.ToString(6), "4.000000");
    EXPECT_EQ(closing.Shown(0).vrTotalEntr.ToString(6), "8.000000");
    EXPECT_EQ(closing.Shown(0).qtTotalSaid.ToString(6), "0.000100");
}

// The catalogue against products numbered in two runs by code, its rows out of their order and
// beyond the table's products, with the table's index let go as a shown month's is.
TEST(ClosingOnSqlite, NamesReadFromTheCatalogueWhateverTheOrderOfItsRows) {
    std::string reason;
    std::optional<TestDatabase> database = TestDatabase::Create(db::Engine::Sqlite, &reason);
    ASSERT_TRUE(database) << reason;
    std::unique_ptr<db::Database> db = database->Open();
    for (const char* code : {"D", "A", "C", "Z", "B", "E"}) {
        AddProduct(*db, code, std::string("Produto ") + code);
    }
    ProductTable products;
    for (const char* code : {"B", "D", "E", "A", "C"}) {
        products.Intern(code);
    }
    products.DropIndex();
    ReadProductNames(*db, products);
    for (ProductTable::Id id = 0; id < products.Size(); ++id) {
        EXPECT_EQ(products.Name(id), "Produto " + std::string(products.Code(id)));
    }
}

// Codes in the order walked, out of it, new and unknown: each gets the table's own id.
TEST(OrderedLookup, GivesTheTablesIdsWhateverTheOrderOfTheCodes) {
    ProductTable products;
    for (const char* code : {"A", "C", "E"}) {
        products.Intern(code);
    }
    OrderedLookup lookup(products);
    const std::vector<std::vector<std::string>> runs = {
        {"A", "B", "C", "E"},  // in order, one new
        {"E", "A", "B", "D"},  // out of order, one new
        {"A", "B", "D", "E"},
    };
    for (const std::vector<std::string>& run : runs) {
        for (const std::string& code : run) {
            const ProductTable::Id id = lookup.Intern(code);
            EXPECT_EQ(products.Find(code), id) << code;
        }
        lookup.NextRun();
    }
    EXPECT_EQ(products.Size(), 5u);
}

// Names alike in their first sixteen bytes of key and past them, in case and accents only, and
// the same name under two codes.
TEST(DisplayOrder, ByNameWithoutCaseOrAccentsThenExactTextThenCode) {
    const std::vector<std::pair<std::string, std::string>> byCode = {
        {"01", "Parafuso sextavado 8mm"},
        {"02", "parafuso sextavado 10mm"},
        {"03", "Parafuso sextavado 10mm"},
        {"04", "Feijão"},
        {"05", "Feijao"},
        {"06", "Arroz"},
        {"07", "Feijão"},
        {"08", "PARAFUSO SEXTAVADO 10MM"},
        {"09", "Parafuso sextavado 10mm"},
        {"10", ""}};
    ProductTable products;
    std::vector<ProductTable::Id> shown;
    // Listed out of the order of the ids, as a closing's rows may be.
    for (auto row = byCode.rbegin(); row != byCode.rend(); ++row) {
        const ProductTable::Id id = products.Intern(row->first);
        products.SetName(id, row->second);
        shown.push_back(id);
    }
    std::vector<std::string> codes;
    for (const ProductTable::Id id : DisplayOrder(products, shown)) {
        codes.emplace_back(products.Code(id));
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"10", "06", "05", "04", "07", "08", "03", "09", "02",
                                               "01"}));
}

// Names past a block of their own, a name longer than a block, and codes interned again once
// the index was let go.
TEST(ProductTable, KeepsEveryNameAndFindsCodesAgainAfterItsIndexIsDropped) {
    ProductTable products;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        names.push_back(std::string(1000, static_cast<char>('a' + i % 26)) + std::to_string(i));
        products.SetName(products.Intern("P" + std::to_string(i)), names.back());
    }
    names.push_back(std::string(3 << 20, 'z'));
    products.SetName(products.Intern("LONG"), names.back());
    products.SetName(products.Intern("LONG"), "another");
    products.DropIndex();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(products.Name(static_cast<ProductTable::Id>(i)), names[i]) << i;
    }
    EXPECT_EQ(products.Intern("P7"), 7u);
    EXPECT_EQ(products.Intern("NEW"), 3001u);
    EXPECT_EQ(products.Find("LONG"), 3000u);
    EXPECT_EQ(products.Name(3001), "");
}

}  // namespace
