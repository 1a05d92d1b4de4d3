#include "core/sync/replica/replica_upload.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packet_writer.h"
#include "core/sync/replica/replica_packets.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/log_categories.h"
#include "core/utils/uuid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <vector>

namespace korvane::replica {

using async::awaited;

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
    // Its changes in a spilled file, to be put between head and tail.
    QString file;
    QByteArray head;
    QByteArray tail;
    quint32 crc = 0;
    qint64 size = 0;
    WrittenFile written;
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
                if (member(*value, QStringLiteral("form")).toString() == QLatin1String("deflate-file")) {
                    h.file = member(*value, QStringLiteral("file")).toString();
                    h.head = member(*value, QStringLiteral("head")).toString().toUtf8();
                    h.tail = member(*value, QStringLiteral("tail")).toString().toUtf8();
                    h.crc = quint32(member(*value, QStringLiteral("crc")).toInteger());
                    h.size = member(*value, QStringLiteral("size")).toInteger();
                    const JsonValue &bytes = member(*value, QStringLiteral("fileBytes"));
                    h.written.crc = quint32(member(*value, QStringLiteral("fileCrc")).toInteger());
                    // Without the mark the file cannot be trusted.
                    h.written.bytes = bytes.isInteger() ? bytes.toInteger() : -1;
                }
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

} // namespace

bool sealSpilled(VaultSealWriter &sealer, const QByteArray &head, const QString &path, quint32 crc, qint64 size,
                 const QByteArray &tail, const std::optional<WrittenFile> &written)
{
    QFile body(path);
    if (!body.open(QIODevice::ReadOnly))
        return false;
    GzipJoin join;
    sealer.write(join.open(head));
    QByteArray buffer(4 * 1024 * 1024, Qt::Uninitialized);
    quint32 fileCrc = 0;
    qint64 fileBytes = 0;
    for (;;) {
        const qint64 n = body.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (written) {
            fileCrc = crc32Of(QByteArrayView(buffer.constData(), n), fileCrc);
            fileBytes += n;
        }
        sealer.write(buffer.constData(), n);
    }
    if (written && (fileCrc != written->crc || fileBytes != written->bytes))
        return false;
    join.piece(crc, size);
    sealer.write(join.close(tail));
    return true;
}

namespace {

// Seals the packet into file, one stored part at a time: neither the
// packet nor its sealed form is ever held whole. False when its spilled
// changes are lost.
bool sealOutgoing(AppDatabase &db, const DriveReplicaSync::Config &c, const OutgoingHeader &h, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throwCannotWrite(file);
    VaultSealWriter sealer(file, c.recoveryKey, c.companyId);
    if (h.legacyPacket.isObject()) {
        sealer.write(gzipAll(h.legacyPacket.toJsonText().toUtf8()));
    } else if (!h.file.isEmpty()) {
        const QString spilled = OutgoingPacketWriter::spillDirFor(db.path()) + QLatin1Char('/') + h.file;
        if (!sealSpilled(sealer, h.head, spilled, h.crc, h.size, h.tail, h.written))
            return false;
    } else {
        db.transaction([&] {
            ReplicaKeeping keeping(db, *c.clock);
            for (const QString &key : keeping.keysWithPrefix(kOutPartPrefix + h.packetId + QLatin1Char('.'))) {
                // Each part is a JSON string of base64, read as bytes: no
                // text copies of a packet that may hold a whole shop.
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
                sealer.write(QByteArray::fromBase64(part));
            }
        });
    }
    sealer.finish();
    if (!file.flush())
        throwCannotWrite(file);
    return true;
}

// Puts in place of a packet whose spilled changes are lost one of every row
// state kept, which holds them or what came after them. Each state goes with
// its own clocks, so a computer that already has it, or a later one, keeps
// what it has. False when the packet was no longer kept.
bool replaceLost(AppDatabase &db, const DriveReplicaSync::Config &c, const OutgoingHeader &h)
{
    const QString dir = OutgoingPacketWriter::spillDirFor(db.path());
    const bool replaced = db.transaction([&] {
        ReplicaKeeping keeping(db, *c.clock);
        if (!keeping.setting(h.key))
            return false;
        OutgoingPacketWriter packet(keeping, c.uuids->v4(), c.companyId, dir);
        for (const ReplicaTable &t : ReplicaTables::instance().all()) {
            const std::vector<qint64> rowids = keeping.stateRowids(t.name);
            keeping.forEachStateTextAt(t.name, rowids, 0, rowids.size(),
                                       [&](QByteArrayView state) { packet.add(state); });
        }
        keeping.remove(h.key);
        for (const QString &key : keeping.keysWithPrefix(kOutPartPrefix + h.packetId + QLatin1Char('.')))
            keeping.remove(key);
        // With no state at all, its legacy operations stay pending for the
        // next capture's packet.
        packet.finish(h.legacy, h.clock);
        return true;
    });
    // What is left of its file goes with the other unclaimed ones once the
    // next packet is noted.
    if (replaced)
        qCWarning(lcReplica, "outgoing packet %s lost its changes' file; every row state is sent again",
                  qPrintable(h.packetId));
    return replaced;
}

// Freeing a packet's parts need not overwrite them with zeros first: they
// are a compressed copy of rows the file still holds, and a whole shop's
// first packet would otherwise be written once more just to blank it.
// Pages inside the tables are still blanked. The setting is the
// connection's, so it is put back.
struct QuickFree {
    AppDatabase &db;
    qint64 before = -1;
    explicit QuickFree(AppDatabase &d) : db(d)
    {
        before = db.selectSingle(QStringLiteral("PRAGMA secure_delete")).at(0).toInteger();
        if (before == 1)
            db.execute(QStringLiteral("PRAGMA secure_delete = FAST"));
    }
    ~QuickFree()
    {
        try {
            if (before == 1)
                db.execute(QStringLiteral("PRAGMA secure_delete = 1"));
        } catch (...) {
            // Only how deleted pages are freed; nothing is lost.
        }
    }
};

// The spilled files no kept packet names, but for keep: left by a capture
// whose transaction did not commit, or by an upload stopped before it
// removed its own.
QStringList unclaimedSpills(ReplicaKeeping &keeping, const QString &dir, const QString &keep)
{
    QStringList unclaimed;
    if (dir.isEmpty())
        return unclaimed;
    const QString suffix = OutgoingPacketWriter::spillFileName(QString());
    for (const QString &name : QDir(dir).entryList({QLatin1Char('*') + suffix}, QDir::Files)) {
        const QString path = dir + QLatin1Char('/') + name;
        const QString packetId = name.chopped(suffix.size());
        if (path != keep && !keeping.setting(kOutPrefix + packetId))
            unclaimed << path;
    }
    return unclaimed;
}

void noteUploaded(AppDatabase &db, const DriveReplicaSync::Config &c, const OutgoingHeader &h, const QString &fileName)
{
    const Clock &clock = *c.clock;
    const QuickFree quick(db);
    QStringList unclaimed;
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
        // The transaction holds the write lock: no other capture is between
        // spilling its changes and storing the header that names them.
        const QString keep = *c.firstChanges ? (*c.firstChanges)->path : QString();
        unclaimed = unclaimedSpills(keeping, OutgoingPacketWriter::spillDirFor(db.path()), keep);
    });
    // Only once the packet's header is gone for good.
    for (const QString &path : std::as_const(unclaimed))
        QFile::remove(path);
}

} // namespace

QFuture<int> uploadOutgoing(ConfigPtr cfg)
{
    const ConfigPtr c = cfg;
    QElapsedTimer timer;
    timer.start();
    // How long each step took, for diagnostics.
    const auto lap = [&timer](const char *step) { qCDebug(lcReplica, "upload %s: %lld ms", step, timer.restart()); };
    auto listing = c->db->run([c](AppDatabase &db) { return readOutgoing(db, *c->clock); });
    std::vector<OutgoingHeader> headers = co_await awaited(listing);
    lap("list");
    int total = 0;
    // Packets made here in place of lost ones: each is sent once.
    QSet<QString> replacements;
    for (size_t at = 0; at < headers.size(); ++at) {
        const OutgoingHeader h = headers[at];
        const QString name = packetFileName(c->companyId, h.packetId);
        const SealedFilePtr sealed = SealedFile::create();
        auto sealing = c->db->run([c, h, sealed](AppDatabase &db) { return sealOutgoing(db, *c, h, sealed->path()); });
        const bool whole = co_await awaited(sealing);
        lap("seal");
        if (!whole) {
            // Its own file just written is gone too: the disk is not keeping
            // what is put on it.
            if (replacements.contains(h.packetId))
                throw StateError(QStringLiteral("Um pacote de alterações guardado está danificado."));
            auto replacing = c->db->run([c, h](AppDatabase &db) { return replaceLost(db, *c, h); });
            co_await awaited(replacing);
            auto relisting = c->db->run([c](AppDatabase &db) { return readOutgoing(db, *c->clock); });
            std::vector<OutgoingHeader> now = co_await awaited(relisting);
            for (const OutgoingHeader &n : now)
                if (std::none_of(headers.cbegin(), headers.cend(),
                                 [&](const OutgoingHeader &o) { return o.packetId == n.packetId; }))
                    replacements.insert(n.packetId);
            // Those sent already are no longer listed: start again.
            headers = std::move(now);
            at = size_t(-1);
            continue;
        }
        auto creating = c->store->createFromFile(name, sealed->path());
        co_await awaited(creating);
        lap("create");
        auto noting = c->db->run([c, h, name](AppDatabase &db) { noteUploaded(db, *c, h, name); });
        co_await awaited(noting);
        lap("note");
        total += h.changes;
    }
    co_return total;
}

std::shared_ptr<SealedFile> SealedFile::create()
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/korvane-vault-XXXXXX.bin"));
    file.setAutoRemove(false);
    if (!file.open())
        throw StateError(QStringLiteral("Não foi possível criar um ficheiro temporário: %1").arg(file.errorString()));
    return std::shared_ptr<SealedFile>(new SealedFile(file.fileName()));
}

SealedFile::~SealedFile()
{
    QFile::remove(path_);
}

} // namespace korvane::replica
