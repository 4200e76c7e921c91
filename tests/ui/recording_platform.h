#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace uitest {

// Stands in for the rendering: remembers every call the application forwards.
class RecordingPlatform final : public ui::Platform {
public:
    void MessageBox(const std::string& text) override { messages.push_back(text); }
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    void CursorChanged(int cursor) override { cursors.push_back(cursor); }
    void ShowBusy(ui::Form&, int kind) override { busy.push_back(kind); }
    void HideBusy() override { busy.push_back(0); }
    std::optional<int> PickRow(const std::string&, ui::Table&, const std::vector<ui::Field*>&) override {
        return std::nullopt;
    }
    void FormAdded(ui::Form& form) override { added.push_back(form.Name()); }
    void FormRemoved(ui::Form& form) override { removed.push_back(form.Name()); }

    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<int> cursors;
    std::vector<int> busy;
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

// Installs a recording platform and the default error display for one test, and leaves the
// application as it found it.
class PlatformScope final {
public:
    PlatformScope() {
        ui::Dispatcher::SetErrorDisplay(nullptr);
        ui::Application::Instance().SetPlatform(&platform);
    }
    ~PlatformScope() {
        ui::Application& app = ui::Application::Instance();
        while (!app.Forms().empty()) {
            app.Destroy(*app.Forms().back());
        }
        app.SetPlatform(nullptr);
        app.SetCursor(ui::crDefault);
        app.HideBusy();
        app.SetMainForm(nullptr);
    }
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

    RecordingPlatform platform;
};

}  // namespace uitest
