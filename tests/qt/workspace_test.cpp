#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <locale>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt/form_widget.h"
#include "qt/grid_model.h"
#include "qt/grid_view.h"
#include "qt/report_printer.h"
#include "qt/save_dialog.h"
#include "ui/datasource.h"
#include "ui/dispatcher.h"
#include "ui/form.h"
#include "ui/grid_text.h"
#include "ui/table.h"

namespace {

// The user's locale for one test.
class LocaleScope final {
public:
    explicit LocaleScope(const char* name) : m_saved(ui::UserLocale()) {
        ui::SetUserLocale(std::locale(name));
    }
    ~LocaleScope() { ui::SetUserLocale(m_saved); }

private:
    std::locale m_saved;
};

// A closing-like grid: a name and two values, the second summed under the rows.
class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        // What an earlier test left remembered (widths, order) is not this one's.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "lvx", "grids").clear();
        ui::Dispatcher::SetErrorDisplay(
            [this](const std::string& text) { errors.push_back(text); });
        form = std::make_unique<ui::Form>("frmFechamento");
        form->SetCaption("Fechamento");
        form->SetGeometry({20, 20, 560, 320});
        table = &form->AddComponent(std::make_unique<ui::Table>("cdsFechamento"));
        table->AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
        table->AddField(
            {"QTSAIDAS", ui::FieldType::Float, 0, "Quantidade Saídas", true, "#,##0.00"});
        table->AddField({"VRSAIDAS", ui::FieldType::Float, 0, "Valor Saídas", true, "#,##0.00"});
        auto& source = form->AddComponent(std::make_unique<ui::DataSource>("dts", table));
        grid = &form->Add(std::make_unique<ui::DataGrid>("dbgPadrao"));
        grid->SetGeometry({8, 8, 540, 280});
        grid->SetSource(&source);
        grid->SetColumns({{"NMPRODUTO", 216, ""}, {"QTSAIDAS", 101, ""}, {"VRSAIDAS", 69, ""}});
        ui::GridOptions options;
        options.editing = false;
        options.indicator = false;
        grid->SetOptions(options);
        grid->SetTotalFields({"VRSAIDAS"});
        grid->SetRowAction("Movimentos do produto",
                           [this] { activated.push_back(table->RecNo()); });
        Load(3);
        widget = qtui::BuildFormWidget(*form);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
        view = dynamic_cast<qtui::detail::GridView*>(widget->WidgetFor(grid));
        ASSERT_NE(view, nullptr);
        ui::Dispatcher::Run([this] { form->SetFocusedControl(grid); });
    }

    void TearDown() override {
        qtui::detail::SetSaveFileNameHook(nullptr);
        delete widget.data();
        form.reset();
        ui::Dispatcher::SetErrorDisplay(nullptr);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // Rows "Produto n" with n × 1000.1 and n × 0.1.
    void Load(int rows) {
        ui::Dataset data;
        data.columns = {{"NMPRODUTO", ui::FieldType::Text, 50},
                        {"QTSAIDAS", ui::FieldType::Float, 0},
                        {"VRSAIDAS", ui::FieldType::Float, 0}};
        for (int n = 1; n <= rows; ++n) {
            data.rows.push_back({"Produto " + std::to_string(n), 1000.1 * n, 0.1 * n});
        }
        ui::Dispatcher::Run([&] { table->Load(data); });
    }

    std::unique_ptr<ui::Form> form;
    ui::Table* table = nullptr;
    ui::DataGrid* grid = nullptr;
    QPointer<qtui::FormWidget> widget;
    qtui::detail::GridView* view = nullptr;
    std::vector<std::string> errors;
    std::vector<int> activated;
};

TEST_F(Workspace, CtrlCCopiesTheSelectedRangeWithTitles) {
    LocaleScope locale("pt_BR.UTF-8");
    view->selectionModel()->select(
        QItemSelection(view->model()->index(1, 1), view->model()->index(2, 2)),
        QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "Quantidade Saídas\tValor Saídas\r\n2000,2\t0,2\r\n3000,3\t0,3\r\n");

    // A column by its title, in the order the user moved it to.
    QHeaderView* header = view->horizontalHeader();
    header->moveSection(2, 0);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "Produto\r\nProduto 1\r\nProduto 2\r\nProduto 3\r\n");
}

TEST_F(Workspace, APlainClickSelectsTheRowAndShiftClickARange) {
    const auto click = [this](int row, int column, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, column)).center());
    };
    click(1, 1);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(table->RecNo(), 1);
    click(2, 2, Qt::ShiftModifier);
    EXPECT_EQ(view->SelectedRows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(view->SelectedColumns(), (std::vector<int>{1, 2}));
}

TEST_F(Workspace, CtrlShiftSSavesTheWholeGridAsCsv) {
    QTemporaryDir dir;
    const QString file = dir.filePath("fechamento.csv");
    QString suggested;
    qtui::detail::SetSaveFileNameHook([&](const QString& name) {
        suggested = name;
        return file;
    });
    struct Case {
        const char* locale;
        std::string bytes;
    };
    for (const Case& c : {Case{"pt_BR.UTF-8",
                               "\xEF\xBB\xBFProduto;Quantidade Saídas;Valor Saídas\r\n"
                               "Produto 1;1000,1;0,1\r\n"},
                          Case{"en_US.UTF-8",
                               "\xEF\xBB\xBFProduto,Quantidade Saídas,Valor Saídas\r\n"
                               "Produto 1,1000.1,0.1\r\n"}}) {
        SCOPED_TRACE(c.locale);
        LocaleScope locale(c.locale);
        Load(1);
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll().toStdString(), c.bytes);
    }
    EXPECT_EQ(suggested, "Fechamento.csv");
}

TEST_F(Workspace, TotalsLineStaysUnderTheRowsAndAnEmptyListSaysWhyInstead) {
    LocaleScope locale("pt_BR.UTF-8");
    Load(3);
    QWidget* footer = view->Footer();
    ASSERT_TRUE(footer->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 3);
    EXPECT_GE(footer->geometry().top(), view->viewport()->geometry().bottom());
    EXPECT_EQ(footer->accessibleDescription(), "Total 0,60");

    Load(4);
    EXPECT_EQ(footer->accessibleDescription(), "Total 1,00");
    EXPECT_EQ(view->Placeholder(), "");

    // Without rows the grid says why, and sums nothing.
    ui::Dispatcher::Run([this] { grid->SetEmptyText("Nenhum produto neste mês."); });
    Load(0);
    EXPECT_FALSE(footer->isVisible());
    EXPECT_EQ(view->Placeholder(), "Nenhum produto neste mês.");
    EXPECT_EQ(view->accessibleDescription(), "Nenhum produto neste mês.");
    Load(1);
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(view->Placeholder(), "");

    ui::Dispatcher::Run([this] { grid->SetTotalFields({}); });
    EXPECT_FALSE(footer->isVisible());
}

TEST_F(Workspace, ColumnWidthsAndOrderTheUserSetAreRememberedPerScreenAndGrid) {
    QHeaderView* header = view->horizontalHeader();
    const int arranged = header->sectionSize(1);
    header->resizeSection(2, 150);
    header->moveSection(2, 0);
    delete widget.data();
    widget = qtui::BuildFormWidget(*form);
    auto* again = dynamic_cast<qtui::detail::GridView*>(widget->WidgetFor(grid));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->horizontalHeader()->sectionSize(2), 150);
    EXPECT_EQ(again->horizontalHeader()->sectionSize(1), arranged);
    EXPECT_EQ(again->horizontalHeader()->visualIndex(2), 0);
    EXPECT_EQ(again->horizontalHeader()->visualIndex(0), 1);

    // Another screen's grid of the same name keeps its own widths and order.
    ui::Form other("frmOutro");
    auto& otherGrid = other.Add(std::make_unique<ui::DataGrid>("dbgPadrao"));
    otherGrid.SetGeometry({8, 8, 300, 100});
    otherGrid.SetColumns({{"NMPRODUTO", 216, ""}, {"QTSAIDAS", 101, ""}, {"VRSAIDAS", 69, ""}});
    std::unique_ptr<qtui::FormWidget> otherWidget(qtui::BuildFormWidget(other));
    auto* otherView = dynamic_cast<QTableView*>(otherWidget->WidgetFor(&otherGrid));
    ASSERT_NE(otherView, nullptr);
    EXPECT_EQ(otherView->horizontalHeader()->sectionSize(2), 69);
    EXPECT_EQ(otherView->horizontalHeader()->visualIndex(2), 2);
}

TEST_F(Workspace, TheNameTakesTheSpareWidthAndNumberTitlesWrapRatherThanBeingCut) {
    ui::Dispatcher::Run([this] {
        grid->SetAlign(ui::Align::Client);
        grid->SetStretchField("NMPRODUTO");
    });
    Load(2);
    QHeaderView* header = view->horizontalHeader();
    const auto total = [header] {
        return header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2);
    };
    const auto shown = [this](int column) {
        return view->model()
            ->headerData(column, Qt::Horizontal, qtui::detail::GridModel::kShownTitleRole)
            .toString();
    };
    for (const int width : {900, 560}) {
        SCOPED_TRACE(width);
        widget->resize(width, 320);
        QCoreApplication::processEvents();
        EXPECT_EQ(total(), view->viewport()->width());
        EXPECT_GT(header->sectionSize(0), 216);
        EXPECT_EQ(shown(1), "Quantidade Saídas");
        EXPECT_GE(header->sectionSize(1), header->fontMetrics().horizontalAdvance(shown(1)));
    }
    // Too narrow for all: the name keeps what it needs, the titles go onto two lines, the
    // grid scrolls.
    widget->resize(330, 320);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 216);
    EXPECT_GT(total(), view->viewport()->width());
    EXPECT_EQ(shown(1), "Quantidade\nSaídas");
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "Quantidade Saídas");
    EXPECT_GE(header->height(), 2 * header->fontMetrics().height());
    EXPECT_GE(header->sectionSize(1), header->fontMetrics().horizontalAdvance("Quantidade"));

    // A name the user widened in a large window pushes no figure out of a smaller one.
    QSettings remembered(QSettings::IniFormat, QSettings::UserScope, "lvx", "grids");
    remembered.setValue("frmFechamento.dbgPadrao/NMPRODUTO", 2000);
    remembered.sync();
    for (const int width : {600, 330}) {
        SCOPED_TRACE(width);
        widget->resize(width, 320);
        QCoreApplication::processEvents();
        EXPECT_LE(
            header->sectionSize(0),
            std::max(view->viewport()->width() - header->sectionSize(1) - header->sectionSize(2),
                     std::max(216, view->viewport()->width() / 2)));
        EXPECT_GE(header->sectionSize(0), 216);
    }
}

TEST_F(Workspace, ACutCellOrTitleShowsItsWholeTextAsATooltip) {
    view->horizontalHeader()->resizeSection(0, 30);
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    QHelpEvent onCell(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(view->viewport(), &onCell);
    EXPECT_EQ(QToolTip::text(), "Produto 1");

    QHeaderView* header = view->horizontalHeader();
    const QPoint title(header->sectionViewportPosition(1) + 5, header->height() / 2);
    header->resizeSection(1, 40);
    QHelpEvent onTitle(QEvent::ToolTip, title, header->viewport()->mapToGlobal(title));
    QCoreApplication::sendEvent(header->viewport(), &onTitle);
    EXPECT_EQ(QToolTip::text(), "Quantidade Saídas");

    // A value that fits its cell gets no tooltip of its own.
    const QRect fits = view->visualRect(view->model()->index(0, 2));
    QHelpEvent onFitting(QEvent::ToolTip, fits.center(),
                         view->viewport()->mapToGlobal(fits.center()));
    QCoreApplication::sendEvent(view->viewport(), &onFitting);
    EXPECT_NE(QToolTip::text(), view->model()->index(0, 2).data().toString());
}

TEST_F(Workspace, EnterAndDoubleClickRunTheRowAction) {
    ui::Dispatcher::Run([this] { table->MoveTo(1); });
    QTest::keyClick(view, Qt::Key_Return);
    const QRect cell = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(activated, (std::vector<int>{1, 2}));
}

TEST(GridThatFits, FillsItsPageAndFollowsTheWindow) {
    ui::Form form("frmPagina");
    form.SetGeometry({0, 0, 400, 300});
    auto& page = form.Add(std::make_unique<ui::Panel>("pgcPadrao", ui::ControlKind::PageControl));
    page.SetGeometry({0, 40, 400, 260});
    page.SetAlign(ui::Align::Client);
    auto& grid = page.Add(std::make_unique<ui::DataGrid>("dbgPadrao"));
    grid.SetGeometry({4, 4, 380, 240});
    grid.SetAlign(ui::Align::Client);
    grid.SetColumns({{"NMPRODUTO", 216, ""}});
    form.SetMinSize({300, 200});
    std::unique_ptr<qtui::FormWidget> widget(qtui::BuildFormWidget(form));
    form.Show();
    // Below its least size the window is not made smaller: the MDI area scrolls instead.
    EXPECT_EQ(widget->minimumSize(), QSize(300, 200));
    QWidget* pageWidget = widget->WidgetFor(&page);
    QWidget* gridWidget = widget->WidgetFor(&grid);
    for (const QSize size : {QSize(1200, 800), QSize(500, 350), QSize(900, 420)}) {
        widget->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(pageWidget->width(), widget->width()) << size.width();
        EXPECT_EQ(gridWidget->geometry(), pageWidget->contentsRect()) << size.width();
        // The columns keep the widths of the definition.
        EXPECT_EQ(static_cast<QTableView*>(gridWidget)->horizontalHeader()->sectionSize(0), 216);
    }
}

TEST(Report, PrintsToPdfWithHeadingCodesWholeNamesTotalsAndPageNumbers) {
    ui::Report report;
    report.title = "Fechamento de Custo Médio Contábil (Lvx47520)";
    report.heading = {"Filial: 0001 - Matriz", "Mês de fechamento: 11/2026",
                      "Status - Lote Contábil contabilizado   Lote: L2026-11"};
    report.columns = {{"Código", 70, false},
                      {"Produto", 216, false},
                      {"Valor Saídas", 69, true},
                      {"Saldo Final", 60, true}};
    for (int n = 1; n <= 80; ++n) {
        report.rows.push_back(
            {std::to_string(1000 + n), "Produto " + std::to_string(n), "1.261,80", "15.274,00"});
    }
    // Longer than the grid's width for names shows: the page has room for it whole.
    report.rows[3][1] = "Achocolatado em Pó Bom Sabor Lata Econômica Família 1,2 kg";
    report.totals = {"Total", "", "100.944,00", "1.221.920,00"};
    report.printed = "Impresso em 18/12/2026 às 20:00";

    QTemporaryDir dir;
    const QString pdf = dir.filePath("fechamento.pdf");
    {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        qtui::SetReportPage(printer);
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
        qtui::PaintReport(printer, report);
    }
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const std::string text = pdftotext.readAllStandardOutput().toStdString();
    for (const char* part :
         {"Fechamento de Custo Médio Contábil (Lvx47520)", "Filial: 0001 - Matriz",
          "Mês de fechamento: 11/2026", "Lote: L2026-11", "Valor Saídas", "Saldo Final", "1080",
          "Produto 80", "Achocolatado em Pó Bom Sabor Lata Econômica Família 1,2 kg", "15.274,00",
          "1.221.920,00", "Impresso em 18/12/2026 às 20:00"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // Every page numbered "n of m", the rows spread over more than one.
    const std::regex numbered("Página ([0-9]+) de ([0-9]+)");
    std::vector<std::pair<int, int>> pages;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), numbered);
         it != std::sregex_iterator(); ++it) {
        pages.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    ASSERT_GE(pages.size(), 2u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i],
                  std::make_pair(static_cast<int>(i) + 1, static_cast<int>(pages.size())));
    }
    // The totals come once, after the last row.
    EXPECT_GT(text.find("Total "), text.find("Produto 80"));
}

}  // namespace
