#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace korvane {

class VaultSecrets;

// The key the operation log seals the shop's files with: the shop's recovery
// key, kept as "key.<companyId>.<accountId>". The log uses it only once its
// owner has been shown it and confirmed keeping it, or typed it in: without
// that, losing this computer would lose the shop's copy on Drive. The mark
// "<that name>.kept" holds the digest of the key it was given for.
struct OperationLogKey {
    // The stored key; none when there is none.
    std::optional<QString> key;
    // The owner has confirmed keeping this very key.
    bool kept = false;

    static QString keptName(const QString &companyId, const QString &accountId);
    static QFuture<OperationLogKey> read(std::shared_ptr<VaultSecrets> secrets, QString companyId, QString accountId);
    // Stores the key and marks it kept.
    static QFuture<void> keep(std::shared_ptr<VaultSecrets> secrets, QString companyId, QString accountId, QString key);
    // What the mark holds for a key.
    static QString digest(const QString &key);
};

} // namespace korvane
