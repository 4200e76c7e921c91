#include "appserver/closing/batches.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "appserver/closing/branch_closing.h"
#include "appserver/closing/closing_writes.h"
#include "appserver/closing/lookups.h"
#include "appserver/closing/period_lock.h"
#include "common/decimal.h"
#include "common/text.h"

namespace appserver {

using common::Date;
using common::Decimal;
using common::Month;

namespace {

std::string NowUtc() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string Where(const Branch& branch, Month month) {
    return "da Filial " + branch.code + " em " + month.ToText();
}

// The branch that a batch call names. Nothing, with the refusal in `refusal`, when no branch
// has the code or the caller gave a company code that is not the branch's.
std::optional<Branch> BatchBranch(db::Database& db, const std::string& branchCode,
                                  const std::string& company, std::string& refusal) {
    std::optional<Branch> branch = FindBranch(db, branchCode);
    if (!branch) {
        refusal = UnknownBranch(branchCode);
    } else if (!company.empty() && company != branch->company) {
        refusal = "A Filial " + branch->code + " não pertence à Empresa " + company + ".";
        branch.reset();
    }
    return branch;
}

// After a collision with another writer of batches, the next try waits for its turn. On
// PostgreSQL the lock is taken before the transaction's snapshot (a LOCK takes none), and while
// it is held no other writer of batches can commit: the try sees every batch there is and
// cannot collide again, however many writers keep at it. A first try goes without it, so that
// writers of different branches run side by side. SQLite's write lock does this already.
void WaitForTurn(db::Database& db) {
    if (db.GetEngine() == db::Engine::Postgres) {
        db.ExecScript("LOCK TABLE LOTECTBL IN SHARE ROW EXCLUSIVE MODE");
    }
}

// What every batch action on a branch does around its own work. The branch code must be
// given, then `refusal` (the action's own check of its other arguments) be empty; then, in one
// write transaction that starts again, waiting for its turn, when a concurrent writer got in
// the way, the branch must exist and be the company's. `work` gives its refusal, or an empty text
// once it has made its changes: the period lock follows the batches, `beforeCommit` runs, the
// transaction commits and the answer is "OK". Movements are held out from the start, so that none
// lands in a period while its batch is being written.
BatchOutcome OnBranch(db::Database& db, const std::string& company, const std::string& branchCode,
                      std::string_view refusal, const BeforeCommit& beforeCommit,
                      const std::function<std::string(const Branch& branch)>& work) {
    if (common::IsBlank(branchCode)) {
        return {kBranchMissing, company};
    }
    if (!refusal.empty()) {
        return {std::string(refusal), company};
    }
    BatchOutcome outcome;
    bool retrying = false;
    db::RunWriting(db, [&](db::Transaction& transaction) {
        HoldMovements(db);
        if (std::exchange(retrying, true)) {
            WaitForTurn(db);
        }
        outcome = {"", company};
        std::optional<Branch> branch = BatchBranch(db, branchCode, company, outcome.answer);
        if (!branch) {
            return;
        }
        outcome.answer = work(*branch);
        if (outcome.answer.empty()) {
            RenewPeriodLock(db);
            if (beforeCommit) {
                beforeCommit();
            }
            transaction.Commit();
            outcome = {kOk, branch->company};
        }
    });
    return outcome;
}

// On PostgreSQL, the lines of the batch about to be written are checked once per statement
// instead of row by row (the schema's TG_*_LOTE_* triggers), for the rest of the transaction.
void DeclareBatchLines(db::Database& db, std::int64_t batchId) {
    if (db.GetEngine() == db::Engine::Postgres) {
        db.Query("SELECT set_config('lvx.lote', ?, true)", {std::to_string(batchId)});
    }
}

// Per product with an outflow value, two lines: debit cost of goods sold, credit inventory.
// A negative value (a negative average cost) swaps the sides. Written as the closing is
// walked, by code, without a list of lines in between. Each side is summed as its rows are
// written, amounts as bound: a batch whose sides differ must never be committed.
void WriteLines(db::Database& db, const LedgerAccounts& accounts, std::int64_t batchId, Month month,
                const BranchClosing& closing) {
    const std::string history = "Custo das saídas de " + month.ToText() + ", produto ";
    auto next = closing.all.begin();
    bool credit = false;  // the second line of the product at `next`
    std::int64_t number = 0;
    Decimal debits;
    Decimal credits;
    db.InsertRows(
        "LANCTOCTBL",
        {"IDLOTECTBL", "NRLANCTO", "CDCONTA", "TPLANCTO", "VRLANCTO", "CDPRODUTO", "DSHISTORICO"},
        [&](db::Params& row) {
            while (!credit && next != closing.all.end() && next->figures.vrSaidas.IsZero()) {
                ++next;
            }
            if (next == closing.all.end()) {
                return false;
            }
            const Decimal value = next->figures.vrSaidas;
            const bool positive = value.Sign() > 0;
            const Decimal amount = (positive ? value : -value).RoundedTo(kValuePlaces);
            const std::string_view product = closing.Code(*next);
            (credit ? credits : debits) += amount;
            row = {batchId,
                   ++number,
                   positive != credit ? accounts.costOfGoodsSold : accounts.inventory,
                   std::string(credit ? "C" : "D"),
                   db::Numeric{amount, kValuePlaces},
                   std::string(product),
                   history + std::string(product)};
            if (credit) {
                ++next;
            }
            credit = !credit;
            return true;
        });
    if (debits != credits) {
        throw std::logic_error("lote contábil com débitos diferentes dos créditos");
    }
}

// The refusal of a month in which products' stock goes negative, naming how many and the
// first codes; empty when none does.
std::string NegativeStockRefusal(const BranchClosing& closing, const std::string& where) {
    std::vector<std::string_view> negative;
    for (const ProductClosing& row : closing.all) {
        if (row.figures.AvailableQuantity().Sign() < 0 || row.figures.qtSaldoFin.Sign() < 0) {
            negative.push_back(closing.Code(row));
        }
    }
    if (negative.empty()) {
        return {};
    }
    return "Estoque negativo em " + std::to_string(negative.size()) +
           (negative.size() == 1 ? " produto " : " produtos ") + where + " (" +
           FirstCodes(negative) + "): a geração do lote foi recusada.";
}

}  // namespace

std::string UnknownBranch(const std::string& code) {
    return "Filial " + code + " não cadastrada.";
}

std::string FirstCodes(const std::vector<std::string_view>& codes) {
    constexpr std::size_t kNamed = 5;
    std::string text;
    for (std::size_t i = 0; i < codes.size() && i < kNamed; ++i) {
        text += (i == 0 ? "" : ", ") + std::string(codes[i]);
    }
    return codes.size() > kNamed ? text + ", ..." : text;
}

std::optional<Month> MonthOfBounds(const Date& first, const Date& last) {
    Month month = Month::Of(first);
    if (first != month.FirstDay() || last != month.LastDay()) {
        return std::nullopt;
    }
    return month;
}

BatchOutcome GenerateBatch(db::Database& db, const GenerationRules& rules,
                           const std::string& company, const std::string& branchCode,
                           const Date& date, const std::string& code,
                           const BeforeCommit& beforeCommit) {
    if (common::IsBlank(code)) {
        return {"Lote deve ser informado.", company};
    }
    if (common::CharacterCount(code) > kBatchCodeMaxChars) {
        return {"Lote deve ter no máximo 20 caracteres.", company};
    }
    const auto generate = [&](const Branch& branch) -> std::string {
        Month month = Month::Of(date);
        if (std::optional<Batch> live = FindLiveBatch(db, branch.code, month)) {
            return "Já existe o Lote Contábil " + live->code + " " + Where(branch, month) + ".";
        }
        if (!FindLiveBatchesByCode(db, branch.company, code).empty()) {
            return "Lote " + code + " já cadastrado na Empresa " + branch.company + ".";
        }
        BranchClosing closing = LoadClosing(db, branch, month, ClosingUse::Figures);
        if (!rules.allowNegativeStock) {
            if (std::string refusal = NegativeStockRefusal(closing, Where(branch, month));
                !refusal.empty()) {
                return refusal;
            }
        }
        if (std::all_of(closing.all.begin(), closing.all.end(), [](const ProductClosing& row) {
                return row.figures.qtTotalSaid.IsZero();
            })) {
            return "Não existem saídas " + Where(branch, month) + ".";
        }
        if (std::all_of(closing.all.begin(), closing.all.end(),
                        [](const ProductClosing& row) { return row.figures.vrSaidas.IsZero(); })) {
            return "As saídas " + Where(branch, month) + " não têm valor a contabilizar.";
        }
        db::Rows inserted = db.Query(
            "INSERT INTO LOTECTBL (CDEMPRESA, CDLOTE, CDFILIAL, DTCOMPCTBL, STATUS, DTGERACAO)"
            " VALUES (?, ?, ?, ?, 'D', ?) RETURNING IDLOTECTBL",
            {branch.company, code, branch.code, month.FirstDay().ToIso(), NowUtc()});
        std::int64_t batchId = inserted.at(0).Integer(0);
        DeclareBatchLines(db, batchId);
        FreezeClosing(db, batchId, closing);
        WriteLines(db, rules.accounts, batchId, month, closing);
        return {};
    };
    return OnBranch(db, company, branchCode, {}, beforeCommit, generate);
}

BatchOutcome CancelBatch(db::Database& db, const std::string& company,
                         const std::string& branchCode, const Date& first, const Date& last,
                         const std::string& code, const BeforeCommit& beforeCommit) {
    std::optional<Month> month = MonthOfBounds(first, last);
    const char* badPeriod = month ? "" : kInvalidPeriod;
    const auto cancel = [&](const Branch& branch) -> std::string {
        std::optional<Batch> live = FindLiveBatch(db, branch.code, *month);
        if (!live) {
            return "Não existe Lote Contábil " + Where(branch, *month) + ".";
        }
        if (!common::IsBlank(code) && code != live->code) {
            return "O Lote " + code + " não é o Lote Contábil " + Where(branch, *month) + " (" +
                   live->code + ").";
        }
        if (live->status == "L") {
            return "Operação não permitida. Lote Contábil já foi contabilizado.";
        }
        std::int64_t changed = db.Execute(
            "UPDATE LOTECTBL SET STATUS = 'X', DTCANCELAMENTO = ?"
            " WHERE IDLOTECTBL = ? AND STATUS IN ('D', 'C')",
            {NowUtc(), live->id});
        if (changed != 1) {
            throw std::logic_error("lote contábil mudou durante o cancelamento");
        }
        return {};
    };
    return OnBranch(db, company, branchCode, badPeriod, beforeCommit, cancel);
}

std::string PostBatch(db::Database& db, const std::string& company, const std::string& code) {
    std::string failure;
    db::RunWriting(db, [&](db::Transaction& transaction) {
        failure.clear();
        std::vector<Batch> live = FindLiveBatchesByCode(db, company, code);
        if (live.empty()) {
            failure = "Lote " + code + " não encontrado na Empresa " + company + ".";
            return;
        }
        if (live.front().status == "L") {
            failure = "Lote " + code + " já foi contabilizado.";
            return;
        }
        db.Execute("UPDATE LOTECTBL SET STATUS = 'L', DTCONTABIL = ? WHERE IDLOTECTBL = ?",
                   {NowUtc(), live.front().id});
        transaction.Commit();
    });
    return failure;
}

}  // namespace appserver
