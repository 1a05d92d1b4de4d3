/*
 * Saves the given bytes once, then answers each question by starting a separate poppler process on
 * that file and turning what it prints or draws into a string or an image. A file that cannot be
 * written, or a tool that fails, throws std::runtime_error, so a test stops there instead of
 * judging empty output.
 */
#pragma once

// A PDF written to a temporary file and looked at with the poppler tools, as
// a reader or a printer would see it.

#include "support/fixtures.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace korvane::test {

class Pdf {
public:
    explicit Pdf(const QByteArray &bytes) : path_(folder_.file(QStringLiteral("document.pdf")))
    {
        // Closed, and so flushed, when the constructor ends, before a tool opens the path.
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("pdf not written");
    }

    // Pages count from 1, and 0 means the whole document: text(2) passes -f 2 -l 2.
    QString text(int page = 0) const
    {
        QStringList args{QStringLiteral("-layout")};
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        // The last "-" sends the text to standard output, where run() reads it.
        return run(QStringLiteral("pdftotext"), args << path_ << QStringLiteral("-"));
    }

    QString info() const { return run(QStringLiteral("pdfinfo"), {path_}); }

    // The page drawn as a scanner would see a print.
    QImage image(int page, int dpi = 200) const
    {
        const QString out = folder_.file(QStringLiteral("page"));
        // With -singlefile no page number is added to the name, so the result is exactly page.png;
        // the next call overwrites it.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                         QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                         QString::number(page), QStringLiteral("-singlefile"), path_, out});
        return QImage(out + QStringLiteral(".png"));
    }

private:
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.start(program, args);
        // Also false when the program could not be started.
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            throw std::runtime_error(program.toStdString() + " failed");
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Declared before path_, whose initialiser asks it for the file name.
    test::TempFolder folder_;
    QString path_;
};

// Gives 0 when pdfinfo prints no "Pages:" line, as an empty capture converts to 0.
inline int pageCount(const Pdf &pdf)
{
    return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(pdf.info()).captured(1).toInt();
}

} // namespace korvane::test
