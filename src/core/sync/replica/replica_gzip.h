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
// A raw writer makes a piece of deflate blocks instead, without header or
// trailer, that ends on a byte boundary and refers to nothing before it: a
// GzipJoin puts it inside gzip streams without compressing it again.
class GzipWriter {
public:
    using Sink = std::function<void(const QByteArray &compressed)>;
    enum class Form { Gzip, Raw };
    // Without a sink the compressed bytes gather in result().
    explicit GzipWriter(Sink sink = {}, Form form = Form::Gzip);
    ~GzipWriter();
    GzipWriter(const GzipWriter &) = delete;
    GzipWriter &operator=(const GzipWriter &) = delete;

    void write(const char *data, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    void write(const QString &text);
    // Ends the stream; nothing may be written afterwards.
    void finish();
    qint64 bytesIn() const { return bytesIn_; }
    // The CRC-32 of the bytes written, once finished.
    quint32 crc() const { return crc_; }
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
    Form form_ = Form::Gzip;
    bool finished_ = false;
};

// One gzip stream made of an opening text, raw pieces compressed apart
// (their bytes passed on by the caller between open and close) and a
// closing text.
class GzipJoin {
public:
    // The gzip header and head compressed.
    QByteArray open(QByteArrayView head);
    // Notes a raw piece of size input bytes with that CRC-32, whose
    // compressed bytes the caller has just passed on.
    void piece(quint32 crc, qint64 size);
    // tail compressed as the last block, and the gzip trailer.
    QByteArray close(QByteArrayView tail);

private:
    void note(QByteArrayView text);
    quint32 crc_ = 0;
    qint64 size_ = 0;
};

// The CRC-32 of bytes, carried on from crc (0 to start).
quint32 crc32Of(QByteArrayView bytes, quint32 crc = 0);

// One gzip stream decompressed piece by piece. A stream that is cut short,
// damaged or followed by other bytes throws DriveFormatError.
void gunzip(const QByteArray &compressed, const std::function<void(const char *, qsizetype)> &onPiece);
QByteArray gunzipAll(const QByteArray &compressed);
QByteArray gzipAll(const QByteArray &plain);

} // namespace korvane::replica
