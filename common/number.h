#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// The whole text as a decimal int: digits with an optional leading '-', nothing else (no
// blanks, no '+'). Nothing when the text is not that or the number does not fit.
std::optional<int> ParseInt(std::string_view text);
// The same for a 64-bit integer.
std::optional<std::int64_t> ParseInt64(std::string_view text);

}  // namespace common
