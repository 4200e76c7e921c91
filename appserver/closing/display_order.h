#pragma once

#include <cstdint>
#include <vector>

#include "appserver/closing/closing.h"

namespace appserver {

// `shown` in the order a reader expects: by name (without regard to case or accents, the
// exact text breaking ties), then by code.
std::vector<ProductTable::Id> DisplayOrder(const ProductTable& products,
                                           std::vector<ProductTable::Id> shown);

}  // namespace appserver
