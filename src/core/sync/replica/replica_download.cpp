/*
 * Reads packet files from the store and opens them on the thread pool, several at a time.
 * readPackets() starts a few readOn() coroutines that share one Reads: each claims the next index,
 * awaits readPacket() and stores the result in that file's slot. It then waits for the readers
 * before it returns the packets or throws.
 */
#include "core/sync/replica/replica_download.h"

#include "core/network/async.h"

#include <algorithm>
#include <exception>

namespace korvane::replica {

using async::awaited;

QFuture<PacketPtr> readPacket(ConfigPtr cfg, VaultFile file, QString prefix)
{
    auto reading = cfg->store->read(file.id);
    const QByteArray sealed = co_await awaited(reading);
    auto opening = async::onPool([cfg, file, prefix, sealed] {
        return PacketPtr(std::make_shared<IncomingPacket>(
            openPacket(file, sealed, prefix, cfg->recoveryKey, cfg->companyId)));
    });
    co_return co_await awaited(opening);
}

namespace {

struct Reads {
    ConfigPtr cfg;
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
QFuture<void> readOn(std::shared_ptr<Reads> r)
{
    while (r->next < r->files.size()) {
        // Claimed before the first suspension, so no other reader takes the same file. Nothing
        // locks Reads, so the readers must resume on one thread.
        const qsizetype i = r->next++;
        auto reading = readPacket(r->cfg, r->files[i], r->prefix);
        try {
            PacketPtr packet = co_await awaited(reading);
            r->results[size_t(i)] = std::move(packet);
        } catch (...) {
            // Only this reader stops; the others go on claiming the files that are left.
            if (!r->error)
                r->error = std::current_exception();
            co_return;
        }
        ++r->done;
        if (r->onRead)
            r->onRead(r->done, int(r->files.size()));
    }
}

} // namespace

QFuture<std::vector<PacketPtr>> readPackets(ConfigPtr cfg, QList<VaultFile> files, QString prefix,
                                            std::function<void(int done, int total)> onRead)
{
    auto r = std::make_shared<Reads>();
    r->cfg = cfg;
    r->files = files;
    r->prefix = prefix;
    r->onRead = std::move(onRead);
    // Slots exist up front, so file 2 may finish before file 0 and still land in its place.
    r->results.resize(size_t(files.size()));
    QList<QFuture<void>> readers;
    // An empty list starts no reader and gives an empty result.
    const int count = std::min<int>(int(files.size()), DriveReplicaSync::kParallelReads);
    for (int i = 0; i < count; ++i)
        readers << readOn(r);
    for (const QFuture<void> &reader : std::as_const(readers))
        co_await awaited(reader);
    if (r->error)
        std::rethrow_exception(r->error);
    co_return std::move(r->results);
}

} // namespace korvane::replica
