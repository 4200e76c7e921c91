/*
 * Runs the monthly closing screen: the user gives a branch and a date, leaving the selection panel
 * fetches that month's rows from the server, and the batch buttons generate or undo a batch for
 * them. Branches come from a query, closings and batches from remote calls over the connection
 * that FormCreate opens. stCdEmpresa links the two: the branch lookup sets it and the batch calls
 * use it. The handlers check first and call the server afterwards, counting on MensErro not to
 * return when a check fails.
 */
#include "screen/Cli_Lvx47520.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "framework/components/tbtnpesquisa.h"
#include "framework/components/tdateeditplus.h"
#include "framework/db/tadoibquery.h"
#include "framework/net/http_transport.h"
#include "framework/net/net_connection.h"
#include "framework/services/server_answer.h"
#include "framework/services/services.h"
#include "remote/remote_calls.h"
#include "screen/movimentos.h"
#include "screen/screen_definition.h"
#include "ui/abort.h"
#include "ui/application.h"
#include "ui/datasource.h"
#include "ui/table.h"

// Both change together: boidCriado is true while this points to a live screen, and the Destroying
// handler set in CriaFechaCustMedCtbl resets the two.
TfrmFechaCustMedCtbl* frmFechaCustMedCtbl = nullptr;
bool boidCriado = false;
// Empty until a branch is found or picked. The batch calls take it by reference, so it may hold
// the server's value after them.
std::string stCdEmpresa;

namespace {

const ui::Color kPosted = ui::Color::Rgb(0, 0, 255);
const ui::Color kGenerated = ui::Color::Rgb(0, 128, 0);

proto::Date ToWire(const common::Date& date) {
    return proto::Date{date.ToSerial()};
}

// The busy animation over the main form for as long as the guard lives.
class BusyAnimation final {
public:
    BusyAnimation(ui::Form& screen, int kind) {
        // Without a main form the animation goes over the screen itself.
        ui::Form* mainForm = ui::Application::Instance().MainForm();
        ActiveShowAvi(mainForm != nullptr ? *mainForm : screen, kind);
    }
    ~BusyAnimation() { DeactiveShowAvi(); }
    BusyAnimation(const BusyAnimation&) = delete;
    BusyAnimation& operator=(const BusyAnimation&) = delete;
};

// An empty status does not count here; the caller tests for it separately.
bool IsBatchStatus(const std::string& status) {
    return status == "L" || status == "D" || status == "C";
}

}  // namespace

TfrmFechaCustMedCtbl::TfrmFechaCustMedCtbl(const net::TransportFactory& transport)
    : TfrmPadraoGrid("frmFechaCustMedCtbl") {
    // The order matters: handlers are registered by name before the definition loads, and the
    // controls can be fetched by name only after it has loaded.
    RegisterHandlers();
    LoadDefinition(lvx::screen::kDefinition, transport);

    m_panFilial = &Get<ui::Panel>("panFilial");
    m_edtCdFilial = &Get<ui::Edit>("edtCdFilial");
    m_edtNmFilial = &Get<ui::Edit>("edtNmFilial");
    m_btpPesqFilial = &Get<TBtnPesquisa>("btpPesqFilial");
    m_depData = &Get<TDateEditPlus>("depData");
    m_panLote = &Get<ui::Panel>("panLote");
    m_lblLote = &Get<ui::Label>("lblLote");
    m_edtLote = &Get<ui::Edit>("edtLote");
    m_sbtGeraLote = &Get<ui::SpeedButton>("sbtGeraLote");
    m_sbtDesfazer = &Get<ui::SpeedButton>("sbtDesfazer");
    m_cdsFechaCustMedCtbl = &Get<ui::Table>("cdsFechaCustMedCtbl");
    m_dtsFechaCustMedCtbl = &Get<ui::DataSource>("dtsFechaCustMedCtbl");
    m_cdsVdLote = &Get<ui::Table>("cdsVdLote");
    m_qryFilial = &Get<TADOIBQuery>("qryFilial");
    m_netFechaCustMedCtbl = &Get<TNetConnection>("netFechaCustMedCtbl");

    dbgPadrao().SetTotalFields({"VRSALDOINI", "VRTOTALENTR", "VRSAIDAS", "VRSALDOFIN"});
    dbgPadrao().SetExportLead({{"CDPRODUTO", 70, "Código"}});
    dbgPadrao().SetEmptyText("Nenhum produto com saldo ou movimento neste mês.");
    dbgPadrao().SetStretchField("NMPRODUTO");
    dbgPadrao().SetRowLook([this] { return ClosingRowLook(); });
    StatusText().SetShowHint(true);
    dtsFechaCustMedCtbl().StateChanged.Connect([this] { ShowMonthBatch(); });
    dtsFechaCustMedCtbl().RecordChanged.Connect([this] { ShowMonthBatch(); });
}

TfrmFechaCustMedCtbl::~TfrmFechaCustMedCtbl() {
    // The movements window lives on by itself; it must not report back to a freed screen.
    if (m_frmMovimentos != nullptr) {
        m_frmMovimentos->Destroying.Disconnect(m_movementsGone);
    }
}

void TfrmFechaCustMedCtbl::RegisterHandlers() {
    using Self = TfrmFechaCustMedCtbl;
    // Ties a handler name to a member function. The name is a plain string, so the compiler will
    // not notice when it stops matching the name used elsewhere. The lambda keeps this, so a
    // handler must not be called after the form is gone.
    const auto notify = [this](const char* name, void (Self::*method)(ui::Component&)) {
        RegisterHandler(name, ui::NotifyHandler([this, method](ui::Component& sender) {
                            (this->*method)(sender);
                        }));
    };
    notify("netFechaCustMedCtblBeforeConnect", &Self::netFechaCustMedCtblBeforeConnect);
    notify("edtCdFilialChange", &Self::edtCdFilialChange);
    notify("edtCdFilialExit", &Self::edtCdFilialExit);
    notify("btpPesqFilialAfterPesq", &Self::btpPesqFilialAfterPesq);
    notify("depDataExit", &Self::depDataExit);
    notify("panFilialEnter", &Self::panFilialEnter);
    notify("panFilialExit", &Self::panFilialExit);
    notify("dtsFechaCustMedCtblStateChange", &Self::dtsFechaCustMedCtblStateChange);
    notify("edtLoteExit", &Self::edtLoteExit);
    notify("sbtGeraLoteClick", &Self::sbtGeraLoteClick);
    notify("sbtDesfazerClick", &Self::sbtDesfazerClick);
    RegisterHandler("btpPesqFilialBeforePesq",
                    ui::FlagHandler([this](ui::Component& sender, bool& flag) {
                        btpPesqFilialBeforePesq(sender, flag);
                    }));
    RegisterHandler("cdsFechaCustMedCtblSTATUSGetText",
                    ui::GetTextHandler([this](ui::Field& field, std::string& text, bool display) {
                        cdsFechaCustMedCtblSTATUSGetText(field, text, display);
                    }));
}

const std::string& TfrmFechaCustMedCtbl::Msg(const std::string& key) const {
    return msgPadrao().Msg(key);
}

void TfrmFechaCustMedCtbl::FormCreate(ui::Component& sender) {
    TfrmPadraoGrid::FormCreate(sender);
    // Connecting comes first because OfferMovements reads the method list through this connection.
    netFechaCustMedCtbl().SetConnected(true);
    OfferMovements();
}

void TfrmFechaCustMedCtbl::FormClose(ui::Component& sender, ui::CloseAction& action) {
    // Disconnects before the base class's close action, which leads to the screen being freed.
    netFechaCustMedCtbl().SetConnected(false);
    TfrmPadraoGrid::FormClose(sender, action);
}

void TfrmFechaCustMedCtbl::netFechaCustMedCtblBeforeConnect(ui::Component&) {
    netFechaCustMedCtbl().SetHost(WebURL());
    netFechaCustMedCtbl().SetPort(WebPort());
}

// Name and company belong to the code just replaced, so both are cleared. Code that sets the
// branch itself must write the code first and the name and company after it, as Vd_Filial does, or
// this handler could wipe them.
void TfrmFechaCustMedCtbl::edtCdFilialChange(ui::Component&) {
    edtNmFilial().SetText("");
    stCdEmpresa = "";
}

void TfrmFechaCustMedCtbl::edtCdFilialExit(ui::Component&) {
    Vd_Filial(true);
}

// Looks up the typed branch and fills in its name and company. With boFieldExit true an empty code
// is accepted, so the user can move on from the field; with false, as when leaving the whole
// panel, it is an error. An unknown code is an error in both cases.
void TfrmFechaCustMedCtbl::Vd_Filial(bool boFieldExit) {
    if (EmptyString(edtCdFilial().Text())) {
        if (boFieldExit) {
            return;
        }
        edtCdFilial().SetFocus();
        MensErro(Msg("FILI_INF"), true);
    }
    // The adjusted code is written back to the field, so the query here and the later server calls
    // use the same text.
    edtCdFilial().SetText(Ajusta(edtCdFilial().Text(), 4));

    // The same query serves the lookup and the search list: here it gets a code and an empty
    // P_TCDFILIAL, in btpPesqFilialBeforePesq an empty code and "T". It is closed first so that
    // reopening runs it with the new parameters.
    qryFilial().Close();
    qryFilial().ParamByName("P_CDFILIAL").SetAsString(edtCdFilial().Text());
    qryFilial().ParamByName("P_TCDFILIAL").SetAsString("");
    qryFilial().Open();

    if (qryFilial().IsEmpty()) {
        edtCdFilial().SetFocus();
        MensErro(Msg("FILI_N_CAD"), true);
    }
    edtNmFilial().SetText(qryFilial().FieldByName("NMFILIAL").AsString());
    stCdEmpresa = qryFilial().FieldByName("CDEMPRESA").AsString();
}

void TfrmFechaCustMedCtbl::btpPesqFilialBeforePesq(ui::Component&, bool&) {
    // Kept so that btpPesqFilialAfterPesq can tell whether the pick changed the branch.
    m_cdFilialBeforePick = edtCdFilial().Text();
    qryFilial().Close();
    qryFilial().ParamByName("P_CDFILIAL").SetAsString("");
    qryFilial().ParamByName("P_TCDFILIAL").SetAsString("T");
    qryFilial().Open();
}

void TfrmFechaCustMedCtbl::btpPesqFilialAfterPesq(ui::Component&) {
    const std::string picked = qryFilial().FieldByName("CDFILIAL").AsString();
    edtCdFilial().SetText(picked);
    edtNmFilial().SetText(qryFilial().FieldByName("NMFILIAL").AsString());
    stCdEmpresa = qryFilial().FieldByName("CDEMPRESA").AsString();
    // The closing shown and the batch it would generate belong to the branch before the
    // pick: another branch leaves the screen as entering the selection panel does, so that
    // the next retrieval is the picked branch's. The focus goes to the date, from where one
    // Tab retrieves it.
    if (picked != m_cdFilialBeforePick) {
        DiscardClosing();
        // Focus already inside the panel stays where it is; from elsewhere it has to move in,
        // because the retrieval happens on leaving the panel.
        if (FocusedControl() == nullptr || !panFilial().Contains(*FocusedControl())) {
            depData().SetFocus();
        }
    }
}

void TfrmFechaCustMedCtbl::depDataExit(ui::Component&) {
    depData().CheckValidDate();
}

void TfrmFechaCustMedCtbl::panFilialEnter(ui::Component&) {
    DiscardClosing();
}

// Drops the rows shown and blocks generation until the next retrieval. The button is set before
// panLote, whose controls take their state from it.
void TfrmFechaCustMedCtbl::DiscardClosing() {
    cdsFechaCustMedCtbl().Close();
    sbtGeraLote().SetEnabled(false);
    SetChildEnabled(panLote(), sbtGeraLote().Enabled());
}

// Branch and date are checked before the retrieval that uses them. Generation is then enabled only
// if rows came back, so an empty month leaves the button and the batch panel disabled.
void TfrmFechaCustMedCtbl::panFilialExit(ui::Component& sender) {
    Vd_Filial(false);
    depDataExit(sender);
    GetFechamentos();
    sbtGeraLote().SetEnabled(!cdsFechaCustMedCtbl().IsEmpty());
    SetChildEnabled(panLote(), sbtGeraLote().Enabled());
}

// Fetches the whole month around the entered date: 15 March asks for 1 to 31 March. It also runs
// after a batch operation, to show the rows as the server now has them.
void TfrmFechaCustMedCtbl::GetFechamentos() {
    const BusyAnimation busy(*this, 6);
    const common::Date date = depData().GetDate();
    const common::Date first = PriDiaMes(date);
    const common::Date last = UltimoDiaMes(date);
    TableAnswer answer = remote::GetFechamentos(netFechaCustMedCtbl(), edtCdFilial().Text(),
                                                ToWire(first), ToWire(last));
    // Load is reached only if CheckResultServ returns; if it raises, the rows loaded before stay
    // in the table.
    cdsFechaCustMedCtbl().Load(ToDataset(CheckResultServ(std::move(answer), true, 0)));
}

// Besides giving the text for the status, this colours StatusText, so the colour follows the last
// status asked for. "D" and "C" share one text and colour. A status outside the listed ones leaves
// both text and colour as they were.
void TfrmFechaCustMedCtbl::cdsFechaCustMedCtblSTATUSGetText(ui::Field& sender, std::string& text,
                                                            bool) {
    const std::string status = sender.AsString();
    if (EmptyString(status)) {
        text = Msg("LOTE_N_CONT");
        StatusText().SetFontColor(ui::Color::Of(ui::Color::System::WindowText));
    } else if (status == "L") {
        text = Msg("LOTE_CONT");
        StatusText().SetFontColor(kPosted);
    } else if (status == "D" || status == "C") {
        text = Msg("LOTE_GER");
        StatusText().SetFontColor(kGenerated);
    }
}

void TfrmFechaCustMedCtbl::dtsFechaCustMedCtblStateChange(ui::Component&) {
    const std::string empresa = cdsFechaCustMedCtbl().FieldByName("CDEMPRESA").AsString();
    const std::string status = cdsFechaCustMedCtbl().FieldByName("STATUS").AsString();
    // Undo needs a row with a company and a status that is empty, "L", "D" or "C".
    sbtDesfazer().SetEnabled(!EmptyString(empresa) &&
                             (IsBatchStatus(status) || EmptyString(status)));
    SetChildEnabled(panLote(), sbtGeraLote().Enabled());
    FirstGatedControl().SetEnabled(Disponivel());
    SecondGatedControl().SetEnabled(Disponivel() && !cdsFechaCustMedCtbl().IsEmpty());
}

ui::RowLook TfrmFechaCustMedCtbl::ClosingRowLook() const {
    // Zero still counts as normal; a final quantity of -0.5 gets the error colour and the
    // explanation.
    if (cdsFechaCustMedCtbl().FieldByName("QTSALDOFIN").AsFloat() >= 0) {
        return {};
    }
    return {ui::Color::Error(),
            "Quantidade final negativa: saiu mais do que havia em estoque (saldo inicial mais "
            "entradas do mês)."};
}

void TfrmFechaCustMedCtbl::sbtVerificarClick(ui::Component& sender) {
    TfrmPadraoGrid::sbtVerificarClick(sender);
    GetFechamentos();
}

// Asks the server whether the batch code is already registered, which it is when rows come back.
// On leaving the field (true) an empty code is accepted and a registered one raises no message;
// before a generation (false) both are errors. Once a code is given, a missing branch is an error
// either way.
void TfrmFechaCustMedCtbl::Vd_Lote(bool boFieldExit) {
    if (EmptyString(edtLote().Text())) {
        if (boFieldExit) {
            return;
        }
        edtLote().SetFocus();
        MensErro(Msg("LOT_INF"), true);
    }
    if (EmptyString(edtCdFilial().Text())) {
        edtCdFilial().SetFocus();
        MensErro(Msg("FILI_INF"), true);
    }
    const common::Date date = depData().GetDate();
    TableAnswer answer = remote::VdLote(netFechaCustMedCtbl(), stCdEmpresa, edtLote().Text(),
                                        ToWire(PriDiaMes(date)), ToWire(UltimoDiaMes(date)));
    cdsVdLote().Load(ToDataset(CheckResultServ(std::move(answer), true, 0)));
    if (!cdsVdLote().IsEmpty() && !boFieldExit) {
        edtLote().SetFocus();
        MensErro(Msg("LOT_CAD"), true);
    }
}

void TfrmFechaCustMedCtbl::edtLoteExit(ui::Component&) {
    Vd_Lote(true);
}

void TfrmFechaCustMedCtbl::sbtGeraLoteClick(ui::Component&) {
    if (cdsFechaCustMedCtbl().IsEmpty()) {
        MensErro(Msg("CDS_VAZIO"), true);
    }
    // Checked again here with false, since leaving the field does not object to an empty or
    // registered code.
    Vd_Lote(false);
    ReloadIfUnanswered([this] {
        // The animation goes as soon as the answer is back, before its check and the message.
        const remote::OkAnswer answer = [this] {
            const BusyAnimation busy(*this, 1);
            return remote::GeraLote(netFechaCustMedCtbl(), stCdEmpresa, edtCdFilial().Text(),
                                    ToWire(depData().GetDate()), edtLote().Text());
        }();
        remote::CheckOkAnswer(answer);
        ui::Application::Instance().MessageBox(Msg("OP_SECESS"));
    });
    // Reached only after a confirmed generation, to show the new status. A refusal or an
    // unanswered call leaves the method by exception before this.
    GetFechamentos();
}

void TfrmFechaCustMedCtbl::sbtDesfazerClick(ui::Component&) {
    const std::string status = cdsFechaCustMedCtbl().FieldByName("STATUS").AsString();
    // The test for empty comes first because front() needs at least one character. An empty status
    // passes; "X" is refused before the server is called.
    if (!EmptyString(status) && status.front() != 'C' && status.front() != 'D' &&
        status.front() != 'L') {
        MensErro(Msg("OP_N_PERMIT"), true);
    }
    ReloadIfUnanswered([this] {
        // Stays up while the success message is shown.
        const BusyAnimation busy(*this, 1);
        const common::Date date = depData().GetDate();
        // Undoing sends the first and last day of the month, whereas generating sends the date as
        // entered.
        const remote::OkAnswer answer = remote::DesfasLote(
            netFechaCustMedCtbl(), stCdEmpresa, edtCdFilial().Text(), ToWire(PriDiaMes(date)),
            ToWire(UltimoDiaMes(date)), edtLote().Text());
        remote::CheckOkAnswer(answer);
        ui::Application::Instance().MessageBox(Msg("OP_SECESS"));
    });
    GetFechamentos();
}

// A generation or cancellation whose answer never came may have been done by the server:
// the user sees the closing as the server now holds it before being told so.
void TfrmFechaCustMedCtbl::ReloadIfUnanswered(const std::function<void()>& batchCall) {
    std::string detail;
    try {
        // A refusal from CheckOkAnswer is not an AppServerError and goes straight to the caller:
        // the server did answer, so no reload is needed.
        batchCall();
        return;
    } catch (const net::AppServerError& e) {
        // If the call cannot have run, the server's data has not changed and the error goes on as
        // it is.
        if (!e.MayHaveRun()) {
            throw;
        }
        detail = e.what();
    }
    bool reloaded = false;
    // A failed reload must not hide the first error, so its text is added to the detail instead of
    // replacing it.
    try {
        GetFechamentos();
        reloaded = true;
    } catch (const ui::ActionAbort&) {
        // The reload's own failure has been shown.
    } catch (const std::exception& e) {
        detail += "\n" + std::string(e.what());
    }
    // From here on the method always throws; it returns normally only when batchCall did, so the
    // caller's success path never follows an uncertain operation.
    if (!reloaded) {
        throw std::runtime_error(
            "A operação pode não ter sido concluída, e o fechamento não pôde ser recarregado: "
            "confira-o com Verificar (F5) antes de repeti-la.\n" +
            detail);
    }
    throw std::runtime_error(
        "A operação pode não ter sido concluída; confira o fechamento recarregado.\n" + detail);
}

// Needs the open connection. When the server does not list the method, the row action is set
// empty, so the grid does not offer a call the server cannot answer.
void TfrmFechaCustMedCtbl::OfferMovements() {
    const std::vector<std::string>& methods = netFechaCustMedCtbl().AppServer().Methods();
    if (std::find(methods.begin(), methods.end(), remote::kGetMovimentos) == methods.end()) {
        dbgPadrao().SetRowAction({}, {});
        return;
    }
    dbgPadrao().SetRowAction("Movimentos do produto", [this] { ShowMovements(); });
}

void TfrmFechaCustMedCtbl::ShowMovements() {
    const ui::Table& closing = cdsFechaCustMedCtbl();
    if (closing.IsEmpty()) {
        return;
    }
    const auto text = [&closing](const char* field) {
        return closing.FieldByName(field).AsString();
    };
    // The month comes from the row itself, not from the date control, so the movements match the
    // closing row they explain. A value that gives no date opens no window.
    const std::optional<common::Date> month =
        common::Date::FromSerial(closing.FieldByName("DTCOMPCTBL").AsFloat());
    if (!month) {
        return;
    }
    // Declared outside the block so that the animation ends once the rows are in, before the
    // window is built.
    ui::Dataset movements;
    {
        const BusyAnimation busy(*this, 6);
        const proto::Value answer = remote::GetMovimentos(
            netFechaCustMedCtbl(), text("CDFILIAL"), ToWire(PriDiaMes(*month)),
            ToWire(UltimoDiaMes(*month)), text("CDPRODUTO"));
        movements = ToDataset(CheckResultServ(answer, true, 0));
    }
    const TfrmMovimentosProduto::Heading heading{
        text("CDPRODUTO") + " - " + text("NMPRODUTO"), text("CDFILIAL") + " - " + text("NMFILIAL"),
        ClosingMonthText(closing), text("STATUS"), text("CDLOTE")};
    const common::ClosingFigures figures = ReadClosingFigures(closing);

    ui::Application& app = ui::Application::Instance();
    // One movements window at a time. The old one is released only after the new data has arrived,
    // so a failed call leaves it open. It is disconnected first; otherwise its Destroying handler
    // could clear the pointer after it has been set to the new window.
    if (m_frmMovimentos != nullptr) {
        m_frmMovimentos->Destroying.Disconnect(m_movementsGone);
        app.Release(*m_frmMovimentos);
    }
    m_frmMovimentos = &app.CreateForm([&] {
        // The rows are moved into the window, so this factory can run only once.
        return std::make_unique<TfrmMovimentosProduto>(heading, std::move(movements), figures);
    });
    // The connection is kept so that the destructor or the next call can undo it while the window
    // is still alive.
    m_movementsGone = m_frmMovimentos->Destroying.Connect([this] { m_frmMovimentos = nullptr; });
    // The window only shows: Esc closes it, back to the closing.
    m_frmMovimentos->SetClosesOnEscape(true);
    m_frmMovimentos->Show();
}

namespace {

// Puts the screen cursor back to the default however the creation ends.
class CursorRestorer final {
public:
    ~CursorRestorer() { ui::Application::Instance().SetCursor(ui::crDefault); }
};

}  // namespace

void CriaFechaCustMedCtbl() {
    CriaFechaCustMedCtbl(net::MakeHttpTransport);
}

// Shows the existing screen or creates one if there is none. The transport is used only on
// creation; a call that finds the screen open ignores it.
void CriaFechaCustMedCtbl(const net::TransportFactory& transport) {
    ui::Application& app = ui::Application::Instance();
    app.SetCursor(ui::crHourGlass);
    const CursorRestorer restorer;
    if (!boidCriado) {
        frmFechaCustMedCtbl = &static_cast<TfrmFechaCustMedCtbl&>(
            app.CreateForm([&] { return std::make_unique<TfrmFechaCustMedCtbl>(transport); }));
        // Set only after CreateForm has returned: if creation throws, the flag stays false and the
        // next call tries again.
        boidCriado = true;
        // The base screen's close action frees the screen; the next call must then create a
        // new one instead of showing the freed one.
        frmFechaCustMedCtbl->Destroying.Connect([] {
            frmFechaCustMedCtbl = nullptr;
            boidCriado = false;
        });
    }
    frmFechaCustMedCtbl->Show();
    // A screen that was already open and minimized also comes back at its normal size.
    frmFechaCustMedCtbl->SetWindowState(ui::WindowState::Normal);
}
