#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/application.h"

namespace lvx::test {

// Stands in for the window system: records the cursor and the forms joining, and can refuse
// the next form the way a window system that cannot create the window would.
class RecordingPlatform final : public ui::Platform {
public:
    std::vector<int> cursors;
    std::vector<int> cursorWhenFormAdded;
    int formsAdded = 0;
    int formsRemoved = 0;
    bool refuseNextForm = false;

    void MessageBox(const std::string&) override {}
    void ErrorBox(const std::string&) override {}
    void CursorChanged(int cursor) override { cursors.push_back(cursor); }
    void ShowBusy(ui::Form&, int) override {}
    void HideBusy() override {}
    std::optional<int> PickRow(const std::string&, ui::Table&,
                               const std::vector<ui::Field*>&) override {
        return std::nullopt;
    }
    void FormAdded(ui::Form&) override {
        cursorWhenFormAdded.push_back(ui::Application::Instance().Cursor());
        if (refuseNextForm) {
            refuseNextForm = false;
            throw std::runtime_error("refused");
        }
        ++formsAdded;
    }
    void FormRemoved(ui::Form&) override { ++formsRemoved; }
};

}  // namespace lvx::test
