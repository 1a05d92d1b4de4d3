#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace korvane {

class AppDatabase;
class UuidGenerator;

// One action of one user on one entity, as the audit trail keeps it.
struct AuditEntry {
    QString companyId;
    std::optional<QString> userId;
    QString action; // "inventory.move", "expense.create", "security.pin_recovered" ...
    QString entityType;
    QString entityId;
    std::optional<QString> beforeJson;
    std::optional<QString> afterJson;
    QString deviceId;
    Timestamp createdAt;
};

// Appends rows to audit_logs; never edits or removes one.
class AuditTrail {
public:
    AuditTrail(AppDatabase &db, UuidGenerator &uuids);

    // Takes a new id from the generator, inserts the row and returns the id.
    // Database errors reach the caller.
    QString append(const AuditEntry &entry);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
};

} // namespace korvane
