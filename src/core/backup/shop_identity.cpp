/*
 * Reads a shop's identity from an open database, from a database file on disk or from the small
 * JSON file beside it, and keeps that JSON file up to date. follow() drives this: it brings the
 * file up to date once, then listens for changes to the companies table and posts a fresh read and
 * write after each. The company id is what makes an identity; without one the readers answer none.
 * Writing and removing can throw, and keepBeside() turns that into a log line.
 */
#include "core/backup/shop_identity.h"

#include "core/database/app_database.h"
#include "core/database/connection.h"
#include "core/database/change_tracker.h"
#include "core/database/shop_company.h"
#include "core/utils/durable_file.h"
#include "core/utils/json.h"
#include "core/utils/log_categories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvane {

namespace {

ShopIdentity fromRow(const QString &id, const QString &name, const QString &taxId, qint64 createdAt)
{
    return ShopIdentity{id, name, taxId, Timestamp::fromSeconds(createdAt)};
}

// Writes the file when it does not already say this; removes it when the
// shop is gone. Errors go to the log: the shop works without the file.
void keepBeside(const QString &shopFile, const std::optional<ShopIdentity> &shop, bool removeWhenNone)
{
    try {
        if (!shop) {
            if (removeWhenNone)
                ShopIdentity::removeBeside(shopFile);
            return;
        }
        // Compares all four fields, so a renamed shop is written again though its id is the same,
        // and an unchanged one costs no write.
        if (ShopIdentity::readBeside(shopFile) != shop)
            ShopIdentity::writeBeside(shopFile, *shop);
    } catch (const std::exception &e) {
        qCWarning(lcBackup, "the shop's identity file was not written: %s", e.what());
    }
}

} // namespace

QString ShopIdentity::pathBeside(const QString &shopFile)
{
    // The name is fixed, so database files in one folder share one identity file.
    return QFileInfo(shopFile).absoluteDir().filePath(QLatin1String(kFileName));
}

std::optional<ShopIdentity> ShopIdentity::readBeside(const QString &shopFile)
{
    QFile file(pathBeside(shopFile));
    // A file over 64 KiB (65536 bytes) counts as no identity, before any of it is read into
    // memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const JsonValue json = parseJson(QString::fromUtf8(file.readAll()));
    if (!json.isObject() || !json.value(u"companyId").isString() || json.value(u"companyId").toString().isEmpty())
        return std::nullopt;
    return fromRow(json.value(u"companyId").toString(), json.value(u"tradeName").toString(),
                   json.value(u"taxId").toString(), json.value(u"createdAt").toInteger());
}

void ShopIdentity::writeBeside(const QString &shopFile, const ShopIdentity &identity)
{
    // The seconds must match what fromRow() reads back; in another unit the file would differ from
    // the database at each comparison and be rewritten.
    const JsonValue json = JsonObject{{QStringLiteral("companyId"), identity.companyId},
                                      {QStringLiteral("tradeName"), identity.tradeName},
                                      {QStringLiteral("taxId"), identity.taxId},
                                      {QStringLiteral("createdAt"), identity.createdAt.sqlSeconds()}};
    writeFileDurably(pathBeside(shopFile), json.toJsonText().toUtf8());
}

void ShopIdentity::removeBeside(const QString &shopFile)
{
    const QString path = pathBeside(shopFile);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw std::runtime_error(QStringLiteral("%1: cannot remove").arg(path).toStdString());
    // Removing a file changes its folder, so the folder must reach the disk too, or the name could
    // be back after a power cut.
    syncFolderToDisk(QFileInfo(path).absolutePath());
}

std::optional<ShopIdentity> ShopIdentity::of(AppDatabase &db)
{
    const std::optional<Company> company = readShopCompany(db);
    if (!company || company->id.isEmpty())
        return std::nullopt;
    return ShopIdentity{company->id, company->tradeName, company->taxId.value_or(QString()), company->createdAt};
}

std::optional<ShopIdentity> ShopIdentity::ofFile(const QString &path)
{
    // SQLite takes a zero-byte file for a valid empty database, so an emptied file is answered
    // here, without opening it or logging a warning.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return std::nullopt;
    try {
        Connection file = Connection::openFile(path, Connection::Mode::Inspect);
        const std::optional<CompanyOnFile> company = readShopCompany(file);
        file.closeChecked();
        if (!company || company->id.isEmpty())
            return std::nullopt;
        return ShopIdentity{company->id, company->tradeName, company->taxId, company->createdAt};
    } catch (const std::exception &e) {
        qCWarning(lcBackup, "the shop of %s cannot be read: %s", qPrintable(QFileInfo(path).fileName()), e.what());
        return std::nullopt;
    }
}

void ShopIdentity::follow(AppDatabase &db)
{
    const QString shopFile = db.path();
    if (shopFile.isEmpty())
        return;
    // A file opened with no shop in it (a new one, a file emptied and
    // started again) says nothing of the shop the computer held.
    keepBeside(shopFile, of(db), false);
    // The listener outlives this call, so it holds the database's address and its own copy of the
    // path, not references to locals.
    AppDatabase *database = &db;
    db.changes().addListener([database, shopFile](const QSet<QString> &tables) {
        if (!tables.contains(QStringLiteral("companies")))
            return;
        // After the commit, on the worker: the listener runs inside it.
        database->post([shopFile](AppDatabase &d) {
            std::optional<ShopIdentity> shop;
            try {
                shop = of(d);
            } catch (const std::exception &e) {
                qCWarning(lcBackup, "the shop's identity was not read: %s", e.what());
                // Going on with no shop would make keepBeside() remove the file: a failed read
                // must not look like a shop that is gone.
                return;
            }
            keepBeside(shopFile, shop, true);
        });
    });
}

} // namespace korvane
