#pragma once

#include "tests/support/recording_platform.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace uitest {

// Installs a recording platform and the default error display for one test, and leaves the
// application as it found it.
class PlatformScope final {
public:
    PlatformScope() { ui::Dispatcher::SetErrorDisplay(nullptr); }
    ~PlatformScope() {
        ui::Application& app = ui::Application::Instance();
        while (!app.Forms().empty()) {
            app.Destroy(*app.Forms().back());
        }
        app.SetCursor(ui::crDefault);
        app.SetMainForm(nullptr);
    }
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

    lvx::test::RecordingPlatform platform;
};

}  // namespace uitest
