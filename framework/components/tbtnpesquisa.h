#pragma once

#include <string>

#include "ui/control.h"
#include "ui/event.h"

namespace ui {
class DataSource;
}

// A search button: a press lists the rows of its data source under its title and, after a
// pick, leaves the picked row current, writes the picked row's first visible field into the
// associated edit and runs OnAfterPesq. A cancel changes nothing.
class TBtnPesquisa final : public ui::SpeedButton {
public:
    explicit TBtnPesquisa(std::string name);

    ui::Edit* Associate() const { return m_associate; }
    void SetAssociate(ui::Edit* edit) { m_associate = edit; }
    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    ui::DataSource* DataSource() const { return m_source; }
    void SetDataSource(ui::DataSource* source) { m_source = source; }
    // Shown (MensErro, ending the action) instead of the list when the source has no row.
    const std::string& EmptyError() const { return m_emptyError; }
    void SetEmptyError(std::string text) { m_emptyError = std::move(text); }

    // The press: OnClick, then OnBeforePesq with a flag handed in true (a handler that sets
    // it false calls the search off), then the list. A button without a data source is a
    // std::logic_error.
    void Click() override;

    ui::Event<ui::Component&, bool&> OnBeforePesq;
    ui::Event<ui::Component&> OnAfterPesq;

    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const ui::AnyHandler& handler) override;

private:
    ui::Edit* m_associate = nullptr;
    std::string m_title;
    ui::DataSource* m_source = nullptr;
    std::string m_emptyError = "Não há registros para pesquisar.";
};
