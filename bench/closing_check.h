#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/dataset.h"
#include "common/calendar.h"

namespace bench {

// A product's movements of one month, as the database adds them up.
struct ProductTotals {
    double qtIn = 0;
    double vrIn = 0;
    double qtOut = 0;
};
using ReferenceTotals = std::map<std::string, ProductTotals>;

// The reference of the closing workloads: one GROUP BY per product over the month's
// movements of the branch, run on the database itself with the engine's own SUM.
class ReferenceQuery {
public:
    static std::unique_ptr<ReferenceQuery> Open(const std::string& url);
    virtual ~ReferenceQuery() = default;
    ReferenceTotals Run(common::Month month, const std::string& branch = kBranch);
    // The closing quantity and value frozen for each product in the month's live batch, as
    // qtIn and vrIn.
    std::map<std::string, ProductTotals> FrozenClosing(common::Month month,
                                                       const std::string& branch = kBranch);

protected:
    // Runs `sql` with `branch`, `from` and `to` as $1, $2 and $3.
    virtual ReferenceTotals Totals(const char* sql, const std::string& branch,
                                   const std::string& from, const std::string& to) = 0;
};

// GetFechamentos of the branch over one kept-alive HTTP connection: the whole body.
class ClosingClient final {
public:
    explicit ClosingClient(int port);
    ~ClosingClient();
    std::string Closing(common::Month month, const std::string& branch = kBranch);
    // A batch call's answer text ("OK" or the refusal).
    std::string Generate(common::Month month, const std::string& code);
    std::string Cancel(common::Month month, const std::string& code);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Why the answer is wrong, or empty when it holds: one row per product that moved or has an
// opening balance, the month's sums per product equal to the reference's, opening + inflows
// - outflows = closing in quantity and value, and with `opening` the opening of each product
// equal to the previous month's closing.
std::string CheckClosing(const std::string& body, const ReferenceTotals& reference,
                         const std::map<std::string, ProductTotals>* opening);

}  // namespace bench
