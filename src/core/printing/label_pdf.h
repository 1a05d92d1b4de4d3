#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <optional>
#include <stdexcept>

namespace korvane {

struct ProductLabelsInput {
    QString code;
    int copies = 1;
    QString name;
    qint64 priceMinor = 0;
    qreal widthMm = 50;
    qreal heightMm = 30;
};

// The most labels one document holds.
inline constexpr int kMaxLabelCopies = 500;

// One label per page, the page exactly the label's size with no printer
// margins; the layout the print dialog is handed.
QPageLayout productLabelLayout(qreal widthMm, qreal heightMm);

// "25,00 MT": no grouping, always "MT".
QString productLabelPrice(qint64 priceMinor);

// Which barcode a code is drawn as.
enum class LabelSymbology { ean13, ean8, code128 };
// 13 ASCII digits EAN-13, 8 EAN-8, anything else Code 128. A code of 13 or 8
// digits whose last digit is not its EAN check digit is drawn as Code 128:
// an EAN of it would not hold the code the shop typed.
LabelSymbology labelSymbology(const QString &code);

// For a code of 13 or 8 ASCII digits whose last digit is not the EAN check
// digit of the others, the digit it should end in; none for any other code.
std::optional<int> eanExpectedCheckDigit(const QString &code);

// The barcode generator cannot draw the code (a character no Code 128 holds).
class LabelCodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A PDF of `copies` identical pages: the name (two lines at most), the price
// and the barcode with its code under the bars, centred within 2 mm margins.
// Throws std::invalid_argument naming "copies" when copies is outside
// 1..kMaxLabelCopies, LabelCodeError when the generator refuses the code and
// std::runtime_error when the PDF cannot be made.
QByteArray buildProductLabels(const ProductLabelsInput &input);

} // namespace korvane
