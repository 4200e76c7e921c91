#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace testing_support {

// Another program writing the company database with plain SQL over a connection of its own:
// on SQLite the bare library, without the server's functions or settings.
class Peer final {
public:
    explicit Peer(const TestDatabase& database);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Runs the statements: "" when they succeed, else "<code> <message>", the code being
    // SQLite's extended result code or PostgreSQL's SQLSTATE.
    std::string Run(const std::string& sql);
    // PostgreSQL: COPY of rows in COPY's text form into MOVESTOQUE (CDFILIAL, CDPRODUTO,
    // DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO, VRMOVIMENTO); the outcome as Run gives it.
    std::string Copy(const std::vector<std::string>& rows);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace testing_support
