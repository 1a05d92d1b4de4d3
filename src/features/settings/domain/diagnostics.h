#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// What the diagnostics page reports of the database file.
struct DiagnosticFindings {
    QStringList integrity; // SQLite's integrity check, one line per problem ("ok" when none)
    qint64 pendingOperations = 0;
    std::optional<qint64> lastBackupSeconds; // the newest backup's creation; none before the first
    std::optional<QString> deviceId;         // this computer's, once the shop is set up
};

// Reads the file at path on a read-only connection of its own, so the check
// neither waits for nor holds up the database's worker. Throws DatabaseError
// when the file cannot be read.
DiagnosticFindings readDiagnostics(const QString &path);

} // namespace korvane
