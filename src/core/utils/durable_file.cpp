#include "core/utils/durable_file.h"

#include <QFile>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace korvane {

namespace {

constexpr qint64 kPiece = qint64(4) << 20;

[[noreturn]] void fail(const QFileDevice &file, const char *what)
{
    throw std::runtime_error(
        QStringLiteral("%1: %2 (%3)").arg(file.fileName(), QLatin1String(what), file.errorString()).toStdString());
}

void flushToDisk(QFileDevice &file)
{
    if (!file.flush())
        fail(file, "cannot write");
#ifdef Q_OS_WIN
    const int synced = ::_commit(file.handle());
#else
    const int synced = ::fsync(file.handle());
#endif
    if (synced != 0)
        fail(file, "cannot flush to disk");
}

// The file is written beside its place and renamed over it once whole and on
// the disk: a failure or a cut (power, a killed program) leaves the file it
// replaces as it was. Where the folder takes no new file, it is written in place.
void openReplacing(QSaveFile &file)
{
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        fail(file, "cannot open for writing");
}

void commitReplacing(QSaveFile &file)
{
    flushToDisk(file);
    if (!file.commit())
        fail(file, "cannot write");
}

} // namespace

void writeFileDurably(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    openReplacing(file);
    if (file.write(bytes) != bytes.size())
        fail(file, "cannot write");
    commitReplacing(file);
}

void syncFileToDisk(const QString &path)
{
    // Write access: some systems flush only files opened for writing.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        fail(file, "cannot open");
    flushToDisk(file);
}

void copyFileDurably(const QString &from, const QString &to, const ByteProgress &progress)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        fail(in, "cannot open for reading");
    QSaveFile out(to);
    openReplacing(out);
    const qint64 total = in.size();
    qint64 done = 0;
    if (progress)
        progress(0, total);
    // One buffer for the whole copy: a fresh one per piece is mapped and
    // faulted in anew each time, which made a large copy several times slower.
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0)
            fail(in, "cannot read");
        if (read == 0) {
            if (!in.atEnd() || in.error() != QFileDevice::NoError)
                fail(in, "cannot read");
            break;
        }
        if (out.write(buffer.constData(), read) != read)
            fail(out, "cannot write");
        done += read;
        if (progress)
            progress(done, total);
    }
    commitReplacing(out);
}

void syncFolderToDisk(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("%1: cannot open folder").arg(folder).toStdString());
    const int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0)
        throw std::runtime_error(QStringLiteral("%1: cannot flush to disk").arg(folder).toStdString());
#else
    Q_UNUSED(folder);
#endif
}

} // namespace korvane
