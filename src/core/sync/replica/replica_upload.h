#pragma once

#include "core/sync/replica/replica_sync_context.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace korvane {
class VaultSealWriter;
}

namespace korvane::replica {

// A spilled file as it was written: the CRC-32 and number of its bytes.
struct WrittenFile {
    quint32 crc = 0;
    qint64 bytes = 0;
};

// Seals the gzip stream of head, the raw deflate changes in the file at path
// (crc and size of their plain bytes) and tail. False when the file is
// missing or unreadable, or differs from written when that is given: what
// was sealed is then of no use.
bool sealSpilled(VaultSealWriter &sealer, const QByteArray &head, const QString &path, quint32 crc, qint64 size,
                 const QByteArray &tail, const std::optional<WrittenFile> &written = std::nullopt);

// Uploads every outgoing packet kept locally, oldest capture first: each is
// sealed part by part from its stored parts into a temporary file, created in
// the vault from that file and then noted as seen, its legacy operations as
// synced. A packet whose spilled file is missing or damaged (a restored
// backup, a file removed) is replaced by one of every row state kept, with
// its legacy operations: a peer already holding a state leaves it as it is.
// The number of changes uploaded.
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
