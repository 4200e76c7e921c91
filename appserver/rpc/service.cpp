#include "appserver/rpc/service.h"

#include "appserver/closing/branch_closing.h"
#include "appserver/closing/closing_writes.h"
#include "appserver/closing/frozen_check.h"
#include "appserver/closing/lookups.h"
#include "appserver/closing/summaries.h"
#include "appserver/db/replication.h"
#include "appserver/rpc/answer_writer.h"
#include "appserver/rpc/closing_answer.h"
#include "common/decimal.h"
#include "common/text.h"
#include "protocol/closing.h"

namespace appserver {
namespace {

using common::Decimal;
using proto::Value;

enum class Kind { Text, TextRef, Date };

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return "texto";
        case Kind::TextRef:
            return "texto por referência";
        case Kind::Date:
            return "data";
    }
    return "";
}

// A method's parameter: its kind, and its name in messages.
struct Parameter {
    Kind kind;
    const char* name;
};

constexpr Parameter kCompany{Kind::TextRef, "empresa"};
constexpr Parameter kBranch{Kind::Text, "filial"};
constexpr Parameter kBatchCode{Kind::Text, "lote"};
constexpr Parameter kProduct{Kind::Text, "produto"};
constexpr Parameter kDay{Kind::Date, "data"};
constexpr Parameter kFirstDay{Kind::Date, "primeiro dia"};
constexpr Parameter kLastDay{Kind::Date, "último dia"};

// C0 and C1 control characters, DEL included. No code holds one, and PostgreSQL would end the
// text at a NUL: "N0\0tail" would be stored as "N0" although the caller sent "N0\0tail".
bool HasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 =
            byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1) {
            return true;
        }
    }
    return false;
}

// The arguments of one call, checked against the method's parameters before anything else
// is done: their count and kinds, and texts that the database can keep as they came.
class Arguments final {
public:
    Arguments(const std::string& method, const std::vector<Value>& params,
              std::initializer_list<Parameter> parameters)
        : m_params(params) {
        std::string expected;
        for (const Parameter& parameter : parameters) {
            expected += expected.empty() ? "" : ", ";
            expected += KindName(parameter.kind);
        }
        bool ok = params.size() == parameters.size();
        std::size_t i = 0;
        for (const Parameter& parameter : parameters) {
            if (!ok) {
                break;
            }
            const Value& value = params[i++];
            const Kind kind = parameter.kind;
            ok = (kind == Kind::Text && std::holds_alternative<std::string>(value)) ||
                 (kind == Kind::TextRef && std::holds_alternative<proto::TextRef>(value)) ||
                 (kind == Kind::Date && std::holds_alternative<proto::Date>(value) &&
                  common::Date::FromSerial(std::get<proto::Date>(value).serial).has_value());
        }
        if (!ok) {
            throw MethodError(proto::rpc_code::InvalidParams,
                              "Invalid params: " + method + " recebe (" + expected + ").");
        }
        i = 0;
        for (const Parameter& parameter : parameters) {
            const Value& value = params[i++];
            const std::string* text = std::get_if<std::string>(&value);
            if (const auto* ref = std::get_if<proto::TextRef>(&value)) {
                text = &ref->text;
            }
            if (text && HasControlCharacter(*text)) {
                throw MethodError(proto::rpc_code::InvalidParams,
                                  "Invalid params: o argumento " + std::to_string(i) + " (" +
                                      parameter.name + ") de " + method +
                                      " contém um caractere de controle.");
            }
        }
    }

    const std::string& Text(std::size_t i) const { return std::get<std::string>(m_params[i]); }
    const std::string& Ref(std::size_t i) const {
        return std::get<proto::TextRef>(m_params[i]).text;
    }
    common::Date Date(std::size_t i) const {
        return *common::Date::FromSerial(std::get<proto::Date>(m_params[i]).serial);
    }

private:
    const std::vector<Value>& m_params;
};

proto::Column TextColumn(const char* name, int size) {
    return {name, proto::ColumnType::String, size};
}
proto::Column FloatColumn(const char* name) {
    return {name, proto::ColumnType::Float, 0};
}
proto::Column DateColumn(const char* name) {
    return {name, proto::ColumnType::DateTime, 0};
}

// Written straight, as the closing is: a JSON document costs more than the lookup.
std::string EncodeBatches(const proto::Id& id, const std::vector<Batch>& batches,
                          const std::map<int, std::string>& refs) {
    static const std::vector<proto::Column> columns = {
        TextColumn("CDEMPRESA", 2), TextColumn("CDLOTE", 20), TextColumn("CDFILIAL", 4),
        DateColumn("DTCOMPCTBL"), TextColumn("STATUS", 8)};
    TableAnswerWriter writer(id, columns, batches.size());
    for (const Batch& batch : batches) {
        writer.BeginRow();
        writer.Text(common::ToWireText(batch.company, 2));
        writer.Text(common::ToWireText(batch.code, 20));
        writer.Text(common::ToWireText(batch.branch, 4));
        writer.Number(batch.month.FirstDay().ToSerial());
        writer.Text(common::ToWireText(batch.status, 8));
        writer.EndRow();
    }
    return writer.Finish(refs);
}

// Database failures reach the user as the method's error, in words they can act on.
template <typename Work>
auto Guarded(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const db::DbError& error) {
        std::string message;
        switch (error.Kind()) {
            // A lock that did not come free, or writers of the same month that kept colliding
            // after every retry: the user can simply try again.
            case db::ErrorKind::Busy:
            case db::ErrorKind::Conflict:
                message = "Banco de dados ocupado. Tente novamente.";
                break;
            // The database went away or is changing over to another machine.
            case db::ErrorKind::Unavailable:
                message = "Banco de dados indisponível. Tente novamente.";
                break;
            // Past its deadline the work was rolled back; the client hears so before it gives up.
            case db::ErrorKind::TimedOut:
                message =
                    "Operação não concluída no prazo do servidor de aplicação: nada foi "
                    "gravado. Tente novamente.";
                break;
            case db::ErrorKind::Stopping:
                message =
                    "Operação interrompida: o servidor de aplicação está sendo encerrado e nada "
                    "foi gravado. Tente novamente.";
                break;
            case db::ErrorKind::Other:
                throw MethodError(proto::rpc_code::ServerError,
                                  std::string("Erro no banco de dados: ") + error.what());
        }
        throw MethodError(proto::rpc_code::ServerError, message, error.what());
    }
}

// A batch action: done within the deadline or not at all, and never committed for a caller
// who has gone, since nobody would hear of it.
proto::Result Writing(
    db::ConnectionPool& pool, std::chrono::milliseconds deadline, const RpcEndpoint::Caller& caller,
    const std::function<BatchOutcome(db::Database& db, const BeforeCommit& beforeCommit)>& work) {
    return Guarded([&] {
        auto db = pool.Acquire(db::ConnectionPool::Clock::now() + deadline);
        const BatchOutcome outcome = work(*db, [&caller] {
            if (caller.Gone()) {
                throw MethodError(proto::rpc_code::ServerError,
                                  "Operação não realizada: o cliente desconectou antes da "
                                  "gravação e nada foi gravado.");
            }
        });
        return proto::Result{outcome.answer, {{1, outcome.company}}};
    });
}

RpcEndpoint::Encoded GetFechamentos(db::ReadRouter& reads, BalanceKeeper* keeper,
                                    const proto::Id& id, const std::vector<Value>& params) {
    Arguments args("GetFechamentos", params, {kBranch, kFirstDay, kLastDay});
    auto refused = [id](const std::string& text) {
        proto::Result result{proto::Failure{text}, {}};
        return RpcEndpoint::Encoded{{proto::EncodeResult(id, result), nullptr}, result};
    };
    return Guarded([&] {
        const std::string& branchCode = args.Text(0);
        std::optional<common::Month> month = MonthOfBounds(args.Date(1), args.Date(2));
        if (common::IsBlank(branchCode)) {
            return refused(kBranchMissing);
        }
        if (!month) {
            return refused(kInvalidPeriod);
        }
        return reads.Read(
            db::ReadRouter::Wait::UpToBound, [&](db::Database& db, db::ReadRouter::Source source) {
                db::Transaction snapshot(db, db::TransactionKind::Read);
                std::optional<Branch> branch = FindBranch(db, branchCode);
                if (!branch) {
                    return refused(UnknownBranch(branchCode));
                }
                BranchClosing closing = LoadClosing(db, *branch, *month);
                std::vector<FrozenDifference> differences;
                if (closing.batch) {
                    try {
                        differences = FrozenDifferences(db, *branch, closing);
                    } catch (const db::DbError&) {
                        // Movements that cannot be summed (a date of no day) leave the frozen
                        // figures what the month shows; how far they are from it cannot be told.
                    }
                }
                snapshot.Commit();
                if (closing.toKeep && source == db::ReadRouter::Source::Replica) {
                    keeper->Keep(*branch, std::move(*closing.toKeep));
                } else if (closing.toKeep) {
                    try {
                        KeepClosingBalances(db, *branch, *closing.toKeep);
                    } catch (const db::DbError&) {
                        // Another writer got in first: the next closing sums the months again.
                    }
                }
                closing.toKeep.reset();
                // The producer reads the closing alone: the database is done with by now.
                return RpcEndpoint::Encoded{
                    ClosingAnswer(id, *branch, *month, std::move(closing), differences),
                    proto::Result{proto::Table{}, {}}};
            });
    });
}

// The product's stock movements in the month, in the order they happened; in a month with a
// batch, with what its frozen figures hold of each.
proto::Result GetMovimentos(db::ReadRouter& reads, const std::vector<Value>& params) {
    Arguments args("GetMovimentos", params, {kBranch, kFirstDay, kLastDay, kProduct});
    return Guarded([&] {
        const std::optional<common::Month> month = MonthOfBounds(args.Date(1), args.Date(2));
        if (!month) {
            return proto::Result{proto::Failure{kInvalidPeriod}, {}};
        }
        return reads.Read(db::ReadRouter::Wait::UpToBound, [&](db::Database& db,
                                                               db::ReadRouter::Source) {
            db::Transaction snapshot(db, db::TransactionKind::Read);
            // A date of no day could be of this month, as the closing takes it.
            RefuseDatesOfNoDay(db, args.Text(0), args.Text(3));
            const db::Rows rows = db.Query(
                "SELECT IDMOVESTOQUE, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO, VRMOVIMENTO FROM"
                " MOVESTOQUE WHERE CDFILIAL = ? AND CDPRODUTO = ? AND DTMOVIMENTO >= ? AND"
                " DTMOVIMENTO < ? ORDER BY DTMOVIMENTO, IDMOVESTOQUE",
                {args.Text(0), args.Text(3), month->FirstDay().ToIso(),
                 month->Next().FirstDay().ToIso()});
            proto::Table table;
            table.columns = {DateColumn("DTMOVIMENTO"), TextColumn("TPMOVIMENTO", 1),
                             FloatColumn("QTMOVIMENTO"), FloatColumn("VRMOVIMENTO")};
            std::vector<MovementAmounts> amounts;
            for (const db::RowView& row : rows) {
                const auto day = common::Date::FromIso(row.Text(1));
                if (!day) {
                    throw InvalidMovementDate(row.Text(0), row.Text(1));
                }
                const MovementAmounts& amount = amounts.emplace_back(
                    MovementAmounts{row.Integer(0), row.Text(2) == "E",
                                    MovementNumber(row, 3, kQuantityPlaces, "QTMOVIMENTO"),
                                    MovementNumber(row, 4, kValuePlaces, "VRMOVIMENTO")});
                table.rows.push_back({day->ToSerial(), std::string(row.Text(2)),
                                      amount.qty.ToDouble(), amount.value.ToDouble()});
            }
            if (const std::optional<Batch> batch = FindLiveBatch(db, args.Text(0), *month)) {
                const std::vector<Held> held =
                    HeldByFrozenTotals(amounts, FrozenTotals(db, batch->id, args.Text(3)));
                table.columns.push_back(TextColumn(proto::kFrozenHoldColumn, 1));
                for (std::size_t i = 0; i < held.size(); ++i) {
                    table.rows[i].push_back(held[i] == Held::Yes  ? proto::Cell()
                                            : held[i] == Held::No ? proto::Cell(std::string("N"))
                                                                  : proto::Cell(std::string("?")));
                }
            }
            return proto::Result{std::move(table), {}};
        });
    });
}

RpcEndpoint::Encoded VdLote(db::ReadRouter& reads, const proto::Id& id,
                            const std::vector<Value>& params) {
    Arguments args("VdLote", params, {kCompany, kBatchCode, kFirstDay, kLastDay});
    return Guarded([&] {
        // A short call holds its event loop: it never waits for a replica to catch up. Its one
        // statement reads one snapshot without a transaction of its own, which would cost a
        // BEGIN and a COMMIT more a call (two round trips on PostgreSQL).
        return reads.Read(
            db::ReadRouter::Wait::Never, [&](db::Database& db, db::ReadRouter::Source) {
                std::vector<Batch> batches = FindLiveBatchesByCode(db, args.Ref(0), args.Text(1));
                std::map<int, std::string> refs{{1, args.Ref(0)}};
                std::string body = EncodeBatches(id, batches, refs);
                return RpcEndpoint::Encoded{{std::move(body), nullptr},
                                            {proto::Table{}, std::move(refs)}};
            });
    });
}

proto::Result GeraLote(db::ConnectionPool& pool, const GenerationRules& rules,
                       std::chrono::milliseconds deadline, const std::vector<Value>& params,
                       const RpcEndpoint::Caller& caller) {
    Arguments args("GeraLote", params, {kCompany, kBranch, kDay, kBatchCode});
    return Writing(pool, deadline, caller, [&](db::Database& db, const BeforeCommit& beforeCommit) {
        return GenerateBatch(db, rules, args.Ref(0), args.Text(1), args.Date(2), args.Text(3),
                             beforeCommit);
    });
}

proto::Result DesfasLote(db::ConnectionPool& pool, std::chrono::milliseconds deadline,
                         const std::vector<Value>& params, const RpcEndpoint::Caller& caller) {
    Arguments args("DesfasLote", params, {kCompany, kBranch, kFirstDay, kLastDay, kBatchCode});
    return Writing(pool, deadline, caller, [&](db::Database& db, const BeforeCommit& beforeCommit) {
        return CancelBatch(db, args.Ref(0), args.Text(1), args.Date(2), args.Date(3), args.Text(4),
                           beforeCommit);
    });
}

}  // namespace

void AddClosingMethods(RpcEndpoint& endpoint, std::shared_ptr<db::ReadRouter> reads,
                       const GenerationRules& rules, std::chrono::milliseconds writeDeadline) {
    db::ConnectionPool& leader = reads->Leader();
    std::shared_ptr<BalanceKeeper> keeper;
    if (reads->HasReplicas()) {
        keeper = std::make_shared<BalanceKeeper>(leader);
    }
    endpoint.AddEncodedMethod("GetFechamentos",
                              [reads, keeper](const proto::Id& id, const std::vector<Value>& p) {
                                  return GetFechamentos(*reads, keeper.get(), id, p);
                              });
    // A batch looked up by its code: a few rows.
    endpoint.AddEncodedMethod(
        "VdLote",
        [reads](const proto::Id& id, const std::vector<Value>& p) { return VdLote(*reads, id, p); },
        RpcEndpoint::Duration::Short);
    endpoint.AddCallerMethod("GeraLote",
                             [&leader, rules, writeDeadline](const std::vector<Value>& p,
                                                             const RpcEndpoint::Caller& caller) {
                                 return GeraLote(leader, rules, writeDeadline, p, caller);
                             });
    endpoint.AddCallerMethod(
        "DesfasLote",
        [&leader, writeDeadline](const std::vector<Value>& p, const RpcEndpoint::Caller& caller) {
            return DesfasLote(leader, writeDeadline, p, caller);
        });
    endpoint.AddMethod("GetMovimentos",
                       [reads](const std::vector<Value>& p) { return GetMovimentos(*reads, p); });
}

void AddClosingMethods(RpcEndpoint& endpoint, db::ConnectionPool& pool,
                       const GenerationRules& rules, std::chrono::milliseconds writeDeadline) {
    AddClosingMethods(endpoint,
                      std::make_shared<db::ReadRouter>(pool, nullptr, std::chrono::milliseconds(0)),
                      rules, writeDeadline);
}

}  // namespace appserver
