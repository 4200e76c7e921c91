#pragma once

#include <locale>
#include <string>

namespace ui {

// The user's locale for display formats; by default the environment's (std::locale("")).
const std::locale& UserLocale();
void SetUserLocale(const std::locale& locale);

// Formats a number with a display format such as "#,##0.00": thousands grouped by three when
// the format has a ',', exactly as many decimals as the format has '0's after the '.', rounded
// half away from zero on the number's shortest decimal form (2.675 gives 2.68). The group and
// decimal separators are the locale's; a locale that groups no numbers (C, POSIX, glibc's
// pt_PT) gets "," and ".". An empty format gives the shortest decimal form with the locale's
// decimal point.
std::string FormatNumber(double value, const std::string& displayFormat,
                         const std::locale& locale = UserLocale());

}  // namespace ui
