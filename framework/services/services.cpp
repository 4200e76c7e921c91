#include "framework/services/services.h"

#include <stdexcept>

#include "common/text.h"
#include "framework/config/client_config.h"
#include "ui/abort.h"
#include "ui/application.h"
#include "ui/control.h"

namespace {

void RequireValid(const common::Date& date) {
    if (!date.IsValid()) {
        throw std::invalid_argument("Data inválida: " + std::to_string(date.day) + "/" +
                                    std::to_string(date.month) + "/" + std::to_string(date.year));
    }
}

}  // namespace

bool EmptyString(const std::string& text) {
    return common::IsBlank(text);
}

std::string Ajusta(const std::string& text, int width) {
    std::string trimmed(common::TrimBlanks(text));
    const int missing = width - static_cast<int>(common::CharacterCount(trimmed));
    if (missing > 0) {
        trimmed.insert(0, static_cast<std::size_t>(missing), '0');
    }
    return trimmed;
}

void MensErro(const std::string& text, bool abort) {
    ui::Application::Instance().ShowError(text);
    if (abort) {
        ui::Abort();
    }
}

void SetChildEnabled(ui::Control& container, bool enabled) {
    for (const auto& child : container.Children()) {
        child->SetEnabled(enabled);
        SetChildEnabled(*child, enabled);
    }
}

common::Date PriDiaMes(const common::Date& date) {
    RequireValid(date);
    return common::Month::Of(date).FirstDay();
}

common::Date UltimoDiaMes(const common::Date& date) {
    RequireValid(date);
    return common::Month::Of(date).LastDay();
}

void ActiveShowAvi(ui::Form& form, int kind) {
    ui::Application::Instance().ShowBusy(form, kind);
}

void DeactiveShowAvi() {
    ui::Application::Instance().HideBusy();
}

std::string WebURL() {
    return lvx::CurrentConfig().appserverHost;
}

int WebPort() {
    return lvx::CurrentConfig().appserverPort;
}
