#pragma once

#include <QString>

#include <functional>

namespace korvane {

// The folders the database file depends on. The program uses the platform's;
// tests give their own.
struct DatabaseLocation {
    std::function<QString(const char *)> environment; // value of a variable, empty when unset
    QString applicationSupportDirectory;
    QString documentsDirectory;

    static DatabaseLocation platform();
};

inline constexpr const char *kDatabaseFileName = "stock_manager.sqlite";

// LOCALAPPDATA/Korvane/Data when LOCALAPPDATA is set and not blank, else the
// platform's application-support directory.
QString applicationDataDirectory(const DatabaseLocation &where = DatabaseLocation::platform());
// The main file; creates its directory (with any missing parents) when missing.
QString activeDatabaseFile(const DatabaseLocation &where = DatabaseLocation::platform());
// Takes over, once, a file an older version kept in the documents directory.
void migrateLegacyWindowsDatabase(const DatabaseLocation &where = DatabaseLocation::platform());

} // namespace korvane
