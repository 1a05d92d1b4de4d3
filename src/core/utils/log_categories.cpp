/*
 * Defines the logging categories that the header declares, so other code can log through them by
 * including that header alone. Each macro expands to a function returning one shared category
 * object, built on first use under the quoted name, which is the text that logging filter rules
 * match.
 */
#include "core/utils/log_categories.h"

namespace korvane {

// Entries given QtWarningMsg start with debug and info output off; a filter rule such as
// korvane.replica.debug=true turns it on.
Q_LOGGING_CATEGORY(lcAlerts, "korvane.alerts")
Q_LOGGING_CATEGORY(lcAppUpdate, "korvane.update")
Q_LOGGING_CATEGORY(lcAsync, "korvane.async")
Q_LOGGING_CATEGORY(lcBackup, "korvane.backup")
Q_LOGGING_CATEGORY(lcBackgroundSync, "korvane.backgroundsync")
Q_LOGGING_CATEGORY(lcBiometric, "korvane.biometric")
Q_LOGGING_CATEGORY(lcCatalog, "korvane.catalog")
Q_LOGGING_CATEGORY(lcDatabase, "korvane.database")
Q_LOGGING_CATEGORY(lcIcons, "korvane.icons")
Q_LOGGING_CATEGORY(lcInstallation, "korvane.installation")
Q_LOGGING_CATEGORY(lcInventory, "korvane.inventory")
Q_LOGGING_CATEGORY(lcL10n, "korvane.l10n")
Q_LOGGING_CATEGORY(lcNotifications, "korvane.notifications")
Q_LOGGING_CATEGORY(lcOnboarding, "korvane.onboarding")
Q_LOGGING_CATEGORY(lcOperationLog, "korvane.oplog", QtWarningMsg)
Q_LOGGING_CATEGORY(lcQuotes, "korvane.quotes")
Q_LOGGING_CATEGORY(lcReplica, "korvane.replica", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReports, "korvane.reports")
Q_LOGGING_CATEGORY(lcScanner, "korvane.scanner")
Q_LOGGING_CATEGORY(lcSearch, "korvane.search")
Q_LOGGING_CATEGORY(lcShutdown, "korvane.shutdown")
Q_LOGGING_CATEGORY(lcStartup, "korvane.startup")
Q_LOGGING_CATEGORY(lcUsers, "korvane.users")
Q_LOGGING_CATEGORY(lcVault, "korvane.vault")

} // namespace korvane
