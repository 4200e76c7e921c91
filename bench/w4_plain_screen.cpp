#include "bench/w4_plain_screen.h"

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

namespace bench {
namespace {

QFrame* Panel(QWidget* parent, const char* name, QRect rect, int style, const char* accessible) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(rect);
    panel->setFrameStyle(style);
    panel->setLineWidth(1);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setAccessibleName(QString::fromUtf8(accessible));
    return panel;
}

QLabel* Label(QWidget* parent, const char* name, QRect rect, const char* text, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(QString::fromUtf8(text));
    label->setFocusPolicy(Qt::NoFocus);
    if (bold) {
        QFont font = parent->font();
        font.setFamily(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(11);
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, QRect rect, int maxLength,
                QPalette::ColorRole background, const char* accessible) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(rect);
    edit->setMaxLength(maxLength);
    edit->setFocusPolicy(Qt::TabFocus);
    edit->setAccessibleName(QString::fromUtf8(accessible));
    if (background != QPalette::Base) {
        QPalette palette = QApplication::palette(edit);
        const QColor color = palette.color(background);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, color);
        }
        edit->setPalette(palette);
    }
    return edit;
}

// A glyph file holds the normal and the disabled image side by side.
QIcon TwoGlyphs(const QString& path) {
    const QPixmap whole(path);
    const int width = whole.width() / 2;
    QIcon icon(whole.copy(0, 0, width, whole.height()));
    icon.addPixmap(whole.copy(width, 0, width, whole.height()), QIcon::Disabled);
    return icon;
}

QToolButton* Button(QWidget* parent, const char* name, int left, int top, const char* glyph,
                    const char* hint, const char* key) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, top, 21, 21);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(TwoGlyphs(QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(glyph))));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const QString tip = QString::fromUtf8(hint);
    button->setAccessibleName(tip);
    if (key != nullptr) {
        button->setShortcut(QKeySequence(QLatin1String(key)));
        button->setToolTip(tip + QStringLiteral(" (%1)").arg(QLatin1String(key)));
    } else {
        button->setToolTip(tip);
    }
    return button;
}

// The grid with its totals line under the rows.
class Grid final : public QTableView {
public:
    explicit Grid(QWidget* parent) : QTableView(parent), m_totals(new QWidget(this)) {
        m_totals->setObjectName(QStringLiteral("totals"));
        m_totals->setAccessibleName(QStringLiteral("Totais"));
        QFont bold = m_totals->font();
        bold.setBold(true);
        m_totals->setFont(bold);
        m_totals->setAutoFillBackground(true);
        m_totals->setBackgroundRole(QPalette::Button);
    }

protected:
    void updateGeometries() override {
        QTableView::updateGeometries();
        QMargins margins = viewportMargins();
        // No rows, no totals line.
        const int bottom = model() != nullptr && model()->rowCount() > 0
                               ? m_totals->fontMetrics().height() + 6
                               : 0;
        if (margins.bottom() != bottom) {
            margins.setBottom(bottom);
            setViewportMargins(margins);
        }
        const QRect port = viewport()->geometry();
        m_totals->setGeometry(port.left(), port.bottom() + 1, port.width(), bottom);
    }

private:
    QWidget* m_totals;
};

QTableView* ClosingGrid(QWidget* parent) {
    auto* view = new Grid(parent);
    view->setObjectName(QStringLiteral("dbgPadrao"));
    view->setGeometry(1, 1, 774, 319);
    view->setAccessibleName(QStringLiteral("Produtos"));
    view->setFocusPolicy(Qt::TabFocus);
    // At the opening's width the number titles do not fit on one line, and the screen breaks
    // them in two, as anyone would to keep them whole.
    const QStringList titles{
        "Produto",           "Quantidade\nInicial", "Saldo\nInicial",     "Quantidade\nEntradas",
        "Valor\nEntradas",   "Custo\nMédio",        "Quantidade\nSaídas", "Valor\nSaídas",
        "Quantidade\nFinal", "Saldo\nFinal"};
    auto* model = new QStandardItemModel(0, static_cast<int>(titles.size()), view);
    model->setHorizontalHeaderLabels(titles);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setWordWrap(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setFixedWidth(12);
    view->verticalHeader()->hide();
    QHeaderView* header = view->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsMovable(true);
    const int widths[] = {216, 92, 65, 106, 81, 64, 101, 69, 88, 60};
    for (int i = 0; i < static_cast<int>(std::size(widths)); ++i) {
        header->resizeSection(i, widths[i]);
    }
    view->setTabKeyNavigation(true);
    QPalette palette = view->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    }
    view->setPalette(palette);
    return view;
}

QWidget* Navigator(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("dbnPadrao"));
    bar->setGeometry(668, 3, 100, 24);
    bar->setAccessibleName(QStringLiteral("Navegador"));
    bar->setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::pair<const char*, const char*> buttons[] = {
        {"first", "Primeiro"}, {"prior", "Anterior"}, {"next", "Próximo"}, {"last", "Último"}};
    for (const auto& [name, accessible] : buttons) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("dbnPadrao.") + QLatin1String(name));
        button->setAccessibleName(QString::fromUtf8(accessible));
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setIcon(TwoGlyphs(QStringLiteral(":/glyphs/nav-%1.svg").arg(QLatin1String(name))));
        button->setIconSize(QSize(16, 16));
        button->setEnabled(false);
        layout->addWidget(button);
    }
    return bar;
}

}  // namespace

void BuildPlainScreen(QMdiArea& area) {
    constexpr int kRaised = QFrame::Panel | QFrame::Raised;
    const char* const caption = "Fechamento de Custo Médio Contábil";
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("frmFechaCustMedCtbl"));
    form->setWindowTitle(QString::fromUtf8(caption));
    form->setAccessibleName(QString::fromUtf8(caption));
    form->setMinimumSize(660, 300);
    form->resize(776, 464);

    QFrame* menu = Panel(form, "panMenu", {0, 0, 776, 28}, kRaised, "Barra de ferramentas");
    Button(menu, "sbtGeraLote", 181, 4, "generate", "Gera Lote Contábil de Saídas", "F6")
        ->setEnabled(false);
    Button(menu, "sbtDesfazer", 202, 4, "cancel", "Cancela Lote Contábil de Saídas", "F7")
        ->setEnabled(false);
    QToolButton* print = Button(menu, "sbtImprimir", 238, 4, "print", "Imprimir (Ctrl+P)", nullptr);
    print->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    print->setEnabled(false);
    Button(menu, "sbtAjuda", 274, 4, "help", "Ajuda", nullptr);
    Button(menu, "sbtFechar", 310, 4, "close", "Fechar", nullptr);
    Button(menu, "sbtVerificar", 346, 4, "verify", "Verificar (F5)", nullptr)
        ->setShortcut(QKeySequence(QStringLiteral("F5")));
    QToolButton* sheet =
        Button(menu, "sbtExportar", 382, 4, "export", "Exportar planilha (Ctrl+Shift+E)", nullptr);
    sheet->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    sheet->setEnabled(false);
    Label(menu, "lblCodTela", {696, 8, 72, 13}, "Lvx47520", false);

    QFrame* page = Panel(form, "pgcPadrao", {0, 113, 776, 321}, QFrame::StyledPanel | QFrame::Plain,
                         "Produtos do fechamento");
    ClosingGrid(page);

    QFrame* status = Panel(form, "panNavigator", {0, 434, 776, 30}, kRaised, "Status e navegação");
    QLabel* text = Label(status, "dbtNome", {8, 8, 500, 17}, "", false);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setAccessibleName(QStringLiteral("Status"));
    Navigator(status);

    QFrame* branch = Panel(form, "panFilial", {0, 28, 776, 59}, kRaised, "Filial e Data");
    QLabel* branchLabel = Label(branch, "lblFilial", {7, 11, 56, 13}, "Filial", true);
    QLabel* dateLabel = Label(branch, "lblData", {7, 35, 56, 13}, "Data", true);
    QLineEdit* code =
        Edit(branch, "edtCdFilial", {66, 7, 41, 21}, 4, QPalette::ToolTipBase, "Filial");
    branchLabel->setBuddy(code);
    Button(branch, "btpPesqFilial", 109, 7, "search", "Pesquisar", "F4");
    Edit(branch, "edtNmFilial", {133, 7, 430, 21}, 32767, QPalette::Button, "Nome da Filial")
        ->setEnabled(false);
    QLineEdit* date =
        Edit(branch, "depData", {66, 32, 95, 21}, 32767, QPalette::ToolTipBase, "Data");
    date->setText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    dateLabel->setBuddy(date);

    QFrame* batch = Panel(form, "panLote", {0, 87, 776, 26}, kRaised, "Lote Contábil");
    QLabel* batchLabel = Label(batch, "lblLote", {6, 5, 56, 13}, "Lote", true);
    batchLabel->setEnabled(false);
    QLineEdit* batchCode = Edit(batch, "edtLote", {65, 3, 133, 21}, 20, QPalette::Base, "Lote");
    batchCode->setEnabled(false);
    batchLabel->setBuddy(batchCode);

    auto* window = new QMdiSubWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWidget(form);
    area.addSubWindow(window);
    window->setGeometry(191, 107, 784, 492);
    window->showNormal();
    area.setActiveSubWindow(window);
    code->setFocus(Qt::OtherFocusReason);
}

}  // namespace bench
