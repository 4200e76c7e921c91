#pragma once

#include <string>

#include "common/calendar.h"

namespace ui {
class Control;
class Form;
}  // namespace ui

// True when the text holds no value: empty, or blanks only.
bool EmptyString(const std::string& text);

// Trims the text and pads it on the left with "0" up to `width` characters: "1" gives "0001"
// for width 4. A text that is already as wide or wider is never cut, so a code that does not
// fit stays as typed and finds nothing instead of someone else's record.
std::string Ajusta(const std::string& text, int width);

// Shows `text` as an error message box. With `abort` true it then ends the current user
// action (ui::Abort): nothing after the call runs and no further message is shown.
void MensErro(const std::string& text, bool abort);

// Enables or disables every control inside `container`, nested ones included; the container
// itself keeps its own state.
void SetChildEnabled(ui::Control& container, bool enabled);

// First and last calendar day of the month of `date` (an invalid date is std::invalid_argument).
common::Date PriDiaMes(const common::Date& date);
common::Date UltimoDiaMes(const common::Date& date);

// The busy animation over `form` while synchronous work runs: kind 1 for processing, kind 6
// for querying. Closing it when none shows does nothing.
void ActiveShowAvi(ui::Form& form, int kind);
void DeactiveShowAvi();

// Host and port of the application server, from the client configuration in force.
std::string WebURL();
int WebPort();
