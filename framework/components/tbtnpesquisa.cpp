#include "framework/components/tbtnpesquisa.h"

#include <stdexcept>
#include <vector>

#include "framework/services/services.h"
#include "ui/application.h"
#include "ui/datasource.h"
#include "ui/table.h"

TBtnPesquisa::TBtnPesquisa(std::string name) : ui::SpeedButton(std::move(name)) {
    SetGlyph(":/glyphs/search.svg");
}

void TBtnPesquisa::Click() {
    if (!IsEffectivelyEnabled()) {
        return;
    }
    SpeedButton::Click();
    bool search = true;
    OnBeforePesq.Fire(*this, search);
    if (!search) {
        return;
    }
    ui::Table* table = m_source != nullptr ? m_source->DataSet() : nullptr;
    if (table == nullptr) {
        throw std::logic_error("O botão de pesquisa " + Name() + " não tem fonte de dados.");
    }
    if (table->IsEmpty()) {
        MensErro(m_emptyError, true);
    }
    std::vector<ui::Field*> columns;
    for (const auto& field : table->Fields()) {
        if (field->Def().visible) {
            columns.push_back(field.get());
        }
    }
    ui::Platform* platform = ui::Application::Instance().GetPlatform();
    if (platform == nullptr) {
        return;
    }
    const std::optional<int> picked = platform->PickRow(m_title, *table, columns);
    if (!picked) {
        return;
    }
    if (*picked < 0 || *picked >= table->RecordCount()) {
        throw std::logic_error("A lista de pesquisa devolveu a linha " + std::to_string(*picked) +
                               ", fora da tabela.");
    }
    table->MoveTo(*picked);
    if (m_associate != nullptr && !columns.empty()) {
        m_associate->SetText(columns.front()->AsString());
    }
    OnAfterPesq.Fire(*this);
}

void TBtnPesquisa::BindEvent(const std::string& eventName, const std::string& handlerName,
                             const ui::AnyHandler& handler) {
    if (eventName == "OnBeforePesq") {
        ui::BindNamed(OnBeforePesq, handler, handlerName, Name() + "." + eventName);
    } else if (eventName == "OnAfterPesq") {
        ui::BindNamed(OnAfterPesq, handler, handlerName, Name() + "." + eventName);
    } else {
        SpeedButton::BindEvent(eventName, handlerName, handler);
    }
}
