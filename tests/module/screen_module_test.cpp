/*
 * Drives one real screen module the way a host does: load it, call IniProc, close its screen,
 * unload it. The fixture reads the module's state through its exported variables and compares it
 * with the forms the module reports and with what the RecordingPlatform saw. The Application
 * object is shared by the whole process, so a test must take back the forms, handlers and
 * configuration it adds. Unloading after each test gives the next one a freshly initialized
 * module.
 */
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "framework/config/client_config.h"
#include "host/module_loader.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_platform.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace {

const char kModule[] = "Pkg_Lvx47520";

// The real module, loaded by the host's loader from the build's modules folder.
class ScreenModule : public ::testing::Test {
protected:
    // Runs while the platform and the loader are still alive, so screens left open by a test are
    // closed with everything they need in place.
    void TearDown() override { loader.UnloadAll(); }

    // Loads the module on first use and returns the loaded one afterwards. After an Unload, any
    // helper built on this loads it again, so checks for absence use Find or ModuleInMemory.
    lvx::host::Module& Loaded() { return loader.Load(kModule); }
    void IniProc() { Loaded().IniProc(); }

    bool Created() { return *static_cast<const bool*>(Variable("boidCriado")); }
    // The reference points into the library's own memory and is valid only until the module is
    // unloaded. The symbol carries no type, so the cast must match the module's declaration.
    std::string& CompanyCode() { return *static_cast<std::string*>(Variable("stCdEmpresa")); }
    // frmFechaCustMedCtbl, as the address of the whole screen object.
    void* ScreenVariable() {
        void* screen = nullptr;
        // Variable returns the address of the pointer variable, not of the screen. Its bytes are
        // copied because the screen's class is not known here.
        std::memcpy(&screen, Variable("frmFechaCustMedCtbl"), sizeof screen);
        return screen;
    }
    // The one screen the module has open; fails the test when there is not exactly one.
    ui::Form* Screen() {
        const auto forms = Loaded().Forms();
        // ASSERT cannot be used in a function that returns a value, so a wrong count is recorded
        // and null returned.
        EXPECT_EQ(forms.size(), 1u);
        return forms.size() == 1 ? forms.front() : nullptr;
    }
    bool ModuleInMemory() const {
        // RTLD_NOLOAD yields a handle only if the library is already in memory, but it still adds
        // a reference; without the dlclose the probe itself would keep the library loaded.
        void* handle = dlopen(loader.LibraryPath(kModule).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) {
            dlclose(handle);
        }
        return handle != nullptr;
    }

    ui::Application& app = ui::Application::Instance();
    lvx::test::RecordingPlatform platform;
    // Declared after the platform and so destroyed before it.
    lvx::host::ModuleLoader loader{LVX_MODULES_DIR};

private:
    void* Variable(const char* name) {
        void* address = Loaded().Symbol(name);
        EXPECT_NE(address, nullptr) << name << " is not exported";
        return address;
    }
};

TEST_F(ScreenModule, LoadsWithoutScreen) {
    EXPECT_FALSE(Created());
    EXPECT_EQ(ScreenVariable(), nullptr);
    EXPECT_EQ(CompanyCode(), "");
    EXPECT_TRUE(Loaded().Forms().empty());
}

TEST_F(ScreenModule, FirstCallCreatesTheMdiChildScreen) {
    IniProc();
    ui::Form* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(Created());
    // The cast to void* gives the start of the complete object, which can differ from the address
    // of its ui::Form part; the module's variable holds the former.
    EXPECT_EQ(ScreenVariable(), dynamic_cast<void*>(screen));
    EXPECT_EQ(screen->Name(), "frmFechaCustMedCtbl");
    EXPECT_EQ(screen->Caption(), "Fechamento de Custo Médio Contábil");
    EXPECT_EQ(screen->Style(), ui::FormStyle::MdiChild);
    EXPECT_EQ(screen->Geometry(), (ui::Rect{191, 107, 784, 492}));
    EXPECT_TRUE(screen->Showing());
    EXPECT_EQ(screen->State(), ui::WindowState::Normal);
    EXPECT_EQ(app.ActiveForm(), screen);
}

TEST_F(ScreenModule, SecondCallShowsTheSameInstance) {
    IniProc();
    ui::Form* first = Screen();
    IniProc();
    EXPECT_EQ(Screen(), first);
    // The second call added no form to the platform, so it reused the first.
    EXPECT_EQ(platform.added.size(), 1u);
    EXPECT_TRUE(first->Showing());
    EXPECT_EQ(first->State(), ui::WindowState::Normal);
}

struct StateCase {
    const char* name;
    ui::WindowState state;
};

class ScreenBroughtBack : public ScreenModule, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ScreenBroughtBack, InNormalSizeAsTheActiveChild) {
    IniProc();
    ui::Form* screen = Screen();
    ui::Form& other = app.CreateForm([] {
        auto form = std::make_unique<ui::Form>("frmOutra");
        form->SetStyle(ui::FormStyle::MdiChild);
        return form;
    });
    // Takes the active place away from the screen, so that the next IniProc has something to bring
    // back.
    other.Show();
    screen->SetWindowState(GetParam().state);
    // Setting the window state must not have activated the screen, or the check after IniProc
    // would prove nothing.
    ASSERT_EQ(app.ActiveForm(), &other);

    IniProc();
    EXPECT_EQ(Screen(), screen);
    EXPECT_EQ(screen->State(), ui::WindowState::Normal);
    EXPECT_EQ(app.ActiveForm(), screen);
    // The application owns this form and outlives the test, so it would otherwise still be there
    // for the next one.
    app.Destroy(other);
}

INSTANTIATE_TEST_SUITE_P(FromState, ScreenBroughtBack,
                         ::testing::Values(StateCase{"Minimized", ui::WindowState::Minimized},
                                           StateCase{"Maximized", ui::WindowState::Maximized}),
                         lvx::test::CaseName());

TEST_F(ScreenModule, CursorIsTheHourglassOnlyDuringTheCall) {
    IniProc();
    // Recorded at the moment the form joined, which proves the hourglass was set before creation
    // and not just at some point in the call.
    EXPECT_EQ(platform.cursorWhenFormAdded, std::vector<int>{ui::crHourGlass});
    EXPECT_EQ(platform.cursors, (std::vector<int>{ui::crHourGlass, ui::crDefault}));
    IniProc();
    EXPECT_EQ(platform.cursors,
              (std::vector<int>{ui::crHourGlass, ui::crDefault, ui::crHourGlass, ui::crDefault}));
    EXPECT_EQ(app.Cursor(), ui::crDefault);
}

struct Failure {
    const char* name;
    // Makes the next creation or show of a screen throw "refused"; returns an undo.
    std::function<std::function<void()>(lvx::test::RecordingPlatform&)> arrange;
    // Whether the module still holds a screen after the failed call: no when creation failed, yes
    // when only showing it did.
    bool screenCreated;
};

const Failure kFailures[] = {
    {"Creation",
     [](lvx::test::RecordingPlatform& platform) {
         platform.refuseNextForm = true;
         // Nothing to undo, since the refusal applies to one form only.
         return std::function<void()>([] {});
     },
     false},
    {"Show",
     [](lvx::test::RecordingPlatform&) {
         ui::Application& app = ui::Application::Instance();
         const int id =
             app.ActiveFormChanged.Connect([](ui::Form*) { throw std::runtime_error("refused"); });
         // The handler would throw on every later change of the active form, in other tests too,
         // so it has to be disconnected by its id.
         return std::function<void()>([&app, id] { app.ActiveFormChanged.Disconnect(id); });
     },
     true},
};

class ScreenFails : public ScreenModule, public ::testing::WithParamInterface<Failure> {};

TEST_P(ScreenFails, ErrorPassesOutWithTheCursorBackAndTheNextCallWorks) {
    const auto undo = GetParam().arrange(platform);
    try {
        IniProc();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    // Must come before the second IniProc, which is expected to succeed.
    undo();
    EXPECT_EQ(platform.cursors, (std::vector<int>{ui::crHourGlass, ui::crDefault}));
    EXPECT_EQ(Created(), GetParam().screenCreated);
    EXPECT_EQ(ScreenVariable() != nullptr, GetParam().screenCreated);

    IniProc();
    auto* screen = static_cast<ui::Form*>(nullptr);
    for (ui::Form* form : Loaded().Forms()) {
        // Matches on the complete object's address, so the form found is the one the module itself
        // holds.
        if (dynamic_cast<void*>(form) == ScreenVariable()) {
            screen = form;
        }
    }
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->Showing());
    EXPECT_EQ(app.ActiveForm(), screen);
}

INSTANTIATE_TEST_SUITE_P(On, ScreenFails, ::testing::ValuesIn(kFailures), lvx::test::CaseName());

TEST_F(ScreenModule, ClosingFreesTheScreenAndTheNextCallCreatesAnother) {
    IniProc();
    ui::Form* screen = Screen();
    // The form is gone once Run returns, so the screen pointer must not be used after this line.
    ui::Dispatcher::Run([screen] { screen->Close(); });
    EXPECT_TRUE(Loaded().Forms().empty());
    EXPECT_FALSE(Created());
    EXPECT_EQ(ScreenVariable(), nullptr);

    IniProc();
    // Counting the forms added proves a new instance; comparing addresses would not, because the
    // allocator may reuse the old one.
    EXPECT_EQ(platform.added.size(), 2u);
    ui::Form* again = Screen();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Showing());
    EXPECT_EQ(ScreenVariable(), dynamic_cast<void*>(again));
}

// OpenSSL comes into the process with the first opening of an https address, never with the
// module or a plain opening.
TEST_F(ScreenModule, TheTlsLibraryLoadsOnlyForAnHttpsAddress) {
    const auto tlsLoaded = [] {
        void* handle = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (handle) {
            dlclose(handle);
        }
        return handle != nullptr;
    };
    // The check means something only if the library is absent at the start.
    ASSERT_FALSE(tlsLoaded()) << "the test program itself links OpenSSL";
    lvx::ClientConfig config;
    config.appserverPort = 1;  // nothing listens: the opening fails, which the screen allows
    lvx::SetCurrentConfig(config);
    IniProc();
    EXPECT_FALSE(tlsLoaded());

    // With the first screen closed, the next IniProc creates a new one and opens the connection
    // again, this time under the https setting.
    ui::Dispatcher::Run([this] { Screen()->Close(); });
    config.appserverTls = true;
    lvx::SetCurrentConfig(config);
    IniProc();
    EXPECT_TRUE(tlsLoaded());
    // The current configuration outlives the test, so the defaults are put back.
    lvx::SetCurrentConfig({});
}

TEST_F(ScreenModule, UnloadClosesTheOpenScreenAndUnloadsTheLibrary) {
    IniProc();
    // Long enough to live on the heap, which the finalization releases.
    CompanyCode() = std::string(64, '7');
    // Taken as a baseline so that the check counts only the module's own form.
    const std::size_t formsBefore = app.Forms().size();

    loader.Unload(kModule);
    EXPECT_EQ(loader.Find(kModule), nullptr);
    EXPECT_EQ(app.Forms().size(), formsBefore - 1);
    EXPECT_EQ(platform.removed.size(), 1u);
    EXPECT_FALSE(ModuleInMemory());
}

TEST_F(ScreenModule, ReloadStartsOverWithAFreshScreen) {
    IniProc();
    CompanyCode() = "01";
    loader.Unload(kModule);

    // This call loads the library again. Its globals start from their initial values only because
    // the unload really removed it from memory; otherwise the code "01" would still be there.
    EXPECT_FALSE(Created());
    EXPECT_EQ(ScreenVariable(), nullptr);
    EXPECT_EQ(CompanyCode(), "");
    IniProc();
    // The platform belongs to the test and not to the module, so its count runs on across the
    // reload: one form before, one after.
    EXPECT_EQ(platform.added.size(), 2u);
    EXPECT_NE(Screen(), nullptr);
}

TEST_F(ScreenModule, UnloadInsideAUserActionWaitsForTheActionToFinish) {
    IniProc();
    ui::Dispatcher::Run([this] {
        loader.Unload(kModule);
        // During the action the module must stay, since the action may still be running the
        // library's code; the unload takes effect by the time Run returns.
        EXPECT_NE(loader.Find(kModule), nullptr);
    });
    EXPECT_EQ(loader.Find(kModule), nullptr);
    EXPECT_FALSE(ModuleInMemory());
}

}  // namespace
