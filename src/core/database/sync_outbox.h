#pragma once

#include "core/utils/json.h"
#include "core/utils/timestamp.h"

#include <QString>

namespace korvane {

class AppDatabase;
class UuidGenerator;

// An instant as payloads carry it: UTC, "2025-03-01T10:15:30.123Z", with three
// more digits when the microseconds are not zero.
QString payloadTimeText(Timestamp at);

// One change to publish to the shop's other computers.
struct OutboxEntry {
    QString entityType; // "product", "inventory_movement", "sale", "quote"
    QString entityId;
    QString operation; // "CREATE", "UPDATE" or "DELETE"
    QString deviceId;
    JsonObject payload; // keys in the order the receiver expects
    Timestamp createdAt;
    qint64 version = 1;
};

// What append stored.
struct OutboxRecord {
    QString operationId;
    QString payloadJson;
    QString checksum;
};

// Appends pending rows to sync_operations. The checksum is taken over the
// exact payload text stored, so readers can verify it byte for byte.
class SyncOutbox {
public:
    SyncOutbox(AppDatabase &db, UuidGenerator &uuids);

    // Takes a new operation id from the generator, then inserts the row.
    // Database errors reach the caller.
    OutboxRecord append(const OutboxEntry &entry);

    // Compact JSON: no blanks, keys as given, non-ASCII kept as is.
    static QString payloadText(const JsonObject &payload);
    // SHA-256 of the text's UTF-8 bytes, 64 lower-case hex digits.
    static QString checksumOf(const QString &payloadText);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
};

} // namespace korvane
