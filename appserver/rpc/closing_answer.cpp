#include "appserver/rpc/closing_answer.h"

#include <malloc.h>

#include <algorithm>
#include <deque>
#include <future>
#include <unordered_map>

#include "appserver/rpc/answer_writer.h"
#include "common/decimal.h"
#include "common/text.h"
#include "protocol/closing.h"

namespace appserver {
namespace {

using Writer = TableAnswerWriter;

// The rows of a piece: about 260 KiB of text, large enough that a piece costs little beyond
// its rows, small enough that a hundred thousand rows are never text at once.
constexpr std::size_t kPieceRows = 2048;
constexpr std::size_t kPieceBytes = kPieceRows * 144;
// Pieces written ahead of the one sent, each on a thread of its own, so that a large answer
// is written on several cores while it goes out.
constexpr std::size_t kPiecesAhead = 4;

std::vector<proto::Column> Columns(bool withDifference) {
    std::vector<proto::Column> columns = proto::ClosingColumns();
    if (withDifference) {
        columns.push_back({proto::kFrozenDifferenceColumn, proto::ColumnType::String, 0});
    }
    return columns;
}

class ClosingBody final : public BodyProducer {
public:
    ClosingBody(const proto::Id& id, const Branch& branch, common::Month month,
                BranchClosing closing, const std::vector<FrozenDifference>& differences)
        : m_closing(std::move(closing)),
          m_head(id, Columns(!differences.empty()), 0),
          m_differs(!differences.empty()) {
        if (m_differs) {
            m_monthDifference = DescribeMonth(*m_closing.batch, differences);
            for (const FrozenDifference& difference : differences) {
                m_productDifference[difference.product] =
                    m_monthDifference + "\nEste produto:\n" + DescribeDifference(difference, "\n");
            }
        }
        auto batchText = [&](const std::string Batch::*field, std::size_t size) {
            return m_closing.batch
                       ? Writer::TextJson(common::ToWireText((*m_closing.batch).*field, size))
                       : std::string("null");
        };
        // The cells before and after the product's are the same on every row. The packet's
        // branch name is 30 characters wide; FILIAL holds up to 40.
        m_before = Writer::TextJson(common::ToWireText(branch.code, 4)) + "," +
                   Writer::TextJson(common::ToWireText(branch.name, 30)) + "," +
                   Writer::NumberJson(month.FirstDay().ToSerial());
        m_after = batchText(&Batch::status, 8) + "," +
                  Writer::TextJson(common::ToWireText(branch.company, 2)) + "," +
                  batchText(&Batch::code, 20);
        m_pieceCount = (m_closing.shown.size() + kPieceRows - 1) / kPieceRows;
    }

    bool Next(std::string& out) override {
        // The start of the body goes with the first piece.
        m_head.TakeWritten(out);
        while (m_launched < m_pieceCount && m_launched < m_sent + kPiecesAhead) {
            m_ahead.push_back(std::async(std::launch::async,
                                         [this, piece = m_launched] { return Piece(piece); }));
            ++m_launched;
        }
        if (m_sent < m_pieceCount) {
            std::string piece = m_ahead.front().get();
            m_ahead.pop_front();
            ++m_sent;
            if (out.empty()) {
                out.swap(piece);
            } else {
                out.append(piece);
            }
        }
        const bool more = m_sent < m_pieceCount;
        if (!more) {
            Writer end = Writer::RowsOnly(true, 0);
            end.End({});
            end.TakeWritten(out);
            m_closing = {};
            // A closing takes tens of megabytes in whichever worker thread's arena served it;
            // handing them back keeps the server's memory to one closing at a time.
            malloc_trim(0);
        }
        return more;
    }

private:
    // Reads the closing only, so that pieces are written side by side.
    std::string Piece(std::size_t piece) const {
        Writer writer = Writer::RowsOnly(piece > 0, kPieceBytes);
        std::string spare;
        const std::size_t end = std::min(m_closing.shown.size(), (piece + 1) * kPieceRows);
        for (std::size_t row = piece * kPieceRows; row < end; ++row) {
            WriteRow(writer, m_closing.ShownProduct(row), m_closing.Shown(row), spare);
        }
        std::string text;
        writer.TakeWritten(text);
        return text;
    }

    void WriteRow(Writer& writer, ProductTable::Id product, const ClosingFigures& f,
                  std::string& spare) const {
        const std::string_view code = m_closing.products.Code(product);
        writer.BeginRow();
        writer.Cells(m_before);
        writer.Text(common::WireText(code, 10, spare));
        writer.Text(common::WireText(m_closing.products.Name(product), 50, spare));
        for (const common::Decimal& figure :
             {f.qtSaldoIni, f.vrSaldoIni, f.qtTotalEntr, f.vrTotalEntr, f.vrCustoCtbl,
              f.qtTotalSaid, f.vrSaidas, f.qtSaldoFin, f.vrSaldoFin}) {
            writer.Number(figure);
        }
        writer.Cells(m_after);
        if (m_differs) {
            const auto own = m_productDifference.find(std::string(code));
            writer.Text(
                common::WireText(own != m_productDifference.end() ? own->second : m_monthDifference,
                                 std::string::npos, spare));
        }
        writer.EndRow();
    }

    BranchClosing m_closing;
    Writer m_head;
    std::string m_before;
    std::string m_after;
    bool m_differs;
    // The month's words, and each differing product's, for every row.
    std::string m_monthDifference;
    std::unordered_map<std::string, std::string> m_productDifference;
    std::size_t m_pieceCount = 0;
    std::size_t m_launched = 0;
    std::size_t m_sent = 0;
    // Declared after the closing they read: they are waited for before it goes.
    std::deque<std::future<std::string>> m_ahead;
};

}  // namespace

Body ClosingAnswer(const proto::Id& id, const Branch& branch, common::Month month,
                   BranchClosing closing, const std::vector<FrozenDifference>& differences) {
    return {{}, std::make_unique<ClosingBody>(id, branch, month, std::move(closing), differences)};
}

}  // namespace appserver
