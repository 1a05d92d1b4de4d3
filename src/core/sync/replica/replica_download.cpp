#include "core/sync/replica/replica_download.h"

#include <algorithm>
#include <exception>

namespace korvane::replica {

QFuture<PacketPtr> readPacket(const ConfigPtr &cfg, const Context &ctx, const VaultFile &file, const QString &prefix)
{
    return cfg->store->read(file.id)
        .then(ctx.get(),
              [cfg, ctx, file, prefix](QByteArray sealed) {
                  return onPool([cfg, file, prefix, sealed] {
                      return PacketPtr(std::make_shared<IncomingPacket>(
                          openPacket(file, sealed, prefix, cfg->recoveryKey, cfg->companyId)));
                  });
              })
        .unwrap();
}

namespace {

struct Reads {
    ConfigPtr cfg;
    Context ctx;
    QList<VaultFile> files;
    QString prefix;
    std::function<void(int done, int total)> onRead;
    std::vector<PacketPtr> results;
    qsizetype next = 0;
    int done = 0;
    std::exception_ptr error; // the first to happen
};

// One of the parallel readers: reads the next file not yet taken until none
// is left, or until one of its reads fails.
QFuture<void> readOn(const std::shared_ptr<Reads> &r)
{
    if (r->next >= r->files.size())
        return QtFuture::makeReadyFuture();
    const qsizetype i = r->next++;
    return readPacket(r->cfg, r->ctx, r->files[i], r->prefix)
        .then(r->ctx.get(),
              [r, i](QFuture<PacketPtr> read) {
                  try {
                      r->results[size_t(i)] = read.result();
                  } catch (...) {
                      if (!r->error)
                          r->error = std::current_exception();
                      return QtFuture::makeReadyFuture();
                  }
                  ++r->done;
                  if (r->onRead)
                      r->onRead(r->done, int(r->files.size()));
                  return readOn(r);
              })
        .unwrap();
}

} // namespace

QFuture<std::vector<PacketPtr>> readPackets(const ConfigPtr &cfg, const Context &ctx, const QList<VaultFile> &files,
                                            const QString &prefix, std::function<void(int done, int total)> onRead)
{
    auto r = std::make_shared<Reads>();
    r->cfg = cfg;
    r->ctx = ctx;
    r->files = files;
    r->prefix = prefix;
    r->onRead = std::move(onRead);
    r->results.resize(size_t(files.size()));
    QList<QFuture<void>> readers;
    const int count = std::min<int>(int(files.size()), DriveReplicaSync::kParallelReads);
    for (int i = 0; i < count; ++i)
        readers << readOn(r);
    return QtFuture::whenAll(readers.begin(), readers.end()).then(ctx.get(), [r](const QList<QFuture<void>> &) {
        if (r->error)
            std::rethrow_exception(r->error);
        return std::move(r->results);
    });
}

} // namespace korvane::replica
