#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace korvane {

// A shop's claim on the vault of one Google account, kept on Drive as the
// plain JSON file "korvane-v2-claim-<id>.json".
struct VaultClaim {
    QString id;
    QString companyId;
    QString companyName;
    QString accountId;
    QString installationId;
    std::optional<QString> parent;

    // {"schema":2,"id",..,"parent"} in this order.
    JsonValue toJson() const;
    // Throws DriveFormatError for a schema other than 2 or a member of the wrong type.
    static VaultClaim fromJson(const JsonValue &json);

    QString fileName() const { return fileNameFor(id); }
    static QString fileNameFor(const QString &claimId);
    static constexpr const char *kFilePrefix = "korvane-v2-claim-";

    friend bool operator==(const VaultClaim &, const VaultClaim &) = default;
};

} // namespace korvane
