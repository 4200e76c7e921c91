#include <gtest/gtest.h>

#include "appserver/rpc/answer_writer.h"
#include "protocol/rpc.h"

namespace {

// Written cell by cell, the body reads back as the result the encoder would give: texts that
// need escaping, empty cells, numbers of every size, the by-reference texts.
TEST(TableAnswerWriter, ReadsBackAsTheEncodedResult) {
    proto::Table table;
    table.columns = {{"CDPRODUTO", proto::ColumnType::String, 10},
                     {"QTSALDOFIN", proto::ColumnType::Float, 0},
                     {"CDLOTE", proto::ColumnType::String, 20}};
    table.rows = {{std::string("Óleo \"extra\"\\"), -0.0001, std::monostate{}},
                  {std::string("tab\tline\n\x01"), 46327.0, std::string("L1")},
                  {std::string(""), 9.2e12, std::string("€")}};
    proto::Result expected{table, {{1, "01"}}};

    appserver::TableAnswerWriter writer(7, table.columns, table.rows.size());
    for (const std::vector<proto::Cell>& row : table.rows) {
        writer.BeginRow();
        for (const proto::Cell& cell : row) {
            if (const auto* text = std::get_if<std::string>(&cell)) {
                writer.Text(*text);
            } else if (const auto* number = std::get_if<double>(&cell)) {
                writer.Number(*number);
            } else {
                writer.Null();
            }
        }
        writer.EndRow();
    }
    std::string body = writer.Finish(expected.refs);

    proto::Response response = proto::DecodeResponse(body);
    EXPECT_EQ(response.id, 7);
    EXPECT_EQ(std::get<proto::Result>(response.outcome), expected);
    EXPECT_EQ(proto::DecodeResponse(proto::EncodeResult(7, expected)), response);
}

// Exact decimals are written as they are and read back as the nearest double, as their text
// would give: tiny, negative, whole, the widest of the range.
TEST(TableAnswerWriter, DecimalsReadBackAsTheirNearestDouble) {
    using common::Decimal;
    const std::vector<Decimal> decimals = {
        Decimal(),
        Decimal::FromScaled(1, 6),
        Decimal::FromScaled(-10'000, 6),
        Decimal::FromScaled(12'500'000, 6),
        Decimal::FromScaled(123'456'789'012, 6),
        Decimal::FromScaled(9'007'199'254'740'993, 6),  // past 2^53 units
        Decimal::FromScaled(std::numeric_limits<std::int64_t>::max(), 6),
        Decimal::FromScaled(std::numeric_limits<std::int64_t>::min() + 1, 6)};
    const std::vector<proto::Column> columns = {{"VRSALDOFIN", proto::ColumnType::Float, 0}};
    appserver::TableAnswerWriter writer(1, columns, decimals.size());
    for (const Decimal& decimal : decimals) {
        writer.BeginRow();
        writer.Number(decimal);
        writer.EndRow();
    }
    proto::Response response = proto::DecodeResponse(writer.Finish({}));
    const auto& table = std::get<proto::Table>(std::get<proto::Result>(response.outcome).answer);
    ASSERT_EQ(table.rows.size(), decimals.size());
    for (std::size_t i = 0; i < decimals.size(); ++i) {
        const double nearest = std::strtod(decimals[i].ToString(6).c_str(), nullptr);
        EXPECT_EQ(std::get<double>(table.rows[i][0]), nearest) << decimals[i].ToString(6);
        EXPECT_EQ(decimals[i].ToDouble(), nearest) << decimals[i].ToString(6);
    }
}

TEST(TableAnswerWriter, RefusesANumberThatIsNotFinite) {
    appserver::TableAnswerWriter writer(1, {{"N", proto::ColumnType::Float, 0}}, 1);
    writer.BeginRow();
    EXPECT_THROW(writer.Number(std::numeric_limits<double>::infinity()), proto::ProtocolError);
}

}  // namespace
