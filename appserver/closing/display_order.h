#pragma once

#include <cstdint>
#include <vector>

#include "appserver/closing/closing.h"

namespace appserver {

// The rows of a closing that show, by name as a reader expects (without regard to case or
// accents, the exact text breaking ties), then by code: their positions in `closings`.
std::vector<std::uint32_t> DisplayOrder(const ProductTable& products,
                                        const MonthClosings& closings);

}  // namespace appserver
