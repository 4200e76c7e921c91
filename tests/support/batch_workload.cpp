#include "tests/support/batch_workload.h"

#include <httplib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "appserver/db/schema.h"
#include "common/decimal.h"
#include "common/text.h"
#include "protocol/rpc.h"
#include "tests/support/pg_server.h"

namespace lvx::test {
namespace {

using common::Date;
using common::Decimal;
using common::Month;
namespace db = appserver::db;

constexpr const char* kObjectPath = "/rpc/Lvx47520.rdmFechaCustMedCtbl";

proto::Date DateOf(const Date& day) {
    return proto::Date{day.ToSerial()};
}

// The month of a DTCOMPCTBL column as both engines return it ("2026-01-01").
std::string MonthKey(Month month) {
    return month.FirstDay().ToIso();
}

std::string Sum(const db::RowView& row, int column) {
    std::optional<Decimal> value =
        row.IsNull(column) ? std::nullopt : Decimal::Parse(row.Text(column), 6);
    return value ? value->ToString(2) : "?";
}

std::string TextOf(const db::RowView& row, int column) {
    return std::string(row.Text(column));
}

Call NewCall(std::string method, std::string branch, Month month, std::string code) {
    Call call;
    call.method = std::move(method);
    call.branch = std::move(branch);
    call.month = month;
    call.code = std::move(code);
    return call;
}

// The CDLOTE of a table's first row, blanks trimmed: a closing's live batch.
std::string BatchShown(const proto::Table& table) {
    for (std::size_t column = 0; column < table.columns.size(); ++column) {
        if (table.columns[column].name == "CDLOTE" && !table.rows.empty()) {
            const auto* code = std::get_if<std::string>(&table.rows.front()[column]);
            return code ? std::string(common::TrimBlanks(*code)) : std::string();
        }
    }
    return {};
}

}  // namespace

std::unique_ptr<ScratchDatabase> ScratchDatabase::Create(db::Engine engine, std::string& why) {
    std::unique_ptr<ScratchDatabase> database(new ScratchDatabase);
    if (engine == db::Engine::Sqlite) {
        std::string folder =
            (std::filesystem::temp_directory_path() / "lvx-scratch-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("cannot create a folder for the database");
        }
        database->m_folder = folder;
        database->m_url = "sqlite:" + folder + "/company.db";
    } else {
        // One cluster for the whole executable, stopped at its exit.
        static std::mutex mutex;
        static std::unique_ptr<PgServer> cluster;
        static std::string unavailable;
        static int databases = 0;
        std::lock_guard lock(mutex);
        if (!cluster && unavailable.empty()) {
            cluster = PgServer::Start(unavailable);
        }
        if (!cluster) {
            why = unavailable;
            return nullptr;
        }
        const std::string server = "postgresql://" + PgServer::User() +
                                   "@127.0.0.1:" + std::to_string(cluster->Port()) + "/";
        const std::string name = "lvx_scratch_" + std::to_string(++databases);
        db::Open(server + "postgres")->ExecScript("CREATE DATABASE " + name);
        database->m_url = server + name;
    }
    appserver::CreateSchema(*db::Open(database->m_url));
    return database;
}

ScratchDatabase::~ScratchDatabase() {
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string BatchFixture::Branch(int index) const {
    std::string code = std::to_string(index + 1);
    return std::string(4 - code.size(), '0') + code;
}

Month BatchFixture::MonthAt(int index) const {
    Month month = first;
    for (int i = 0; i < index; ++i) {
        month = month.Next();
    }
    return month;
}

void BatchFixture::Load(db::Database& db) const {
    db::Transaction transaction(db, db::TransactionKind::Write);
    for (int p = 0; p < products; ++p) {
        db.Execute("INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO) VALUES (?, ?)",
                   {"P" + std::to_string(p), "Produto " + std::to_string(p)});
    }
    for (int b = 0; b < branches; ++b) {
        db.Execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, ?)",
                   {Branch(b), "Filial " + Branch(b), company});
        for (int m = 0; m < months; ++m) {
            const Month month = MonthAt(m);
            for (int p = 0; p < products; ++p) {
                // In on the 2nd, out on the 3rd: the closing needs the average cost.
                for (auto [day, type, qty, value] :
                     {std::tuple{2, "E", "3", "10.00"}, std::tuple{3, "S", "1", "0"}}) {
                    db.Execute(
                        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO,"
                        " QTMOVIMENTO, VRMOVIMENTO) VALUES (?, ?, ?, ?, ?, ?)",
                        {Branch(b), "P" + std::to_string(p),
                         Date{month.year, month.month, day}.ToIso(), std::string(type),
                         std::string(qty), std::string(value)});
                }
            }
        }
    }
    transaction.Commit();
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::Refused:
            return "refused";
        case Outcome::Failed:
            return "failed";
        case Outcome::Cut:
            return "cut";
    }
    return "?";
}

struct BatchClient::Impl {
    Impl(int port, const BatchFixture& fixture, std::chrono::seconds timeout)
        : client("127.0.0.1", port), company(fixture.company) {
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);  // else each call waits for a delayed acknowledgement
        client.set_connection_timeout(timeout);
        client.set_read_timeout(timeout);
        client.set_write_timeout(timeout);
    }

    // Fills the outcome of `call` from the answer to `method(params)`.
    Call Run(Call call, std::vector<proto::Value> params) {
        call.start = Clock::now();
        httplib::Result result =
            client.Post(kObjectPath, proto::EncodeRequest({++id, call.method, std::move(params)}),
                        "application/json");
        call.end = Clock::now();
        if (!result) {
            call.outcome = Outcome::Cut;
            call.detail = "transport: " + httplib::to_string(result.error());
            return call;
        }
        try {
            proto::Response response = proto::DecodeResponse(result->body);
            if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
                call.outcome = Outcome::Failed;
                call.detail = error->message;
            } else {
                const proto::Value& answer = std::get<proto::Result>(response.outcome).answer;
                if (const auto* text = std::get_if<std::string>(&answer)) {
                    call.outcome = *text == "OK" ? Outcome::Ok : Outcome::Refused;
                    call.detail = *text;
                } else if (const auto* failure = std::get_if<proto::Failure>(&answer)) {
                    call.outcome = Outcome::Refused;
                    call.detail = failure->text;
                } else if (const auto* table = std::get_if<proto::Table>(&answer)) {
                    call.outcome = Outcome::Ok;
                    call.batch = BatchShown(*table);
                } else {
                    call.outcome = Outcome::Failed;
                }
            }
        } catch (const std::exception& error) {
            // A proxy's own error page when the server behind it went away is a cut call; a
            // server's answer that is no JSON-RPC is a fault.
            call.outcome = result->status >= 500 ? Outcome::Cut : Outcome::Failed;
            call.detail = "HTTP " + std::to_string(result->status) + ": " + error.what();
        }
        return call;
    }

    httplib::Client client;
    std::string company;
    std::int64_t id = 0;
};

BatchClient::BatchClient(int port, const BatchFixture& fixture, std::chrono::seconds timeout)
    : m_impl(std::make_unique<Impl>(port, fixture, timeout)) {}

BatchClient::~BatchClient() = default;

Call BatchClient::Generate(const std::string& branch, Month month, const std::string& code) {
    return m_impl->Run(
        NewCall("GeraLote", branch, month, code),
        {proto::TextRef{m_impl->company}, branch, DateOf(Date{month.year, month.month, 15}), code});
}

Call BatchClient::Cancel(const std::string& branch, Month month) {
    return m_impl->Run(NewCall("DesfasLote", branch, month, ""),
                       {proto::TextRef{m_impl->company}, branch, DateOf(month.FirstDay()),
                        DateOf(month.LastDay()), std::string()});
}

Call BatchClient::Closing(const std::string& branch, Month month) {
    return m_impl->Run(NewCall("GetFechamentos", branch, month, ""),
                       {branch, DateOf(month.FirstDay()), DateOf(month.LastDay())});
}

Call BatchClient::FindBatch(const std::string& code, Month month) {
    return m_impl->Run(
        NewCall("VdLote", "", month, code),
        {proto::TextRef{m_impl->company}, code, DateOf(month.FirstDay()), DateOf(month.LastDay())});
}

void CallLog::Add(Call call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<Call> CallLog::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::size_t CallLog::Count(const std::string& method, Outcome outcome) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(
        m_calls.begin(), m_calls.end(),
        [&](const Call& call) { return call.method == method && call.outcome == outcome; }));
}

std::string IntegrityReport::Text() const {
    std::ostringstream out;
    out << batches << " batches (" << live << " live, " << cancelled << " cancelled)";
    for (const std::string& fault : faults) {
        out << "\n  " << fault;
    }
    return out.str();
}

IntegrityReport CheckBatches(db::Database& db, const BatchFixture& fixture,
                             const std::vector<Call>& calls) {
    IntegrityReport report;
    auto fault = [&report](const std::string& text) { report.faults.push_back(text); };
    db::Transaction snapshot(db, db::TransactionKind::Read);

    for (const db::RowView& row :
         db.Query("SELECT CDFILIAL, DTCOMPCTBL, COUNT(*) FROM LOTECTBL WHERE STATUS <> 'X'"
                  " GROUP BY CDFILIAL, DTCOMPCTBL HAVING COUNT(*) > 1")) {
        fault(TextOf(row, 2) + " live batches for branch " + TextOf(row, 0) + " in " +
              TextOf(row, 1));
    }
    for (const db::RowView& row :
         db.Query("SELECT CDEMPRESA, CDLOTE, COUNT(*) FROM LOTECTBL WHERE STATUS <> 'X'"
                  " GROUP BY CDEMPRESA, CDLOTE HAVING COUNT(*) > 1")) {
        fault(TextOf(row, 2) + " live batches with code " + TextOf(row, 1) + " in company " +
              TextOf(row, 0));
    }

    // Each batch whole: lines and frozen rows per batch, debits against credits.
    struct Lines {
        std::string debits = "0.00", credits = "0.00";
        int debitCount = 0, creditCount = 0, frozen = 0;
    };
    std::map<std::string, Lines> lines;
    for (const db::RowView& row :
         db.Query("SELECT IDLOTECTBL, TPLANCTO, COUNT(*), " + db.ExactSum("VRLANCTO", 2) +
                  " FROM LANCTOCTBL GROUP BY IDLOTECTBL, TPLANCTO")) {
        Lines& batch = lines[TextOf(row, 0)];
        (row.Text(1) == "D" ? batch.debits : batch.credits) = Sum(row, 3);
        (row.Text(1) == "D" ? batch.debitCount : batch.creditCount) =
            static_cast<int>(row.Integer(2));
    }
    for (const db::RowView& row :
         db.Query("SELECT IDLOTECTBL, COUNT(*) FROM FECHACUSTOCTBL GROUP BY IDLOTECTBL")) {
        lines[TextOf(row, 0)].frozen = static_cast<int>(row.Integer(1));
    }

    using Key = std::tuple<std::string, std::string, std::string>;  // branch, month, code
    std::map<Key, int> rows;
    std::map<std::pair<std::string, std::string>, int> cancelledRows;
    std::map<std::string, std::string> monthTotal;
    for (const db::RowView& row :
         db.Query("SELECT IDLOTECTBL, CDFILIAL, DTCOMPCTBL, CDLOTE, STATUS FROM LOTECTBL")) {
        ++report.batches;
        const std::string id = TextOf(row, 0);
        const std::string branch = TextOf(row, 1);
        const std::string month = TextOf(row, 2).substr(0, 10);
        const std::string code = TextOf(row, 3);
        const bool cancelled = row.Text(4) == "X";
        ++(cancelled ? report.cancelled : report.live);
        ++rows[{branch, month, code}];
        if (cancelled) {
            ++cancelledRows[{branch, month}];
        }
        const Lines& batch = lines[id];
        const std::string name = "batch " + code + " (" + branch + ", " + month + ")";
        if (batch.frozen != fixture.products || batch.debitCount != fixture.products ||
            batch.creditCount != fixture.products) {
            fault(name + " is not whole: " + std::to_string(batch.frozen) + " closing rows, " +
                  std::to_string(batch.debitCount) + " debits, " +
                  std::to_string(batch.creditCount) + " credits for " +
                  std::to_string(fixture.products) + " products");
        }
        if (batch.debits != batch.credits) {
            fault(name + ": debits " + batch.debits + " but credits " + batch.credits);
        }
        auto [total, first] = monthTotal.try_emplace(month, batch.debits);
        if (!first && total->second != batch.debits) {
            fault(name + " totals " + batch.debits + ", another batch of its month " +
                  total->second);
        }
    }

    // The batches against the calls that made and cancelled them.
    std::map<Key, int> okGenerations, cutGenerations;
    std::map<std::pair<std::string, std::string>, int> okCancels, cutCancels;
    for (const Call& call : calls) {
        const std::string month = MonthKey(call.month);
        if (call.method == "GeraLote") {
            if (call.outcome == Outcome::Ok) {
                ++okGenerations[{call.branch, month, call.code}];
            } else if (call.outcome == Outcome::Cut) {
                ++cutGenerations[{call.branch, month, call.code}];
            }
        } else if (call.method == "DesfasLote") {
            if (call.outcome == Outcome::Ok) {
                ++okCancels[{call.branch, month}];
            } else if (call.outcome == Outcome::Cut) {
                ++cutCancels[{call.branch, month}];
            }
        }
    }
    auto describe = [](const Key& key) {
        return "batch " + std::get<2>(key) + " (" + std::get<0>(key) + ", " + std::get<1>(key) +
               ")";
    };
    for (const auto& [key, ok] : okGenerations) {
        if (rows[key] < ok) {
            fault(describe(key) + ": " + std::to_string(ok) + " \"OK\" but " +
                  std::to_string(rows[key]) + " batches: an acknowledged batch was lost");
        }
    }
    for (const auto& [key, count] : rows) {
        const int explained = okGenerations[key] + cutGenerations[key];
        if (count > explained) {
            fault(describe(key) + ": " + std::to_string(count) + " batches but " +
                  std::to_string(okGenerations[key]) + " \"OK\" and " +
                  std::to_string(cutGenerations[key]) + " cut generations");
        }
    }
    for (const auto& [key, count] : cancelledRows) {
        if (count < okCancels[key] || count > okCancels[key] + cutCancels[key]) {
            fault("branch " + key.first + ", " + key.second + ": " + std::to_string(count) +
                  " cancelled batches for " + std::to_string(okCancels[key]) + " \"OK\" and " +
                  std::to_string(cutCancels[key]) + " cut cancellations");
        }
    }
    for (const auto& [key, ok] : okCancels) {
        if (cancelledRows[key] < ok) {
            fault("branch " + key.first + ", " + key.second + ": " + std::to_string(ok) +
                  " \"OK\" cancellations but " + std::to_string(cancelledRows[key]) +
                  " cancelled batches");
        }
    }
    return report;
}

}  // namespace lvx::test
