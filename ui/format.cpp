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
void RoundDigits(const std::string& fixed, int decimals, std::string& whole,
                 std::string& fraction) {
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

// Inserts the separator before every group of three digits from the right.
std::string Group(const std::string& whole, char separator) {
    std::string out;
    out.reserve(whole.size() + whole.size() / 3);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            out += separator;
        }
        out += whole[i];
    }
    return out;
}

struct Separators {
    char group;
    char decimal;
};

// The locale's separators when it groups numbers at all. One that does not (C, POSIX, glibc's
// pt_PT) gets the format's own notation, "," for groups and "." for decimals, so that a
// grouped format never shows a bare run of digits nor one character in both roles.
Separators SeparatorsOf(const std::locale& locale) {
    const auto& punct = std::use_facet<std::numpunct<char>>(locale);
    const std::string grouping = punct.grouping();
    const bool groups = !grouping.empty() && grouping[0] > 0 && grouping[0] != CHAR_MAX &&
                        punct.thousands_sep() != punct.decimal_point();
    return groups ? Separators{punct.thousands_sep(), punct.decimal_point()} : Separators{',', '.'};
}

}  // namespace

const std::locale& UserLocale() {
    return Current();
}

void SetUserLocale(const std::locale& locale) {
    Current() = locale;
}

std::string FormatNumber(double value, const std::string& displayFormat,
                         const std::locale& locale) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (!std::isfinite(value) || result.ec != std::errc()) {
        const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, shortest.ptr);
    }
    const std::string fixed(buffer, result.ptr);
    std::string whole;
    std::string fraction;
    const Pattern pattern = ParsePattern(displayFormat);
    if (displayFormat.empty()) {
        const std::size_t point = fixed.find('.');
        whole = fixed.substr(0, point);
        fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
    } else {
        RoundDigits(fixed, pattern.decimals, whole, fraction);
    }
    const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    char decimal = std::use_facet<std::numpunct<char>>(locale).decimal_point();
    if (pattern.grouped) {
        const Separators separators = SeparatorsOf(locale);
        whole = Group(whole, separators.group);
        decimal = separators.decimal;
    }
    std::string text = (value < 0 && !zero) ? "-" : "";
    text += whole;
    if (!fraction.empty()) {
        text += decimal;
        text += fraction;
    }
    return text;
}

}  // namespace ui
