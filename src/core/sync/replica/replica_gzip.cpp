/*
 * Compresses bytes to gzip on the thread pool and reads gzip back. Bytes written to GzipWriter
 * gather in block_; each full block goes to the pool together with the text just before it, and
 * the results leave a queue in the order of submission, so the joined pieces and the combined CRC
 * describe one stream. finish() has to be called, since it sends the last block and the trailer.
 * GzipJoin works on the calling thread and just adds up the CRC and size of the pieces in between.
 * gunzip unpacks a stream held whole in memory and hands it on in small pieces.
 */
#include "core/sync/replica/replica_gzip.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"

#include <QString>

#include <QThread>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace korvane::replica {

namespace {
constexpr qsizetype kOutChunk = 64 * 1024;
// Compressed bytes are handed to the sink in pieces of about this size.
constexpr qsizetype kSinkChunk = 4 * 1024 * 1024;
} // namespace


namespace {
constexpr qsizetype kBlock = 1024 * 1024;
// Deflate can refer back no farther than this, so a longer dictionary would gain nothing.
constexpr qsizetype kWindow = 32 * 1024;

// One block as raw deflate, primed with the bytes before it; the last one
// closes the stream, the others end on a byte boundary so they can be joined.
QByteArray deflateBlock(const QByteArray &input, const QByteArray &dictionary, bool last)
{
    // Negative window bits give raw deflate with a 32 KiB window and no wrapper or checksum, so
    // the outputs can be laid end to end behind a single gzip header.
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // A reader has these earlier bytes in its window when it reaches this block, so the block may
    // refer to them although another task compresses them.
    if (!dictionary.isEmpty())
        deflateSetDictionary(&s, reinterpret_cast<const Bytef *>(dictionary.constData()), uInt(dictionary.size()));
    QByteArray out;
    // deflate is called just once, so the buffer has to hold everything. deflateBound reckons with
    // Z_FINISH; the 64 bytes on top leave room for the empty stored block that Z_SYNC_FLUSH adds.
    out.resize(qsizetype(deflateBound(&s, uLong(input.size()))) + 64);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    s.avail_in = uInt(input.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
    const qsizetype produced = out.size() - qsizetype(s.avail_out);
    deflateEnd(&s);
    if ((last && rc != Z_STREAM_END) || (!last && rc != Z_OK))
        throw std::runtime_error("deflate failed");
    out.resize(produced);
    // The block waits for its turn with only its own bytes: about a third of
    // what deflateBound asked for.
    out.squeeze();
    return out;
}

int maxInflight()
{
    // Limits the memory held by queued blocks: with 8 threads 16 of them may wait, each made from
    // up to 1 MiB of input.
    return std::max(2, QThread::idealThreadCount() * 2);
}

// mtime 0, no flags, unknown system
const QByteArray &gzipHeader()
{
    static const QByteArray header("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    return header;
}

QByteArray gzipTrailer(quint32 crc, qint64 size)
{
    char trailer[8];
    qToLittleEndian(crc, trailer);
    // The gzip length field holds the size modulo 2^32: 5 GiB of input is recorded as 1073741824.
    qToLittleEndian(quint32(size & 0xffffffff), trailer + 4);
    return QByteArray(trailer, 8);
}
} // namespace

GzipWriter::GzipWriter(Sink sink, Form form) : sink_(std::move(sink)), form_(form)
{
    crc_ = quint32(crc32(0, nullptr, 0));
    // Emitted before any block can be, so the header is at the front of the output. A raw piece
    // gets none, because it lands in the middle of another stream.
    if (form_ == Form::Gzip)
        emitBytes(gzipHeader());
}

GzipWriter::~GzipWriter()
{
    // Waits for the tasks but drops their results: a writer destroyed before finish() leaves its
    // output without an end.
    for (auto &f : inflight_)
        f.waitForFinished();
}

void GzipWriter::write(const QString &text)
{
    write(text.toUtf8());
}

void GzipWriter::emitBytes(const QByteArray &bytes)
{
    if (!sink_) {
        result_.append(bytes);
        return;
    }
    // The chunk size is a threshold and not a cap, as a block is added whole. pending_ is emptied
    // before the sink runs, so a sink that throws is not given the same bytes again.
    pending_.append(bytes);
    if (pending_.size() >= kSinkChunk)
        sink_(std::exchange(pending_, {}));
}

void GzipWriter::emitFront()
{
    QFuture<Block> f = inflight_.front();
    inflight_.pop_front();
    // Blocks until the oldest task is done, even if later ones finished sooner.
    const Block block = f.result();
    // Gives the CRC of both parts joined from their two CRCs and the length of the second, without
    // reading the input again. The parts must be combined in stream order.
    crc_ = quint32(crc32_combine(crc_, block.crc, z_off_t(block.size)));
    emitBytes(block.compressed);
}

void GzipWriter::submit(bool last)
{
    const QByteArray input = std::exchange(block_, {});
    if (!last)
        block_.reserve(kBlock);
    // Taken before the update below: this block is primed with what precedes it, while dictionary_
    // moves on to the tail that the next block needs.
    const QByteArray dictionary = dictionary_;
    // A block cut by write() is 1 MiB and fills the window by itself; the joining branch can run
    // only for the last, shorter one.
    dictionary_ = input.size() >= kWindow ? input.right(kWindow) : (dictionary_ + input).right(kWindow);
    // Read back in order by emitFront: a block the pool has not started yet
    // runs on this thread then.
    inflight_.push_back(async::onPool([input, dictionary, last]() {
        // Each block's CRC starts from 0, independent of its neighbours, which is what lets the
        // tasks run side by side; emitFront joins them.
        const quint32 crc = quint32(crc32_z(0, reinterpret_cast<const Bytef *>(input.constData()), z_size_t(input.size())));
        return Block{deflateBlock(input, dictionary, last), crc, input.size()};
    }));
    // Holds a fast caller back: it waits for the oldest block whenever too many are queued.
    while (qsizetype(inflight_.size()) > maxInflight())
        emitFront();
}

void GzipWriter::write(const char *data, qsizetype size)
{
    if (finished_)
        throw std::logic_error("gzip stream already finished");
    bytesIn_ += size;
    while (size > 0) {
        // With 900 KiB already in the block, a write of 300 KiB adds 124 KiB, submits the block
        // and leaves 176 KiB in the next one.
        const qsizetype piece = std::min<qsizetype>(size, kBlock - block_.size());
        block_.append(data, piece);
        data += piece;
        size -= piece;
        if (block_.size() >= kBlock)
            submit(false);
    }
}

void GzipWriter::finish()
{
    if (finished_)
        return;
    // The submit below runs even with an empty block_: after no input, or exactly 1 MiB, a gzip
    // stream still needs its closing deflate block.
    finished_ = true;
    // A raw piece ends on a byte boundary, not with the stream's last block.
    submit(form_ == Form::Gzip);
    while (!inflight_.empty())
        emitFront();
    if (form_ == Form::Gzip)
        emitBytes(gzipTrailer(crc_, bytesIn_));
    if (sink_ && !pending_.isEmpty())
        sink_(std::exchange(pending_, {}));
}

void GzipJoin::note(QByteArrayView text)
{
    const quint32 crc = quint32(crc32_z(0, reinterpret_cast<const Bytef *>(text.data()), z_size_t(text.size())));
    piece(crc, text.size());
}

QByteArray GzipJoin::open(QByteArrayView head)
{
    // Starting the totals afresh lets the same object open another stream.
    crc_ = quint32(crc32(0, nullptr, 0));
    size_ = 0;
    note(head);
    return gzipHeader() + deflateBlock(head.toByteArray(), {}, false);
}

void GzipJoin::piece(quint32 crc, qint64 size)
{
    // Pieces must be noted in the order in which their bytes are passed on, since swapping two of
    // them gives another CRC.
    crc_ = quint32(crc32_combine(crc_, crc, z_off_t(size)));
    size_ += size;
}

QByteArray GzipJoin::close(QByteArrayView tail)
{
    note(tail);
    // Compressed without a dictionary, because the join has seen only the CRC and size of the
    // pieces before the tail, not their text.
    return deflateBlock(tail.toByteArray(), {}, true) + gzipTrailer(crc_, size_);
}

quint32 crc32Of(QByteArrayView bytes, quint32 crc)
{
    return quint32(crc32_z(crc, reinterpret_cast<const Bytef *>(bytes.data()), z_size_t(bytes.size())));
}

void gunzip(const QByteArray &compressed, const std::function<void(const char *, qsizetype)> &onPiece)
{
    z_stream s{};
    // Adding 16 to the window bits makes zlib expect the gzip wrapper and check its CRC and
    // length.
    if (inflateInit2(&s, 15 + 16) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    // Frees the inflate state on every way out, including an exception thrown by onPiece.
    struct End {
        z_stream *s;
        ~End() { inflateEnd(s); }
    } end{&s};

    const char *data = compressed.constData();
    qsizetype left = compressed.size();
    char out[kOutChunk];
    bool ended = false;
    while (!ended) {
        if (s.avail_in == 0 && left > 0) {
            // avail_in is only 32 bits wide on common platforms, so larger input is handed over 1
            // GiB at a time.
            const qsizetype piece = std::min<qsizetype>(left, 1 << 30);
            s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            s.avail_in = static_cast<uInt>(piece);
            data += piece;
            left -= piece;
        }
        s.next_out = reinterpret_cast<Bytef *>(out);
        s.avail_out = sizeof(out);
        const int rc = inflate(&s, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof(out)) - s.avail_out;
        if (produced > 0)
            onPiece(out, produced);
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc == Z_BUF_ERROR) {
            // Z_BUF_ERROR means that inflate could make no progress. Once a cut stream has used up
            // its last bytes, the next call has no input and ends here, as does empty input.
            if (s.avail_in == 0 && left == 0)
                throw DriveFormatError(QStringLiteral("O arquivo comprimido está incompleto."));
        } else if (rc != Z_OK) {
            throw DriveFormatError(QStringLiteral("O arquivo comprimido está danificado."));
        }
    }
    // inflate stops at the end of the first gzip member, so a second member joined behind it is
    // refused too.
    if (s.avail_in != 0 || left != 0)
        throw DriveFormatError(QStringLiteral("O arquivo comprimido tem dados a mais."));
}

QByteArray gunzipAll(const QByteArray &compressed)
{
    QByteArray out;
    gunzip(compressed, [&](const char *p, qsizetype n) { out.append(p, n); });
    return out;
}

QByteArray gzipAll(const QByteArray &plain)
{
    GzipWriter writer;
    writer.write(plain);
    writer.finish();
    return writer.takeResult();
}

} // namespace korvane::replica
