/*
 * Converts money and quantities between text and scaled 64-bit integers: money in hundredths of a
 * unit, quantities in thousandths. Formatters split the unsigned magnitude into whole and
 * fractional parts and write the sign separately. Parsers clean or check the text, choose the
 * decimal mark, gather digits through shared helpers in 128-bit arithmetic, and range-check before
 * narrowing to qint64. Depending on the entry point, refused input comes back as an exception, a
 * failure result or an empty optional. No state is kept between calls.
 */
#include "core/utils/money.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace korvane {

namespace {

// The 128-bit type is a compiler extension; __extension__ keeps pedantic builds from warning about
// it.
__extension__ typedef __int128 Int128;

constexpr Int128 kInt64Max = std::numeric_limits<qint64>::max();
// The magnitude of the most negative 64-bit value.
constexpr Int128 kInt64MinMagnitude = kInt64Max + 1;

// Limited to '0'..'9' because callers subtract u'0' to get a digit's value; QChar::isDigit also
// accepts digits of other scripts, for which that would be wrong.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

quint64 magnitudeOf(qint64 value)
{
    // Unsigned negation, so the most negative value has a magnitude too.
    return value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
}

// Reads the ASCII digits of text (skipping anything else) as one decimal
// number. Stops with false as soon as the value passes cap, so no digit count
// can overflow.
bool readDigits(QStringView text, Int128 &value, Int128 cap)
{
    value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            continue;
        // The cap is tested after each digit, so value is at most cap before this step, and ten
        // times a 64-bit cap is far inside 128 bits. Text without digits gives 0 and true.
        value = value * 10 + (c.unicode() - u'0');
        if (value > cap)
            return false;
    }
    return true;
}

// The first three digits of a fraction as thousandths: "5" is 500, "1234" 123.
Int128 thousandthsOf(QStringView fractionText)
{
    Int128 fraction = 0;
    // Three digits cannot pass the cap, so the result needs no check.
    readDigits(fractionText.left(3), fraction, kInt64Max);
    for (qsizetype i = std::min<qsizetype>(fractionText.size(), 3); i < 3; ++i)
        fraction *= 10;
    return fraction;
}

QString groupWithDots(const QString &digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever the digits left are a multiple of three: "1234567" gets one with
        // 6 left and one with 3 left, giving "1.234.567". The i > 0 test keeps "123" from starting
        // with a dot.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char('.');
        out += digits.at(i);
    }
    return out;
}

// "-1.234,56" (grouped) or "-1234,56": the sign stays with amounts under one unit.
QString ptAmount(qint64 minor, bool grouped)
{
    const quint64 magnitude = magnitudeOf(minor);
    const QString whole = QString::number(magnitude / 100);
    QString text;
    if (minor < 0)
        text += QLatin1Char('-');
    text += grouped ? groupWithDots(whole) : whole;
    text += QLatin1Char(',');
    // Padding to two digits matters for small cents: -5 becomes "-0,05", not "-0,5".
    text += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return text;
}

// The locale's currency layout with the exact amount put in place of the
// number: the layout comes from formatting a sample, the digits from integer
// formatting, so large amounts keep every cent.
QString formatMoneyWithLocale(qint64 minor, const QLocale &locale, const QString &symbol)
{
    const quint64 magnitude = magnitudeOf(minor);
    const quint64 whole = magnitude / 100;
    const quint64 cents = magnitude % 100;

    // Two fraction digits in the locale's own digits: format 1xx and drop the "1".
    const QString one = locale.toString(qulonglong(1));
    // Cutting by the length of the formatted "1" rather than by one character also works where a
    // locale's digit takes two UTF-16 units. With 5 cents, 105 is formatted and "05" remains.
    const QString fraction = locale.toString(qulonglong(100 + cents)).mid(one.size());
    const QString number = locale.toString(qulonglong(whole)) + locale.decimalPoint() + fraction;

    const QString layout = locale.toCurrencyString(1.0, symbol, 2);
    const QString sample = locale.toString(1.0, 'f', 2);
    const qsizetype at = layout.indexOf(sample);
    // If the sample isn't found in the layout, the locale formats the amount itself. Both branches
    // use the magnitude, so the minus added below is the only sign.
    QString text = at < 0 ? locale.toCurrencyString(double(magnitude) / 100.0, symbol, 2)
                          : layout.left(at) + number + layout.mid(at + sample.size());
    // The plain minus in front, not the accounting form some locales carry.
    if (minor < 0)
        text.prepend(locale.negativeSign());
    return text;
}

} // namespace

QString currencySymbol(QStringView currencyCode)
{
    return currencyCode == u"MZN" ? QStringLiteral("MT") : currencyCode.toString();
}

QString formatMoneyMinor(qint64 minor, QStringView locale, QStringView symbol)
{
    // Portuguese locales use the fixed layout below, with the symbol after the amount; the others
    // follow QLocale.
    if (!locale.startsWith(u"pt"))
        return formatMoneyWithLocale(minor, QLocale(locale.toString()), symbol.toString());

    return ptAmount(minor, true) + QLatin1Char(' ') + symbol.toString();
}

QString formatMoneyInput(qint64 minor)
{
    return ptAmount(minor, false);
}

qint64 parseMoneyMinor(QStringView text, QStringView locale)
{
    QString cleaned;
    for (QChar c : text.trimmed())
        if (isAsciiDigit(c) || c == u',' || c == u'.' || c == u'-')
            cleaned += c;
    if (cleaned.isEmpty())
        throw FormatError(QStringLiteral("empty amount"));

    const bool negative = cleaned.startsWith(u'-');
    cleaned.remove(u'-');

    // The last comma or dot is the decimal mark, and readDigits skips earlier ones as grouping:
    // "1.234,56" splits into "1.234" and "56", giving 123456.
    const qsizetype separator = std::max(cleaned.lastIndexOf(u','), cleaned.lastIndexOf(u'.'));
    // "1.500" is how a Portuguese screen shows a thousand and five hundred;
    // read as 15,00 it would store a price a hundred times too small.
    if (locale.startsWith(u"pt") && separator >= 0 && cleaned.count(u'.') == 1 && !cleaned.contains(u',')
        && cleaned.size() - separator - 1 == 3)
        throw AmbiguousAmountError(QString::fromUtf8(kAmbiguousAmountMessage));
    const QStringView all(cleaned);
    const QStringView wholeText = separator < 0 ? all : all.left(separator);
    const QStringView fractionText = separator < 0 ? QStringView() : all.mid(separator + 1);

    // The negative side reaches one further than the positive, so the most negative qint64 can be
    // read back.
    const Int128 limit = negative ? kInt64MinMagnitude : kInt64Max;
    Int128 whole = 0;
    if (!readDigits(wholeText, whole, limit))
        throw FormatError(QStringLiteral("empty amount"));

    // Two decimals at most; further ones are cut off, not rounded.
    Int128 fraction = 0;
    int taken = 0;
    for (QChar c : fractionText) {
        if (!isAsciiDigit(c))
            continue;
        fraction = fraction * 10 + (c.unicode() - u'0');
        if (++taken == 2)
            break;
    }
    // Pads a short fraction to cents: "12,5" has fraction 5, which becomes 50, for a result of
    // 1250.
    for (; taken < 2; ++taken)
        fraction *= 10;

    // The whole part is at most 2^63 here, so multiplying by 100 fits in 128 bits; the check that
    // follows makes the cast exact.
    const Int128 magnitude = whole * 100 + fraction;
    if (magnitude > limit)
        throw FormatError(QStringLiteral("empty amount"));
    return static_cast<qint64>(negative ? -magnitude : magnitude);
}

QString formatQuantity(qint64 milli)
{
    const quint64 magnitude = magnitudeOf(milli);
    QString fraction = QStringLiteral("%1").arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
    // Trailing zeros go, and the comma with them when nothing remains: 1500 gives "1,5" and 2000
    // gives "2".
    while (fraction.endsWith(u'0'))
        fraction.chop(1);

    QString text;
    if (milli < 0)
        text += QLatin1Char('-');
    text += QString::number(magnitude / 1000);
    if (!fraction.isEmpty())
        text += QLatin1Char(',') + fraction;
    return text;
}

namespace {

QString tooManyDecimalsMessage(int decimalPlaces)
{
    if (decimalPlaces <= 0)
        return QStringLiteral("Esta unidade aceita apenas quantidades inteiras.");
    if (decimalPlaces == 1)
        return QStringLiteral("Informe até 1 casa decimal.");
    return QStringLiteral("Informe até %1 casas decimais.").arg(decimalPlaces);
}

} // namespace

// An empty optional means the quantity is accepted; otherwise the text is the message to show.
// With one decimal place the step is 100, so 1500 passes and 1250 is refused. Negative quantities
// work too, since only a zero remainder counts.
std::optional<QString> quantityPrecisionRefusal(qint64 milli, int decimalPlaces)
{
    decimalPlaces = std::clamp(decimalPlaces, 0, 3);
    qint64 step = 1;
    for (int i = decimalPlaces; i < 3; ++i)
        step *= 10;
    if (milli % step == 0)
        return std::nullopt;
    return tooManyDecimalsMessage(decimalPlaces);
}

qint64 parseQuantityMilli(QStringView text, int decimalPlaces)
{
    const QString invalid = QStringLiteral("Quantidade inválida.");
    decimalPlaces = std::clamp(decimalPlaces, 0, 3);

    QString cleaned = text.trimmed().toString();
    cleaned.replace(u',', u'.');

    // Digits, optionally a point and more digits: no sign, blank or grouping.
    const qsizetype point = cleaned.indexOf(u'.');
    // The views below point into cleaned, so it must not change from here on.
    const QStringView all(cleaned);
    const QStringView wholeText = point < 0 ? all : all.left(point);
    const QStringView fractionText = point < 0 ? QStringView() : all.mid(point + 1);
    const auto allDigits = [](QStringView s) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), isAsciiDigit);
    };
    if (!allDigits(wholeText) || (point >= 0 && !allDigits(fractionText)))
        throw FormatError(invalid);
    // Looks at the original text, because commas have become points in cleaned: "1.500" is refused
    // as ambiguous, while "1,500" goes on and is 1500 thousandths if three places are allowed. It
    // runs before the precision check so that such text gets this message, not the one about
    // decimals.
    if (fractionText.size() == 3 && wholeText.size() <= 3 && text.trimmed().contains(u'.'))
        throw FormatError(QString::fromUtf8(kAmbiguousQuantityMessage));

    if (fractionText.size() > decimalPlaces)
        throw FormatError(tooManyDecimalsMessage(decimalPlaces));

    Int128 whole = 0;
    if (!readDigits(wholeText, whole, kInt64Max))
        throw FormatError(invalid);
    Int128 fraction = 0;
    // The precision check leaves at most three digits, so this cannot fail.
    readDigits(fractionText, fraction, kInt64Max);
    for (qsizetype i = fractionText.size(); i < 3; ++i)
        fraction *= 10;

    const Int128 milli = whole * 1000 + fraction;
    if (milli > kInt64Max)
        throw FormatError(invalid);
    return static_cast<qint64>(milli);
}

// The same parsing for callers that want a result instead of an exception; the failure carries the
// exception's message.
Result<qint64> readQuantityMilli(QStringView text, int decimalPlaces)
{
    try {
        return parseQuantityMilli(text, decimalPlaces);
    } catch (const FormatError &error) {
        return ValidationFailure(error.message());
    }
}

// Accepts a leading minus and grouping, unlike parseQuantityMilli, and cuts decimals beyond the
// third instead of refusing them.
std::optional<qint64> parseWrittenQuantityMilli(QStringView text)
{
    QStringView rest = text.trimmed();
    const bool negative = rest.startsWith(u'-');
    if (negative)
        rest = rest.mid(1);
    if (rest.isEmpty() || !isAsciiDigit(rest.front()))
        return std::nullopt;
    qsizetype points = 0;
    qsizetype commas = 0;
    for (QChar c : rest) {
        if (c == u'.')
            ++points;
        else if (c == u',')
            ++commas;
        else if (!isAsciiDigit(c))
            return std::nullopt;
    }
    // One kind of mark repeated can only be grouping, so "1.234.567" is a whole number. Otherwise
    // the last mark is the decimal one: "1.234,5" gives 1234500 and "1.500" gives 1500.
    const bool allGrouping = (points > 1 && commas == 0) || (commas > 1 && points == 0);
    const qsizetype mark = allGrouping ? -1 : std::max(rest.lastIndexOf(u'.'), rest.lastIndexOf(u','));
    QString whole;
    for (QChar c : mark < 0 ? rest : rest.left(mark))
        if (isAsciiDigit(c))
            whole += c;
    const QStringView fractionText = mark < 0 ? QStringView() : rest.mid(mark + 1);

    const Int128 limit = negative ? kInt64MinMagnitude : kInt64Max;
    Int128 units = 0;
    if (!readDigits(whole, units, limit))
        return std::nullopt;
    const Int128 fraction = thousandthsOf(fractionText);
    const Int128 milli = units * 1000 + fraction;
    if (milli > limit)
        return std::nullopt;
    return static_cast<qint64>(negative ? -milli : milli);
}

int quantityPrecision(QStringView unitCode, qint64 decimalPlaces)
{
    // These two units get three places whatever decimalPlaces says, in either letter case.
    const QString code = unitCode.toString().toUpper();
    if (code == u"KG" || code == u"L")
        return 3;
    // Clamped while still 64-bit, so a huge value cannot wrap in the cast to int.
    return static_cast<int>(std::clamp<qint64>(decimalPlaces, 0, 3));
}

// Dividing by 1000 removes the quantity's scale: 1500 at a price of 250 gives 375, and 333 at 100
// gives 33. The product is formed in 128 bits, so only the final total can be out of range, which
// returns an empty optional.
std::optional<qint64> lineTotalMinor(qint64 quantityMilli, qint64 unitPriceMinor)
{
    // C++ division truncates toward zero, as the rule asks.
    const Int128 total = Int128(quantityMilli) * unitPriceMinor / 1000;
    if (total > kInt64Max || total < -kInt64MinMagnitude)
        return std::nullopt;
    return static_cast<qint64>(total);
}

} // namespace korvane
