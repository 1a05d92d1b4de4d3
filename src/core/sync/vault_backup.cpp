/*
 * Turns a gzipped JSON backup into a checked SQLite file that is ready to be restored. The checks
 * run from the outside in: the JSON's schema and company, the checksum of the database bytes, then
 * the written file and the identity found inside it. Only after that are the pictures unpacked,
 * the rows pointed at them and the other computer's settings removed. The caller gets the path of
 * a file in a temporary folder that is no longer removed by itself; a failure while preparing it
 * removes that folder and throws.
 */
#include "core/sync/vault_backup.h"

#include "core/backup/backup_service.h"
#include "core/database/connection.h"
#include "core/database/shop_company.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/utils/durable_file.h"
#include "core/utils/json.h"
#include "core/utils/sha256.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

namespace korvane {

namespace {

const QString kForeignOrNewer =
    QStringLiteral("O backup pertence a outra loja ou exige uma versão mais recente do Korvane.");

// Stops at the first invalid character, where a plain fromBase64 would skip it and return other
// bytes. Characters outside Latin-1 turn into '?' first, which is not base64 either.
QByteArray base64Strict(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DriveFormatError(QStringLiteral("Conteúdo base64 inválido no backup."));
    return *decoded;
}

} // namespace

VaultBackup::VaultBackup(AppDatabase &db, QString documentsDirectory)
    : db_(db), documents_(std::move(documentsDirectory))
{
}

QString VaultBackup::prepareRestore(const QByteArray &opened, const QString &companyId)
{
    QString error;
    const JsonValue json = parseJson(QString::fromUtf8(replica::gunzipAll(opened)), &error);
    if (!error.isEmpty() || !json.isObject())
        throw DriveFormatError(QStringLiteral("O backup não é um objeto JSON válido."));

    const JsonValue schema = json.value(u"schema");
    // Schemas 1 to 15 are accepted, so 16 is refused with the same message as another shop's
    // backup.
    if (!schema.isInteger() || schema.toInteger() < 1 || schema.toInteger() > 15 ||
        json.value(u"companyId").toString() != companyId)
        throw StateError(kForeignOrNewer);
    const QByteArray database = base64Strict(json.value(u"database").toString());
    const QString checksum = json.value(u"checksum").toString();
    // The checksum is of the decoded database bytes, not of their base64 text.
    if (sha256Hex(database) != checksum)
        throw StateError(QStringLiteral("O backup está corrompido."));

    auto folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("korvane-restore-drive-XXXXXX")));
    if (!folder->isValid())
        throw std::runtime_error(folder->errorString().toStdString());
    try {
        const QString file = folder->filePath(QStringLiteral("store.sqlite"));
        writeFileDurably(file, database);
        const Result<void> verified = BackupService(db_).verify(file, checksum);
        if (verified.isFailure())
            throw StateError(verified.failure().message());

        Connection store = Connection::openFile(file, Connection::Mode::Aside);
        const auto version = store.query(QStringLiteral("PRAGMA user_version"));
        // The schema and company in the JSON are only what the backup says of itself, so the
        // database must agree: schema 12 around a file with user_version 11 is refused. The row
        // count is tested before readShopCompany's result is dereferenced.
        if (version.at(0).at(0).toInteger() != schema.toInteger() || companyRows(store) != 1 ||
            readShopCompany(store)->id != companyId)
            throw StateError(QStringLiteral("Identidade do backup inválida."));

        const JsonValue images = json.value(u"images");
        if (images.isObject() && !images.object().empty()) {
            // Each restore gets a folder of its own, so its pictures never overwrite those of an
            // earlier one.
            const QString pictures =
                QDir(documents_).filePath(QStringLiteral("recovered-assets/") + QUuid::createUuid().toString(QUuid::WithoutBraces));
            if (!QDir().mkpath(pictures))
                throw std::runtime_error(QStringLiteral("%1: cannot create the folder").arg(pictures).toStdString());
            // A name is 64 lowercase hex digits and a short extension. As no slash can match, the
            // target stays inside the pictures folder.
            static const QRegularExpression namePattern(QStringLiteral("^[a-f0-9]{64}\\.[a-z0-9]{1,8}$"));
            for (const auto &[name, content] : images.object()) {
                if (!namePattern.match(name).hasMatch())
                    throw StateError(QStringLiteral("Nome de imagem inválido no backup."));
                const QByteArray bytes = base64Strict(content.toString());
                // The hex part of the name is the SHA-256 of the picture, so the name itself
                // serves as its checksum.
                if (!name.startsWith(sha256Hex(bytes)))
                    throw StateError(QStringLiteral("Imagem corrompida."));
                const QString target = QDir(pictures).filePath(name);
                writeFileDurably(target, bytes);
                const QString stored = QStringLiteral("vault-assets/") + name;
                // The rows hold "vault-assets/" and the name, and get this computer's full path
                // instead. A picture may belong to a product or to the company, so both are tried;
                // products that share one are all updated.
                store.execute(QStringLiteral("UPDATE products SET image_path = ? WHERE image_path = ?"), {target, stored});
                store.execute(QStringLiteral("UPDATE companies SET logo_path = ? WHERE logo_path = ?"), {target, stored});
            }
        }
        // The backed-up computer's sync marks and signed-in users stay behind:
        // a fingerprint on this computer must not act for that computer's PIN user.
        store.execute(QStringLiteral("DELETE FROM app_settings WHERE key LIKE 'sync.%' OR key = 'session.current_user' "
                                     "OR key = 'session.pin_user'"));
        store.closeChecked();
        // From here on the folder is the caller's to remove, since the returned file lies in it.
        folder->setAutoRemove(false);
        return file;
    } catch (...) {
        // The store was declared inside the try, so it is already destroyed when its file is
        // removed.
        folder->remove();
        throw;
    }
}

} // namespace korvane
