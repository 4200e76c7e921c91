#pragma once

#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/variant.h"

// A date edit (text dd/mm/yyyy) that starts on today, shows a valid date in its valid-date
// font colour and anything else in the window-text colour, and checks its date.
class TDateEditPlus final : public ui::DateEdit {
public:
    explicit TDateEditPlus(std::string name);

    // The date typed; a text that is no date is a std::runtime_error "Data inválida.".
    common::Date GetDate() const;
    void SetDate(const common::Date& date);
    // The date as a date-time: midnight, or with SaveTime the time of day of the call.
    ui::DateTime GetDateTime() const;

    // A text that is no valid date, an empty one included, gives the edit the focus, shows
    // "Data inválida." and ends the action.
    void CheckValidDate();

    const ui::Color& ValidDateColor() const { return m_validColor; }
    void SetValidDateColor(const ui::Color& color);
    // With ShowDia, DiaSemana names the weekday of the date from NomeSemana (Sunday first).
    bool ShowDia() const { return m_showDia; }
    void SetShowDia(bool show) { m_showDia = show; }
    bool SaveTime() const { return m_saveTime; }
    void SetSaveTime(bool save) { m_saveTime = save; }
    const std::vector<std::string>& NomeSemana() const { return m_weekdays; }
    // Exactly seven names, else std::invalid_argument.
    void SetNomeSemana(std::vector<std::string> names);
    // Empty without ShowDia or without a valid date.
    std::string DiaSemana() const;

private:
    void Recolor();

    ui::Color m_validColor = ui::Color::Rgb(0, 0, 255);
    bool m_showDia = false;
    bool m_saveTime = false;
    std::vector<std::string> m_weekdays{"Domingo", "Segunda", "Terça", "Quarta",
                                        "Quinta",  "Sexta",   "Sábado"};
};
