// The SQLite database after the server has stopped, read as the client on the server's machine
// reads it: by a user who may read the folder and its files but write neither. A database in
// WAL mode opens for such a reader only while its -wal and -shm files are there.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/appserver_process.h"
#include "tests/support/batch_workload.h"

namespace {

using namespace lvx::test;
namespace db = appserver::db;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The branches in FILIAL, counted in a child process that can write neither the folder nor the
// database's files: as root the child runs as nobody, else they are made read-only. -1 when the
// database cannot be read.
int BranchesSeenByReader(const fs::path& file) {
    using fs::perms;
    const fs::path folder = file.parent_path();
    const bool root = ::geteuid() == 0;
    const perms readable = perms::owner_read | perms::group_read | perms::others_read;
    const perms searchable = perms::owner_exec | perms::group_exec | perms::others_exec;
    fs::permissions(folder, root ? readable | searchable | perms::owner_write
                                 : perms::owner_read | perms::owner_exec);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code missing;
        fs::permissions(file.string() + suffix, root ? readable | perms::owner_write : readable,
                        missing);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(255);
        }
        sqlite3* reader = nullptr;
        sqlite3_stmt* count = nullptr;
        int branches = -1;
        if (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM FILIAL", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            branches = sqlite3_column_int(count, 0);
        } else {
            std::fprintf(stderr, "reader: %s\n", sqlite3_errmsg(reader));
        }
        sqlite3_finalize(count);
        sqlite3_close(reader);
        ::_exit(branches < 0 ? 255 : branches);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::permissions(folder, perms::owner_all);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

TEST(ReadersAfterStop, ReadTheDatabaseWithoutWritingItsFolder) {
    std::string why;
    std::unique_ptr<ScratchDatabase> database = ScratchDatabase::Create(db::Engine::Sqlite, why);
    ASSERT_TRUE(database) << why;
    BatchFixture fixture;
    fixture.Load(*db::Open(database->Url()));
    AppServerProcess server(AppServerExecutable(), database->Url());
    server.Start();
    Call generated = BatchClient(server.Port(), fixture, std::chrono::seconds(30))
                         .Generate(fixture.Branch(0), fixture.first, "L1");
    ASSERT_EQ(generated.outcome, Outcome::Ok) << generated.detail;
    ASSERT_TRUE(server.Stop()) << server.Log();

    const fs::path file = database->Url().substr(std::string("sqlite:").size());
    EXPECT_TRUE(fs::exists(file.string() + "-wal"));
    EXPECT_TRUE(fs::exists(file.string() + "-shm"));
    EXPECT_EQ(BranchesSeenByReader(file), fixture.branches);
}

}  // namespace
