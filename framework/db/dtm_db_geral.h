#pragma once

#include <QSqlDatabase>

// The framework's data module: the one connection to the company database that every
// screen shares. It is made from the client configuration in force at its first use:
// driver QSQLITE (the database name is the file) or QPSQL (name, host, port, user; the
// password comes only from libpq's own sources, PGPASSWORD or the password file).
// The connection itself lives in Qt's own registry of connections, which Qt clears at exit;
// the data module holds no state and lives as long as the process (lvx_db never unloads).
class TdtmDBGeral final {
public:
    TdtmDBGeral() = default;
    TdtmDBGeral(const TdtmDBGeral&) = delete;
    TdtmDBGeral& operator=(const TdtmDBGeral&) = delete;

    // The open connection. One that cannot be opened is a std::runtime_error
    // "Não foi possível conectar ao banco de dados: ..."; the next use tries again.
    QSqlDatabase adcGeral();
    // The form code also knows the connection as its database and its transaction; the one
    // Qt connection is all three.
    QSqlDatabase dtbGeral() { return adcGeral(); }
    QSqlDatabase ibtGeral() { return adcGeral(); }

    // Closes and forgets the connection, so that the next use opens it again from the
    // configuration in force then.
    void Close();
};

TdtmDBGeral& dtmDBGeral();
