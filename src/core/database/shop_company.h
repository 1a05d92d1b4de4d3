#pragma once

#include "core/database/app_database.h"
#include "core/database/connection.h"
#include "core/utils/timestamp.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace korvane {

// Which row of companies is the shop's, decided here and nowhere else. A
// shop's file holds one, made at onboarding. A file that holds more (two
// shops' rows brought together) answers its first made, then the lowest id,
// wherever it is read; work that must not go on with such a file (a Drive
// run, a vault's copy, a write stamped with the shop's id) refuses it, with
// requireSoleCompany() or by counting the rows with companyRows().

// The statement that reads these columns of the shop's company row, for a
// stream query that follows it.
QString shopCompanyQuery(QStringView columns);

// The row on the program's database, or none before onboarding. Kept with the
// database between calls and read again once a commit wrote companies (not
// kept from inside a transaction, whose writes may roll back).
std::optional<Company> readShopCompany(AppDatabase &db);
// The row of a file that holds exactly one; throws DatabaseError for none or
// several.
Company requireSoleCompany(AppDatabase &db);

// The row's columns that every version of the file has, on a file opened
// apart from the program's database (a backup, a copy being installed, a
// damaged file).
struct CompanyOnFile {
    QString id;
    QString deviceId;
    QString tradeName;
    QString taxId;
    Timestamp createdAt;
};
std::optional<CompanyOnFile> readShopCompany(const Connection &file);

// How many rows companies holds.
qint64 companyRows(Database &db);
qint64 companyRows(const Connection &file);

} // namespace korvane
