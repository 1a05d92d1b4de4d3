#pragma once

// What the steps of a synchronisation share: its settings, the object on the
// calling thread their continuations run on, and work for the thread pool.

#include "core/sync/replica/drive_replica_sync.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

namespace korvane {

struct DriveReplicaSync::Config {
    AppDatabase *db = nullptr;
    std::shared_ptr<DriveVaultStore> store;
    QString companyId;
    QString source;
    QString recoveryKey;
    QString documentsDir;
    UuidGenerator *uuids = nullptr;
    const Clock *clock = nullptr;
};

namespace replica {

using ConfigPtr = std::shared_ptr<const DriveReplicaSync::Config>;

// A QObject on the calling thread for .then(context.get(), ...); it may be
// released on any thread. Each continuation holds it, so it lives as long as
// the chain.
using Context = std::shared_ptr<QObject>;
inline Context makeContext()
{
    return Context(new QObject(), [](QObject *o) { o->deleteLater(); });
}

// fn() on the shared thread pool; its exception reaches the future as it is.
template <typename F>
auto onPool(F fn)
{
    return QtFuture::makeReadyFuture().then(QtFuture::Launch::Async, std::move(fn));
}

} // namespace replica
} // namespace korvane
