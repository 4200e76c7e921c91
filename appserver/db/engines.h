#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "appserver/db/database.h"

namespace appserver::db {

std::unique_ptr<Database> OpenSqlite(const std::string& path, const OpenOptions& options);
std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, const OpenOptions& options);

// Whether, and why, a connection's work was cut short by Database::Interrupt, which another
// thread calls while the connection's own one works.
class Interruption final {
public:
    void Set(ErrorKind kind) noexcept {
        m_kind.store(kind, std::memory_order_relaxed);
        m_set.store(true, std::memory_order_release);
    }
    std::optional<ErrorKind> Kind() const noexcept {
        if (!m_set.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        return m_kind.load(std::memory_order_relaxed);
    }
    // The error every statement after the interruption fails with.
    void ThrowIfSet() const {
        if (std::optional<ErrorKind> kind = Kind()) {
            throw DbError(*kind, "interrompido antes do comando");
        }
    }

private:
    std::atomic<bool> m_set{false};
    std::atomic<ErrorKind> m_kind{ErrorKind::Other};
};

}  // namespace appserver::db
