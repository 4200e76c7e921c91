#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "net_fixture.h"

namespace {

TEST_F(NetTest, AHostNameIsLookedUpAndEachOfItsAddressesTried) {
    // localhost is ::1 as well as 127.0.0.1, and the server listens on the latter only.
    connection.SetServerName(FakeAppServer::kObjectName);
    connection.BeforeConnect.Bind("PointAtLocalhost", [this](ui::Component&) {
        connection.SetHost("localhost");
        connection.SetPort(server.Port());
    });
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(server.Requests().size(), 1u);
}

// Tells the parent and ends the child.
[[noreturn]] void Say(int channel, const std::string& text) {
    static_cast<void>(::write(channel, text.data(), text.size()));
    ::_exit(0);
}

// A UDP socket on port 53 of a loopback address no other test holds, which reads nothing:
// a name server that takes the questions and never answers. Its address in `address`.
int StuckNameServer(std::string& address) {
    const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (std::uint32_t host = 7; host < 255; ++host) {
        sockaddr_in stuck{};
        stuck.sin_family = AF_INET;
        stuck.sin_port = htons(53);
        stuck.sin_addr.s_addr = htonl(0x7f000000 | host);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&stuck), sizeof stuck) == 0) {
            address = "127.0.0." + std::to_string(host);
            return listener;
        }
    }
    return -1;
}

// What the opening says in a child process whose name server never answers: its own mount
// namespace, with /etc/resolv.conf naming that server and retries that would take a minute.
// Empty with `why` when it cannot be set up here.
std::string OpeningWithAStuckNameServer(int timeoutMs, std::string& why) {
    const std::string resolvConf = testing::TempDir() + "lvx_stuck_resolv.conf";
    std::string address;
    const int stuck = StuckNameServer(address);
    if (stuck < 0) {
        why = "no free loopback address for the name server";
        return {};
    }
    std::ofstream(resolvConf) << "nameserver " << address << "\noptions timeout:30 attempts:2\n";
    int channel[2];
    if (::pipe(channel) != 0) {
        why = "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = "no fork";
        return {};
    }
    if (child == 0) {
        ::close(channel[0]);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            Say(channel[1], std::string("skip: ") + std::strerror(errno));
        }
        net::Endpoint endpoint;
        endpoint.host = "lvx-appserver.test";
        endpoint.port = 8740;
        endpoint.serverName = FakeAppServer::kObjectName;
        endpoint.timeout = std::chrono::milliseconds(timeoutMs);
        endpoint.maxAnswerBytes = 1 << 20;
        try {
            net::MakeHttpTransport(endpoint)->Open();
            Say(channel[1], "opened");
        } catch (const net::AppServerError& e) {
            Say(channel[1], e.what());
        }
    }
    ::close(channel[1]);
    std::string said;
    pollfd wait{channel[0], POLLIN, 0};
    // Far below the stuck name server's minute, far above the opening's timeout.
    while (::poll(&wait, 1, 20'000) == 1) {
        char buffer[512];
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(stuck);
    std::remove(resolvConf.c_str());
    if (said.starts_with("skip: ")) {
        why = said;
        return {};
    }
    return said.empty() ? "the opening was still waiting for the name server" : said;
}

TEST(HostLookup, ANameServerThatNeverAnswersEndsTheOpeningAtItsTimeout) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a mount namespace of its own needs root";
    }
    std::string why;
    const std::string said = OpeningWithAStuckNameServer(300, why);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(said,
              "Não foi possível localizar o servidor de aplicação 'lvx-appserver.test' em 300 ms.");
}

}  // namespace
