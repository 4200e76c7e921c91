#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "appserver/db/database.h"
#include "support.h"

namespace {

using namespace appserver;
using namespace testing_support;

// A pool of at most `limit` connections to `url`, counting those it opens.
db::ConnectionPool CountingPool(const std::string& url, std::size_t limit,
                                std::atomic<int>& opened) {
    return db::ConnectionPool(
        [url, &opened] {
            ++opened;
            return db::Open(url);
        },
        limit);
}

TEST(ConnectionPool, WithALimitARequestWaitsForAConnectionToComeBack) {
    TempDir dir;
    const std::string url = "sqlite:" + (dir.Path() / "pool.db").string();
    std::atomic<int> opened{0};
    db::ConnectionPool pool = CountingPool(url, 2, opened);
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

// A call with a deadline does not wait past it, neither for a connection nor in a statement;
// the interrupted connection is not lent again.
TEST(ConnectionPool, WorkWithADeadlineEndsThere) {
    TempDir dir;
    const std::string url = "sqlite:" + (dir.Path() / "pool.db").string();
    std::unique_ptr<db::Database> other = db::Open(url);
    db::Transaction holding(*other, db::TransactionKind::Write);
    std::atomic<int> opened{0};
    db::ConnectionPool pool = CountingPool(url, 1, opened);
    const auto soon = [] {
        return db::ConnectionPool::Clock::now() + std::chrono::milliseconds(300);
    };
    const auto timedOut = [](const db::DbError& error) {
        return error.Kind() == db::ErrorKind::TimedOut;
    };
    {
        db::ConnectionPool::Lease lease = pool.Acquire(soon());
        try {
            // The lock is taken: the wait would last 10 s, and fail as busy.
            db::Transaction waiting(*lease, db::TransactionKind::Write);
            ADD_FAILURE() << "got the write lock";
        } catch (const db::DbError& error) {
            EXPECT_TRUE(timedOut(error)) << error.what();
        }
        try {
            pool.Acquire(soon());
            ADD_FAILURE() << "got a second connection of one";
        } catch (const db::DbError& error) {
            EXPECT_TRUE(timedOut(error)) << error.what();
        }
    }
    pool.Acquire()->Query("SELECT 1");
    EXPECT_EQ(opened, 2);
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
