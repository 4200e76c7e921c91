#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/db/database.h"
#include "common/calendar.h"

namespace appserver {

inline constexpr std::size_t kBatchCodeMaxChars = 20;

// Accounts of the journal lines of a batch of outflows.
struct LedgerAccounts {
    std::string costOfGoodsSold = "3.1.1.01.001";
    std::string inventory = "1.1.3.01.001";
};

// What a generation holds to beyond the month's data.
struct GenerationRules {
    LedgerAccounts accounts;
    // Off, a month in which a product's available or closing quantity is negative is refused:
    // its average cost would value outflows of goods that were not in stock.
    bool allowNegativeStock = false;
};

// The answer of a batch action: "OK" or the refusal text, and the company code to leave in
// the caller's by-reference argument.
struct BatchOutcome {
    std::string answer;
    std::string company;

    bool Ok() const { return answer == "OK"; }
};

inline constexpr const char* kOk = "OK";

// Refusals that the batch actions and the closing share.
inline constexpr const char* kBranchMissing = "Filial deve ser informada.";
inline constexpr const char* kInvalidPeriod =
    "Período inválido: informe o primeiro e o último dia de um mesmo mês.";
std::string UnknownBranch(const std::string& code);
// How a message names many products: the first five codes, then "...": "P1, P2, P3, P4, P5, ...".
std::string FirstCodes(const std::vector<std::string_view>& codes);

// Runs in a batch action's transaction right before it commits; throws to roll it back instead
// (the caller has gone and would never hear of it).
using BeforeCommit = std::function<void()>;

// In one write transaction: freezes the closing of the month of `date`, writes the batch
// with status "D" and its journal lines (debits equal to credits, checked before commit).
BatchOutcome GenerateBatch(db::Database& db, const GenerationRules& rules,
                           const std::string& company, const std::string& branch,
                           const common::Date& date, const std::string& code,
                           const BeforeCommit& beforeCommit = {});

// Cancels the live batch of the month that `first` and `last` bound: status "X", kept with
// its lines for audit, and the month is no longer frozen.
BatchOutcome CancelBatch(db::Database& db, const std::string& company, const std::string& branch,
                         const common::Date& first, const common::Date& last,
                         const std::string& code, const BeforeCommit& beforeCommit = {});

// Marks a live batch posted ("L"), as the ledger does when it takes the batch. Gives an empty
// text on success, else the reason.
std::string PostBatch(db::Database& db, const std::string& company, const std::string& code);

// The month that `first` and `last` bound when they are its first and last day.
std::optional<common::Month> MonthOfBounds(const common::Date& first, const common::Date& last);

}  // namespace appserver
