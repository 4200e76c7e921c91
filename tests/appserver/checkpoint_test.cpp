// Checkpoints of the SQLite engine run only while writers are locked out. Before SQLite 3.51.3 a
// checkpoint that starts while another connection's write resets the write-ahead log can lose
// committed transactions; two servers on one file make that overlap common. A file system
// layer around SQLite's own watches the locks of the log's index.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

#include "support.h"

namespace {

using namespace appserver;
using namespace testing_support;

// Lock slots of the log's index, as SQLite numbers them.
constexpr int kWriteLock = 0;
constexpr int kCheckpointLock = 1;

// Becomes the default file system layer while it lives; counts the checkpoints begun by the
// connections opened meanwhile, and those begun while no connection held the write lock.
class LockWatch final {
public:
    LockWatch() : m_real(sqlite3_vfs_find(nullptr)) {
        s_watch = this;
        m_vfs = *m_real;
        m_vfs.zName = "lvx-lock-watch";
        m_vfs.szOsFile = static_cast<int>(sizeof(File)) + m_real->szOsFile;
        m_vfs.xOpen = &LockWatch::Open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~LockWatch() {
        sqlite3_vfs_register(m_real, 1);
        sqlite3_vfs_unregister(&m_vfs);
        s_watch = nullptr;
    }
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    int Checkpoints() const { return m_checkpoints; }
    int UnguardedCheckpoints() const { return m_unguarded; }

private:
    // SQLite's file, then the real one right behind it.
    struct File {
        sqlite3_file base;
        sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->Real(); }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        sqlite3_vfs* real = s_watch->m_real;
        const int rc = real->xOpen(real, name, Real(file), flags, outFlags);
        if (Real(file)->pMethods == nullptr) {
            file->pMethods = nullptr;
            return rc;
        }
        s_watch->m_methods = *Real(file)->pMethods;
        s_watch->m_methods.xClose = [](sqlite3_file* f) {
            return Real(f)->pMethods->xClose(Real(f));
        };
        s_watch->m_methods.xRead = [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) {
            return Real(f)->pMethods->xRead(Real(f), data, n, at);
        };
        s_watch->m_methods.xWrite = [](sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
            return Real(f)->pMethods->xWrite(Real(f), data, n, at);
        };
        s_watch->m_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            return Real(f)->pMethods->xTruncate(Real(f), size);
        };
        s_watch->m_methods.xSync = [](sqlite3_file* f, int how) {
            return Real(f)->pMethods->xSync(Real(f), how);
        };
        s_watch->m_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return Real(f)->pMethods->xFileSize(Real(f), size);
        };
        s_watch->m_methods.xLock = [](sqlite3_file* f, int level) {
            return Real(f)->pMethods->xLock(Real(f), level);
        };
        s_watch->m_methods.xUnlock = [](sqlite3_file* f, int level) {
            return Real(f)->pMethods->xUnlock(Real(f), level);
        };
        s_watch->m_methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
        };
        s_watch->m_methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return Real(f)->pMethods->xFileControl(Real(f), op, arg);
        };
        s_watch->m_methods.xSectorSize = [](sqlite3_file* f) {
            return Real(f)->pMethods->xSectorSize(Real(f));
        };
        s_watch->m_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
            return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
        };
        s_watch->m_methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                                        void volatile** out) {
            return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
        };
        s_watch->m_methods.xShmLock = &LockWatch::ShmLock;
        s_watch->m_methods.xShmBarrier = [](sqlite3_file* f) {
            Real(f)->pMethods->xShmBarrier(Real(f));
        };
        s_watch->m_methods.xShmUnmap = [](sqlite3_file* f, int remove) {
            return Real(f)->pMethods->xShmUnmap(Real(f), remove);
        };
        s_watch->m_methods.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return Real(f)->pMethods->xFetch(Real(f), at, n, out);
        };
        s_watch->m_methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* page) {
            return Real(f)->pMethods->xUnfetch(Real(f), at, page);
        };
        file->pMethods = &s_watch->m_methods;
        return rc;
    }

    static int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
        const int rc = Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
        const bool exclusive = (flags & SQLITE_SHM_EXCLUSIVE) != 0;
        if (rc != SQLITE_OK || !exclusive) {
            return rc;
        }
        LockWatch& watch = *s_watch;
        const bool lock = (flags & SQLITE_SHM_LOCK) != 0;
        if (offset == kWriteLock) {
            watch.m_writers += lock ? 1 : -1;
        } else if (offset == kCheckpointLock && n == 1 && lock) {
            ++watch.m_checkpoints;
            watch.m_unguarded += watch.m_writers == 0;
        }
        return rc;
    }

    static inline LockWatch* s_watch = nullptr;
    sqlite3_vfs* m_real;
    sqlite3_vfs m_vfs{};
    sqlite3_io_methods m_methods{};
    std::atomic<int> m_writers{0};
    std::atomic<int> m_checkpoints{0};
    std::atomic<int> m_unguarded{0};
};

TEST(SqliteCheckpoints, RunOnlyWhileNoWriterCanResetTheLog) {
    std::string reason;
    std::optional<TestDatabase> database = TestDatabase::Create(db::Engine::Sqlite, &reason);
    ASSERT_TRUE(database) << reason;
    int checkpoints = 0;
    int unguarded = 0;
    {
        LockWatch watch;
        // Two connections, as two servers on one file; each commit grows the log past the
        // size that calls for a checkpoint.
        std::unique_ptr<db::Database> connections[] = {database->Open(), database->Open()};
        connections[0]->ExecScript("CREATE TABLE LOG_FILLER (DATA BLOB)");
        for (int i = 0; i < 4; ++i) {
            db::Database& writer = *connections[i % 2];
            db::Transaction transaction(writer, db::TransactionKind::Write);
            writer.Execute("INSERT INTO LOG_FILLER VALUES (zeroblob(?))",
                           {std::int64_t{6'000'000}});
            transaction.Commit();
            connections[(i + 1) % 2]->Query("SELECT COUNT(*) FROM LOG_FILLER");
        }
        checkpoints = watch.Checkpoints();
        unguarded = watch.UnguardedCheckpoints();
        // Closing the last connection checkpoints too, alone on the file: no longer counted.
        connections[0].reset();
        connections[1].reset();
    }
    EXPECT_GT(checkpoints, 0) << "the log must not grow without bound";
    EXPECT_EQ(unguarded, 0) << "a checkpoint ran while a writer could reset the log";
}

}  // namespace
