#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/module/module_abi.h"

namespace ui {
class Form;
}

namespace lvx::host {

enum class RefusalReason {
    BadName,          // not a plain library name
    Missing,          // no <name>.so in the modules folder
    NotLoadable,      // the dynamic loader refused it
    NoAbiVersion,     // no ABI version entry
    WrongAbiVersion,  // built for another ABI version
    NoEntry           // no IniProc
};

// A module library the loader would not take; the message names the module and the cause.
class ModuleRefused final : public std::runtime_error {
public:
    ModuleRefused(RefusalReason reason, const std::string& message)
        : std::runtime_error(message), m_reason(reason) {}
    RefusalReason Reason() const { return m_reason; }

private:
    RefusalReason m_reason;
};

// One loaded module library; destroying it closes the library.
class Module final {
public:
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& Name() const { return m_name; }
    const std::filesystem::path& Path() const { return m_path; }
    void* Handle() const { return m_handle; }

    // Calls the module's IniProc; its exceptions pass on.
    void IniProc() const;
    // An exported symbol; nullptr when there is none.
    void* Symbol(const char* name) const;
    // Whether `address` lies inside the library's image.
    bool Contains(const void* address) const;
    // The application's forms whose class the module defines.
    std::vector<ui::Form*> Forms() const;

private:
    friend class ModuleLoader;
    Module(std::string name, std::filesystem::path path, void* handle, module::EntryFunction* entry,
           const void* base);

    std::string m_name;
    std::filesystem::path m_path;
    void* m_handle;
    module::EntryFunction* m_entry;
    const void* m_base;
};

// Loads screen modules by package name from one folder (<folder>/<name>.so), checks their ABI
// version and entry, and unloads them again. Needs no widgets: the module's forms live in the
// headless ui::Application.
class ModuleLoader final {
public:
    explicit ModuleLoader(std::filesystem::path modulesDir);
    // Frees what is left of the modules' forms without closing them, and closes the libraries;
    // call UnloadAll first for an orderly end.
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    const std::filesystem::path& ModulesDir() const { return m_dir; }
    std::filesystem::path LibraryPath(const std::string& name) const;

    // Loads the module unless it is loaded already; throws ModuleRefused. The module's own
    // initialization runs while it loads, before the ABI version can be read.
    Module& Load(const std::string& name);
    Module* Find(const std::string& name) const;
    std::vector<std::string> LoadedNames() const;

    // Loads when needed and calls IniProc; refusals and the module's errors pass on.
    void Open(const std::string& name);

    // Closes the module's forms (their close handlers run), frees those still there, then
    // closes the library. Outside a user action this happens at once; inside one, once the
    // action has finished, since the action may be running the module's code.
    void Unload(const std::string& name);
    void UnloadAll();

private:
    void CloseForms(const std::string& name);
    void UnloadNow(const std::string& name);

    std::filesystem::path m_dir;
    std::map<std::string, std::unique_ptr<Module>> m_modules;
};

}  // namespace lvx::host
