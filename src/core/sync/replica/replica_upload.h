#pragma once

#include "core/sync/replica/replica_sync_context.h"

#include <QFuture>
#include <QString>

#include <memory>

class QFile;

namespace korvane {
class VaultSealWriter;
}

namespace korvane::replica {

// Seals the gzip stream of head, the raw deflate changes in the file at path
// (crc and size of their plain bytes) and tail. A missing file is a damaged
// packet (StateError).
void sealSpilled(VaultSealWriter &sealer, const QByteArray &head, const QString &path, quint32 crc, qint64 size,
                 const QByteArray &tail);

// Uploads every outgoing packet kept locally, oldest capture first: each is
// sealed part by part from its stored parts into a temporary file, created in
// the vault from that file and then noted as seen, its legacy operations as
// synced. The number of changes uploaded.
QFuture<int> uploadOutgoing(ConfigPtr cfg);

// A temporary file a sealed vault file is written to before it is sent;
// removed with the last copy of the pointer.
class SealedFile {
public:
    // Creates an empty file in the system's temporary folder; throws
    // StateError when none can be made.
    static std::shared_ptr<SealedFile> create();
    ~SealedFile();
    SealedFile(const SealedFile &) = delete;
    SealedFile &operator=(const SealedFile &) = delete;

    const QString &path() const { return path_; }

private:
    explicit SealedFile(QString path) : path_(std::move(path)) {}
    QString path_;
};
using SealedFilePtr = std::shared_ptr<SealedFile>;

} // namespace korvane::replica
