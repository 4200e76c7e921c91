#include "common/text.h"

#include <algorithm>

namespace common {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool ContinuesSequence(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Base letter of the Latin-1 letters with accents, lower case; 0 for anything else.
char FoldLatin1(char32_t c) {
    static constexpr char kFold[] =
        "aaaaaaaceeeeiiii"    // U+00C0
        "dnooooo\0ouuuuyts"   // U+00D0
        "aaaaaaaceeeeiiii"    // U+00E0
        "dnooooo\0ouuuuyty";  // U+00F0
    if (c >= 0xC0 && c <= 0xFF) {
        return kFold[c - 0xC0];
    }
    return 0;
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !ContinuesSequence(c); }));
}

std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, char32_t& codePoint) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!ContinuesSequence(text[pos + i])) {
            return 0;
        }
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    codePoint = value;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    char32_t c = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = Utf8SequenceAt(text, pos, c);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string_view WireText(std::string_view text, std::size_t maxChars, std::string& spare) {
    std::size_t chars = 0;
    char32_t c = 0;
    // Valid text goes in whole runs; only an invalid sequence breaks one.
    std::size_t run = 0;
    std::size_t pos = 0;
    bool repaired = false;
    for (; pos < text.size() && chars < maxChars; ++chars) {
        std::size_t length =
            static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : Utf8SequenceAt(text, pos, c);
        if (length == 0) {
            if (!repaired) {
                spare.clear();
                repaired = true;
            }
            spare.append(text.substr(run, pos - run));
            spare.append(kReplacement);
            run = ++pos;
        } else {
            pos += length;
        }
    }
    if (!repaired) {
        return text.substr(0, pos);
    }
    spare.append(text.substr(run, pos - run));
    return spare;
}

std::string ToWireText(std::string_view text, std::size_t maxChars) {
    std::string spare;
    return std::string(WireText(text, maxChars, spare));
}

void AppendNameSortKey(std::string& key, std::string_view name) {
    // Written in place: the folded name is never longer than the name.
    const std::size_t start = key.size();
    key.resize(start + 2 * name.size() + 1);
    char* out = key.data() + start;
    char32_t c = 0;
    for (std::size_t pos = 0; pos < name.size();) {
        if (const char ascii = name[pos]; static_cast<unsigned char>(ascii) < 0x80) {
            *out++ = ascii >= 'A' && ascii <= 'Z' ? static_cast<char>(ascii - 'A' + 'a') : ascii;
            ++pos;
            continue;
        }
        std::size_t length = Utf8SequenceAt(name, pos, c);
        if (length == 0) {
            *out++ = '\x7f';
            ++pos;
            continue;
        }
        if (char folded = FoldLatin1(c); folded != 0) {
            *out++ = folded;
        } else {
            out = std::copy_n(name.data() + pos, length, out);
        }
        pos += length;
    }
    *out++ = '\0';
    out = std::copy(name.begin(), name.end(), out);
    key.resize(static_cast<std::size_t>(out - key.data()));
}

std::string NameSortKey(std::string_view name) {
    std::string key;
    key.reserve(name.size() * 2 + 1);
    AppendNameSortKey(key, name);
    return key;
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(kBlanks) == std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    std::size_t longest = a.size() > b.size() ? a.size() : b.size();
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longest; ++i) {
        auto left = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        auto right = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference |= left ^ right;
    }
    return difference == 0;
}

}  // namespace common
