#include "framework/components/tdateeditplus.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "framework/services/services.h"

namespace {

constexpr const char* kInvalidDate = "Data inválida.";

}  // namespace

TDateEditPlus::TDateEditPlus(std::string name) : ui::DateEdit(std::move(name)) {
    Changed.Connect([this](ui::Property property) {
        if (property == ui::Property::Text) {
            Recolor();
        }
    });
    SetText(common::Date::Today().ToText());
    Recolor();
}

common::Date TDateEditPlus::GetDate() const {
    const std::optional<common::Date> date = DateValue();
    if (!date) {
        throw std::runtime_error(kInvalidDate);
    }
    return *date;
}

void TDateEditPlus::SetDate(const common::Date& date) {
    SetText(date.ToText());
}

ui::DateTime TDateEditPlus::GetDateTime() const {
    double serial = GetDate().ToSerial();
    if (m_saveTime) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        serial += (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    }
    return {serial};
}

void TDateEditPlus::CheckValidDate() {
    if (DateValue()) {
        return;
    }
    if (CanFocus()) {
        SetFocus();
    }
    MensErro(kInvalidDate, true);
}

void TDateEditPlus::SetValidDateColor(const ui::Color& color) {
    m_validColor = color;
    Recolor();
}

void TDateEditPlus::SetNomeSemana(std::vector<std::string> names) {
    if (names.size() != 7) {
        throw std::invalid_argument("NomeSemana de " + Name() +
                                    " precisa de sete nomes, de domingo a sábado.");
    }
    m_weekdays = std::move(names);
}

std::string TDateEditPlus::DiaSemana() const {
    const std::optional<common::Date> date = DateValue();
    if (!m_showDia || !date) {
        return {};
    }
    const std::chrono::year_month_day day{std::chrono::year(date->year),
                                          std::chrono::month(static_cast<unsigned>(date->month)),
                                          std::chrono::day(static_cast<unsigned>(date->day))};
    return m_weekdays[std::chrono::weekday(std::chrono::sys_days(day)).c_encoding()];
}

void TDateEditPlus::Recolor() {
    SetFontColor(DateValue() ? m_validColor : ui::Color::Of(ui::Color::System::WindowText));
}
