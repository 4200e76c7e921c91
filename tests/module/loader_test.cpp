/*
 * Checks that ModuleLoader refuses a module it cannot use, giving the cause as a reason code and
 * as text, and that it loads a good one just once. A table of refusals drives one parameterized
 * test over the fixture modules. The dynamic linker is also asked directly whether a refused
 * library stayed in memory, apart from what the loader reports.
 */
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "host/module_loader.h"
#include "tests/support/case_name.h"
#include "ui/dispatcher.h"

namespace {

using lvx::host::ModuleLoader;
using lvx::host::ModuleRefused;
using lvx::host::RefusalReason;

struct Refusal {
    const char* name;
    const char* module;
    RefusalReason reason;
    const char* says;  // besides the module's name
};

// Fx_NoEntry by its plain name gets as far as the missing IniProc. With a path in front of it the
// expected reason is BadName, so the name has to be judged before the file is opened.
const Refusal kRefusals[] = {
    {"Missing", "Fx_Nothing", RefusalReason::Missing, "não encontrado"},
    {"PathInName", "../modules/Fx_NoEntry", RefusalReason::BadName, "inválido"},
    {"EmptyName", "", RefusalReason::BadName, "inválido"},
    {"UnresolvedSymbol", "Fx_Unresolved", RefusalReason::NotLoadable, "LvxFunctionNobodyDefines"},
    {"NoAbiVersion", "Fx_NoAbiVersion", RefusalReason::NoAbiVersion, "não declara a versão de ABI"},
    {"WrongAbiVersion", "Fx_WrongAbiVersion", RefusalReason::WrongAbiVersion,
     "versão de ABI 2, este programa requer 1"},
    {"NoEntry", "Fx_NoEntry", RefusalReason::NoEntry, "não exporta IniProc"},
};

class LoaderRefuses : public ::testing::TestWithParam<Refusal> {
protected:
    ModuleLoader loader{LVX_FIXTURE_MODULES_DIR};
};

TEST_P(LoaderRefuses, NamingTheModuleAndTheCause) {
    const Refusal& row = GetParam();
    try {
        // Open, not Load: the module's IniProc must not run either.
        loader.Open(row.module);
        FAIL() << "accepted";
    } catch (const ModuleRefused& e) {
        EXPECT_EQ(e.Reason(), row.reason);
        const std::string message = e.what();
        // The name is looked for with its quotes, so the row with the empty name still checks
        // something: the message must contain "".
        EXPECT_NE(message.find("\"" + std::string(row.module) + "\""), std::string::npos)
            << message;
        EXPECT_NE(message.find(row.says), std::string::npos) << message;
    }
    EXPECT_TRUE(loader.LoadedNames().empty());
    const std::string path = loader.LibraryPath(row.module).string();
    // RTLD_NOLOAD loads nothing and returns a handle just for a library already in memory, so null
    // shows that the refusal left none behind.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoaderRefuses, ::testing::ValuesIn(kRefusals),
                         lvx::test::CaseName());

TEST(Loader, RefusalInAUserActionReachesTheErrorDisplay) {
    ModuleLoader loader{LVX_FIXTURE_MODULES_DIR};
    std::string shown;
    ui::Dispatcher::SetErrorDisplay([&shown](const std::string& text) { shown = text; });
    ui::Dispatcher::Run([&loader] { loader.Open("Fx_WrongAbiVersion"); });
    // The display holds a reference to the local string, so it must be removed before the test
    // returns.
    ui::Dispatcher::SetErrorDisplay(nullptr);
    EXPECT_NE(shown.find("Fx_WrongAbiVersion"), std::string::npos) << shown;
}

TEST(Loader, FindsModulesByPackageNameInItsFolder) {
    const ModuleLoader loader{"/opt/modules"};
    EXPECT_EQ(loader.LibraryPath("Pkg_Lvx47520"), "/opt/modules/Pkg_Lvx47520.so");
}

TEST(Loader, LoadsAModuleOnce) {
    ModuleLoader loader{LVX_MODULES_DIR};
    lvx::host::Module& first = loader.Load("Pkg_Lvx47520");
    EXPECT_EQ(&loader.Load("Pkg_Lvx47520"), &first);
    EXPECT_EQ(loader.LoadedNames(), std::vector<std::string>{"Pkg_Lvx47520"});
    EXPECT_EQ(first.Path(), loader.LibraryPath("Pkg_Lvx47520"));
}

}  // namespace
