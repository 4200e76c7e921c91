#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "appserver/db/database.h"
#include "support.h"

namespace {

using namespace appserver;
using namespace testing_support;

TEST(ConnectionPool, WithALimitARequestWaitsForAConnectionToComeBack) {
    TempDir dir;
    const std::string url = "sqlite:" + (dir.Path() / "pool.db").string();
    std::atomic<int> opened{0};
    db::ConnectionPool pool(
        [&] {
            ++opened;
            return db::Open(url);
        },
        2);
    struct Held {
        db::ConnectionPool::Lease lease;
    };
    auto first = std::unique_ptr<Held>(new Held{pool.Acquire()});
    db::ConnectionPool::Lease second = pool.Acquire();
    std::future<int> third = std::async(std::launch::async, [&] {
        db::ConnectionPool::Lease lease = pool.Acquire();
        return opened.load();
    });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    first.reset();
    ASSERT_EQ(third.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(third.get(), 2) << "the third request took the returned connection";
}

TEST(ConnectionPool, AConnectionThatCannotBeOpenedLeavesItsPlace) {
    int attempts = 0;
    db::ConnectionPool pool(
        [&]() -> std::unique_ptr<db::Database> {
            ++attempts;
            throw db::DbError(db::ErrorKind::Other, "no database");
        },
        1);
    EXPECT_THROW(pool.Acquire(), db::DbError);
    EXPECT_THROW(pool.Acquire(), db::DbError) << "the failed opening must not hold the only place";
    EXPECT_EQ(attempts, 2);
}

}  // namespace
