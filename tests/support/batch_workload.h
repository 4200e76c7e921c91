#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/db/database.h"
#include "common/calendar.h"

// Many clients generating and cancelling accounting batches against application servers, a
// log of every call and how it ended, and the check of the batches that are left against
// that log. Used by the race, crash and scale-out tests.
namespace lvx::test {

using Clock = std::chrono::steady_clock;

// An empty company database with the schema: a SQLite file in a folder of its own, or a new
// database in a throw-away PostgreSQL cluster shared by the test executable.
class ScratchDatabase final {
public:
    // Nothing, with the reason in `why`, when the engine cannot be had here.
    static std::unique_ptr<ScratchDatabase> Create(appserver::db::Engine engine, std::string& why);
    ~ScratchDatabase();
    const std::string& Url() const { return m_url; }

private:
    ScratchDatabase() = default;
    std::string m_folder;
    std::string m_url;
};

// Branches of one company, the same products and movements in each branch and month: every
// month of every branch has outflows, so every generation has a batch to write, and all the
// batches of one month are alike.
struct BatchFixture {
    std::string company = "01";
    int branches = 4;
    int products = 12;
    common::Month first{2026, 1};
    int months = 6;

    std::string Branch(int index) const;
    common::Month MonthAt(int index) const;
    // Writes the branches, products and movements into a database with the schema.
    void Load(appserver::db::Database& db) const;
};

enum class Outcome {
    Ok,       // the method did what was asked ("OK", or the data asked for)
    Refused,  // answered with a reason, as the rules require ("Já existe o Lote ...")
    Failed,   // a JSON-RPC error
    Cut,      // no whole answer: the connection failed or the proxy answered 5xx
};
const char* OutcomeName(Outcome outcome);

struct Call {
    std::string method;
    std::string branch;
    common::Month month;
    std::string code;  // GeraLote and VdLote
    Outcome outcome = Outcome::Cut;
    std::string detail;  // the answer's text, the error's message or the transport's failure
    std::string batch;   // a closing's: the code of the live batch its rows show, empty for none
    Clock::time_point start;
    Clock::time_point end;
};

// One client: one kept-alive HTTP connection to an application server or a proxy, calls in
// sequence. A call that fails at the transport leaves the client usable: the next one
// connects again.
class BatchClient final {
public:
    BatchClient(int port, const BatchFixture& fixture, std::chrono::seconds timeout);
    ~BatchClient();

    Call Generate(const std::string& branch, common::Month month, const std::string& code);
    Call Cancel(const std::string& branch, common::Month month);
    Call Closing(const std::string& branch, common::Month month);
    Call FindBatch(const std::string& code, common::Month month);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Calls from many threads.
class CallLog final {
public:
    void Add(Call call);
    std::vector<Call> Calls() const;
    std::size_t Count(const std::string& method, Outcome outcome) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

struct IntegrityReport {
    int batches = 0;
    int live = 0;
    int cancelled = 0;
    std::vector<std::string> faults;

    bool Ok() const { return faults.empty(); }
    std::string Text() const;
};

// What must hold of the batches in the database whatever happened:
// - at most one live batch per branch and month, and per company and code;
// - every batch whole: its frozen closing has a row per product and its journal lines a
//   debit and a credit per product, debits equal to credits, the same total as every other
//   batch of that month;
// - every "OK" of GeraLote matched by a batch of its branch, month and code, and every batch
//   by such an "OK" or by a generation cut short (a crash, a dropped connection); the same for
//   the cancelled batches and DesfasLote.
IntegrityReport CheckBatches(appserver::db::Database& db, const BatchFixture& fixture,
                             const std::vector<Call>& calls);

}  // namespace lvx::test
