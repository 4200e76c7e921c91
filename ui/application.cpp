#include "ui/application.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ui/abort.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace ui {

namespace {
constexpr char kBrokenDefinition[] = "Não foi possível abrir a tela: a definição dela tem um erro.";
}

Application& Application::Instance() {
    static Application application;
    return application;
}

Application::~Application() {
    // At exit the rendering is gone already; the forms go newest first, as they would close.
    m_platform = nullptr;
    while (!m_forms.empty()) {
        Destroy(*m_forms.back());
    }
}

void Application::SetPlatform(Platform* platform) {
    m_platform = platform;
}

Form& Application::CreateForm(const std::function<std::unique_ptr<Form>()>& build) {
    std::unique_ptr<Form> built;
    try {
        built = build();
    } catch (const ActionAbort&) {
        throw;
    } catch (const std::exception& e) {
        // Building a form reads its definition: a failure there is the program's, whatever
        // the text says; the user is told so, the text goes below as the detail.
        throw std::runtime_error(std::string(kBrokenDefinition) + "\n" + e.what());
    }
    Form& form = *built;
    m_forms.push_back(std::move(built));
    try {
        form.OnCreate.Fire(form);
    } catch (...) {
        m_forms.pop_back();
        throw;
    }
    FormAdded.Emit(form);
    if (m_platform != nullptr) {
        m_platform->FormAdded(form);
    }
    return form;
}

void Application::Release(Form& form) {
    Form* target = &form;
    Dispatcher::Defer([this, target] {
        // The form may have gone meanwhile (a second close, a shutdown).
        if (Owns(target)) {
            Destroy(*target);
        }
    });
}

void Application::Destroy(Form& form) {
    const auto it = std::find_if(m_forms.begin(), m_forms.end(),
                                 [&](const auto& f) { return f.get() == &form; });
    if (it == m_forms.end()) {
        return;
    }
    FormRemoved.Emit(form);
    if (m_platform != nullptr) {
        m_platform->FormRemoved(form);
    }
    // Out of the list first, so that nothing the destructor triggers finds a half-gone form.
    std::unique_ptr<Form> doomed = std::move(*it);
    m_forms.erase(it);
    doomed.reset();
}

bool Application::Owns(const Form* form) const {
    return std::any_of(m_forms.begin(), m_forms.end(),
                       [&](const auto& f) { return f.get() == form; });
}

void Application::SetActiveForm(Form* form) {
    if (form != m_activeForm) {
        m_activeForm = form;
        ActiveFormChanged.Emit(form);
    }
}

void Application::SetCursor(int cursor) {
    m_cursor = cursor;
    if (m_platform != nullptr) {
        m_platform->CursorChanged(cursor);
    }
}

void Application::ShowError(const std::string& text) {
    if (m_platform != nullptr) {
        m_platform->ErrorBox(text);
    }
}

void Application::MessageBox(const std::string& text) {
    if (m_platform != nullptr) {
        m_platform->MessageBox(text);
    }
}

void Application::PreviewReport(const Report& report) {
    if (m_platform != nullptr) {
        m_platform->PreviewReport(report);
    }
}

void Application::SaveSheet(const Sheet& sheet, const std::string& suggestedName) {
    if (m_platform != nullptr) {
        m_platform->SaveSheet(sheet, suggestedName);
    }
}

void Application::WaitFor(const std::function<void()>& work) {
    if (m_platform != nullptr) {
        m_platform->WaitFor(work);
    } else {
        work();
    }
}

void Application::ShowBusy(Form& form, int kind) {
    m_busyKind = kind;
    if (m_platform != nullptr) {
        m_platform->ShowBusy(form, kind);
    }
}

void Application::HideBusy() {
    if (m_busyKind == 0) {
        return;
    }
    m_busyKind = 0;
    if (m_platform != nullptr) {
        m_platform->HideBusy();
    }
}

}  // namespace ui
