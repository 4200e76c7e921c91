#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// Characters of a UTF-8 text, as a field's width counts them: every byte that does not
// continue a sequence starts one.
std::size_t CharacterCount(std::string_view text);

}  // namespace common
