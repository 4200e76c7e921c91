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
// JSON document in between, so a large answer costs little more memory than its own text.
// Cells are written in column order and must be of their column's kind.
class TableAnswerWriter final {
public:
    TableAnswerWriter(const proto::Id& id, const std::vector<proto::Column>& columns,
                      std::size_t rowsExpected);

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

    // The whole body, with the texts left in the by-reference arguments.
    std::string Finish(const std::map<int, std::string>& refs);

private:
    void Separate();

    std::string m_body;
    bool m_firstRow = true;
    bool m_firstCell = true;
};

}  // namespace appserver
