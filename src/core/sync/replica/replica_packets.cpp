/*
 * Writes the opening JSON of packets and reads sealed ones back, checking them as they stream.
 * openPacket decrypts a file, then runs its gzip bytes through stream, which collects the header
 * members and hands over the changes one at a time. The result keeps the compressed bytes, and
 * forEachChange streams them again, using the schema found on the first pass.
 */
#include "core/sync/replica/replica_packets.h"

#include "core/database/schema_version.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_json_stream.h"
#include "core/sync/replica/replica_state.h"
#include "core/sync/vault_cipher.h"

#include <QFile>

#include <optional>

namespace korvane::replica {

namespace {

const QString kUpdate = QStringLiteral("Atualize o Korvane nos dois aparelhos para sincronizar esta loja.");
// packetHead writes this number and checkHeader demands exactly it, so raising it makes this build
// refuse packets written with the old one.
constexpr qint64 kProtocol = 3;

// An absent member stays nullopt, distinct from one present as JSON null. covers may be missing
// and does not count towards complete.
struct Header {
    std::optional<JsonValue> id;
    std::optional<JsonValue> protocol;
    std::optional<JsonValue> schema;
    std::optional<JsonValue> companyId;
    JsonValue covers;

    bool complete() const { return id && protocol && schema && companyId; }
};

void checkHeader(const Header &h, const VaultFile &file, const QString &prefix, const QString &companyId)
{
    // Each member is tested for presence before it is read. An older schema passes, but the name
    // must match in full: prefix "korvane-v3-changes-c1-" with id "p7" needs
    // "korvane-v3-changes-c1-p7.bin".
    const bool ok = h.schema && h.schema->isInteger() && h.schema->toInteger() <= kSchemaVersion && h.protocol
                    && h.protocol->isInteger() && h.protocol->toInteger() == kProtocol && h.companyId
                    && *h.companyId == JsonValue(companyId) && h.id && h.id->isString()
                    && file.name == prefix + h.id->toString() + QStringLiteral(".bin");
    if (!ok)
        throw StateError(kUpdate);
}

bool isChanges(const QString &key)
{
    return key == QLatin1String("changes");
}

// Streams the packet's JSON; onChange sees each change's raw text.
void stream(const QByteArray &compressed, Header *header, const std::function<void(const QByteArray &)> &onChange)
{
    JsonObjectStream reader(
        [header](const QString &key, const QByteArray &raw) {
            // forEachChange passes no header, so on that second reading the other members are
            // skipped without parsing.
            if (!header)
                return;
            if (key == QLatin1String("id"))
                header->id = parseUtf8Json(raw);
            else if (key == QLatin1String("protocol"))
                header->protocol = parseUtf8Json(raw);
            else if (key == QLatin1String("schema"))
                header->schema = parseUtf8Json(raw);
            else if (key == QLatin1String("companyId"))
                header->companyId = parseUtf8Json(raw);
            else if (key == QLatin1String("covers"))
                header->covers = parseUtf8Json(raw);
            else
                parseUtf8Json(raw); // still has to be JSON
        },
        isChanges, [&onChange](const QString &, const QByteArray &raw) { onChange(raw); });
    gunzip(compressed, [&reader](const char *p, qsizetype n) { reader.feed(p, n); });
    reader.finish();
}

} // namespace

JsonObject packetHead(const QString &id, const QString &companyId)
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("protocol"), kProtocol},
        {QStringLiteral("schema"), qint64(kSchemaVersion)},
        {QStringLiteral("companyId"), companyId},
    };
}

// With head {"id":"p7"} and streamed "changes" the result is {"id":"p7","changes":[ and an empty
// head gives {"changes":[ without a comma.
QByteArray openStreamedArray(const JsonObject &head, const QString &streamed)
{
    QString text = JsonValue(head).toJsonText();
    text.chop(1); // the closing brace
    if (!head.empty())
        text += QLatin1Char(',');
    writeJsonString(text, streamed);
    text += QStringLiteral(":[");
    return text.toUtf8();
}

IncomingPacket openPacket(const VaultFile &file, const QByteArray &sealed, const QString &namePrefix,
                          const QString &recoveryKey, const QString &companyId)
{
    IncomingPacket packet;
    packet.file = file;
    packet.compressed = VaultCipher::decrypt(sealed, recoveryKey, companyId);

    Header header;
    bool headerChecked = false;
    bool deferred = false;
    int count = 0;
    stream(packet.compressed, &header, [&](const QByteArray &raw) {
        ++count;
        const JsonValue change = parseUtf8Json(raw);
        if (!header.complete()) {
            // Written in another member order: check once the header is known.
            deferred = true;
            return;
        }
        if (!headerChecked) {
            checkHeader(header, file, namePrefix, companyId);
            headerChecked = true;
        }
        // The normalized change is only checked and then dropped; forEachChange makes it again
        // from the kept bytes.
        validateChange(normalizeChange(change, header.schema->toInteger()), companyId);
    });
    // Covers packets without changes and header members that came after the array. It also
    // guarantees an integer schema for the next line to read.
    checkHeader(header, file, namePrefix, companyId);
    packet.schema = header.schema->toInteger();
    packet.changes = count;
    // Streams the whole packet a second time, which needs packet.schema already set.
    if (deferred)
        forEachChange(packet, [&](const JsonValue &change) { validateChange(change, companyId); });
    if (header.covers.isArray())
        for (const JsonValue &name : header.covers.array())
            packet.covers << name.toString();
    return packet;
}

void forEachChange(const IncomingPacket &packet, const std::function<void(const JsonValue &)> &fn)
{
    stream(packet.compressed, nullptr,
           [&](const QByteArray &raw) { fn(normalizeChange(parseUtf8Json(raw), packet.schema)); });
}

void throwCannotWrite(const QFile &file)
{
    // The reason comes from the file object itself, so call this before another operation on it
    // replaces the error.
    throw StateError(QStringLiteral("Não foi possível escrever o ficheiro %1: %2").arg(file.fileName(), file.errorString()));
}

} // namespace korvane::replica
