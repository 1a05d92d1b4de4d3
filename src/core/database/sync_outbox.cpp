/*
 * Writes one change to the outbox in a fixed order: a fresh id, the payload as JSON text, the hash
 * of that text, then the row. The caller gets back the same id, text and hash that went into the
 * insert.
 */
#include "core/database/sync_outbox.h"

#include "core/database/app_database.h"
#include "core/utils/sha256.h"
#include "core/utils/uuid.h"

#include <QDateTime>

namespace korvane {

QString payloadTimeText(Timestamp at)
{
    const qint64 millis = at.millis();
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                     t.minute(), t.second(), t.msec());
    // What the milliseconds leave over: micros 1500123 with millis 1500 gives 123, so the text
    // ends in 01.500123Z, while a zero remainder keeps three digits.
    const qint64 subMillis = at.micros() - millis * 1000;
    if (subMillis != 0)
        text += QString::asprintf("%03d", static_cast<int>(subMillis));
    text += QLatin1Char('Z');
    return text;
}

SyncOutbox::SyncOutbox(AppDatabase &db, UuidGenerator &uuids) : db_(db), uuids_(uuids) {}

QString SyncOutbox::payloadText(const JsonObject &payload)
{
    return JsonValue(payload).toJsonText();
}

QString SyncOutbox::checksumOf(const QString &payloadText)
{
    return sha256Hex(payloadText);
}

OutboxRecord SyncOutbox::append(const OutboxEntry &entry)
{
    OutboxRecord record;
    record.operationId = uuids_.v7();
    record.payloadJson = payloadText(entry.payload);
    // Hashed from the string that is stored, not from a second serialization, which keeps the two
    // in step.
    record.checksum = checksumOf(record.payloadJson);
    db_.insert(db_.syncOperations(),
               SyncOperationsCompanion::insert(record.operationId, entry.entityType, entry.entityId, entry.operation,
                                               entry.deviceId, record.payloadJson, entry.createdAt, entry.version,
                                               record.checksum));
    return record;
}

} // namespace korvane
