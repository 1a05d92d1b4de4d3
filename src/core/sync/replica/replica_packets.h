#pragma once

#include "core/sync/drive_vault_store.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;

namespace korvane::replica {

// A change packet or snapshot read from the vault, opened and checked. Its
// JSON stays gzip-compressed; the changes are read again, one by one, when
// they are applied.
struct IncomingPacket {
    VaultFile file;
    QByteArray compressed;
    qint64 schema = 0;
    QStringList covers;
    int changes = 0;
};

inline QString packetFileName(const QString &companyId, const QString &packetId)
{
    return QStringLiteral("korvane-v3-changes-") + companyId + QLatin1Char('-') + packetId + QStringLiteral(".bin");
}
inline QString snapshotFileName(const QString &companyId, const QString &snapshotId)
{
    return QStringLiteral("korvane-v3-snapshot-") + companyId + QLatin1Char('-') + snapshotId + QStringLiteral(".bin");
}
inline QString packetPrefix(const QString &companyId)
{
    return QStringLiteral("korvane-v3-changes-") + companyId + QLatin1Char('-');
}
inline QString snapshotPrefix(const QString &companyId)
{
    return QStringLiteral("korvane-v3-snapshot-") + companyId + QLatin1Char('-');
}

// The members every packet and snapshot starts with: its id, the protocol,
// this build's schema and the shop.
JsonObject packetHead(const QString &id, const QString &companyId);
// The start of a packet's JSON: head's members, then the array `streamed`
// opened; its elements, "]" and any later members follow.
QByteArray openStreamedArray(const JsonObject &head, const QString &streamed);

// The StateError for a packet or snapshot file that could not be written,
// naming it and why.
[[noreturn]] void throwCannotWrite(const QFile &file);

// Opens a sealed packet or snapshot with the recovery key and checks it:
// its header (StateError "Atualize o Korvane nos dois aparelhos para
// sincronizar esta loja." for a newer schema, another protocol, another shop
// or a name that does not match its id) and every change (DriveFormatError).
// Cipher, gzip and parser failures pass on as they are.
IncomingPacket openPacket(const VaultFile &file, const QByteArray &sealed, const QString &namePrefix,
                          const QString &recoveryKey, const QString &companyId);

// Each change of an opened packet, brought up to this schema.
void forEachChange(const IncomingPacket &packet, const std::function<void(const JsonValue &)> &fn);

} // namespace korvane::replica
