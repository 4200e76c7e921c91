#include "appserver/batches.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "appserver/period_lock.h"
#include "appserver/store.h"
#include "appserver/text.h"
#include "common/text.h"

namespace appserver {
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
        refusal = "Filial " + branchCode + " não cadastrada.";
    } else if (!company.empty() && company != branch->company) {
        refusal = "A Filial " + branch->code + " não pertence à Empresa " + company + ".";
        branch.reset();
    }
    return branch;
}

// Per product with an outflow value, two lines: debit cost of goods sold, credit inventory.
// A negative value (a negative average cost) swaps the sides. Written as the closing is
// walked, by code, without a list of lines in between.
void WriteLines(db::Database& db, const LedgerAccounts& accounts, std::int64_t batchId, Month month,
                const BranchClosing& closing) {
    const std::string history = "Custo das saídas de " + month.ToText() + ", produto ";
    auto next = closing.all.begin();
    bool credit = false;  // the second line of the product at `next`
    std::int64_t number = 0;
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
            const std::string_view product = closing.Code(*next);
            row = {batchId,
                   ++number,
                   positive != credit ? accounts.costOfGoodsSold : accounts.inventory,
                   std::string(credit ? "C" : "D"),
                   db::Numeric{positive ? value : -value, kValuePlaces},
                   std::string(product),
                   history + std::string(product)};
            if (credit) {
                ++next;
            }
            credit = !credit;
            return true;
        });
    // What was written, read back: a batch whose sides differ must never be committed.
    db::Rows sums = db.Query(
        "SELECT " + db.ExactSum("CASE WHEN TPLANCTO = 'D' THEN VRLANCTO END", kValuePlaces) + ", " +
            db.ExactSum("CASE WHEN TPLANCTO = 'C' THEN VRLANCTO END", kValuePlaces) +
            " FROM LANCTOCTBL WHERE IDLOTECTBL = ?",
        {batchId});
    std::optional<Decimal> debits = Decimal::Parse(sums.at(0).at(0).value_or("0"));
    std::optional<Decimal> credits = Decimal::Parse(sums.at(0).at(1).value_or("0"));
    if (!debits || !credits || *debits != *credits) {
        throw std::logic_error("lote contábil com débitos diferentes dos créditos");
    }
}

}  // namespace

std::optional<Month> MonthOfBounds(const CivilDate& first, const CivilDate& last) {
    Month month = Month::Of(first);
    if (first != month.FirstDay() || last != month.LastDay()) {
        return std::nullopt;
    }
    return month;
}

BatchOutcome GenerateBatch(db::Database& db, const LedgerAccounts& accounts,
                           const std::string& company, const std::string& branchCode,
                           const CivilDate& date, const std::string& code) {
    BatchOutcome outcome{"", company};
    if (TrimBlanks(code).empty()) {
        outcome.answer = "Lote deve ser informado.";
        return outcome;
    }
    if (common::CharacterCount(code) > kBatchCodeMaxChars) {
        outcome.answer = "Lote deve ter no máximo 20 caracteres.";
        return outcome;
    }
    if (TrimBlanks(branchCode).empty()) {
        outcome.answer = "Filial deve ser informada.";
        return outcome;
    }
    db::RunWriting(db, [&](db::Transaction& transaction) {
        HoldMovements(db);
        outcome = {"", company};
        std::optional<Branch> branch = BatchBranch(db, branchCode, company, outcome.answer);
        if (!branch) {
            return;
        }
        Month month = Month::Of(date);
        if (std::optional<Batch> live = FindLiveBatch(db, branch->code, month)) {
            outcome.answer =
                "Já existe o Lote Contábil " + live->code + " " + Where(*branch, month) + ".";
            return;
        }
        if (!FindLiveBatchesByCode(db, branch->company, code).empty()) {
            outcome.answer = "Lote " + code + " já cadastrado na Empresa " + branch->company + ".";
            return;
        }
        BranchClosing closing = LoadClosing(db, *branch, month);
        bool anyOutflow = false;
        for (std::size_t row = 0; row < closing.shown.size(); ++row) {
            anyOutflow = anyOutflow || !closing.Shown(row).qtTotalSaid.IsZero();
        }
        if (!anyOutflow) {
            outcome.answer = "Não existem saídas " + Where(*branch, month) + ".";
            return;
        }
        if (std::all_of(closing.all.begin(), closing.all.end(),
                        [](const ProductClosing& row) { return row.figures.vrSaidas.IsZero(); })) {
            outcome.answer =
                "As saídas " + Where(*branch, month) + " não têm valor a contabilizar.";
            return;
        }
        db::Rows inserted = db.Query(
            "INSERT INTO LOTECTBL (CDEMPRESA, CDLOTE, CDFILIAL, DTCOMPCTBL, STATUS, DTGERACAO)"
            " VALUES (?, ?, ?, ?, 'D', ?) RETURNING IDLOTECTBL",
            {branch->company, code, branch->code, month.FirstDay().ToIso(), NowUtc()});
        std::int64_t batchId = std::stoll(inserted.at(0).at(0).value_or("0"));
        FreezeClosing(db, batchId, closing);
        WriteLines(db, accounts, batchId, month, closing);
        RenewPeriodLock(db);
        transaction.Commit();
        outcome = {kOk, branch->company};
    });
    return outcome;
}

BatchOutcome CancelBatch(db::Database& db, const std::string& company,
                         const std::string& branchCode, const CivilDate& first,
                         const CivilDate& last, const std::string& code) {
    BatchOutcome outcome{"", company};
    if (TrimBlanks(branchCode).empty()) {
        outcome.answer = "Filial deve ser informada.";
        return outcome;
    }
    std::optional<Month> month = MonthOfBounds(first, last);
    if (!month) {
        outcome.answer = "Período inválido: informe o primeiro e o último dia de um mesmo mês.";
        return outcome;
    }
    db::RunWriting(db, [&](db::Transaction& transaction) {
        outcome = {"", company};
        std::optional<Branch> branch = BatchBranch(db, branchCode, company, outcome.answer);
        if (!branch) {
            return;
        }
        std::optional<Batch> live = FindLiveBatch(db, branch->code, *month);
        if (!live) {
            outcome.answer = "Não existe Lote Contábil " + Where(*branch, *month) + ".";
            return;
        }
        if (!TrimBlanks(code).empty() && code != live->code) {
            outcome.answer = "O Lote " + code + " não é o Lote Contábil " + Where(*branch, *month) +
                             " (" + live->code + ").";
            return;
        }
        if (live->status == "L") {
            outcome.answer = "Operação não permitida. Lote Contábil já foi contabilizado.";
            return;
        }
        std::int64_t changed = db.Execute(
            "UPDATE LOTECTBL SET STATUS = 'X', DTCANCELAMENTO = ?"
            " WHERE IDLOTECTBL = ? AND STATUS IN ('D', 'C')",
            {NowUtc(), live->id});
        if (changed != 1) {
            throw std::logic_error("lote contábil mudou durante o cancelamento");
        }
        RenewPeriodLock(db);
        transaction.Commit();
        outcome = {kOk, branch->company};
    });
    return outcome;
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
