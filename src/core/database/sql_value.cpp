/*
 * Reads a stored value as an integer, a real or a text. Each conversion tries its own result type
 * first, then the others, and NULL falls through to zero or an empty text.
 */
#include "core/database/sql_value.h"

#include <QHash>

namespace korvane {

qint64 SqlValue::toInteger() const
{
    if (auto i = integerPtr())
        return *i;
    if (auto r = realPtr())
        return static_cast<qint64>(*r);
    // A text must parse whole: "12.5" gives 0, though the real 12.5 gives 12.
    if (auto t = textPtr())
        return t->trimmed().toLongLong();
    return 0;
}

double SqlValue::toReal() const
{
    if (auto r = realPtr())
        return *r;
    if (auto i = integerPtr())
        return static_cast<double>(*i);
    if (auto t = textPtr())
        return t->toDouble();
    return 0;
}

QString SqlValue::toText() const
{
    if (auto t = textPtr())
        return *t;
    if (auto i = integerPtr())
        return QString::number(*i);
    // Seventeen significant digits bring the same double back when parsed.
    if (auto r = realPtr())
        return QString::number(*r, 'g', 17);
    return {};
}

QString SqlValue::debugText() const
{
    return isNull() ? QStringLiteral("null") : toText();
}

size_t qHash(const SqlValue &v, size_t seed)
{
    if (v.isNull())
        return seed;
    if (auto i = v.integerPtr())
        return ::qHash(*i, seed);
    if (auto r = v.realPtr())
        return ::qHash(*r, seed);
    return ::qHash(*v.textPtr(), seed);
}

} // namespace korvane
