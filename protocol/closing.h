#pragma once

#include <vector>

#include "protocol/value.h"

namespace proto {

// The columns of the closing table that GetFechamentos answers, in their order: one row per
// product (docs/protocol.md). The server writes them, the client's list binds its fields to
// them by name.
const std::vector<Column>& ClosingColumns();

}  // namespace proto
