/*
 * Turns a typed money text into minor units using integers only, or into a refusal that says what
 * is wrong. The text is narrowed in steps: sign and symbol come off, the marks left are counted,
 * and the counts decide which mark is the decimal one and which groups thousands. Only when both
 * parts have the right shape are their digits added up, so the summing can skip marks without
 * checking them. The optional variant settles blank text itself and leaves the rest to the same
 * reader.
 */
#include "core/utils/typed_amount.h"

#include "core/utils/money.h"

#include <algorithm>

namespace korvane {

namespace {

bool isTypedDigit(QChar c)
{
    // ASCII digits only, since accumulate gets a digit's value by subtracting '0'.
    return c >= u'0' && c <= u'9';
}

// A blank between thousands: a space, or the no-break spaces some keyboards
// and copied texts carry.
bool isGroupBlank(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

bool isPoint(QChar c)
{
    return c == u'.';
}

bool isComma(QChar c)
{
    return c == u',';
}

bool allDigits(QStringView text)
{
    // True for empty text, so ",50" passes with no whole units and reads as 50.
    return std::all_of(text.begin(), text.end(), isTypedDigit);
}

// Whole units written with a thousands mark: a first group of one to three
// digits, then groups of exactly three.
bool wellGrouped(QStringView whole, bool (*isMark)(QChar))
{
    qsizetype groupStart = 0;
    bool first = true;
    // Runs one step past the end so that the last group is checked like those followed by a mark;
    // "1..500" fails on its empty group.
    for (qsizetype i = 0; i <= whole.size(); ++i) {
        if (i < whole.size() && !isMark(whole.at(i)))
            continue;
        const QStringView group = whole.mid(groupStart, i - groupStart);
        if (group.isEmpty() || !allDigits(group) || (first ? group.size() > 3 : group.size() != 3))
            return false;
        first = false;
        groupStart = i + 1;
    }
    return true;
}

// Adds the digits of text to value; false once it passes limit.
bool accumulate(QStringView text, quint64 &value, quint64 limit)
{
    for (QChar c : text) {
        if (!isTypedDigit(c))
            continue;
        const quint64 digit = quint64(c.unicode() - u'0');
        // Tests value * 10 + digit > limit without computing it, so nothing wraps. With limit 99,
        // 9 then 9 passes (90 / 10 = 9), while 10 then 0 is refused. limit must be at least 9, or
        // the subtraction would wrap.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

Result<qint64> readTypedMoney(QStringView text, AmountSign sign)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ValidationFailure(kTypedAmountEmptyMessage);
    const QString typed = trimmed.toString();
    const auto refuse = [&](const QString &code, const QString &form) {
        return ValidationFailure(code, form, {typed});
    };
    const auto unreadable = [&] { return refuse(kTypedAmountUnreadableCode, kTypedAmountUnreadableTemplate); };

    // The sign and the symbol: "-50", "MT 50", "-MT 50", "MT -50", "50 MT".
    QStringView rest = trimmed;
    bool negative = false;
    // Runs before and after a leading symbol but takes one minus in all; a second one, as in "-MT
    // -50", stays in rest and makes the text unreadable.
    const auto takeSign = [&] {
        if (!negative && rest.startsWith(u'-')) {
            negative = true;
            rest = rest.mid(1).trimmed();
        }
    };
    takeSign();
    if (rest.startsWith(u"MT", Qt::CaseInsensitive)) {
        rest = rest.mid(2).trimmed();
        takeSign();
    } else if (rest.endsWith(u"MT", Qt::CaseInsensitive)) {
        rest = rest.chopped(2).trimmed();
    }

    qsizetype points = 0;
    qsizetype commas = 0;
    qsizetype blanks = 0;
    qsizetype digits = 0;
    for (QChar c : rest) {
        if (isTypedDigit(c))
            ++digits;
        else if (c == u'.')
            ++points;
        else if (c == u',')
            ++commas;
        else if (isGroupBlank(c))
            ++blanks;
        else
            return unreadable();
    }
    // "MT" or "-" alone ends here, as unreadable rather than empty.
    if (digits == 0)
        return unreadable();

    // Which mark separates the decimals and which groups the thousands.
    QChar decimal;
    QChar group;
    if (points > 0 && commas > 0) {
        // The later mark is the decimal one: "1.234,56" gives "," and "1,234.56" gives ".". It may
        // occur once only.
        decimal = rest.lastIndexOf(u'.') > rest.lastIndexOf(u',') ? u'.' : u',';
        group = decimal == u'.' ? u',' : u'.';
        if ((decimal == u'.' ? points : commas) > 1)
            return unreadable();
    } else if (points + commas == 1) {
        decimal = points > 0 ? u'.' : u',';
    } else if (points + commas > 1) {
        // One mark repeated can only group thousands, so decimal stays null and "1.500.000" is all
        // whole units.
        group = points > 0 ? u'.' : u',';
    }
    if (blanks > 0) {
        // Blanks and a mark both grouping the thousands is no way of writing.
        if (!group.isNull())
            return unreadable();
        // Stands for all three kinds of blank; isGroupBlank tells them apart later.
        group = u' ';
    }

    const qsizetype at = decimal.isNull() ? -1 : rest.lastIndexOf(decimal);
    const QStringView whole = at < 0 ? rest : rest.left(at);
    const QStringView fraction = at < 0 ? QStringView() : rest.mid(at + 1);
    if (!allDigits(fraction))
        return unreadable();
    if (group.isNull()) {
        if (!allDigits(whole))
            return unreadable();
    } else if (group == u' ') {
        if (!wellGrouped(whole, isGroupBlank))
            return unreadable();
    } else if (!wellGrouped(whole, group == u'.' ? isPoint : isComma)) {
        return unreadable();
    }

    if (fraction.size() > 2) {
        // "1.500": the program writes a thousand and five hundred so; read
        // as 1,50 it would store an amount a thousand times too small.
        if (fraction.size() == 3 && decimal == u'.' && group.isNull() && whole.size() >= 1 && whole.size() <= 3)
            return ValidationFailure(kTypedAmountAmbiguousCode, QString::fromUtf8(kAmbiguousAmountMessage));
        // Reached by "1,500", ".500" and "1234.500", which cannot be a thousand written with a
        // point.
        return refuse(kTypedAmountDecimalsCode, kTypedAmountDecimalsTemplate);
    }

    const quint64 limit = quint64(kMostMoneyMinor);
    const auto tooLarge = [&] { return refuse(kTypedAmountTooLargeCode, kTypedAmountTooLargeTemplate); };
    quint64 magnitude = 0;
    // Bounding the whole units by limit / 100 keeps the multiplication by 100 below within the
    // limit.
    if (!accumulate(whole, magnitude, limit / 100))
        return tooLarge();
    magnitude *= 100;
    quint64 cents = 0;
    // The result can be ignored: at most two digits are left here, so 99 is never passed.
    accumulate(fraction, cents, 99);
    // A single decimal is tenths: "2,5" has 50 cents, not 5.
    if (fraction.size() == 1)
        cents *= 10;
    if (magnitude > limit - cents)
        return tooLarge();
    magnitude += cents;

    // "-0,00" is let through as plain zero even where negatives are not taken.
    if (negative && magnitude != 0 && sign == AmountSign::notNegative)
        return ValidationFailure(kTypedAmountNegativeCode, kTypedAmountNegativeMessage);
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

Result<std::optional<qint64>> readOptionalTypedMoney(QStringView text, AmountSign sign)
{
    // Has to come first, because readTypedMoney refuses blank text.
    if (text.trimmed().isEmpty())
        return std::optional<qint64>();
    const Result<qint64> amount = readTypedMoney(text, sign);
    if (amount.isFailure())
        return amount.failure();
    return std::optional<qint64>(amount.value());
}

} // namespace korvane
