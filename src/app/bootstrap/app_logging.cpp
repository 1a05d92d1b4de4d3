/*
 * Turns Qt's log messages into one-line records on stderr. Once the handler is installed, a
 * message goes through the formatter, which either returns the finished line or nothing, and in
 * the second case the handler drops it.
 */
#include "app/bootstrap/app_logging.h"

#include <cstdio>
#include <mutex>

namespace korvane {

std::optional<QString> formatLogRecord(QtMsgType type, const char *logger, const QString &message)
{
    const char *level = nullptr;
    switch (type) {
    case QtDebugMsg:
        return std::nullopt;
    case QtInfoMsg:
        level = "INFO";
        break;
    case QtWarningMsg:
        level = "WARNING";
        break;
    case QtCriticalMsg:
        level = "SEVERE";
        break;
    case QtFatalMsg:
        level = "SHOUT";
        break;
    }
    // A null or empty category becomes "default", so a warning from one reads "WARNING default:
    // text".
    const QString name = logger && *logger ? QString::fromUtf8(logger) : QStringLiteral("default");
    return QString::fromLatin1(level) + u' ' + name + QStringLiteral(": ") + message;
}

namespace {

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const auto line = formatLogRecord(type, context.category, message);
    if (!line)
        return;
    // Qt may call the handler from several threads at once; the lock keeps their lines and flushes
    // from interleaving.
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    std::fprintf(stderr, "%s\n", line->toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void installAppLogging()
{
    qInstallMessageHandler(handler);
}

} // namespace korvane
