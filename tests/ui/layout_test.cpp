#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "ui/form.h"

namespace {

// The base screen's frame: tool panel on top, a selection panel under it, the status panel at
// the bottom and the page filling the rest; inside, a grid anchored on all sides and the
// screen code anchored to the right of the tool panel. Laid out for a client area of 776 × 458.
class Workspace {
public:
    Workspace() {
        form.SetGeometry({0, 0, 784, 492});
        form.SetDesignClientSize({776, 458});
        auto& menu = Panel("panMenu", form, {0, 0, 776, 28}, ui::Align::Top);
        auto& code = menu.Add(std::make_unique<ui::Label>("lblCodTela"));
        code.SetGeometry({696, 8, 72, 13});
        code.SetAnchors({false, true, true, false});
        auto& selection = Panel("panFilial", form, {0, 28, 776, 59}, ui::Align::Top);
        selection.SetBevels(ui::Bevel::Raised, ui::Bevel::Raised);
        Panel("panTitulo", selection, {0, 0, 100, 20}, ui::Align::Top);
        auto& page =
            form.Add(std::make_unique<ui::Panel>("pgcPadrao", ui::ControlKind::PageControl));
        page.SetGeometry({0, 87, 776, 341});
        page.SetAlign(ui::Align::Client);
        auto& grid = page.Add(std::make_unique<ui::DataGrid>("dbgPadrao"));
        grid.SetGeometry({4, 4, 762, 325});
        grid.SetAnchors({true, true, true, true});
        grid.SetMinSize({200, 100});
        Panel("panNavigator", form, {0, 428, 776, 30}, ui::Align::Bottom);
    }

    ui::Panel& Panel(const std::string& name, ui::Control& parent, const ui::Rect& geometry,
                     ui::Align align) {
        auto& panel = parent.Add(std::make_unique<ui::Panel>(name));
        panel.SetGeometry(geometry);
        panel.SetAlign(align);
        return panel;
    }

    ui::Form form{"frmLayout"};
};

struct Resize {
    const char* name;
    std::vector<ui::Size> clientSizes;  // reported one after the other
    ui::Size minimum;                   // of the form's client area
    std::map<std::string, ui::Rect> bounds;
};

class Layout : public ::testing::TestWithParam<Resize> {};

TEST_P(Layout, PlacesEveryControlForTheClientArea) {
    Workspace screen;
    screen.form.SetMinSize(GetParam().minimum);
    for (const ui::Size& size : GetParam().clientSizes) {
        screen.form.SetClientSize(size);
    }
    for (const auto& [name, expected] : GetParam().bounds) {
        EXPECT_EQ(screen.form.Get<ui::Control>(name).Bounds(), expected) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(ClientSizes, Layout,
                         ::testing::Values(Resize{"AsDesigned",
                                                  {},
                                                  {},
                                                  {{"panMenu", {0, 0, 776, 28}},
                                                   {"lblCodTela", {696, 8, 72, 13}},
                                                   {"panFilial", {0, 28, 776, 59}},
                                                   {"panTitulo", {2, 2, 772, 20}},
                                                   {"pgcPadrao", {0, 87, 776, 341}},
                                                   {"dbgPadrao", {4, 4, 762, 325}},
                                                   {"panNavigator", {0, 428, 776, 30}}}},
                                           Resize{"Larger",
                                                  {{1000, 600}},
                                                  {},
                                                  {{"panMenu", {0, 0, 1000, 28}},
                                                   {"lblCodTela", {920, 8, 72, 13}},
                                                   {"panTitulo", {2, 2, 996, 20}},
                                                   {"pgcPadrao", {0, 87, 1000, 483}},
                                                   {"dbgPadrao", {4, 4, 986, 467}},
                                                   {"panNavigator", {0, 570, 1000, 30}}}},
                                           Resize{"TooLowForThePanels",
                                                  {{500, 100}},
                                                  {},
                                                  {{"panFilial", {0, 28, 500, 59}},
                                                   {"panNavigator", {0, 87, 500, 13}},
                                                   {"pgcPadrao", {0, 87, 500, 0}},
                                                   {"dbgPadrao", {4, 4, 486, 100}}}},
                                           Resize{"ShrunkAndGrownBack",
                                                  {{500, 50}, {776, 458}},
                                                  {},
                                                  {{"panFilial", {0, 28, 776, 59}},
                                                   {"pgcPadrao", {0, 87, 776, 341}},
                                                   {"panNavigator", {0, 428, 776, 30}}}},
                                           Resize{"BelowTheMinimumSize",
                                                  {{600, 300}},
                                                  {776, 458},
                                                  {{"panMenu", {0, 0, 776, 28}},
                                                   {"pgcPadrao", {0, 87, 776, 341}},
                                                   {"panNavigator", {0, 428, 776, 30}}}}),
                         lvx::test::CaseName());

TEST(LayoutChanges, AHiddenAlignedPanelLeavesItsPlaceToTheOthers) {
    Workspace screen;
    screen.form.Get<ui::Panel>("panFilial").SetVisible(false);
    EXPECT_EQ(screen.form.Get<ui::Control>("pgcPadrao").Bounds(), (ui::Rect{0, 28, 776, 400}));
    screen.form.Get<ui::Panel>("panFilial").SetVisible(true);
    EXPECT_EQ(screen.form.Get<ui::Control>("pgcPadrao").Bounds(), (ui::Rect{0, 87, 776, 341}));
}

TEST(LayoutChanges, AControlAddedLaterTakesItsPlace) {
    Workspace screen;
    auto& batch = screen.Panel("panLote", screen.form, {0, 87, 776, 26}, ui::Align::Top);
    EXPECT_EQ(batch.Bounds(), (ui::Rect{0, 87, 776, 26}));
    EXPECT_EQ(screen.form.Get<ui::Control>("pgcPadrao").Bounds(), (ui::Rect{0, 113, 776, 315}));
    EXPECT_EQ(screen.form.Get<ui::Control>("dbgPadrao").Bounds(), (ui::Rect{4, 4, 762, 299}));
}

}  // namespace
