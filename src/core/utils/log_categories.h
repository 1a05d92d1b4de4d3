#pragma once

#include <QLoggingCategory>

// Every log category of the program, one per area, all named "korvane.<area>".
namespace korvane {

Q_DECLARE_LOGGING_CATEGORY(lcAlerts)
Q_DECLARE_LOGGING_CATEGORY(lcAppUpdate)
// An error no continuation of background work handled.
Q_DECLARE_LOGGING_CATEGORY(lcAsync)
Q_DECLARE_LOGGING_CATEGORY(lcBackup)
// Failures of the automatic Drive synchronisation, at warning level.
Q_DECLARE_LOGGING_CATEGORY(lcBackgroundSync)
Q_DECLARE_LOGGING_CATEGORY(lcBiometric)
Q_DECLARE_LOGGING_CATEGORY(lcCatalog)
// What the database engine refused, in its own words (users read others).
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)
Q_DECLARE_LOGGING_CATEGORY(lcIcons)
Q_DECLARE_LOGGING_CATEGORY(lcInstallation)
Q_DECLARE_LOGGING_CATEGORY(lcInventory)
Q_DECLARE_LOGGING_CATEGORY(lcL10n)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
Q_DECLARE_LOGGING_CATEGORY(lcOnboarding)
Q_DECLARE_LOGGING_CATEGORY(lcOperationLog)
Q_DECLARE_LOGGING_CATEGORY(lcQuotes)
// Timings of each synchronisation step at debug level, shown only when asked for.
Q_DECLARE_LOGGING_CATEGORY(lcReplica)
Q_DECLARE_LOGGING_CATEGORY(lcReports)
Q_DECLARE_LOGGING_CATEGORY(lcScanner)
Q_DECLARE_LOGGING_CATEGORY(lcSearch)
Q_DECLARE_LOGGING_CATEGORY(lcShutdown)
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
Q_DECLARE_LOGGING_CATEGORY(lcUsers)
Q_DECLARE_LOGGING_CATEGORY(lcVault)

} // namespace korvane
