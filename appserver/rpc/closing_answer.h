#pragma once

#include <vector>

#include "appserver/closing/branch_closing.h"
#include "appserver/closing/frozen_check.h"
#include "appserver/closing/lookups.h"
#include "appserver/rpc/body_producer.h"
#include "common/calendar.h"
#include "protocol/rpc.h"

namespace appserver {

// The answer of GetFechamentos with the closing's rows, written a piece at a time as the
// transport sends it: the rows never exist as cells, nor all as text at once. The closing is
// released once its last row is written. A frozen month that its movements no longer give
// (`differences`) carries them in a column more.
Body ClosingAnswer(const proto::Id& id, const Branch& branch, common::Month month,
                   BranchClosing closing, const std::vector<FrozenDifference>& differences = {});

}  // namespace appserver
