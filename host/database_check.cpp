/*
 * Runs one fixed query on the branch table and prints a heading, then one indented line per row.
 * The configuration must be set beforehand, since the heading takes its driver and database name
 * from `CurrentConfig`.
 */
#include "host/database_check.h"

#include <exception>

#include "framework/config/client_config.h"
#include "framework/db/tadoibquery.h"

namespace lvx::host {

int CheckDatabase(std::ostream& out, std::ostream& err) {
    const ClientConfig& config = CurrentConfig();
    try {
        TADOIBQuery branches("qryFilial");
        branches.SetSQL({"SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL"});
        branches.Open();
        out << "Banco de dados da empresa: " << config.dbDriver << " " << config.dbName << ", "
            << branches.RecordCount() << (branches.RecordCount() == 1 ? " filial" : " filiais")
            << "\n";
        for (; !branches.Eof(); branches.Next()) {
            out << "  " << branches.FieldByName("CDFILIAL").AsString() << "  "
                << branches.FieldByName("NMFILIAL").AsString() << "\n";
        }
    } catch (const std::exception& e) {
        // A failure part way through the rows also ends here, so `out` may already hold the
        // heading and some branches when 1 is returned.
        err << "lvx-host: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace lvx::host
