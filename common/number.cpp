#include "common/number.h"

#include <charconv>

namespace common {

std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

}  // namespace common
