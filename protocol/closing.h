#pragma once

#include <vector>

#include "protocol/value.h"

namespace proto {

// The columns of the closing table that GetFechamentos answers, in their order: one row per
// product (docs/protocol.md). The server writes them, the client's list binds its fields to
// them by name.
const std::vector<Column>& ClosingColumns();

// Optional columns, which older clients leave alone as they do any column they have no field
// for, and older servers do not send (docs/protocol.md):
// - of GetFechamentos, in a month with a batch whose movements no longer give its frozen
//   figures: on every row the server's words for the month's difference and the row's own;
inline constexpr const char* kFrozenDifferenceColumn = "DSDIFERENCA";
// - of GetMovimentos, in a month with a batch: "N" on a movement the frozen figures do not
//   hold, "?" on every one when which cannot be told, nothing on one they hold.
inline constexpr const char* kFrozenHoldColumn = "TPCUSTO";

}  // namespace proto
