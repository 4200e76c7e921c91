// What a server set up carelessly would give away: serving other machines without a token,
// a token file that other users may read or change, and the scheme of the Authorization
// header, which is matched in any case.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/appserver/support.h"
#include "tests/support/appserver_process.h"
#include "tests/support/case_name.h"
#include "tests/support/command.h"
#include "tests/support/raw_socket.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Written to the token file, given to the in-process server and searched for in the output. The
// rows of kSchemes spell it out again, so a change here must be made there too.
constexpr const char* kToken = "s3cr3t-t0ken";
// A marker rather than a mode: no permission bits a row could ask for compare equal to it.
constexpr fs::perms kNoFile = fs::perms::unknown;

// One start of the server: the arguments it gets, the exit status and a piece of text its output
// must contain.
struct StartCase {
    const char* name;
    std::string listen;
    fs::perms tokenMode;  // kNoFile: no --token-file
    std::vector<std::string> more;
    int status;  // what the server exits with; 0: it served until SIGTERM
    std::string says;
};

// Defined ahead of kStarts, whose rows append it while they are being built; objects of one source
// file are initialized in the order they are written.
const std::string kReached = " is reached from other machines: give --token-file";
// Addresses of no interface here (documentation ranges), never one that other machines
// reach: a server that gets as far as binding one exits with "cannot listen", having let
// nothing in.
const std::string kElsewhere = "192.0.2.1:0";

// Status 2 goes with options that are refused as a combination, 1 with a start that fails on the
// token file's mode or on binding the address. The expected texts name the host without its port:
// "2001:db8::1:0" is reported as 2001:db8::1.
const StartCase kStarts[] = {
    {"LoopbackWithoutToken", "127.0.0.1:0", kNoFile, {}, 0, "listening on 127.0.0.1:"},
    {"LocalhostWithoutToken", "localhost:0", kNoFile, {}, 0, "listening on localhost:"},
    // An address beyond loopback needs --insecure-http first.
    {"OtherAddressWithoutToken",
     kElsewhere,
     kNoFile,
     {"--insecure-http"},
     2,
     "--listen 192.0.2.1" + kReached},
    {"OtherIpv6AddressWithoutToken",
     "2001:db8::1:0",
     kNoFile,
     {"--insecure-http"},
     2,
     "--listen 2001:db8::1" + kReached},
    {"OtherAddressWithNoToken",
     kElsewhere,
     kNoFile,
     {"--insecure-http", "--no-token"},
     1,
     "cannot listen on"},
    {"OtherAddressWithToken",
     kElsewhere,
     fs::perms(0600),
     {"--insecure-http"},
     1,
     "cannot listen on"},
    {"NoTokenBesideTokenFile",
     "127.0.0.1:0",
     fs::perms(0600),
     {"--no-token"},
     2,
     "--no-token and --token-file exclude each other"},
    {"PrivateToken", "127.0.0.1:0", fs::perms(0600), {}, 0, "listening on"},
    // As the package installs it: root, group lvx-appserver.
    {"GroupReadableToken", "127.0.0.1:0", fs::perms(0640), {}, 0, "listening on"},
    {"WorldReadableToken",
     "127.0.0.1:0",
     fs::perms(0644),
     {},
     1,
     "is readable by every user (mode 0644): chmod 600 "},
    {"ReadableByOthersAlone",
     "127.0.0.1:0",
     fs::perms(0604),
     {},
     1,
     "is readable by every user (mode 0604): chmod 600 "},
    {"GroupWritableToken",
     "127.0.0.1:0",
     fs::perms(0660),
     {},
     1,
     "is writable by other users (mode 0660): chmod 600 "},
    {"WorldWritableToken",
     "127.0.0.1:0",
     fs::perms(0602),
     {},
     1,
     "is writable by other users (mode 0602): chmod 600 "},
};

// `serve` with the arguments; one that is still serving after a second gets SIGTERM.
lvx::test::CommandOutcome Serve(const std::string& arguments) {
    // With --preserve-status, timeout passes on the server's own exit status instead of its 124,
    // so a server that stops properly on SIGTERM gives 0. One that refuses to start ends by itself
    // earlier and gives 1 or 2.
    return lvx::test::RunCommand("timeout --preserve-status -s TERM 1 " +
                                 lvx::test::AppServerExecutable() + " serve " + arguments);
}

class ServeStart : public testing::TestWithParam<StartCase> {};

TEST_P(ServeStart, RefusesWhatWouldExposeTheServer) {
    const StartCase& row = GetParam();
    TempDir dir;
    std::string arguments =
        "--db sqlite:" + (dir.Path() / "company.db").string() + " --listen " + row.listen;
    const fs::path token = dir.Path() / "appserver.token";
    if (row.tokenMode != kNoFile) {
        // The stream is a temporary, closed at the end of this statement, so the token is on file
        // before the mode changes and the server starts.
        std::ofstream(token) << kToken << "\n";
        // Replaces the whole mode, so the umask in force when the file was created has no
        // influence on what the row tests.
        fs::permissions(token, row.tokenMode);
        arguments += " --token-file " + token.string();
    }
    for (const std::string& more : row.more) {
        arguments += " " + more;
    }
    const lvx::test::CommandOutcome outcome = Serve(arguments);
    EXPECT_EQ(outcome.status, row.status) << outcome.output;
    EXPECT_NE(outcome.output.find(row.says), std::string::npos) << outcome.output;
    // The folder's name is known only at run time, so the rows cannot hold the path. Where advice
    // is expected, both the complaint and the suggested command must name this very file.
    if (row.says.find("chmod 600") != std::string::npos) {
        EXPECT_NE(outcome.output.find("the token file " + token.string()), std::string::npos)
            << outcome.output;
        EXPECT_NE(outcome.output.find("chmod 600 " + token.string()), std::string::npos)
            << outcome.output;
    }
    // Checked for every row, whether the server started or refused: the token itself must never be
    // printed.
    EXPECT_EQ(outcome.output.find(kToken), std::string::npos) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Setups, ServeStart, testing::ValuesIn(kStarts), lvx::test::CaseName());

struct SchemeCase {
    const char* name;
    std::string authorization;
    int status;
};

// The refused "s3cr3t-t0kem" differs from the token in its last letter alone, so ignoring the
// scheme's case must not loosen the comparison of the token. Several spaces may follow the scheme,
// but a tab or nothing at all may not.
const SchemeCase kSchemes[] = {
    {"Bearer", "Bearer s3cr3t-t0ken", 200},
    {"LowerCase", "bearer s3cr3t-t0ken", 200},
    {"UpperCase", "BEARER s3cr3t-t0ken", 200},
    {"MixedCase", "bEaReR s3cr3t-t0ken", 200},
    {"SpacesBetween", "Bearer   s3cr3t-t0ken", 200},
    {"LowerCaseOtherToken", "bearer s3cr3t-t0kem", 401},
    {"TokenInTheScheme", "Bearers3cr3t-t0ken", 401},
    {"TabBetween", "Bearer\ts3cr3t-t0ken", 401},
    {"SchemeAlone", "Bearer", 401},
    {"OtherScheme", "Basic s3cr3t-t0ken", 401},
};

// The cases share one database and one server, started before the first and removed after the
// last; each case only sends a GET on its own connection.
class BearerScheme : public testing::TestWithParam<SchemeCase> {
protected:
    static void SetUpTestSuite() {
        std::string reason;
        s_database = new std::optional<TestDatabase>(
            TestDatabase::Create(appserver::db::Engine::Sqlite, &reason));
        ASSERT_TRUE(*s_database) << reason;
        appserver::HttpOptions options;
        options.token = kToken;
        s_server = new ServerUnderTest((*s_database)->Url(), options);
    }
    static void TearDownTestSuite() {
        // The server goes first, as it was started on the database's URL. Deleting a null pointer
        // does nothing, so this also holds when the set-up ended before creating the server.
        delete s_server;
        delete s_database;
    }

    static std::optional<TestDatabase>* s_database;
    static ServerUnderTest* s_server;
};

std::optional<TestDatabase>* BearerScheme::s_database = nullptr;
ServerUnderTest* BearerScheme::s_server = nullptr;

// A raw socket sends the header byte for byte, so the tab and the repeated spaces reach the server
// as the row has them.
TEST_P(BearerScheme, IsMatchedInAnyCase) {
    lvx::test::RawSocket socket(s_server->Port());
    socket.Send("GET " + std::string(kObjectPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                "Authorization: " + GetParam().authorization + "\r\n\r\n");
    const lvx::test::RawSocket::Answer answer = socket.ReadAnswer(std::chrono::seconds(5));
    EXPECT_EQ(answer.status, GetParam().status) << answer.head << answer.body;
}

INSTANTIATE_TEST_SUITE_P(Headers, BearerScheme, testing::ValuesIn(kSchemes), lvx::test::CaseName());

}  // namespace
