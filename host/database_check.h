#pragma once

#include <ostream>

namespace lvx::host {

// Reads the branches (FILIAL) of the company database in the configuration in force, through
// the connection the screens share, as the closing screen's branch look-up does, and lists
// them on `out`; why it failed goes to `err`. Returns the exit code: 0, or 1 when the
// database cannot be read. Needs a QCoreApplication (Qt finds its SQL drivers through it),
// no display.
int CheckDatabase(std::ostream& out, std::ostream& err);

}  // namespace lvx::host
