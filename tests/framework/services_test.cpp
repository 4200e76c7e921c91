/*
 * Tests the text, date, message and user interface helpers of the framework services. The pure
 * functions run over tables of named rows: a row struct holds input and expected result, and one
 * parameterized body checks each row. The message tests share a table that is refilled before each
 * test. Where a helper raises an error box or the busy animation, the test creates a
 * RecordingPlatform first and then reads back what it recorded.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "framework/services/messages.h"
#include "framework/services/services.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_platform.h"
#include "ui/abort.h"
#include "ui/control.h"
#include "ui/form.h"

namespace {

struct AjustaCase {
    const char* name;
    std::string text;
    int width;
    std::string expected;
};

class AjustaTest : public testing::TestWithParam<AjustaCase> {};

TEST_P(AjustaTest, TrimsThenPadsWithZerosOnTheLeft) {
    // Trimming comes before the width is measured: " 12" shrinks from three characters to two and
    // then takes two zeros to reach 4. The width is a minimum, so a longer text comes back whole.
    EXPECT_EQ(Ajusta(GetParam().text, GetParam().width), GetParam().expected);
}

// Ç is two bytes in UTF-8 but gets three zeros here, so the width counts characters; padding by
// byte length would give only two zeros.
INSTANTIATE_TEST_SUITE_P(Codes, AjustaTest,
                         testing::Values(AjustaCase{"OneDigit", "1", 4, "0001"},
                                         AjustaCase{"LeadingBlank", " 12", 4, "0012"},
                                         AjustaCase{"BlanksBothSides", " 7 ", 4, "0007"},
                                         AjustaCase{"AlreadyAtWidth", "0001", 4, "0001"},
                                         AjustaCase{"LettersKept", "A1", 4, "00A1"},
                                         AjustaCase{"LongerIsNotCut", "12345", 4, "12345"},
                                         AjustaCase{"LongerAfterTrimIsTrimmedOnly", " 12345 ", 4,
                                                    "12345"},
                                         AjustaCase{"Empty", "", 4, "0000"},
                                         AjustaCase{"AccentCountsOnce", "Ç", 4, "000Ç"},
                                         AjustaCase{"ZeroWidth", "12", 0, "12"}),
                         lvx::test::CaseName());

struct EmptyCase {
    const char* name;
    std::string text;
    bool empty;
};

class EmptyStringTest : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyStringTest, BlanksCountAsEmpty) {
    // Tabs and line ends count as blanks just as spaces do, while "0" is content.
    EXPECT_EQ(EmptyString(GetParam().text), GetParam().empty);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EmptyStringTest,
    testing::Values(EmptyCase{"Empty", "", true}, EmptyCase{"Blanks", "   ", true},
                    EmptyCase{"TabsAndNewline", "\t\r\n", true}, EmptyCase{"Letter", "L", false},
                    EmptyCase{"LetterAmongBlanks", " L ", false}, EmptyCase{"Zero", "0", false}),
    lvx::test::CaseName());

struct MonthCase {
    const char* name;
    common::Date date;
    common::Date first;
    common::Date last;
};

class MonthBoundsTest : public testing::TestWithParam<MonthCase> {};

TEST_P(MonthBoundsTest, FirstAndLastDayOfTheMonth) {
    EXPECT_EQ(PriDiaMes(GetParam().date), GetParam().first);
    EXPECT_EQ(UltimoDiaMes(GetParam().date), GetParam().last);
}

// The century rows pin the full leap year rule: 1900 divides by 100 but not by 400 and ends on the
// 28th, while 2000 divides by 400 and ends on the 29th.
INSTANTIATE_TEST_SUITE_P(
    Months, MonthBoundsTest,
    testing::Values(MonthCase{"MidNovember", {2026, 11, 15}, {2026, 11, 1}, {2026, 11, 30}},
                    MonthCase{"December", {2026, 12, 31}, {2026, 12, 1}, {2026, 12, 31}},
                    MonthCase{"FebruaryLeap", {2024, 2, 10}, {2024, 2, 1}, {2024, 2, 29}},
                    MonthCase{"FebruaryCommon", {2026, 2, 28}, {2026, 2, 1}, {2026, 2, 28}},
                    MonthCase{"FebruaryCentury", {1900, 2, 1}, {1900, 2, 1}, {1900, 2, 28}},
                    MonthCase{"FebruaryFourCenturies", {2000, 2, 29}, {2000, 2, 1}, {2000, 2, 29}},
                    MonthCase{"JanuaryFirst", {2026, 1, 1}, {2026, 1, 1}, {2026, 1, 31}},
                    MonthCase{"April", {2026, 4, 30}, {2026, 4, 1}, {2026, 4, 30}}),
    lvx::test::CaseName());

TEST(MonthBounds, InvalidDateIsRefused) {
    // The first of February could be worked out without looking at the day, so this pins that the
    // whole date is checked, including the length of its month.
    EXPECT_THROW(PriDiaMes({2026, 2, 30}), std::invalid_argument);
    EXPECT_THROW(UltimoDiaMes({2026, 13, 1}), std::invalid_argument);
}

class MessagesTest : public testing::Test {
protected:
    TMessages messages{"msgPadrao"};
    void SetUp() override {
        // A line splits at its first bar, so "PIPE|a|b" gives the key PIPE and the text a|b. The
        // empty line is passed over, and of two lines with the same key the first one counts.
        messages.SetMessages({"Excl|Confirma exclusão?", "FILI_INF|Filial deve ser informada.", "",
                              "PIPE|a|b", "EMPTY|", "FILI_INF|second entry is not used"});
    }
};

TEST_F(MessagesTest, TextUnderKey) {
    EXPECT_EQ(messages.Msg("FILI_INF"), "Filial deve ser informada.");
    EXPECT_EQ(messages.Msg("Excl"), "Confirma exclusão?");
    EXPECT_EQ(messages.Msg("PIPE"), "a|b");
    // An empty text is a valid entry and is returned; only a missing key throws.
    EXPECT_EQ(messages.Msg("EMPTY"), "");
}

TEST_F(MessagesTest, UnknownKeyIsAProgrammingErrorNamingIt) {
    try {
        messages.Msg("LOTE_XYZ");
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("LOTE_XYZ"), std::string::npos) << e.what();
    }
    // Keys are case sensitive: FILI_INF exists, fili_inf does not.
    EXPECT_THROW(messages.Msg("fili_inf"), std::logic_error);
}

TEST_F(MessagesTest, LineWithoutBarIsRefusedAndTheTableKept) {
    // The good line stands before the broken one, so a table replaced while the lines are still
    // being read would already have lost FILI_INF.
    EXPECT_THROW(messages.SetMessages({"OK|fine", "broken line"}), std::invalid_argument);
    EXPECT_EQ(messages.Msg("FILI_INF"), "Filial deve ser informada.");
}

TEST(MensErro, ShowsTheTextAndEndsTheActionOnlyWhenAsked) {
    lvx::test::RecordingPlatform platform;
    EXPECT_THROW(MensErro("Filial não cadastrada.", true), ui::ActionAbort);
    EXPECT_NO_THROW(MensErro("Aviso.", false));
    // The first text is recorded although its call threw, so the box comes up before ActionAbort
    // leaves MensErro.
    EXPECT_EQ(platform.errors, (std::vector<std::string>{"Filial não cadastrada.", "Aviso."}));
}

TEST(SetChildEnabled, ReachesNestedChildrenAndLeavesTheContainer) {
    ui::Panel panel("panLote");
    auto& label = panel.Add(std::make_unique<ui::Label>("lblLote"));
    auto& inner = panel.Add(std::make_unique<ui::Panel>("panInner"));
    auto& edit = inner.Add(std::make_unique<ui::Edit>("edtLote"));

    // The inner panel is both a child and a container: it is disabled itself and its own children
    // are reached too. Only the panel passed in keeps its state.
    SetChildEnabled(panel, false);
    EXPECT_TRUE(panel.Enabled());
    EXPECT_FALSE(label.Enabled());
    EXPECT_FALSE(inner.Enabled());
    EXPECT_FALSE(edit.Enabled());

    SetChildEnabled(panel, true);
    EXPECT_TRUE(label.Enabled());
    EXPECT_TRUE(inner.Enabled());
    EXPECT_TRUE(edit.Enabled());
}

TEST(BusyAnimation, ShowsOverTheFormAndClosingTwiceIsHarmless) {
    lvx::test::RecordingPlatform platform;
    ui::Form main("frmMain");
    ActiveShowAvi(main, 6);
    EXPECT_EQ(ui::Application::Instance().BusyKind(), 6);
    DeactiveShowAvi();
    // With nothing showing, this second close must change nothing; the opening below shows that it
    // left no count behind that would swallow the next animation.
    DeactiveShowAvi();
    EXPECT_EQ(ui::Application::Instance().BusyKind(), 0);
    ActiveShowAvi(main, 1);
    DeactiveShowAvi();
    // Openings are recorded in order with form and kind; the closes add no entry.
    EXPECT_EQ(platform.busy,
              (std::vector<lvx::test::RecordingPlatform::Busy>{{"frmMain", 6}, {"frmMain", 1}}));
}

}  // namespace
