#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cctype>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "appserver/closing/batches.h"
#include "appserver/closing/frozen_check.h"
#include "appserver/db/replication.h"
#include "appserver/db/schema.h"
#include "appserver/demo/demo.h"
#include "appserver/http/http_server.h"
#include "appserver/http/monitoring.h"
#include "appserver/rpc/service.h"
#include "common/number.h"
#include "common/text.h"
#include "common/token_file.h"

namespace {

using namespace appserver;

constexpr const char* kUsage = R"(Usage:
  lvx-appserver serve --db URL [--listen HOST:PORT] [--token-file FILE | --no-token]
                      [--threads N] [--loops N] [--pool-size N] [--no-prepared-statements]
                      [--read-db URL] [--read-wait MS] [--max-connections N]
                      [--lock-timeout S] [--statement-timeout S] [--write-deadline S]
                      [--insecure-http] [--cogs-account CODE] [--inventory-account CODE]
                      [--allow-negative-stock]
      Serves the object Lvx47520.rdmFechaCustMedCtbl over JSON-RPC on HTTP.
      --listen       address to listen on (default 127.0.0.1:8740; port 0 picks a free one);
                     a loopback one, behind a proxy on this machine that ends the clients' TLS
      --insecure-http  listen on an address that is not a loopback one, in plain HTTP
      --token-file   file holding a bearer token that every request must carry; no
                     user but its owner and group may read it, none but its owner write it
      --no-token     serve without a token on an address that is not a loopback one
      --threads      worker threads that run the long calls (default 8)
      --loops        threads that serve the connections (default one per processor
                     the server may use, at least 2 and up to 32); as many workers run
                     the short calls
      --max-connections  open client connections at most (default 1024)
      --pool-size    most database connections open at once (default: one per thread)
      --no-prepared-statements  no named statements kept across transactions on --db,
                     as a PostgreSQL pooler in transaction mode (pgbouncer) requires
      --read-db      PostgreSQL replicas of --db for GetFechamentos, GetMovimentos and
                     VdLote, reached directly (no pooler in transaction mode); a read runs
                     there once the replica replayed what the leader had flushed
      --read-wait    how long a read waits for that before it runs on the leader
                     (milliseconds, default 250)
      --lock-timeout       seconds a statement waits for a lock another connection holds
                           before the call fails as busy (default 10)
      --statement-timeout  seconds a PostgreSQL statement may run at most (default 30)
      --write-deadline     seconds a GeraLote or DesfasLote may take; past them it is
                           rolled back and answered that nothing was written (default 25,
                           below the client's default timeout of 30)
      --cogs-account       account debited with the cost of outflows (default 3.1.1.01.001)
      --inventory-account  account credited with it (default 1.1.3.01.001)
      --allow-negative-stock  generate batches of months in which a product's available
                     or closing quantity is negative (refused by default)
  lvx-appserver init --db URL [--demo]
      Creates the missing tables and lists the months whose batches froze figures that
      the movements no longer give; --demo fills an empty database with demo data.
  lvx-appserver post --db URL --empresa CODE --lote CODE
      Marks a batch posted, as the ledger does when it takes it.
  lvx-appserver --help | --version

URL: sqlite:PATH or postgresql://user@host:port/dbname (the password comes from
PGPASSWORD or ~/.pgpass, never from the URL).
)";

class UsageError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string command;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    const std::string* Find(const std::string& name) const {
        auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    }
    const std::string& Required(const std::string& name) const {
        const std::string* value = Find(name);
        if (value == nullptr) {
            throw UsageError(command + " needs --" + name);
        }
        return *value;
    }
};

CommandLine Parse(int argc, char** argv) {
    static const std::map<std::string, std::set<std::string>> kValues = {
        {"serve",
         {"db", "listen", "token-file", "threads", "loops", "pool-size", "max-connections",
          "lock-timeout", "statement-timeout", "write-deadline", "cogs-account",
          "inventory-account", "read-db", "read-wait"}},
        {"init", {"db"}},
        {"post", {"db", "empresa", "lote"}},
    };
    static const std::map<std::string, std::set<std::string>> kFlags = {
        {"serve", {"no-prepared-statements", "insecure-http", "no-token", "allow-negative-stock"}},
        {"init", {"demo"}},
        {"post", {}}};
    CommandLine line;
    if (argc < 2) {
        throw UsageError("no command given");
    }
    line.command = argv[1];
    if (!kValues.contains(line.command)) {
        throw UsageError("unknown command " + line.command);
    }
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.starts_with("--")) {
            throw UsageError("unexpected argument " + arg);
        }
        std::string name = arg.substr(2);
        if (kFlags.at(line.command).contains(name)) {
            line.flags.insert(name);
        } else if (kValues.at(line.command).contains(name)) {
            if (i + 1 >= argc) {
                throw UsageError(arg + " needs a value");
            }
            line.values[name] = argv[++i];
        } else {
            throw UsageError("unknown option " + arg + " for " + line.command);
        }
    }
    return line;
}

int Number(const std::string& text, const std::string& what, int low, int high) {
    const std::optional<int> value = common::ParseInt(text);
    if (!value || *value < low || *value > high) {
        throw UsageError(what + " must be a number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    }
    return *value;
}

// 127.0.0.0/8, ::1 (also as ::ffff:127.x.y.z) or localhost.
bool IsLoopback(const std::string& host) {
    in6_addr v6{};
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return host == "localhost";
}

// A token that every user may read, or others than its owner may change, is no secret: the
// server refuses it, as ssh refuses such a key.
void RefuseAnExposedToken(const std::string& file) {
    const common::TokenFileMode mode = common::ModeOfTokenFile(file);
    std::ostringstream octal;
    octal << std::oct << std::setw(4) << std::setfill('0') << mode.permissions;
    switch (mode.exposure) {
        case common::TokenFileMode::Exposure::None:
            return;
        case common::TokenFileMode::Exposure::ReadableByAll:
            throw std::runtime_error("the token file " + file +
                                     " is readable by every user (mode " + octal.str() +
                                     "): chmod 600 " + file + ", or 640 to let its group read it");
        case common::TokenFileMode::Exposure::WritableByOthers:
            throw std::runtime_error("the token file " + file +
                                     " is writable by other users (mode " + octal.str() +
                                     "): chmod 600 " + file);
    }
}

// Each connection is a descriptor; the usual soft limit of 1024 would refuse connections
// before the configured limit is reached.
void AllowDescriptors(std::size_t connections) {
    constexpr rlim_t kSpare = 64;  // database files, the listening socket, the log
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < connections + kSpare) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, connections + kSpare);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A label value from what the database names: nothing that could break the text format.
std::string LabelValue(std::string_view name) {
    std::string label(name);
    for (char& c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            c = '_';
        }
    }
    return label;
}

// Where the reads ran, and the leader's replicas with their lag, for GET /metrics.
std::string ReplicaFamilies(const db::ReadRouter& reads, db::ReplicationMonitor& replication) {
    std::ostringstream out;
    out << "# HELP lvx_db_reads_total Read-only calls by the database that served them.\n"
           "# TYPE lvx_db_reads_total counter\n"
        << "lvx_db_reads_total{served_by=\"replica\"} " << reads.ReplicaReads() << '\n'
        << "lvx_db_reads_total{served_by=\"leader\"} " << reads.LeaderReads() << '\n';
    const std::vector<db::ReplicaLag> replicas = replication.Replicas();
    out << "# HELP lvx_db_replica_lag_bytes The leader's flushed WAL a replica has not replayed.\n"
           "# TYPE lvx_db_replica_lag_bytes gauge\n";
    for (const db::ReplicaLag& replica : replicas) {
        out << "lvx_db_replica_lag_bytes{replica=\"" << LabelValue(replica.name) << "\"} "
            << replica.bytes << '\n';
    }
    out << "# HELP lvx_db_replica_lag_seconds A replica's replay lag as the leader measures it.\n"
           "# TYPE lvx_db_replica_lag_seconds gauge\n";
    for (const db::ReplicaLag& replica : replicas) {
        out << "lvx_db_replica_lag_seconds{replica=\"" << LabelValue(replica.name) << "\"} "
            << replica.seconds << '\n';
    }
    return out.str();
}

void Log(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << line << std::endl;
}

int Serve(const CommandLine& line) {
    // A closing's columns and answer are blocks of megabytes: taken from and given back to
    // the system, rather than left in the arena of whichever worker served the call. (A fixed
    // threshold also stops malloc from raising it after the first large block is freed.)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    HttpOptions options;
    if (const std::string* listen = line.Find("listen")) {
        std::size_t colon = listen->rfind(':');
        if (colon == std::string::npos || colon == 0) {
            throw UsageError("--listen must be HOST:PORT");
        }
        options.host = listen->substr(0, colon);
        options.port = Number(listen->substr(colon + 1), "the port", 0, 65535);
    }
    // The server speaks plain HTTP: the clients' TLS ends at the proxy in front of it.
    if (!IsLoopback(options.host) && !line.flags.contains("insecure-http")) {
        throw UsageError("--listen " + options.host +
                         " is not a loopback address; the server speaks plain HTTP, so it "
                         "listens on loopback behind a proxy that ends the clients' TLS "
                         "(docs/deployment.md, \"TLS\"), unless --insecure-http is given");
    }
    if (const std::string* threads = line.Find("threads")) {
        options.threads = Number(*threads, "--threads", 1, 256);
    }
    if (const std::string* loops = line.Find("loops")) {
        options.loops = Number(*loops, "--loops", 1, 256);
    }
    if (const std::string* connections = line.Find("max-connections")) {
        options.maxConnections =
            static_cast<std::size_t>(Number(*connections, "--max-connections", 1, 65536));
    }
    const bool noToken = line.flags.contains("no-token");
    if (noToken && line.Find("token-file")) {
        throw UsageError("--no-token and --token-file exclude each other");
    }
    // Without a token, anyone who reaches the address may generate and cancel batches.
    if (!noToken && !line.Find("token-file") && !IsLoopback(options.host)) {
        throw UsageError("--listen " + options.host +
                         " is reached from other machines: give --token-file, or --no-token to "
                         "serve them without one");
    }
    // The client refuses to send a token that breaks the rule, so the server refuses to start
    // with one: no client could ever be let in.
    if (const std::string* file = line.Find("token-file")) {
        options.token = common::TokenOf(*file, common::Language::English);
        RefuseAnExposedToken(*file);
    }
    GenerationRules rules;
    rules.allowNegativeStock = line.flags.contains("allow-negative-stock");
    for (auto [name, account] : {std::pair{"cogs-account", &rules.accounts.costOfGoodsSold},
                                 std::pair{"inventory-account", &rules.accounts.inventory}}) {
        if (const std::string* value = line.Find(name)) {
            if (common::IsBlank(*value) || value->size() > 20) {
                throw UsageError(std::string("--") + name + " must have 1 to 20 characters");
            }
            *account = *value;
        }
    }

    std::chrono::seconds writeDeadline = kDefaultWriteDeadline;
    if (const std::string* seconds = line.Find("write-deadline")) {
        writeDeadline = std::chrono::seconds(Number(*seconds, "--write-deadline", 1, 3600));
    }

    std::size_t poolSize = 0;
    if (const std::string* size = line.Find("pool-size")) {
        poolSize = static_cast<std::size_t>(Number(*size, "--pool-size", 1, 1024));
    }
    db::OpenOptions openOptions;
    openOptions.preparedStatements = !line.flags.contains("no-prepared-statements");
    // The client gives a call 30 s by default: a statement that runs longer is answered to
    // nobody.
    openOptions.statementTimeout = std::chrono::seconds(30);
    for (auto [name, timeout] : {std::pair{"lock-timeout", &openOptions.lockTimeout},
                                 std::pair{"statement-timeout", &openOptions.statementTimeout}}) {
        if (const std::string* seconds = line.Find(name)) {
            *timeout = std::chrono::seconds(Number(*seconds, std::string("--") + name, 1, 3600));
        }
    }

    // Every thread started from here on inherits the blocked signals; one thread takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string url = line.Required("db");
    // SQLite's readers wait for no writer, in WAL mode, which no other process can leave or
    // lock exclusively while the server keeps connections open: with no pool limit to wait
    // for, a lookup cannot wait at all.
    options.shortCallsOnLoops = url.starts_with("sqlite:") && poolSize == 0;
    const db::ConnectionPool::Factory open = [url, openOptions] {
        return db::Open(url, openOptions);
    };
    db::ConnectionPool pool(open, poolSize);
    // Fails here, not at the first call, when the database cannot be opened.
    const db::Engine engine = pool.Acquire()->GetEngine();

    std::unique_ptr<db::ConnectionPool> replicaPool;
    std::unique_ptr<db::ReplicationMonitor> replication;
    std::chrono::milliseconds readWait(250);
    if (const std::string* wait = line.Find("read-wait")) {
        readWait = std::chrono::milliseconds(Number(*wait, "--read-wait", 0, 60000));
    }
    if (const std::string* readUrl = line.Find("read-db")) {
        if (engine != db::Engine::Postgres || !readUrl->starts_with("postgres")) {
            throw UsageError("--read-db needs PostgreSQL, for --db too");
        }
        // A replica out of reach at the start is no reason to refuse: the reads go to the
        // leader until it answers.
        replicaPool = std::make_unique<db::ConnectionPool>(
            [readUrl = *readUrl] { return db::Open(readUrl); }, poolSize);
        replication = std::make_unique<db::ReplicationMonitor>(url, openOptions);
    }
    auto reads = std::make_shared<db::ReadRouter>(pool, replicaPool.get(), readWait);

    RpcEndpoint endpoint(std::string(kServerObjectName), Log);
    AddClosingMethods(endpoint, reads, rules, writeDeadline);
    HttpServer server(endpoint, options);
    MonitorClosingServer(server, endpoint, pool, open);
    if (replication) {
        server.GetMetrics().SetMoreFamilies(
            [reads, &replication] { return ReplicaFamilies(*reads, *replication); });
    }
    AllowDescriptors(options.maxConnections);

    // A stop gives the calls under way a second to finish; then their statements, waits for
    // locks included, are cancelled and rolled back, and they answer that nothing was written,
    // well within the answers' grace and the unit's stop timeout.
    constexpr std::chrono::milliseconds kCallsAtStop{1000};
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
        pool.Stop(kCallsAtStop);
        if (replicaPool) {
            replicaPool->Stop(kCallsAtStop);
        }
    });

    int status = 0;
    try {
        int port = server.Bind();
        std::cout << "listening on " << options.host << ":" << port << std::endl;
        server.Serve();
    } catch (const std::exception& error) {
        Log(std::string("lvx-appserver: ") + error.what());
        status = 1;
    }
    // Wakes the waiter when the server stopped for another reason than a signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return status;
}

// Which branches and months hold data, and the batches, so that the user knows what to open.
void PrintWhatHoldsData(db::Database& db) {
    const auto shown = [](std::string_view key) {  // "YYYY-MM" as mm/aaaa
        const std::string text(key);
        return text.size() == 7 ? text.substr(5) + "/" + text.substr(0, 4) : text;
    };
    const std::string month = db.MonthOf("M.DTMOVIMENTO");
    const db::Rows branches =
        db.Query("SELECT F.CDFILIAL, F.NMFILIAL, MIN(" + month + "), MAX(" + month +
                 ") FROM MOVESTOQUE M JOIN FILIAL F ON F.CDFILIAL = M.CDFILIAL"
                 " GROUP BY F.CDFILIAL, F.NMFILIAL ORDER BY F.CDFILIAL");
    for (const db::RowView& row : branches) {
        std::cout << "  filial " << row.Text(0) << " (" << common::TrimBlanks(row.Text(1))
                  << "): movimentos de " << shown(row.Text(2)) << " a " << shown(row.Text(3))
                  << std::endl;
    }
    const db::Rows batches = db.Query(
        "SELECT CDFILIAL, " + db.MonthOf("DTCOMPCTBL") +
        ", CDLOTE, STATUS FROM LOTECTBL WHERE STATUS <> 'X' ORDER BY CDFILIAL, DTCOMPCTBL");
    for (const db::RowView& row : batches) {
        const std::string_view status = row.Text(3);
        std::cout << "  filial " << row.Text(0) << ", " << shown(row.Text(1)) << ": lote "
                  << common::TrimBlanks(row.Text(2)) << " "
                  << (status == "L" ? "contabilizado" : "gerado e ainda não contabilizado")
                  << std::endl;
    }
}

// The months whose batches froze figures that the movements no longer give (movements written
// after the batch, before the period lock existed): each product's frozen and recomputed
// figures.
void PrintMonthsThatDisagree(db::Database& db) {
    for (const CheckedMonth& month : MonthsThatDisagree(db)) {
        const std::string where = "filial " + month.batch.branch + ", " +
                                  month.batch.month.ToText() + ", lote " + month.batch.code;
        if (!month.failure.empty()) {
            std::cout << where
                      << ": não foi possível conferir os valores congelados: " << month.failure
                      << std::endl;
            continue;
        }
        std::cout << where << ": " << DescribeMonth(month.batch, month.differences) << std::endl;
        for (const FrozenDifference& difference : month.differences) {
            std::cout << "  " << difference.product << ": " << DescribeDifference(difference, "; ")
                      << std::endl;
        }
    }
}

int Init(const CommandLine& line) {
    std::unique_ptr<db::Database> db = db::Open(line.Required("db"));
    CreateSchema(*db);
    PrintMonthsThatDisagree(*db);
    if (line.flags.contains("demo")) {
        if (InsertDemoData(*db, common::Date::Today(), LedgerAccounts{})) {
            std::cout << "demo data inserted" << std::endl;
            PrintWhatHoldsData(*db);
        } else {
            std::cout << "FILIAL already has rows; demo data not inserted" << std::endl;
        }
    }
    return 0;
}

int Post(const CommandLine& line) {
    std::unique_ptr<db::Database> db = db::Open(line.Required("db"));
    std::string failure = PostBatch(*db, line.Required("empresa"), line.Required("lote"));
    if (!failure.empty()) {
        std::cerr << failure << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "lvx-appserver " LVX_VERSION "\n";
        return 0;
    }
    try {
        CommandLine line = Parse(argc, argv);
        if (line.command == "serve") {
            return Serve(line);
        }
        if (line.command == "init") {
            return Init(line);
        }
        return Post(line);
    } catch (const UsageError& error) {
        std::cerr << "lvx-appserver: " << error.what() << "\n\n" << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "lvx-appserver: " << error.what() << std::endl;
        return 1;
    }
}
