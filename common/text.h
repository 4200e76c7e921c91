#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Characters of a UTF-8 text, as a field's width counts them: every byte that does not
// continue a sequence starts one.
std::size_t CharacterCount(std::string_view text);

// The length of the valid UTF-8 sequence that starts at `pos` (1 to 4 bytes) and its code
// point; 0 when the bytes there are not one: a byte that cannot lead, a sequence cut short, an
// overlong form, a surrogate or a value past U+10FFFF.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, char32_t& codePoint);
bool IsValidUtf8(std::string_view text);

// At most `maxChars` characters (code points) of valid UTF-8 text. Invalid sequences in
// text read from the database become U+FFFD first, so the wire always carries valid UTF-8.
std::string ToWireText(std::string_view text, std::size_t maxChars);
// The same without a copy: a part of `text` when that is valid, else the text made in
// `spare`.
std::string_view WireText(std::string_view text, std::size_t maxChars, std::string& spare);

// Key that orders names as a reader expects: letters without accents and case first, the
// exact text to break ties.
std::string NameSortKey(std::string_view name);
// The key appended to `out`.
void AppendNameSortKey(std::string& out, std::string_view name);

// Blanks are spaces, tabs, line ends, vertical tabs and form feeds. A text of blanks only, or
// none, holds no value.
bool IsBlank(std::string_view text);
// Without blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// Equal contents, in time that does not depend on where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace common
