#include "core/sync/sync_conflicts.h"

#include "core/database/database.h"
#include "core/sync/replica/replica_apply.h"
#include "core/utils/json.h"

namespace korvane {

const char *const kOpenSyncConflictsSql =
    "SELECT id, entity_type, entity_id, remote_payload_json, status, created_at FROM sync_conflicts "
    "WHERE status IN ('open', 'waiting') ORDER BY created_at DESC, id";

SyncConflictEntry syncConflictFromRow(const ResultRow &row)
{
    SyncConflictEntry entry;
    entry.id = row.text(u"id");
    entry.table = row.text(u"entity_type");
    entry.rowKey = row.text(u"entity_id");
    entry.kind = row.text(u"status") == QLatin1String(replica::ReplicaApply::kWaitingStatus)
                     ? SyncConflictEntry::Kind::Waiting
                     : SyncConflictEntry::Kind::Concurrent;
    entry.createdAt = QDateTime::fromSecsSinceEpoch(row.integer(u"created_at"), Qt::UTC);
    QString error;
    const JsonValue data = parseJson(row.text(u"remote_payload_json"), &error).value(u"data");
    for (const char *column : {"name", "trade_name", "document_number", "barcode", "code", "username", "description"}) {
        const JsonValue value = data.value(QString::fromLatin1(column));
        if (value.isString() && !value.toString().isEmpty()) {
            entry.label = value.toString();
            break;
        }
    }
    return entry;
}

std::vector<SyncConflictEntry> openSyncConflicts(Database &db)
{
    std::vector<SyncConflictEntry> out;
    for (const ResultRow &row : db.select(QString::fromLatin1(kOpenSyncConflictsSql)))
        out.push_back(syncConflictFromRow(row));
    return out;
}

} // namespace korvane
