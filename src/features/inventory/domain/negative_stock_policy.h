#pragma once

#include "core/database/database.h"

#include <QString>

namespace korvane {

// The shop's rule for stock below zero, kept in "inventory.negative_stock" as
// {"policy":"no"|"yes"|"admin"}: never (unless the product allows it),
// always, or only for moves made by an administrator.
class NegativeStockPolicy {
public:
    static inline const QString kKey = QStringLiteral("inventory.negative_stock");
    static inline const QString kNo = QStringLiteral("no");
    static inline const QString kYes = QStringLiteral("yes");
    static inline const QString kAdmin = QStringLiteral("admin");

    // The stored code; "no" when absent or unreadable.
    static QString read(Database &db);
    // {"policy":"<code>"}, without blanks.
    static QString settingText(const QString &code);
    static bool isCode(const QString &code) { return code == kNo || code == kYes || code == kAdmin; }

    // Whether the shop lets this user's move end below zero.
    static bool allowsBelowZero(Database &db, const QString &userId);
    // An active user of a system role whose name holds "admin".
    static bool isAdministrator(Database &db, const QString &userId);
};

} // namespace korvane
