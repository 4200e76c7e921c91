#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt/form_widget.h"
#include "qt/mdi.h"
#include "tests/support/case_name.h"
#include "ui/datasource.h"
#include "ui/dispatcher.h"
#include "ui/form.h"
#include "ui/table.h"

namespace {

ui::Dataset Products(const std::vector<std::string>& names) {
    ui::Dataset data;
    data.columns = {{"CDPRODUTO", ui::FieldType::Text, 10},
                    {"NMPRODUTO", ui::FieldType::Text, 50},
                    {"QTSALDOINI", ui::FieldType::Float, 0}};
    for (size_t i = 0; i < names.size(); ++i) {
        data.rows.push_back({std::to_string(i + 1), names[i], 10.0 * static_cast<double>(i + 1)});
    }
    return data;
}

// A list form: an edit, the grid over a product table, the status text and the navigator.
class ListForm : public ::testing::Test {
protected:
    void SetUp() override {
        // What an earlier test left remembered (widths, order) is not this one's.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "lvx", "grids").clear();
        ui::Dispatcher::SetErrorDisplay(
            [this](const std::string& text) { errors.push_back(text); });
        form = std::make_unique<ui::Form>("frmList");
        form->SetGeometry({20, 20, 520, 320});
        edit = &form->Add(std::make_unique<ui::Edit>("edtFiltro"));
        edit->SetGeometry({8, 8, 100, 21});
        table = &form->AddComponent(std::make_unique<ui::Table>("cdsProdutos"));
        table->AddField({"CDPRODUTO", ui::FieldType::Text, 10, "", false, ""});
        table->AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
        table->AddField(
            {"QTSALDOINI", ui::FieldType::Float, 0, "Quantidade Inicial", true, "#,##0.00"});
        auto& source = form->AddComponent(std::make_unique<ui::DataSource>("dtsProdutos", table));
        grid = &form->Add(std::make_unique<ui::DataGrid>("dbgProdutos"));
        grid->SetGeometry({8, 36, 500, 200});
        grid->SetTabOrder(1);
        grid->SetSource(&source);
        grid->SetColumns({{"NMPRODUTO", 216, ""}, {"QTSALDOINI", -1, ""}});
        ui::GridOptions options;
        options.editing = false;
        options.indicator = false;
        options.alwaysShowSelection = true;
        grid->SetOptions(options);
        status = &form->Add(std::make_unique<ui::DataText>("dbtNome"));
        status->SetGeometry({8, 250, 300, 17});
        status->SetSource(&source, "NMPRODUTO");
        navigator = &form->Add(std::make_unique<ui::Navigator>("dbnProdutos"));
        navigator->SetGeometry({400, 246, 100, 24});
        navigator->SetSource(&source);
        after = &form->Add(std::make_unique<ui::Edit>("edtDepois"));
        after->SetGeometry({120, 290, 100, 21});
        after->SetTabOrder(2);
        table->Load(Products({"Arroz", "Feijão", "Milho"}));
        form->SetActiveControl(edit);

        if (InMdiArea()) {
            area.resize(700, 500);
            area.show();
            widget = qtui::AddToMdiArea(area, *form);
        } else {
            widget = qtui::BuildFormWidget(*form);
        }
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget->window()));
        view = qobject_cast<QTableView*>(widget->WidgetFor(grid));
        ASSERT_NE(view, nullptr);
    }

    void TearDown() override {
        delete widget.data();
        form.reset();
        ui::Dispatcher::SetErrorDisplay(nullptr);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    QToolButton* NavigatorButton(const char* which) const {
        return widget->findChild<QToolButton*>(QStringLiteral("dbnProdutos.") +
                                               QLatin1String(which));
    }

    QString Shown(int row, int column) const {
        return view->model()->index(row, column).data().toString();
    }

    // The form as an MDI child, as the host shows its screens.
    virtual bool InMdiArea() const { return false; }

    QMdiArea area;
    std::unique_ptr<ui::Form> form;
    ui::Edit* edit = nullptr;
    ui::Edit* after = nullptr;
    ui::Table* table = nullptr;
    ui::DataGrid* grid = nullptr;
    ui::DataText* status = nullptr;
    ui::Navigator* navigator = nullptr;
    QPointer<qtui::FormWidget> widget;
    QTableView* view = nullptr;
    std::vector<std::string> errors;
};

TEST_F(ListForm, ShowsTheColumnsAsTheGridDeclaresThem) {
    QHeaderView* header = view->horizontalHeader();
    ASSERT_EQ(view->model()->columnCount(), 2);
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Produto");
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "Quantidade Inicial");
    EXPECT_EQ(header->sectionSize(0), 216);
    // Wider than the default for its title, which the grid has room to show on one line.
    EXPECT_GT(header->sectionSize(1), grid->DefaultColumnWidth());
    EXPECT_GE(header->sectionSize(1),
              header->fontMetrics().horizontalAdvance("Quantidade Inicial"));
    EXPECT_TRUE(header->sectionsMovable());
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_FALSE(view->verticalHeader()->isVisible());
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Shown(1, 0), "Feijão");
    const auto alignment =
        Qt::Alignment(view->model()->index(0, 1).data(Qt::TextAlignmentRole).toInt());
    EXPECT_TRUE(alignment & Qt::AlignRight);
    EXPECT_EQ(view->palette().color(QPalette::Inactive, QPalette::Highlight),
              view->palette().color(QPalette::Active, QPalette::Highlight));
}

TEST_F(ListForm, TheSelectedRowFollowsTheTablesCurrentRow) {
    ui::Dispatcher::Run([this] { table->Last(); });

    EXPECT_EQ(view->currentIndex().row(), 2);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(2, {}));
    EXPECT_EQ(qobject_cast<QLabel*>(widget->WidgetFor(status))->text(), "Milho");
}

TEST_F(ListForm, ClickingARowFocusesTheGridAndMovesTheTable) {
    const QRect cell = view->visualRect(view->model()->index(1, 0));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());

    EXPECT_EQ(form->FocusedControl(), grid);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(table->RecNo(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(widget->WidgetFor(status))->text(), "Feijão");
}

TEST_F(ListForm, TheCurrentCellIsFramedWhileTheGridHasTheFocus) {
    const QModelIndex cell = view->model()->index(1, 1);
    view->setCurrentIndex(cell);
    const QColor mark = view->palette().color(QPalette::Text);
    const auto edge = [&] {
        const QRect rect = view->visualRect(cell);
        return view->viewport()->grab().toImage().pixelColor(rect.left() + 1, rect.center().y());
    };
    EXPECT_NE(edge(), mark);  // the focus is on the edit: the row shows, no frame

    ui::Dispatcher::Run([this] { grid->SetFocus(); });
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(edge(), mark);
    // The frame follows the current cell, on a selected row as on any.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_NE(edge(), mark);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_EQ(view->currentIndex(), cell);
    ASSERT_TRUE(view->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(edge(), mark);

    ui::Dispatcher::Run([this] { after->SetFocus(); });
    view->setCurrentIndex(cell);
    EXPECT_NE(edge(), mark);
}

TEST_F(ListForm, TheNavigatorPressesTheModelsButtons) {
    EXPECT_FALSE(NavigatorButton("first")->isEnabled());
    EXPECT_FALSE(NavigatorButton("prior")->isEnabled());

    QTest::mouseClick(NavigatorButton("next"), Qt::LeftButton);
    EXPECT_EQ(table->RecNo(), 1);
    EXPECT_TRUE(NavigatorButton("prior")->isEnabled());

    QTest::mouseClick(NavigatorButton("last"), Qt::LeftButton);
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_FALSE(NavigatorButton("next")->isEnabled());
    EXPECT_EQ(view->currentIndex().row(), 2);
    EXPECT_EQ(form->FocusedControl(), edit);
}

TEST_F(ListForm, AReloadKeepsTheColumnsTheUserArranged) {
    view->horizontalHeader()->resizeSection(0, 240);
    view->horizontalHeader()->moveSection(1, 0);

    ui::Dispatcher::Run([this] { table->Load(Products({"Soja", "Trigo"})); });

    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(Shown(1, 0), "Trigo");
    EXPECT_EQ(view->horizontalHeader()->sectionSize(0), 240);
    EXPECT_EQ(view->horizontalHeader()->visualIndex(1), 0);
    EXPECT_EQ(view->currentIndex().row(), 0);
}

TEST_F(ListForm, ALargeLoadFormatsOnlyTheCellsShownAndWidensTheNumbersToTheWidest) {
    int formatted = 0;
    table->FieldByName("NMPRODUTO")
        .OnGetText.Bind("NMPRODUTOGetText",
                        [&formatted](ui::Field& field, std::string& text, bool) {
                            ++formatted;
                            text = field.AsString();
                        });
    std::vector<std::string> names(20000, "Parafuso");
    ui::Dataset data = Products(names);
    data.rows[12345][2] = -123456789.5;
    ui::Dispatcher::Run([&] { table->Load(std::move(data)); });
    view->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->model()->rowCount(), 20000);
    EXPECT_EQ(Shown(0, 0), "Parafuso");
    // A page of rows, a few times over; never the 20,000.
    EXPECT_GT(formatted, 0);
    EXPECT_LT(formatted, 500);

    formatted = 0;
    ui::Dispatcher::Run([this] { table->Last(); });
    view->grab();
    EXPECT_LT(formatted, 500);

    const QString widest = Shown(12345, 1);
    EXPECT_TRUE(widest.startsWith(QLatin1Char('-'))) << widest.toStdString();
    EXPECT_GT(view->horizontalHeader()->sectionSize(1),
              view->fontMetrics().horizontalAdvance(widest));
    EXPECT_GT(view->fontMetrics().horizontalAdvance(widest), grid->DefaultColumnWidth());
}

TEST_F(ListForm, AHandlerFailingWhileTheGridPaintsIsReportedOnceAndItsCellStaysBlank) {
    table->FieldByName("NMPRODUTO")
        .OnGetText.Bind("NMPRODUTOGetText", [](ui::Field& field, std::string& text, bool) {
            if (field.AsString() == "Feijão") {
                throw std::runtime_error("Nome do produto indisponível.");
            }
            text = field.AsString();
        });

    EXPECT_NO_THROW({
        view->grab();
        view->grab();
    });
    // Not from inside the paint: once Qt is back in its event loop.
    EXPECT_TRUE(errors.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, std::vector<std::string>{"Nome do produto indisponível."});
    errors.clear();
    EXPECT_EQ(Shown(0, 0), "Arroz");
    EXPECT_EQ(Shown(1, 0), "");
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.empty());
}

// A key pressed in the grid, from its first or its last cell.
struct GridKeyCase {
    const char* name;
    bool inMdiArea;
    bool fromLastCell;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* focused;  // where the focus ends
};

void PrintTo(const GridKeyCase& row, std::ostream* out) {
    *out << row.name;
}

class GridKeys : public ListForm, public ::testing::WithParamInterface<GridKeyCase> {
protected:
    bool InMdiArea() const override { return GetParam().inMdiArea; }
};

TEST_P(GridKeys, TabMovesBetweenTheCellsAndLeavesTheGridAtItsEndsOrWithCtrl) {
    const GridKeyCase& c = GetParam();
    std::vector<std::string> exits;
    grid->OnExit.Bind("dbgProdutosExit", [&](ui::Component&) { exits.push_back("dbgProdutos"); });
    ui::Dispatcher::Run([this] { grid->SetFocus(); });
    const int row = c.fromLastCell ? view->model()->rowCount() - 1 : 0;
    const int column = c.fromLastCell ? view->model()->columnCount() - 1 : 0;
    view->setCurrentIndex(view->model()->index(row, column));
    ASSERT_EQ(QApplication::focusWidget(), view);

    QTest::keyClick(view, c.key, c.modifiers);

    ASSERT_NE(form->FocusedControl(), nullptr);
    EXPECT_EQ(form->FocusedControl()->Name(), c.focused);
    EXPECT_EQ(QApplication::focusWidget(), widget->WidgetFor(form->FocusedControl()));
    if (form->FocusedControl() == grid) {
        EXPECT_TRUE(exits.empty());
        EXPECT_NE(view->currentIndex(), view->model()->index(row, column));
    } else {
        EXPECT_EQ(exits, std::vector<std::string>{"dbgProdutos"});
    }
}

const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

INSTANTIATE_TEST_SUITE_P(
    Keys, GridKeys,
    ::testing::Values(
        GridKeyCase{"TabToTheNextCell", false, false, Qt::Key_Tab, {}, "dbgProdutos"},
        GridKeyCase{"ShiftTabToThePreviousCell", false, true, Qt::Key_Backtab, Qt::ShiftModifier,
                    "dbgProdutos"},
        GridKeyCase{"TabFromTheLastCellLeaves", false, true, Qt::Key_Tab, {}, "edtDepois"},
        GridKeyCase{"ShiftTabFromTheFirstCellLeaves", false, false, Qt::Key_Backtab,
                    Qt::ShiftModifier, "edtFiltro"},
        GridKeyCase{"CtrlTabLeaves", false, false, Qt::Key_Tab, Qt::ControlModifier, "edtDepois"},
        GridKeyCase{"CtrlShiftTabLeaves", false, true, Qt::Key_Backtab, kCtrlShift, "edtFiltro"},
        GridKeyCase{"CtrlTabLeavesInAnMdiArea", true, false, Qt::Key_Tab, Qt::ControlModifier,
                    "edtDepois"},
        GridKeyCase{"CtrlShiftTabLeavesInAnMdiArea", true, true, Qt::Key_Backtab, kCtrlShift,
                    "edtFiltro"},
        GridKeyCase{"ShiftTabFromTheFirstCellLeavesInAnMdiArea", true, false, Qt::Key_Backtab,
                    Qt::ShiftModifier, "edtFiltro"}),
    lvx::test::CaseName());

}  // namespace
