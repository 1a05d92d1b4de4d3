#pragma once

#include <QByteArray>
#include <QFuture>

#include <deque>

#include <functional>
#include <memory>
#include <utility>

namespace korvane::replica {

// gzip (deflate level 6, 15-bit window, memory level 8, default strategy)
// written in pieces; the compressed bytes are handed over as they come.
// Large inputs are cut into blocks that the thread pool compresses at once,
// each primed with the 32 KiB before it, and joined into one gzip member.
class GzipWriter {
public:
    using Sink = std::function<void(const QByteArray &compressed)>;
    // Without a sink the compressed bytes gather in result().
    explicit GzipWriter(Sink sink = {});
    ~GzipWriter();
    GzipWriter(const GzipWriter &) = delete;
    GzipWriter &operator=(const GzipWriter &) = delete;

    void write(const char *data, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    void write(const QString &text);
    // Ends the stream; nothing may be written afterwards.
    void finish();
    qint64 bytesIn() const { return bytesIn_; }
    QByteArray takeResult() { return std::exchange(result_, {}); }

private:
    void submit(bool last);
    void emitFront();
    void emitBytes(const QByteArray &bytes);

    Sink sink_;
    QByteArray result_;
    QByteArray pending_;
    QByteArray block_;
    QByteArray dictionary_;
    // A block's compressed bytes and the CRC-32 of its input, worked out
    // together on the pool.
    struct Block {
        QByteArray compressed;
        quint32 crc = 0;
        qsizetype size = 0;
    };
    std::deque<QFuture<Block>> inflight_;
    quint32 crc_ = 0;
    qint64 bytesIn_ = 0;
    bool finished_ = false;
};

// One gzip stream decompressed piece by piece. A stream that is cut short,
// damaged or followed by other bytes throws DriveFormatError.
void gunzip(const QByteArray &compressed, const std::function<void(const char *, qsizetype)> &onPiece);
QByteArray gunzipAll(const QByteArray &compressed);
QByteArray gzipAll(const QByteArray &plain);

} // namespace korvane::replica
