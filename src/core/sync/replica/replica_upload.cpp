#include "core/sync/replica/replica_upload.h"

#include "core/database/app_database.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packets.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/log_categories.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace korvane::replica {

namespace {

const QString kSeenPrefix = QString::fromLatin1(ReplicaKeeping::kSeenPrefix);
const QString kOutPrefix = QString::fromLatin1(ReplicaKeeping::kOutPrefix);
const QString kOutPartPrefix = QString::fromLatin1(ReplicaKeeping::kOutPartPrefix);

struct OutgoingHeader {
    QString key;
    QString packetId;
    qint64 clock = 0;
    int changes = 0;
    QStringList legacy;
    JsonValue legacyPacket; // a packet kept whole by an earlier version
};

std::vector<OutgoingHeader> readOutgoing(AppDatabase &db, const Clock &clock)
{
    return db.transaction([&] {
        ReplicaKeeping keeping(db, clock);
        std::vector<OutgoingHeader> headers;
        for (const QString &key : keeping.keysWithPrefix(kOutPrefix)) {
            const std::optional<JsonValue> value = keeping.setting(key);
            if (!value || !value->isObject())
                continue;
            OutgoingHeader h;
            h.key = key;
            h.packetId = member(*value, QStringLiteral("id")).toString();
            if (hasMember(*value, QStringLiteral("protocol"))) {
                h.legacyPacket = *value;
                h.changes = int(member(*value, QStringLiteral("changes")).array().size());
            } else {
                h.clock = member(*value, QStringLiteral("clock")).toInteger();
                h.changes = int(member(*value, QStringLiteral("changes")).toInteger());
            }
            const JsonValue &legacy = member(*value, QStringLiteral("legacy"));
            if (legacy.isArray())
                for (const JsonValue &id : legacy.array())
                    h.legacy << id.toString();
            headers.push_back(std::move(h));
        }
        // In the order they were captured.
        std::stable_sort(headers.begin(), headers.end(),
                         [](const OutgoingHeader &a, const OutgoingHeader &b) { return a.clock < b.clock; });
        return headers;
    });
}

QByteArray assembleOutgoing(AppDatabase &db, const Clock &clock, const OutgoingHeader &h)
{
    if (h.legacyPacket.isObject())
        return gzipAll(h.legacyPacket.toJsonText().toUtf8());
    return db.transaction([&] {
        ReplicaKeeping keeping(db, clock);
        QByteArray compressed;
        for (const QString &key : keeping.keysWithPrefix(kOutPartPrefix + h.packetId + QLatin1Char('.'))) {
            // Each part is a JSON string of base64, read as bytes: no text
            // copies of a packet that may hold a whole shop.
            QByteArray part = keeping.settingBytes(key);
            const bool plain = part.size() >= 2 && part.startsWith('"') && part.endsWith('"') && !part.contains('\\');
            if (!plain) {
                const std::optional<JsonValue> parsed = keeping.setting(key);
                if (!parsed || !parsed->isString())
                    throw StateError(QStringLiteral("Um pacote de alterações guardado está danificado."));
                part = parsed->toString().toLatin1();
            } else {
                part = part.sliced(1, part.size() - 2);
            }
            compressed += QByteArray::fromBase64(part);
        }
        return compressed;
    });
}

void noteUploaded(AppDatabase &db, const Clock &clock, const OutgoingHeader &h, const QString &fileName)
{
    db.transaction([&] {
        ReplicaKeeping keeping(db, clock);
        keeping.put(kSeenPrefix + fileName, JsonValue(JsonObject{{QStringLiteral("ok"), true}}));
        keeping.remove(h.key);
        for (const QString &key : keeping.keysWithPrefix(kOutPartPrefix + h.packetId + QLatin1Char('.')))
            keeping.remove(key);
        for (qsizetype from = 0; from < h.legacy.size(); from += 400) {
            const qsizetype n = std::min<qsizetype>(400, h.legacy.size() - from);
            QString sql = QStringLiteral("UPDATE sync_operations SET status = 'synced' WHERE operation_id IN (");
            SqlValues binds;
            binds.reserve(size_t(n));
            for (qsizetype i = 0; i < n; ++i) {
                sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
                binds.emplace_back(h.legacy[from + i]);
            }
            sql += QLatin1Char(')');
            db.execute(sql, binds);
        }
    });
}

struct Upload {
    ConfigPtr cfg;
    Context ctx;
    std::vector<OutgoingHeader> headers;
    int total = 0;
    QElapsedTimer timer;

    // How long each step took, for diagnostics.
    void lap(const char *step) { qCDebug(lcReplica, "upload %s: %lld ms", step, timer.restart()); }
};

// Uploads headers[index..] one after the other.
QFuture<int> uploadFrom(const std::shared_ptr<Upload> &up, size_t index)
{
    if (index >= up->headers.size())
        return QtFuture::makeReadyFuture(up->total);
    const ConfigPtr c = up->cfg;
    QObject *context = up->ctx.get();
    const OutgoingHeader h = up->headers[index];
    const QString name = packetFileName(c->companyId, h.packetId);
    return c->db->run([c, h](AppDatabase &db) { return assembleOutgoing(db, *c->clock, h); })
        .then(QtFuture::Launch::Async,
              [up, c](QByteArray compressed) {
                  up->lap("assemble");
                  return VaultCipher::encrypt(compressed, c->recoveryKey, c->companyId);
              })
        .then(context,
              [up, c, name](QByteArray sealed) {
                  up->lap("seal");
                  return c->store->create(name, sealed);
              })
        .unwrap()
        .then(context,
              [up, c, h, name](QString) {
                  up->lap("create");
                  return c->db->run([c, h, name](AppDatabase &db) { noteUploaded(db, *c->clock, h, name); });
              })
        .unwrap()
        .then(context, [up, index, changes = h.changes] {
            up->lap("note");
            up->total += changes;
            return uploadFrom(up, index + 1);
        })
        .unwrap();
}

} // namespace

QFuture<int> uploadOutgoing(const ConfigPtr &cfg, const Context &ctx)
{
    auto up = std::make_shared<Upload>();
    up->cfg = cfg;
    up->ctx = ctx;
    up->timer.start();
    return cfg->db->run([cfg](AppDatabase &db) { return readOutgoing(db, *cfg->clock); })
        .then(ctx.get(),
              [up](std::vector<OutgoingHeader> found) {
                  up->lap("list");
                  up->headers = std::move(found);
                  return uploadFrom(up, 0);
              })
        .unwrap();
}

} // namespace korvane::replica
