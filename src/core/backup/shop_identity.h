#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace korvane {

class AppDatabase;

// Which shop this computer holds, kept in a small file beside the shop's
// file. A damaged or emptied shop file cannot take it along, so start-up
// still tells the shop's own backups from another shop's.
struct ShopIdentity {
    QString companyId;
    QString tradeName;
    QString taxId;
    Timestamp createdAt;

    static constexpr const char *kFileName = "korvane-shop.json";
    // The file beside the shop's file at shopFile.
    static QString pathBeside(const QString &shopFile);
    // None when there is no such file, or it does not name a shop.
    static std::optional<ShopIdentity> readBeside(const QString &shopFile);
    // Replaces the file once the new one is on the disk. Throws.
    static void writeBeside(const QString &shopFile, const ShopIdentity &identity);
    static void removeBeside(const QString &shopFile);

    // The shop of db (its oldest company row); none before one is set up.
    static std::optional<ShopIdentity> of(AppDatabase &db);
    // The shop of the file at path, read without writing to it; none when
    // its row cannot be read.
    static std::optional<ShopIdentity> ofFile(const QString &path);
    // Keeps the file beside db's file naming db's shop: now, when a shop is
    // there, and after every commit that changes the companies (a shop set
    // up, joined from Drive, renamed, or shut down: then the file goes). Call
    // on db's worker, once the file has passed its check.
    static void follow(AppDatabase &db);

    bool operator==(const ShopIdentity &other) const = default;
};

} // namespace korvane
