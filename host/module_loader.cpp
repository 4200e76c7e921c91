#include "host/module_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <typeinfo>

#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace lvx::host {

namespace {

bool IsPlainName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// Closes the library when a check fails half-way through Load.
struct HandleCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using HandlePtr = std::unique_ptr<void, HandleCloser>;

}  // namespace

Module::Module(std::string name, std::filesystem::path path, void* handle,
               module::EntryFunction* entry, const void* base)
    : m_name(std::move(name)),
      m_path(std::move(path)),
      m_handle(handle),
      m_entry(entry),
      m_base(base) {}

Module::~Module() {
    dlclose(m_handle);
}

void Module::IniProc() const {
    m_entry();
}

void* Module::Symbol(const char* name) const {
    return dlsym(m_handle, name);
}

bool Module::Contains(const void* address) const {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fbase == m_base;
}

std::vector<ui::Form*> Module::Forms() const {
    std::vector<ui::Form*> forms;
    for (const auto& form : ui::Application::Instance().Forms()) {
        // The type information of a class lives in the library that defines the class.
        if (Contains(&typeid(*form))) {
            forms.push_back(form.get());
        }
    }
    return forms;
}

ModuleLoader::ModuleLoader(std::filesystem::path modulesDir) : m_dir(std::move(modulesDir)) {}

ModuleLoader::~ModuleLoader() {
    for (const std::string& name : LoadedNames()) {
        UnloadNow(name);
    }
}

std::filesystem::path ModuleLoader::LibraryPath(const std::string& name) const {
    return m_dir / (name + ".so");
}

Module& ModuleLoader::Load(const std::string& name) {
    if (Module* loaded = Find(name)) {
        return *loaded;
    }
    if (!IsPlainName(name)) {
        throw ModuleRefused(RefusalReason::BadName, "Nome de módulo inválido: " + Quoted(name) +
                                                        " (só letras, dígitos, '_' e '-').");
    }
    const std::filesystem::path path = LibraryPath(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw ModuleRefused(RefusalReason::Missing,
                            "Módulo " + Quoted(name) + " não encontrado: " + path.string());
    }
    // RTLD_LOCAL: nothing loaded later binds to the module's symbols, which would keep it
    // in memory after the unload.
    HandlePtr handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        const char* error = dlerror();
        throw ModuleRefused(RefusalReason::NotLoadable, "Módulo " + Quoted(name) +
                                                            " não pôde ser carregado.\n" +
                                                            (error ? error : path.string()));
    }
    const auto* version = static_cast<const int*>(dlsym(handle.get(), module::kAbiVersionSymbol));
    if (!version) {
        throw ModuleRefused(RefusalReason::NoAbiVersion,
                            "Módulo " + Quoted(name) + " recusado: não declara a versão de ABI (" +
                                module::kAbiVersionSymbol + ").");
    }
    if (*version != module::kAbiVersion) {
        throw ModuleRefused(RefusalReason::WrongAbiVersion,
                            "Módulo " + Quoted(name) + " recusado: versão de ABI " +
                                std::to_string(*version) + ", este programa requer " +
                                std::to_string(module::kAbiVersion) + ".");
    }
    auto* entry =
        reinterpret_cast<module::EntryFunction*>(dlsym(handle.get(), module::kEntrySymbol));
    if (!entry) {
        throw ModuleRefused(
            RefusalReason::NoEntry,
            "Módulo " + Quoted(name) + " recusado: não exporta " + module::kEntrySymbol + ".");
    }
    Dl_info info{};
    dladdr(version, &info);
    auto module =
        std::unique_ptr<Module>(new Module(name, path, handle.get(), entry, info.dli_fbase));
    handle.release();
    return *m_modules.emplace(name, std::move(module)).first->second;
}

Module* ModuleLoader::Find(const std::string& name) const {
    const auto it = m_modules.find(name);
    return it == m_modules.end() ? nullptr : it->second.get();
}

std::vector<std::string> ModuleLoader::LoadedNames() const {
    std::vector<std::string> names;
    for (const auto& [name, module] : m_modules) {
        names.push_back(name);
    }
    return names;
}

void ModuleLoader::Open(const std::string& name) {
    Load(name).IniProc();
}

void ModuleLoader::Unload(const std::string& name) {
    ui::Dispatcher::Defer([this, name] {
        CloseForms(name);
        // Behind the releases that the close actions have deferred.
        ui::Dispatcher::Defer([this, name] { UnloadNow(name); });
    });
}

void ModuleLoader::UnloadAll() {
    for (const std::string& name : LoadedNames()) {
        Unload(name);
    }
}

void ModuleLoader::CloseForms(const std::string& name) {
    const Module* module = Find(name);
    if (!module) {
        return;
    }
    for (ui::Form* form : module->Forms()) {
        // Each on its own, so that an error in one close handler leaves the others to run.
        ui::Dispatcher::Run([form] {
            if (ui::Application::Instance().Owns(form)) {
                form->Close();
            }
        });
    }
}

void ModuleLoader::UnloadNow(const std::string& name) {
    const auto it = m_modules.find(name);
    if (it == m_modules.end()) {
        return;
    }
    // Whatever close action the screens settled on, they must be gone before their code is.
    ui::Application& app = ui::Application::Instance();
    for (ui::Form* form : it->second->Forms()) {
        if (app.Owns(form)) {
            app.Destroy(*form);
        }
    }
    m_modules.erase(it);
}

}  // namespace lvx::host
