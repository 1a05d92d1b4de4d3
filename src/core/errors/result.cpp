/*
 * Supplies the texts of a failure: the sentence with its values filled in, which coded failures
 * build at construction, and the cause's own words, extracted on request.
 */
#include "core/errors/result.h"

#include <QException>

#include <stdexcept>

namespace korvane {

namespace {

QString textOf(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        // Rethrowing gives access to the error's type. The wrapper must be caught before
        // std::exception, its base class, or its inner error would never be reached.
        std::rethrow_exception(error);
    } catch (const QUnhandledException &e) {
        // QtConcurrent's wrapper of another error, whose own text is just
        // "std::exception".
        return textOf(e.exception());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace

QString AppFailure::causeText() const
{
    return textOf(cause_);
}

QString AppFailure::fill(const QString &messageTemplate, const QStringList &args)
{
    if (args.isEmpty())
        return messageTemplate;
    QString out;
    out.reserve(messageTemplate.size());
    for (qsizetype i = 0; i < messageTemplate.size(); ++i) {
        const QChar c = messageTemplate.at(i);
        if (c == u'%' && i + 1 < messageTemplate.size() && messageTemplate.at(i + 1).isDigit()) {
            qsizetype j = i + 1;
            int n = 0;
            // %1 to %99, as QString::arg reads them.
            while (j < messageTemplate.size() && j < i + 3 && messageTemplate.at(j).isDigit())
                n = n * 10 + messageTemplate.at(j++).digitValue();
            // With two values, %2 is replaced, but %12 reads as 12 and stays as written.
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                // The loop's own ++i then lands on j, just past the marker.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace korvane
