#pragma once

#include "core/errors/result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <utility>

namespace korvane {

// A text that could not be read. message() is what callers show or log; the
// quantity messages are written for the user.
class FormatError : public std::exception {
public:
    explicit FormatError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Money is a signed 64-bit count of minor units (hundredths); quantities are a
// signed 64-bit count of thousandths of the product's unit. All conversions
// below work on decimal digits and never go through a double.

// "-1.234.567,89 MT" for any locale starting with "pt"; other locales use the
// locale's currency layout (symbol place, separators, digits) with exact digits.
QString formatMoneyMinor(qint64 minor, QStringView locale = u"pt_MZ", QStringView symbol = u"MT");

// The symbol catalog and selling screens show for the company's currency:
// "MT" for "MZN", any other code as itself.
QString currencySymbol(QStringView currencyCode);

// The text an amount field starts with: sign, whole units, "," and two
// decimals, without grouping or symbol, so parseMoneyMinor reads back the same
// amount: -50 -> "-0,50", 123456 -> "1234,56".
QString formatMoneyInput(qint64 minor);

// Reads typed amounts such as "1.234,56", "1,234.56" or "MT 50": the last "," or
// "." is the decimal separator, earlier ones are thousands separators, extra
// decimals are cut off. Throws FormatError("empty amount") when nothing usable
// is left, and also when the amount does not fit in 64 bits.
//
// In a Portuguese locale ("pt..."), where the program itself writes thousands
// with ".", a text whose only separator is one "." followed by exactly three
// digits ("1.500") cannot be told apart from a thousand and is refused with
// AmbiguousAmountError, whose message shows the form to type ("1.500,00").
qint64 parseMoneyMinor(QStringView text, QStringView locale = u"pt_MZ");

inline constexpr const char *kAmbiguousAmountMessage =
    "Use a vírgula antes dos cêntimos: mil e quinhentos escreve-se 1.500,00.";

// The refusal of "1.500" in a Portuguese locale; its message is for the user.
class AmbiguousAmountError : public FormatError {
public:
    using FormatError::FormatError;
};

// 1500 -> "1,5", 2000 -> "2", -250 -> "-0,25"; no thousands separators.
QString formatQuantity(qint64 milli);

// Reads "2,5" or "2.5" into thousandths. decimalPlaces is 0 to 3 (values out of
// that range are taken as the nearest bound). Throws FormatError with a message
// for the user; a quantity too large for 64 bits is "Quantidade inválida.".
// "1.500" (one to three digits, one point, three digits) is refused with
// kAmbiguousQuantityMessage, as the amount fields refuse it: a Portuguese
// reader takes it for a thousand and five hundred.
qint64 parseQuantityMilli(QStringView text, int decimalPlaces = 3);

inline constexpr const char *kAmbiguousQuantityMessage =
    "Use a vírgula antes das casas decimais: um e meio escreve-se 1,5 e mil e quinhentos 1500.";
// The same reading for a typed field: the parser's message comes back as a
// refusal instead of an exception.
Result<qint64> readQuantityMilli(QStringView text, int decimalPlaces = 3);

// Why a quantity in thousandths has more decimals than decimalPlaces (0 to 3)
// allow, in the words parseQuantityMilli uses ("Esta unidade aceita apenas
// quantidades inteiras.", "Informe até 2 casas decimais."); none when it fits.
std::optional<QString> quantityPrecisionRefusal(qint64 milli, int decimalPlaces);

// Reads a quantity as people write it in a spreadsheet: an optional "-",
// digits grouped with "." or "," ("1.234,5", "1,234.5"), either mark as the
// decimal point. The last mark is the decimal point unless one mark appears
// more than once and the other not at all ("1.234.567" is a whole number).
// Decimals past the third are cut off. None for any other text or a value
// beyond 64 bits.
std::optional<qint64> parseWrittenQuantityMilli(QStringView text);

// How many decimals a quantity of a unit may have (0 to 3): "KG" and "L" always
// take 3, any other unit its own decimal places within 0..3.
int quantityPrecision(QStringView unitCode, qint64 decimalPlaces);

// Same for a unit record with `code` and `decimalPlaces`; no unit gives 0.
template <typename Unit>
int quantityPrecision(const Unit *unit)
{
    return unit ? quantityPrecision(unit->code, unit->decimalPlaces) : 0;
}

template <typename Unit>
int quantityPrecision(const std::optional<Unit> &unit)
{
    return quantityPrecision(unit ? &*unit : static_cast<const Unit *>(nullptr));
}

// The largest amount, in minor units, a shop types or a sale totals
// (9.999.999.999.999,99): far above any shop's money, and small enough that
// what a till, a day or an account adds up of such amounts stays within 64
// bits, where a sum past them would come out wrong or not at all.
inline constexpr qint64 kMostMoneyMinor = 999'999'999'999'999;

// quantityMilli x unitPriceMinor / 1000, truncated toward zero. The product is
// taken in 128 bits, so nothing wraps; empty when the total does not fit in
// 64 bits (callers must refuse such a line rather than store a wrong amount).
std::optional<qint64> lineTotalMinor(qint64 quantityMilli, qint64 unitPriceMinor);

} // namespace korvane
