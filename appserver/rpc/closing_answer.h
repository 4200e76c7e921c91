#pragma once

#include <cstdint>

#include "appserver/closing/branch_closing.h"
#include "appserver/closing/lookups.h"
#include "appserver/rpc/body_producer.h"
#include "common/calendar.h"

namespace appserver {

// The answer of GetFechamentos with the closing's rows, written a piece at a time as the
// transport sends it: the rows never exist as cells, nor all as text at once. The closing is
// released once its last row is written.
Body ClosingAnswer(std::int64_t id, const Branch& branch, common::Month month,
                   BranchClosing closing);

}  // namespace appserver
