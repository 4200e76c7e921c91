#include "appserver/rpc/closing_answer.h"

#include <malloc.h>

#include "appserver/rpc/answer_writer.h"
#include "common/decimal.h"
#include "common/text.h"
#include "protocol/closing.h"

namespace appserver {
namespace {

using Writer = TableAnswerWriter;

// About what a piece takes: large enough that a piece costs little beyond its rows, small
// enough that a hundred thousand rows are never text at once.
constexpr std::size_t kPieceBytes = 256 * 1024;
// About the rows of a piece, a closing's row being some 130 bytes.
constexpr std::size_t kPieceRows = kPieceBytes / 128;

class ClosingBody final : public BodyProducer {
public:
    ClosingBody(std::int64_t id, const Branch& branch, common::Month month, BranchClosing closing)
        : m_closing(std::move(closing)), m_writer(id, proto::ClosingColumns(), kPieceRows) {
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
    }

    bool Next(std::string& out) override {
        const std::size_t rows = m_closing.shown.size();
        while (m_next < rows && m_writer.WrittenSize() < kPieceBytes) {
            WriteRow(m_closing.all[m_closing.shown[m_next++]]);
        }
        const bool more = m_next < rows;
        if (!more) {
            m_writer.End({});
            m_closing = {};
            // A closing takes tens of megabytes in whichever worker thread's arena served it;
            // handing them back keeps the server's memory to one closing at a time.
            malloc_trim(0);
        }
        m_writer.TakeWritten(out);
        return more;
    }

private:
    void WriteRow(const ProductClosing& row) {
        const ClosingFigures& f = row.figures;
        m_writer.BeginRow();
        m_writer.Cells(m_before);
        m_writer.Text(common::WireText(m_closing.Code(row), 10, m_spare));
        m_writer.Text(common::WireText(m_closing.Name(row), 50, m_spare));
        for (const common::Decimal& figure :
             {f.qtSaldoIni, f.vrSaldoIni, f.qtTotalEntr, f.vrTotalEntr, f.vrCustoCtbl,
              f.qtTotalSaid, f.vrSaidas, f.qtSaldoFin, f.vrSaldoFin}) {
            m_writer.Number(figure);
        }
        m_writer.Cells(m_after);
        m_writer.EndRow();
    }

    BranchClosing m_closing;
    Writer m_writer;
    std::string m_before;
    std::string m_after;
    std::string m_spare;
    std::size_t m_next = 0;
};

}  // namespace

Body ClosingAnswer(std::int64_t id, const Branch& branch, common::Month month,
                   BranchClosing closing) {
    return {{}, std::make_unique<ClosingBody>(id, branch, month, std::move(closing))};
}

}  // namespace appserver
