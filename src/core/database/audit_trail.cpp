/*
 * Turns an AuditEntry into one audit_logs row under a fresh id, which the caller gets only once
 * the insert has returned.
 */
#include "core/database/audit_trail.h"

#include "core/database/app_database.h"
#include "core/utils/uuid.h"

namespace korvane {

AuditTrail::AuditTrail(AppDatabase &db, UuidGenerator &uuids) : db_(db), uuids_(uuids) {}

QString AuditTrail::append(const AuditEntry &entry)
{
    const QString id = uuids_.v7();
    auto row = AuditLogsCompanion::insert(id, entry.companyId, entry.action, entry.entityType, entry.entityId,
                                          entry.deviceId, entry.createdAt);
    // Optional in AuditEntry, so they are set apart from the values insert() takes.
    row.userId = entry.userId;
    row.beforeJson = entry.beforeJson;
    row.afterJson = entry.afterJson;
    db_.insert(db_.auditLogs(), row);
    return id;
}

} // namespace korvane
