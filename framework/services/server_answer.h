#pragma once

#include "protocol/rpc.h"
#include "protocol/value.h"
#include "ui/column_store.h"
#include "ui/table.h"

// A table answer read straight into the rows an in-memory table keeps: `answer` holds the
// table's columns (no rows) or whatever else the server answered; `rows` the table's rows.
struct TableAnswer {
    proto::Value answer;
    ui::ColumnStore rows;
};

// Fills the rows of a TableAnswer as the decoder reads the answer.
class TableAnswerSink final : public proto::TableSink {
public:
    explicit TableAnswerSink(ui::ColumnStore& rows) : m_rows(rows) {}
    void Start(const std::vector<proto::Column>& columns, std::size_t rows) override;
    void Null(std::size_t column) override { m_rows.AppendNull(column); }
    void Text(std::size_t column, std::string_view text) override {
        m_rows.AppendText(column, text);
    }
    void Real(std::size_t column, double value) override { m_rows.AppendReal(column, value); }
    void Integer(std::size_t column, std::int64_t value) override {
        m_rows.AppendInteger(column, value);
    }
    void Boolean(std::size_t column, bool value) override { m_rows.AppendBoolean(column, value); }
    void EndRow() override { m_rows.EndRow(); }

private:
    ui::ColumnStore& m_rows;
};

// Reads a table answer of the application server. A table comes back as it is. A failure
// report, or any answer that is not a table, is shown as an error message and ends the user
// action (MensErro(text, true)) when `showFailure` is true; with false nothing is shown and
// the text is thrown as std::runtime_error for the caller to handle. The number is not used
// by this system; callers pass 0.
proto::Table CheckResultServ(const proto::Value& answer, bool showFailure, int);
// The same for a table answer read into its rows; a table comes back as it is, moved.
TableAnswer CheckResultServ(TableAnswer&& answer, bool showFailure, int);

// The table in the form that in-memory tables load: column types map one to one, date-time
// cells become ui::DateTime. A cell that does not fit its column is a std::runtime_error
// naming the column and the row.
ui::Dataset ToDataset(const proto::Table& table);
// The rows of a checked table answer, taken over as they are.
ui::ColumnStore ToDataset(TableAnswer&& answer);
