#pragma once

#include "protocol/value.h"
#include "ui/table.h"

// Reads a table answer of the application server. A table comes back as it is. A failure
// report, or any answer that is not a table, is shown as an error message and ends the user
// action (MensErro(text, true)) when `showFailure` is true; with false nothing is shown and
// the text is thrown as std::runtime_error for the caller to handle. The number is not used
// by this system; callers pass 0.
proto::Table CheckResultServ(const proto::Value& answer, bool showFailure, int);

// The table in the form that in-memory tables load: column types map one to one, date-time
// cells become ui::DateTime. A cell that does not fit its column is a std::runtime_error
// naming the column and the row.
ui::Dataset ToDataset(const proto::Table& table);
