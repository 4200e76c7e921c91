#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "appserver/rpc/service.h"
#include "tests/appserver/support.h"
#include "tests/support/appserver_process.h"
#include "tests/support/case_name.h"
#include "tests/support/raw_socket.h"

namespace {

using namespace appserver;
using namespace testing_support;
using lvx::test::RawSocket;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kCalls = 20;
// A starved client waits until the attack ends; a served one in milliseconds. The bound is
// ten times the promise, to stay clear of a loaded or instrumented machine.
constexpr milliseconds kWorstAllowed{1000};
constexpr milliseconds kAttackAtMost{15000};

const std::string kVdLoteBody =
    proto::EncodeRequest({1,
                          "VdLote",
                          {proto::TextRef{"01"}, std::string("L1"), proto::Date{Serial(2026, 1, 1)},
                           proto::Date{Serial(2026, 1, 31)}}});

// Sockets of an attack, replaced when the server drops them, until `stop`. Each step is
// told the socket's round: 0 for a socket just made.
class Attackers final {
public:
    Attackers(int port, std::size_t count) : m_port(port), m_sockets(count) {}

    template <typename Step>
    void Run(const std::atomic<bool>& stop, milliseconds pause, Step step) {
        const auto until = Clock::now() + kAttackAtMost;
        std::vector<std::size_t> rounds(m_sockets.size());
        while (!stop && Clock::now() < until) {
            for (std::size_t i = 0; i < m_sockets.size(); ++i) {
                auto& socket = m_sockets[i];
                try {
                    if (!socket) {
                        socket = std::make_unique<RawSocket>(m_port);
                        ++m_opened;
                        rounds[i] = 0;
                    }
                    if (!step(*socket, rounds[i]++)) {
                        socket.reset();
                    }
                } catch (const std::runtime_error&) {
                    socket.reset();  // refused at the limit: try again next round
                }
            }
            ++m_rounds;
            std::this_thread::sleep_for(pause);
        }
    }

    int Opened() const { return m_opened; }
    // Until every socket has had its first round, or the attack has ended.
    void WaitUntilInPlace(const std::atomic<bool>& stop) const {
        const auto until = Clock::now() + kAttackAtMost;
        while (m_rounds == 0 && !stop && Clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(10));
        }
    }

private:
    int m_port;
    std::vector<std::unique_ptr<RawSocket>> m_sockets;
    int m_opened = 0;
    std::atomic<int> m_rounds{0};
};

struct Attack {
    const char* name;
    std::size_t connections;
    std::function<void(Attackers&, const std::atomic<bool>& stop)> run;
    std::size_t connectionLimit = 1024;
};

const std::string kHeader = "POST " + std::string(kObjectPath) +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Content-Length: 100000\r\nX-Slow: " +
                            std::string(200, 'a') + "\r\n\r\n";

const std::string kMetrics = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Another request once in a while shows whether the server has dropped the connection.
void PipelineMetrics(Attackers& attackers, const std::atomic<bool>& stop) {
    std::string many;
    for (int i = 0; i < 2000; ++i) {
        many += kMetrics;
    }
    attackers.Run(stop, milliseconds(100), [&](RawSocket& socket, std::size_t round) {
        return socket.Send(round == 0 ? many : kMetrics);
    });
}

void SlowHeaderBytes(Attackers& attackers, const std::atomic<bool>& stop) {
    attackers.Run(stop, milliseconds(100), [](RawSocket& socket, std::size_t round) {
        return socket.Send(kHeader.substr(round % 200, 1));
    });
}

void Silent(Attackers& attackers, const std::atomic<bool>& stop) {
    attackers.Run(stop, milliseconds(100), [](RawSocket&, std::size_t) { return true; });
}

const Attack kAttacks[] = {
    {"SlowHeaderBytes", 64, SlowHeaderBytes},
    {"SlowHeaderBytesAtScale", 2048, SlowHeaderBytes},
    {"SlowBody", 64,
     [](Attackers& attackers, const std::atomic<bool>& stop) {
         attackers.Run(stop, milliseconds(100), [](RawSocket& socket, std::size_t round) {
             return socket.Send(round == 0 ? kHeader : std::string(" "));
         });
     }},
    {"IdleKeepAlive", 64,
     [](Attackers& attackers, const std::atomic<bool>& stop) {
         // Ordinary clients: a call now and then on a kept-alive connection, idle between.
         attackers.Run(stop, milliseconds(100), [](RawSocket& socket, std::size_t round) {
             if (round % 10 != 0) {
                 return true;
             }
             return socket.Send(lvx::test::PostRequest(kObjectPath, kVdLoteBody)) &&
                    socket.ReadAnswer(std::chrono::seconds(5)).status == 200;
         });
     }},
    {"SilentReconnecting", 64,
     [](Attackers& attackers, const std::atomic<bool>& stop) {
         attackers.Run(stop, milliseconds(50), [](RawSocket&, std::size_t round) {
             return round % 4 != 3;  // held for 150 ms, then a new connection
         });
     }},
    {"UnreadAnswers", 16,
     [](Attackers& attackers, const std::atomic<bool>& stop) {
         // Calls whose answers are never read: the server's writes back up.
         const std::string calls = [] {
             std::string many;
             for (int i = 0; i < 200; ++i) {
                 many += lvx::test::PostRequest(kObjectPath, kVdLoteBody);
             }
             return many;
         }();
         attackers.Run(stop, milliseconds(100), [&calls](RawSocket& socket, std::size_t round) {
             return round > 0 || socket.Send(calls);
         });
     }},
    // Beyond the connection limit, without a token: each connection asks for /metrics 2,000
    // times in one go and never reads an answer; a connection the server drops is made again.
    {"UnreadMetricsBeyondTheLimit", 1030, PipelineMetrics},
    {"UnreadMetricsTwiceTheLimit", 2048, PipelineMetrics},
    {"SilentUpToTheLimit", 128, Silent, 128},
    {"SilentUpToALimitOf2048", 2048, Silent, 2048},
};

// The well-behaved client: a kept-alive connection, a call every 50 ms, each one timed.
class Starvation : public testing::TestWithParam<Attack> {
protected:
    void SetUp() override {
        // Every connection is a descriptor on both ends, all in this process.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::string reason;
        m_database = TestDatabase::Create(db::Engine::Sqlite, &reason);
        ASSERT_TRUE(m_database) << reason;
        AddBranch(*m_database->Open(), "0001", "Matriz", "01");
    }

    std::optional<TestDatabase> m_database;
};

TEST_P(Starvation, WellBehavedClientIsServedAtOnce) {
    const Attack& attack = GetParam();
    HttpOptions options;
    options.threads = 2;  // fewer workers than attackers: none of them may hold one
    options.requestTimeout = milliseconds(1500);
    options.writeTimeout = std::chrono::seconds(3);
    options.maxConnections = attack.connectionLimit;
    ServerUnderTest server(m_database->Url(), options);

    std::atomic<bool> stop{false};
    Attackers attackers(server.Port(), attack.connections);
    std::thread attacking([&] { attack.run(attackers, stop); });
    attackers.WaitUntilInPlace(stop);
    std::this_thread::sleep_for(milliseconds(500));

    std::vector<milliseconds> took;
    int failed = 0;
    {
        RpcClient client(server.Port());
        for (int i = 0; i < kCalls; ++i) {
            const auto start = Clock::now();
            // A call the server cut fails the test and the calls go on.
            try {
                proto::Result result = client.Ok(
                    "VdLote", {proto::TextRef{"01"}, std::string("L1"),
                               proto::Date{Serial(2026, 1, 1)}, proto::Date{Serial(2026, 1, 31)}});
                EXPECT_TRUE(std::holds_alternative<proto::Table>(result.answer));
            } catch (const std::exception& error) {
                ++failed;
                ADD_FAILURE() << "call " << i << ": " << error.what();
            }
            took.push_back(std::chrono::duration_cast<milliseconds>(Clock::now() - start));
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    stop = true;
    attacking.join();
    std::sort(took.begin(), took.end());
    const milliseconds worst = took.back();
    std::printf(
        "[figure] %s: %zu attacking connections (%d opened), %d of %d calls failed, median %lld "
        "ms, worst %lld ms\n",
        attack.name, attack.connections, attackers.Opened(), failed, kCalls,
        static_cast<long long>(took[took.size() / 2].count()),
        static_cast<long long>(worst.count()));
    RecordProperty("worst_ms", static_cast<int>(worst.count()));
    EXPECT_LT(worst, kWorstAllowed);
}

INSTANTIATE_TEST_SUITE_P(Attacks, Starvation, testing::ValuesIn(kAttacks), lvx::test::CaseName());

TEST_F(Starvation, RequestNotArrivedWithinTheDeadlineIsDropped) {
    HttpOptions options;
    options.requestTimeout = milliseconds(800);
    ServerUnderTest server(m_database->Url(), options);
    RawSocket slow(server.Port());
    bool dropped = false;
    const auto start = Clock::now();
    // A byte every 100 ms: every single read is quick, the request as a whole is not.
    for (std::size_t i = 0; i < kHeader.size() && !dropped; ++i) {
        dropped = !slow.Send(kHeader.substr(i, 1)) || slow.ClosedWithin(milliseconds(100));
    }
    EXPECT_TRUE(dropped);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

// A kept-alive connection waits this long for its next request, counted again after each
// answer, and no longer.
TEST_F(Starvation, IdleConnectionIsClosedAfterTheKeepAliveTimeout) {
    HttpOptions options;
    options.keepAliveTimeout = milliseconds(800);
    ServerUnderTest server(m_database->Url(), options);
    RawSocket idle(server.Port());
    std::this_thread::sleep_for(milliseconds(500));
    ASSERT_TRUE(idle.Send(lvx::test::PostRequest(kObjectPath, kVdLoteBody)));
    EXPECT_EQ(idle.ReadAnswer(std::chrono::seconds(5)).status, 200);
    const auto answered = Clock::now();
    EXPECT_FALSE(idle.ClosedWithin(milliseconds(300)));
    EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(3)));
    EXPECT_GE(Clock::now() - answered, milliseconds(800));
}

// A method that takes its time, to have a call under way when the stop comes.
TEST_F(Starvation, StopFinishesTheCallsUnderWay) {
    RpcEndpoint endpoint{std::string(kServerObjectName)};
    endpoint.AddMethod("GetFechamentos", [](const std::vector<proto::Value>&) {
        std::this_thread::sleep_for(milliseconds(600));
        return proto::Result{std::string("pronto"), {}};
    });
    HttpOptions options;
    options.port = 0;
    HttpServer server(endpoint, options);
    int port = server.Bind();
    std::thread serving([&] { server.Serve(); });
    RawSocket idle(port);
    RawSocket call(port);
    call.Send(lvx::test::PostRequest(kObjectPath,
                                     R"({"jsonrpc":"2.0","id":9,"method":"GetFechamentos"})"));
    std::this_thread::sleep_for(milliseconds(200));
    server.Stop();
    RawSocket::Answer answer = call.ReadAnswer(std::chrono::seconds(5));
    serving.join();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("pronto"), std::string::npos) << answer.body;
    EXPECT_TRUE(idle.ClosedWithin(milliseconds(100)));
}

// A call of `method` without arguments, for the tests' own endpoints.
std::string BareCall(const char* method) {
    return lvx::test::PostRequest(
        kObjectPath, R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + R"("})");
}

// VdLote as a short method that answers "lote" at once.
void AddQuickLookup(RpcEndpoint& endpoint) {
    endpoint.AddMethod(
        "VdLote",
        [](const std::vector<proto::Value>&) {
            return proto::Result{std::string("lote"), {}};
        },
        RpcEndpoint::Duration::Short);
}

// Long calls take every worker and stay until released; a short call on the same loop is
// answered all the same.
TEST_F(Starvation, ShortCallIsServedWhileLongCallsHoldEveryWorker) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    RpcEndpoint endpoint{std::string(kServerObjectName)};
    endpoint.AddMethod("GetFechamentos", [released](const std::vector<proto::Value>&) {
        released.wait();
        return proto::Result{std::string("pronto"), {}};
    });
    AddQuickLookup(endpoint);
    HttpOptions options;
    options.port = 0;
    options.loops = 1;
    options.threads = 1;
    HttpServer server(endpoint, options);
    int port = server.Bind();
    std::thread serving([&] { server.Serve(); });
    RawSocket running(port);
    RawSocket waiting(port);  // behind the first, for the only worker
    running.Send(BareCall("GetFechamentos"));
    waiting.Send(BareCall("GetFechamentos"));
    RawSocket shortCall(port);
    shortCall.Send(BareCall("VdLote"));
    RawSocket::Answer answer = shortCall.ReadAnswer(std::chrono::seconds(5));
    release.set_value();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("lote"), std::string::npos) << answer.body;
    for (RawSocket* socket : {&running, &waiting}) {
        RawSocket::Answer late = socket->ReadAnswer(std::chrono::seconds(5));
        EXPECT_NE(late.body.find("pronto"), std::string::npos) << late.body;
    }
    server.Stop();
    serving.join();
}

// An answer of 8 MiB, more than the sockets hold, sent as it is written.
class LargeBody final : public BodyProducer {
public:
    bool Next(std::string& out) override {
        out.append(1 << 20, 'x');
        return --m_left > 0;
    }

private:
    int m_left = 8;
};

// At the limit, clients whose large answers stay unread go before an idle kept-alive client,
// whether their answers are sent whole or as they are written: a new connection takes the
// place of one of them, and the idle client calls on.
TEST_F(Starvation, ClientsThatDoNotReadAreEvictedFirst) {
    constexpr int kUnread = 4;
    RpcEndpoint endpoint{std::string(kServerObjectName)};
    endpoint.AddMethod("GetMovimentos", [](const std::vector<proto::Value>&) {
        return proto::Result{std::string(8 << 20, 'x'), {}};  // more than the sockets hold
    });
    endpoint.AddEncodedMethod(
        "GetFechamentos", [](const proto::Id&, const std::vector<proto::Value>&) {
            return RpcEndpoint::Encoded{{"", std::make_unique<LargeBody>()}, proto::Result{}};
        });
    AddQuickLookup(endpoint);
    HttpOptions options;
    options.port = 0;
    options.maxConnections = kUnread + 1;
    options.stopGrace = milliseconds(100);  // the unread answers are not waited for
    HttpServer server(endpoint, options);
    const int port = server.Bind();
    std::thread serving([&] { server.Serve(); });
    for (const char* method : {"GetMovimentos", "GetFechamentos"}) {
        SCOPED_TRACE(method);
        RawSocket idle(port);
        idle.Send(BareCall("VdLote"));
        EXPECT_EQ(idle.ReadAnswer(std::chrono::seconds(5)).status, 200);
        std::vector<std::unique_ptr<RawSocket>> unread;
        for (int i = 0; i < kUnread; ++i) {
            unread.push_back(std::make_unique<RawSocket>(port));
            unread.back()->Send(BareCall(method));
        }
        const auto until = Clock::now() + std::chrono::seconds(30);
        for (const auto& socket : unread) {
            while (!socket->HasUnread() && Clock::now() < until) {
                std::this_thread::sleep_for(milliseconds(10));
            }
        }
        std::this_thread::sleep_for(milliseconds(1500));  // their answers stuck a while

        RawSocket newcomer(port);
        newcomer.Send(BareCall("VdLote"));
        EXPECT_EQ(newcomer.ReadAnswer(std::chrono::seconds(5)).status, 200);
        idle.Send(BareCall("VdLote"));
        const RawSocket::Answer again = idle.ReadAnswer(std::chrono::seconds(5));
        EXPECT_EQ(again.status, 200);
        EXPECT_NE(again.body.find("lote"), std::string::npos) << again.body;
    }
    server.Stop();
    serving.join();
}

TEST_F(Starvation, SigtermUnderAttackExitsWithinFiveSeconds) {
    lvx::test::AppServerProcess process(lvx::test::AppServerExecutable(), m_database->Url(),
                                        {"--threads", "2"});
    process.Start();
    const int port = process.Port();
    std::atomic<bool> stop{false};
    std::vector<std::thread> attacks;
    std::vector<std::unique_ptr<Attackers>> attackers;
    for (const Attack& attack : kAttacks) {
        if (attack.connectionLimit == 1024) {
            attackers.push_back(std::make_unique<Attackers>(port, attack.connections / 2));
            attacks.emplace_back(
                [&attack, &stop, who = attackers.back().get()] { attack.run(*who, stop); });
        }
    }
    // An honest client calling on throughout: each answer it gets is whole.
    std::atomic<int> answered{0};
    std::thread honest([&] {
        while (!stop) {
            try {
                RawSocket socket(port);
                socket.Send(lvx::test::PostRequest(kObjectPath, kVdLoteBody));
                RawSocket::Answer answer = socket.ReadAnswer(std::chrono::seconds(6));
                if (answer.status == 200) {
                    EXPECT_NO_THROW(proto::DecodeResponse(answer.body));
                    ++answered;
                }
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(milliseconds(20));  // the server has gone
            }
        }
    });
    std::this_thread::sleep_for(milliseconds(1000));
    const auto stopping = Clock::now();
    const bool clean = process.Stop();
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - stopping);
    stop = true;
    honest.join();
    for (std::thread& attack : attacks) {
        attack.join();
    }
    std::printf("[figure] SIGTERM under attack: %s after %lld ms; %d honest calls\n",
                clean ? "exit status 0" : "no clean exit", static_cast<long long>(took.count()),
                answered.load());
    EXPECT_TRUE(clean) << process.Log();
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_GT(answered, 0);
}

}  // namespace
