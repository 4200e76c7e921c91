#include "ui/format.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace ui {

namespace {

std::locale EnvironmentLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

std::locale& Current() {
    static std::locale locale = EnvironmentLocale();
    return locale;
}

struct Pattern {
    bool grouped = false;
    int decimals = 0;
};

Pattern ParsePattern(const std::string& format) {
    Pattern p;
    const std::size_t point = format.find('.');
    p.grouped = format.find(',') < point;
    if (point != std::string::npos) {
        for (std::size_t i = point + 1; i < format.size(); ++i) {
            p.decimals += format[i] == '0' ? 1 : 0;
        }
    }
    return p;
}

// Rounds the digits of a non-negative fixed-point text (no sign) to `decimals` places,
// half away from zero, giving the integer digits and exactly `decimals` fraction digits.
void RoundDigits(const std::string& fixed, int decimals, std::string& whole, std::string& fraction) {
    const std::size_t point = fixed.find('.');
    whole = fixed.substr(0, point);
    fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
    const auto wanted = static_cast<std::size_t>(decimals);
    if (fraction.size() <= wanted) {
        fraction.append(wanted - fraction.size(), '0');
        return;
    }
    const bool up = fraction[wanted] >= '5';
    fraction.resize(wanted);
    if (!up) {
        return;
    }
    std::string digits = whole + fraction;
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) {
        digits[static_cast<std::size_t>(i)] = '0';
    }
    if (i < 0) {
        digits.insert(digits.begin(), '1');
    } else {
        ++digits[static_cast<std::size_t>(i)];
    }
    whole = digits.substr(0, digits.size() - wanted);
    fraction = digits.substr(digits.size() - wanted);
}

// Inserts the separator by the numpunct grouping: each char a group size from the right, the
// last one repeating; a size of zero or CHAR_MAX ends the grouping.
std::string Group(const std::string& whole, const std::string& grouping, char separator) {
    if (grouping.empty()) {
        return whole;
    }
    std::string out;
    std::size_t groupIndex = 0;
    int inGroup = 0;
    int size = grouping[0];
    for (std::size_t i = whole.size(); i-- > 0;) {
        if (size > 0 && size != CHAR_MAX && inGroup == size) {
            out.insert(out.begin(), separator);
            inGroup = 0;
            if (groupIndex + 1 < grouping.size()) {
                size = grouping[++groupIndex];
            }
        }
        out.insert(out.begin(), whole[i]);
        ++inGroup;
    }
    return out;
}

}  // namespace

const std::locale& UserLocale() { return Current(); }

void SetUserLocale(const std::locale& locale) { Current() = locale; }

std::string FormatNumber(double value, const std::string& displayFormat, const std::locale& locale) {
    const auto& punct = std::use_facet<std::numpunct<char>>(locale);
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (!std::isfinite(value) || result.ec != std::errc()) {
        const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, shortest.ptr);
    }
    const std::string fixed(buffer, result.ptr);
    std::string whole;
    std::string fraction;
    if (displayFormat.empty()) {
        const std::size_t point = fixed.find('.');
        whole = fixed.substr(0, point);
        fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
    } else {
        const Pattern pattern = ParsePattern(displayFormat);
        RoundDigits(fixed, pattern.decimals, whole, fraction);
        if (pattern.grouped) {
            whole = Group(whole, punct.grouping(), punct.thousands_sep());
        }
    }
    const bool zero = whole.find_first_not_of("0" + std::string(1, punct.thousands_sep())) == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    std::string text = (value < 0 && !zero) ? "-" : "";
    text += whole;
    if (!fraction.empty()) {
        text += punct.decimal_point();
        text += fraction;
    }
    return text;
}

}  // namespace ui
