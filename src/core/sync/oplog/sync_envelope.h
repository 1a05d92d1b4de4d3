#pragma once

#include "core/utils/json.h"
#include "core/utils/timestamp.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace korvane {

// One outbox operation as it travels between the shop's computers.
struct SyncEnvelope {
    QString operationId;
    QString deviceId;
    QString entityType;
    QString entityId;
    QString operation;
    qint64 version = 0;
    QString payloadJson; // the outbox row's text, byte for byte
    QString checksum;    // SHA-256 of payloadJson's UTF-8 bytes, lower-case hex
    Timestamp createdAt;

    // The nine keys in the order above; createdAt as local time with
    // milliseconds and no zone, as older peers write and read it.
    JsonObject toJson() const;
    // Appends toJson()'s compact text without building the object.
    void writeJson(QString &out) const;
    // All nine keys required, version an integer, the others texts; throws
    // EnvelopeFormatError otherwise.
    static SyncEnvelope fromJson(const JsonValue &value);
    // Whether the checksum is the one of payloadJson (exact text).
    bool checksumMatches() const;

    friend bool operator==(const SyncEnvelope &, const SyncEnvelope &) = default;
};

// A malformed envelope or payload: it can never apply, however often it is read.
class EnvelopeFormatError : public std::runtime_error {
public:
    explicit EnvelopeFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// What one run of the operation log did.
struct SyncSummary {
    int uploaded = 0; // envelopes handed to the transport
    int applied = 0;  // envelopes newly recorded as dealt with
    int refused = 0;  // tampered envelopes left unapplied
    int skipped = 0;  // envelopes that can never apply, recorded and left aside
    int refusedFiles = 0; // files that do not open under the shop's key

    friend bool operator==(const SyncSummary &, const SyncSummary &) = default;
};

// ISO-8601 times as the operation log writes and reads them: text ending in
// "Z" or an offset is that instant; text without a designator is local time.
// Up to nine fraction digits. Throws EnvelopeFormatError for anything else.
Timestamp parseSyncTime(const QString &text);
// Local time, three fraction digits, no designator: 2025-03-01T14:05:09.000.
QString envelopeTimeText(Timestamp at);

} // namespace korvane
