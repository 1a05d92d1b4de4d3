/*
 * Gathers the figures for a diagnostics run in one pass over a database file, through a separate
 * read-only connection that is closed once the last query has been read.
 */
#include "features/settings/domain/diagnostics.h"

#include "core/database/connection.h"
#include "core/database/shop_company.h"

namespace korvane {

DiagnosticFindings readDiagnostics(const QString &path)
{
    DiagnosticFindings found;
    Connection file = Connection::openFile(path, Connection::Mode::ReadOnly);
    // Several rows when the file is damaged: every problem is shown.
    for (const SqlValues &row : file.query(QStringLiteral("PRAGMA integrity_check")))
        found.integrity << row.at(0).toText();
    found.pendingOperations =
        file.query(QStringLiteral("SELECT COUNT(*) FROM sync_operations WHERE status = 'pending'")).at(0).at(0).toInteger();
    // With no backups this gives no row and the optional stays empty; a MAX() would instead return
    // one row holding NULL.
    const auto newest = file.query(QStringLiteral("SELECT created_at FROM backups ORDER BY created_at DESC LIMIT 1"));
    if (!newest.empty())
        found.lastBackupSeconds = newest.front().at(0).toInteger();
    if (const auto company = readShopCompany(file))
        found.deviceId = company->deviceId;
    file.closeChecked();
    return found;
}

} // namespace korvane
