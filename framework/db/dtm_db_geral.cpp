#include "framework/db/dtm_db_geral.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <QSqlError>

#include "framework/config/client_config.h"

namespace {

const QString kConnectionName = QStringLiteral("adcGeral");

[[noreturn]] void CannotConnect(const std::string& why) {
    throw std::runtime_error("Não foi possível conectar ao banco de dados da empresa.\n" + why);
}

QSqlDatabase Create() {
    const lvx::ClientConfig& config = lvx::CurrentConfig();
    if (config.dbDriver != "QSQLITE" && config.dbDriver != "QPSQL") {
        CannotConnect("o driver " + config.dbDriver + " não é suportado (use QSQLITE ou QPSQL).");
    }
    const QString driver = QString::fromStdString(config.dbDriver);
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        CannotConnect("o driver " + config.dbDriver + " não está instalado.");
    }
    if (config.dbName.empty()) {
        CannotConnect("o nome do banco de dados não está configurado.");
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, kConnectionName);
    db.setDatabaseName(QString::fromStdString(config.dbName));
    if (config.dbDriver == "QPSQL") {
        if (!config.dbHost.empty()) {
            db.setHostName(QString::fromStdString(config.dbHost));
        }
        if (config.dbPort > 0) {
            db.setPort(config.dbPort);
        }
        if (!config.dbUser.empty()) {
            db.setUserName(QString::fromStdString(config.dbUser));
        }
        // A host that does not answer must not hold the screen forever.
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    return db;
}

}  // namespace

QSqlDatabase TdtmDBGeral::adcGeral() {
    QSqlDatabase db = QSqlDatabase::contains(kConnectionName)
                          ? QSqlDatabase::database(kConnectionName, false)
                          : Create();
    // SQLite would create a missing file and answer every lookup with nothing.
    if (!db.isOpen() && db.driverName() == QStringLiteral("QSQLITE")) {
        const std::string file = db.databaseName().toStdString();
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        if (ec) {  // e.g. a folder the user may not enter
            CannotConnect("não foi possível acessar o arquivo " + file + ": " + ec.message() + ".");
        }
        if (!exists) {
            CannotConnect("o arquivo " + file + " não existe.");
        }
    }
    if (!db.isOpen() && !db.open()) {
        CannotConnect(db.lastError().text().toStdString());
    }
    return db;
}

void TdtmDBGeral::Close() {
    if (QSqlDatabase::contains(kConnectionName)) {
        QSqlDatabase::database(kConnectionName, false).close();
        QSqlDatabase::removeDatabase(kConnectionName);
    }
}

TdtmDBGeral& dtmDBGeral() {
    static TdtmDBGeral module;
    return module;
}
