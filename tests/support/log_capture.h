#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace korvane::test {

// The log lines written while it lives, from any thread, each with its
// category; they go on to the handler that was there before. One at a time.
class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture()
    {
        std::lock_guard lock(mutex());
        lines_ = {};
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const
    {
        std::lock_guard lock(mutex());
        return lines_;
    }

    // Whether a warning of this category said something holding fragment.
    bool warned(const QString &category, const QString &fragment) const
    {
        for (const Line &line : lines())
            if (line.type == QtWarningMsg && line.category == category && line.text.contains(fragment))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            std::lock_guard lock(mutex());
            lines_.append({QString::fromUtf8(context.category ? context.category : ""), type, text});
        }
        if (previous())
            previous()(type, context, text);
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static inline QList<Line> lines_;
};

} // namespace korvane::test
