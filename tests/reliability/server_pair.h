#pragma once

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/appserver_process.h"
#include "tests/support/batch_workload.h"
#include "tests/support/case_name.h"
#include "tests/support/engine_name.h"

namespace lvx::test {

// Two application server processes on one scratch database of the engine under test, loaded
// with the fixture. A server that does not stop cleanly at the end (a sanitizer's report
// makes it exit with an error), or whose log holds such a report, fails the test.
class ServerPairTest : public testing::TestWithParam<appserver::db::Engine> {
protected:
    void StartServers() {
        std::string why;
        m_database = ScratchDatabase::Create(GetParam(), why);
        if (!m_database) {
            GTEST_SKIP() << why;
        }
        m_fixture.Load(*appserver::db::Open(m_database->Url()));
        for (auto& server : m_servers) {
            server = std::make_unique<AppServerProcess>(AppServerExecutable(), m_database->Url());
            server->Start();
        }
    }

    void TearDown() override {
        for (auto& server : m_servers) {
            if (server) {
                EXPECT_TRUE(server->Stop()) << server->Log();
                // A killed server reports nothing at its exit: its log tells.
                for (const char* report : {"Sanitizer", "runtime error:"}) {
                    EXPECT_EQ(server->Log().find(report), std::string::npos) << server->Log();
                }
            }
        }
    }

    // `clients` clients at once, half on each server, each connected before they start.
    void Together(int clients, const std::function<void(BatchClient& client, int i)>& work) {
        std::barrier start(clients);
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                BatchClient client(m_servers[i % 2]->Port(), m_fixture, std::chrono::seconds(60));
                client.FindBatch("-", m_fixture.first);
                start.arrive_and_wait();
                work(client, i);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    IntegrityReport Check(const CallLog& log) const {
        return CheckBatches(*appserver::db::Open(m_database->Url()), m_fixture, log.Calls());
    }

    std::unique_ptr<ScratchDatabase> m_database;
    BatchFixture m_fixture;
    std::unique_ptr<AppServerProcess> m_servers[2];
};

}  // namespace lvx::test
