/*
 * Builds the byte stream of a receipt: printer commands mixed with text rows padded to the column
 * count. Each text passes through latin1(), which throws on the first character it cannot carry,
 * so a job is returned whole or not at all.
 */
#include "core/printing/escpos_encoder.h"

#include "core/utils/money.h"

#include <algorithm>

namespace korvane {

namespace {

constexpr char kLf = '\n';

// Checks before converting because toLatin1() would not report a lost character. "ã" (U+00E3)
// passes as one byte; "€" (U+20AC) throws.
QByteArray latin1(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 0xFF) {
            // A surrogate pair is one character; name it whole.
            const char32_t code = QChar::isHighSurrogate(c) && i + 1 < text.size()
                                      ? QChar::surrogateToUcs4(c, text.at(i + 1).unicode())
                                      : char32_t(c);
            const QString hex = QString::number(quint32(code), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            throw ReceiptEncodingError(
                QStringLiteral("Character U+%1 in \"%2\" has no ISO-8859-1 byte").arg(hex, text).toStdString());
        }
    }
    return text.toLatin1();
}

} // namespace

QByteArray EscPosEncoder::row(const QString &left, const QString &right) const
{
    // The right text is kept whole and the left one is cut or padded: with 42 columns and a
    // 6-character amount, the description gets 36.
    const qsizetype room = std::max<qsizetype>(0, columns_ - right.size());
    return latin1(left.left(room).leftJustified(room, QLatin1Char(' ')) + right) + kLf;
}

QByteArray EscPosEncoder::encode(const Receipt &receipt) const
{
    const QByteArray separator = QByteArray(columns_, '-') + kLf;
    QByteArray job;
    job += QByteArray("\x1B\x40", 2);
    job += QByteArray("\x1B\x61\x01", 3);
    job += latin1(receipt.title) + kLf;
    // Back to left alignment after the centred title. The explicit length is needed because the
    // command ends in a zero byte, where a C string would stop.
    job += QByteArray("\x1B\x61\x00", 3);
    job += separator;
    for (const ReceiptLine &line : receipt.lines) {
        job += row(line.description, formatMoneyMinor(line.totalMinor));
        job += row(formatQuantity(line.quantityMilli) + QStringLiteral(" x ") + formatMoneyMinor(line.unitPriceMinor),
                   QString());
    }
    job += separator;
    job += row(QStringLiteral("TOTAL"), formatMoneyMinor(receipt.totalMinor));
    job += kLf + latin1(receipt.number) + QByteArray(3, kLf);
    job += QByteArray("\x1D\x56\x01", 3);
    return job;
}

} // namespace korvane
