#include <gtest/gtest.h>

#include "framework/components/tdateeditplus.h"
#include "tests/screen/screen_fixture.h"
#include "ui/application.h"
#include "ui/table.h"

namespace lvx::test {
namespace {

// A loaded closing of branch 0001 for November 2026, the focus in the batch field.
class Batch : public ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        Answer("GetFechamentos", ClosingTable({{"Arroz", std::string("D")}, {"Feijão"}}));
        Select("1", "17/11/2026");
        ui::Dispatcher::Run([&] { Screen().SetFocusedControl(&Screen().edtLote()); });
        ASSERT_EQ(FocusedName(), "edtLote");
        ASSERT_TRUE(Errors().empty());
    }
    std::size_t Reloads() const { return Calls("GetFechamentos").size() - 1; }
};

TEST_F(Batch, GenerationChecksTheCodeThenGeneratesAndReloads) {
    TfrmFechaCustMedCtbl& s = Screen();
    const std::string code(20, '7');
    Type(s.edtLote(), code);
    LeaveCompany("VdLote", "09");
    Click(s.sbtGeraLote());

    const auto vd = Calls("VdLote");
    const auto gera = Calls("GeraLote");
    ASSERT_EQ(vd.size(), 1u);
    ASSERT_EQ(gera.size(), 1u);
    EXPECT_EQ(vd[0].params,
              (std::vector<proto::Value>{proto::TextRef{"01"}, code, proto::Date{46327.0},
                                         proto::Date{46356.0}}));
    // The company code the check left is the one the generation sends; the date as entered.
    EXPECT_EQ(gera[0].params, (std::vector<proto::Value>{proto::TextRef{"09"}, std::string("0001"),
                                                         proto::Date{46343.0}, code}));
    EXPECT_EQ(platform.messages, std::vector<std::string>{"Operação realizada com sucesso."});
    EXPECT_EQ(Reloads(), 1u);
    EXPECT_EQ(s.edtLote().Text(), code);
    EXPECT_EQ(ui::Application::Instance().BusyKind(), 0);
}

struct RefusedGeneration {
    const char* name;
    std::string lote;
    std::vector<ClosingRow> closing;
    bool registered;
    std::string error;
    std::string focus;
    std::size_t vdLoteCalls;
};

class GenerationRefused : public Batch, public testing::WithParamInterface<RefusedGeneration> {};

TEST_P(GenerationRefused, StopsBeforeGeraLote) {
    const RefusedGeneration& c = GetParam();
    TfrmFechaCustMedCtbl& s = Screen();
    if (c.closing.empty()) {
        Answer("GetFechamentos", ClosingTable({}));
        Verify();
    }
    if (c.registered) {
        Answer("VdLote", ClosingTable({{"Lote"}}));
    }
    Type(s.edtLote(), c.lote);
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.edtLote()); });
    Click(s.sbtGeraLote());
    EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    EXPECT_EQ(FocusedName(), c.focus);
    EXPECT_EQ(Calls("VdLote").size(), c.vdLoteCalls);
    EXPECT_TRUE(Calls("GeraLote").empty());
    EXPECT_EQ(platform.busy.size(), c.closing.empty() ? 2u : 1u);
}

const std::vector<ClosingRow> kRows = {{"Arroz"}};
INSTANTIATE_TEST_SUITE_P(
    Cases, GenerationRefused,
    testing::Values(
        RefusedGeneration{"EmptyClosing",
                          "",
                          {},
                          false,
                          "Operação cancelada. Não existem produtos cadastrados na data informada.",
                          "edtLote",
                          0},
        RefusedGeneration{"EmptyCode", "", kRows, false, "Lote deve ser informado.", "edtLote", 0},
        RefusedGeneration{"RegisteredCode", "L-2026-11", kRows, true, "Lote já cadastrado.",
                          "edtLote", 1}),
    lvx::test::CaseName());

struct RefusedAnswer {
    const char* name;
    proto::Value answer;
    std::string error;  // %m: the method's name
};

const std::string kNoAnswer = "O servidor de aplicação não deu resposta à operação %m.";

class BatchAnswer : public Batch, public testing::WithParamInterface<RefusedAnswer> {};

TEST_P(BatchAnswer, AnythingButOkEndsWithThatText) {
    TfrmFechaCustMedCtbl& s = Screen();
    Type(s.edtLote(), "L1");
    for (const char* method : {"GeraLote", "DesfasLote"}) {
        SCOPED_TRACE(method);
        platform.errors.clear();
        Answer(method, GetParam().answer);
        Click(std::string(method) == "GeraLote" ? s.sbtGeraLote() : s.sbtDesfazer());
        std::string error = GetParam().error;
        if (const auto at = error.find("%m"); at != std::string::npos) {
            error.replace(at, 2, method);
        }
        EXPECT_EQ(Errors(), std::vector<std::string>{error});
        EXPECT_TRUE(platform.messages.empty());
        EXPECT_EQ(Reloads(), 0u);
        EXPECT_EQ(ui::Application::Instance().BusyKind(), 0);
        EXPECT_EQ(s.dbgPadrao().RowCount(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchAnswer,
    testing::Values(RefusedAnswer{"LowerCase", std::string("ok"), "ok"},
                    RefusedAnswer{"LeadingBlank", std::string(" OK"), " OK"},
                    RefusedAnswer{"TrailingPoint", std::string("OK."), "OK."},
                    RefusedAnswer{"Empty", std::string(""), kNoAnswer},
                    RefusedAnswer{"Null", std::monostate{}, kNoAnswer},
                    RefusedAnswer{"Integer", std::int64_t{42}, "42"},
                    RefusedAnswer{"Refusal", std::string("Mês já possui lote contábil ativo."),
                                  "Mês já possui lote contábil ativo."}),
    lvx::test::CaseName());

// A generation or cancellation whose answer never came: the server may have done it, so the
// closing is reloaded before the user is told; a call that never went out is reported as it
// is. Each row says how the reload goes and what the user reads.
enum class Reload { Answers, Fails, ReportsFailure };

struct UnansweredCase {
    const char* name;
    bool sent;
    Reload reload;
    std::vector<std::string> errors;
    int rows;  // in the list afterwards
};

const std::string kTimedOut = "O servidor de aplicação em 127.0.0.1:8740 não respondeu em 5000 ms.";
const std::string kNotReloaded =
    "A operação pode não ter sido concluída, e o fechamento não pôde ser recarregado: confira-o "
    "com Verificar (F5) antes de repeti-la.\n" +
    kTimedOut;

class UnansweredBatchCall : public Batch, public testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredBatchCall, ReloadsTheClosingBeforeSayingItMayHaveBeenDone) {
    const UnansweredCase& c = GetParam();
    TfrmFechaCustMedCtbl& s = Screen();
    Type(s.edtLote(), "L1");
    for (const char* method : {"GeraLote", "DesfasLote"}) {
        SCOPED_TRACE(method);
        platform.errors.clear();
        const std::size_t reloadsBefore = Reloads();
        FailInTransport(method, c.sent ? net::AppServerError::Unanswered(kTimedOut)
                                       : net::AppServerError("Não foi possível conectar ao "
                                                             "servidor de aplicação em "
                                                             "127.0.0.1:8740."));
        if (c.reload == Reload::Answers) {
            Answer("GetFechamentos",
                   ClosingTable({{"Arroz", std::string("D")}, {"Feijão"}, {"Milho"}}));
        } else if (c.reload == Reload::Fails) {
            Refuse("GetFechamentos", "Banco de dados indisponível. Tente novamente.");
        } else {
            Answer("GetFechamentos", proto::Failure{"Filial bloqueada para consulta."});
        }
        Click(std::string(method) == "GeraLote" ? s.sbtGeraLote() : s.sbtDesfazer());

        EXPECT_EQ(Errors(), c.errors);
        EXPECT_EQ(Reloads() - reloadsBefore, c.sent ? 1u : 0u);
        EXPECT_EQ(Calls().back().method, c.sent ? "GetFechamentos" : method);
        EXPECT_EQ(s.cdsFechaCustMedCtbl().RecordCount(), c.rows);
        EXPECT_TRUE(platform.messages.empty());
        EXPECT_EQ(ui::Application::Instance().BusyKind(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnansweredBatchCall,
    testing::Values(
        UnansweredCase{"Reloaded",
                       true,
                       Reload::Answers,
                       {"A operação pode não ter sido concluída; confira o fechamento "
                        "recarregado.\n" +
                        kTimedOut},
                       3},
        UnansweredCase{"ReloadFails",
                       true,
                       Reload::Fails,
                       {kNotReloaded + "\nBanco de dados indisponível. Tente novamente."},
                       2},
        UnansweredCase{"ReloadAnswersAFailure",
                       true,
                       Reload::ReportsFailure,
                       {"Filial bloqueada para consulta.", kNotReloaded},
                       2},
        UnansweredCase{"NeverSent",
                       false,
                       Reload::Answers,
                       {"Não foi possível conectar ao servidor de aplicação em 127.0.0.1:8740."},
                       2}),
    lvx::test::CaseName());

struct CancelStatus {
    const char* name;
    std::optional<std::string> status;
    bool allowed;
};

class Cancellation : public Batch, public testing::WithParamInterface<CancelStatus> {};

TEST_P(Cancellation, OnlyTheFirstCharacterOfTheStatusCounts) {
    Answer("GetFechamentos", ClosingTable({{"Arroz", GetParam().status}}));
    Verify();
    // The handler itself, as a refused status also disables the button.
    ui::Dispatcher::Run([&] { Screen().sbtDesfazerClick(Screen().sbtDesfazer()); });
    EXPECT_EQ(Calls("DesfasLote").size(), GetParam().allowed ? 1u : 0u);
    if (!GetParam().allowed) {
        EXPECT_EQ(Errors(), std::vector<std::string>{
                                "Operação não permitida. Lote Contábil já foi contabilizado."});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Cancellation,
                         testing::Values(CancelStatus{"NoBatch", std::nullopt, true},
                                         CancelStatus{"Checked", std::string("C"), true},
                                         CancelStatus{"Generated", std::string("Dx"), true},
                                         CancelStatus{"Posted", std::string("L"), true},
                                         CancelStatus{"Cancelled", std::string("X"), false},
                                         CancelStatus{"LowerCase", std::string("d"), false}),
                         lvx::test::CaseName());

TEST_F(Batch, CancellationKeepsTheAnimationUpDuringTheSuccessMessage) {
    TfrmFechaCustMedCtbl& s = Screen();
    int busyWhileMessage = -1;
    platform.onMessage = [&] { busyWhileMessage = ui::Application::Instance().BusyKind(); };
    Click(s.sbtDesfazer());
    const auto calls = Calls("DesfasLote");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params, (std::vector<proto::Value>{proto::TextRef{"01"}, std::string("0001"),
                                                          proto::Date{46327.0},
                                                          proto::Date{46356.0}, std::string("")}));
    EXPECT_EQ(busyWhileMessage, 1);
    EXPECT_EQ(ui::Application::Instance().BusyKind(), 0);
    EXPECT_EQ(Reloads(), 1u);
}

TEST_F(Batch, LeavingTheBatchFieldAsksTheServerButReportsNothing) {
    TfrmFechaCustMedCtbl& s = Screen();
    Answer("VdLote", ClosingTable({{"Lote"}}));
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.dbgPadrao()); });
    EXPECT_TRUE(Calls("VdLote").empty());

    Type(s.edtLote(), "L1");
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.dbgPadrao()); });
    EXPECT_EQ(Calls("VdLote").size(), 1u);
    EXPECT_EQ(FocusedName(), "dbgPadrao");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(s.cdsVdLote().RecordCount(), 1);
}

}  // namespace
}  // namespace lvx::test
