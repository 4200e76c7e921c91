#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.h"
#include "protocol/rpc.h"

namespace appserver {

// The body of a JSON-RPC result whose answer is a table, written cell by cell as the rows
// come: what proto::EncodeResult gives for the same result, without a table of cells or a
// JSON document in between, so a large answer costs little more memory than its own text, or,
// taken piece by piece as it is written, than a piece. Cells are written in column order and
// must be of their column's kind.
class TableAnswerWriter final {
public:
    // Room is made for `rowsExpected` rows at once.
    TableAnswerWriter(const proto::Id& id, const std::vector<proto::Column>& columns,
                      std::size_t rowsExpected);
    // A writer of rows alone, for a body whose start another writer wrote: rows written apart
    // and sent in order. `afterRows` says whether rows come before these; room is made for
    // `bytesExpected`.
    static TableAnswerWriter RowsOnly(bool afterRows, std::size_t bytesExpected);

    void BeginRow();
    void Text(std::string_view text);
    // Throws proto::ProtocolError for a number that is not finite, as the encoder does.
    void Number(double number);
    // The exact decimal, which reads back as its nearest double.
    void Number(common::Decimal number);
    void Null();
    // Cells already written as JSON and separated by commas, for those that are the same on
    // every row: written once with TextJson, NumberJson or "null", copied on each row.
    void Cells(std::string_view json);
    void EndRow();

    static std::string TextJson(std::string_view text);
    static std::string NumberJson(double number);

    // Ends the body, with the texts left in the by-reference arguments.
    void End(const std::map<int, std::string>& refs);
    // The whole body: End, then the text written.
    std::string Finish(const std::map<int, std::string>& refs);

    // The text written since it was last taken, appended to `out`.
    void TakeWritten(std::string& out);
    std::size_t WrittenSize() const { return m_body.size(); }

private:
    TableAnswerWriter() = default;
    void Separate();

    std::string m_body;
    bool m_firstRow = true;
    bool m_firstCell = true;
};

}  // namespace appserver
