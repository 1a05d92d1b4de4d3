#include "core/printing/label_pdf.h"

#include "core/utils/money.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <zint.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

namespace korvane {

namespace {

constexpr qreal kPointsPerMm = 72.0 / 25.4;
constexpr qreal kMarginMm = 2;
constexpr qreal kBarHeightMm = 9;
constexpr qreal kLeastBarHeightMm = 4;
constexpr qreal kNameSize = 9;
constexpr qreal kPriceSize = 11;
constexpr qreal kCodeSize = 6;
constexpr qreal kGap = 2;

// exact written in as many characters as written, for a token of that
// width: more decimals where the rounded number has more whole digits.
QByteArray sameWidth(qreal exact, qsizetype width)
{
    for (int decimals = 6; decimals <= 12; ++decimals) {
        const QByteArray text = QByteArray::number(exact, 'f', decimals);
        if (text.size() >= width)
            return text.size() == width ? text : QByteArray();
    }
    return {};
}

// Qt's PDF writer gives every page a size in whole points (142 x 85 for a
// 50 x 30 mm label). Each page's box is written again at its exact size in
// place, character for character, so the file's offsets stay right; a box
// not written as expected is left as it was.
void exactPageBoxes(QByteArray &pdf, qreal widthPt, qreal heightPt)
{
    static const QByteArray start = "/MediaBox [0 0 ";
    for (qsizetype at = pdf.indexOf(start); at >= 0; at = pdf.indexOf(start, at + 1)) {
        const qsizetype first = at + start.size();
        const qsizetype space = pdf.indexOf(' ', first);
        const qsizetype close = space < 0 ? -1 : pdf.indexOf(']', space);
        if (close < 0 || close - first > 40)
            continue;
        const QByteArray width = sameWidth(widthPt, space - first);
        const QByteArray height = sameWidth(heightPt, close - space - 1);
        if (width.isEmpty() || height.isEmpty())
            continue;
        pdf.replace(first, width.size(), width);
        pdf.replace(space + 1, height.size(), height);
    }
}

bool asciiDigits(const QString &code, qsizetype length)
{
    return code.size() == length
           && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The bars of code as filled rectangles in a width x height box, drawn from
// the generator's vector output (no raster in between, so prints stay sharp).
QPainterPath bars(const QString &code, qreal width, qreal height)
{
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol)
        throw std::bad_alloc();
    switch (labelSymbology(code)) {
    case LabelSymbology::ean13:
    case LabelSymbology::ean8:
        symbol->symbology = BARCODE_EANX_CHK;
        break;
    case LabelSymbology::code128:
        symbol->symbology = BARCODE_CODE128;
        break;
    }
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const QByteArray data = code.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), 0);
    if (rc >= ZINT_ERROR || !symbol->vector || symbol->vector->width <= 0 || symbol->vector->height <= 0)
        throw LabelCodeError(std::string("barcode not made: ") + symbol->errtxt);
    const zint_vector &vector = *symbol->vector;
    const qreal kx = width / vector.width;
    const qreal ky = height / vector.height;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const zint_vector_rect *r = vector.rectangles; r; r = r->next)
        path.addRect(r->x * kx, r->y * ky, r->width * kx, r->height * ky);
    return path;
}

// The first two lines of text wrapped to width.
QList<QTextLine> nameLines(QTextLayout &layout, qreal width)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    qreal y = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines << line;
    }
    layout.endLayout();
    return lines;
}

} // namespace

QPageLayout productLabelLayout(qreal widthMm, qreal heightMm)
{
    return QPageLayout(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter, QString(),
                                 QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QString productLabelPrice(qint64 priceMinor)
{
    return formatMoneyInput(priceMinor) + QStringLiteral(" MT");
}

std::optional<int> eanExpectedCheckDigit(const QString &code)
{
    if (!asciiDigits(code, 13) && !asciiDigits(code, 8))
        return std::nullopt;
    // Weights 3 and 1 from the digit next to the check digit leftwards.
    int sum = 0;
    for (qsizetype i = code.size() - 2, weight = 3; i >= 0; --i, weight = 4 - weight)
        sum += (code.at(i).unicode() - u'0') * int(weight);
    const int expected = (10 - sum % 10) % 10;
    if (code.back().unicode() - u'0' == expected)
        return std::nullopt;
    return expected;
}

LabelSymbology labelSymbology(const QString &code)
{
    if (eanExpectedCheckDigit(code))
        return LabelSymbology::code128;
    if (asciiDigits(code, 13))
        return LabelSymbology::ean13;
    if (asciiDigits(code, 8))
        return LabelSymbology::ean8;
    return LabelSymbology::code128;
}

QByteArray buildProductLabels(const ProductLabelsInput &input)
{
    if (input.copies < 1 || input.copies > kMaxLabelCopies)
        throw std::invalid_argument("copies must be between 1 and 500");

    const qreal pageWidth = input.widthMm * kPointsPerMm;
    const qreal pageHeight = input.heightMm * kPointsPerMm;
    const qreal margin = kMarginMm * kPointsPerMm;
    const qreal width = pageWidth - 2 * margin;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // One device unit is one point.
        writer.setResolution(72);
        writer.setPageLayout(productLabelLayout(input.widthMm, input.heightMm));
        writer.setTitle(QStringLiteral("etiquetas-") + input.code);
        writer.setCreator(QStringLiteral("Korvane"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("PDF writer did not start");

        QFont nameFont(QStringLiteral("Helvetica"));
        nameFont.setBold(true);
        nameFont.setPointSizeF(kNameSize);
        QFont priceFont = nameFont;
        priceFont.setPointSizeF(kPriceSize);
        QFont codeFont = nameFont;
        codeFont.setPointSizeF(kCodeSize);

        QTextLayout nameLayout(input.name, nameFont, &writer);
        const QList<QTextLine> lines = nameLines(nameLayout, width);
        const qreal nameHeight = lines.isEmpty() ? 0 : lines.last().y() + lines.last().height();
        const QString price = productLabelPrice(input.priceMinor);
        const qreal priceHeight = QFontMetricsF(priceFont, &writer).height();
        const qreal codeHeight = QFontMetricsF(codeFont, &writer).height();
        // On the smallest label a two-line name leaves no room for bars of
        // full height: they give up what is missing (they still scan), so
        // the name and the code under the bars are not cut by the edges.
        const qreal room = pageHeight - 2 * margin;
        const qreal rest = nameHeight + kGap + priceHeight + kGap + codeHeight;
        const qreal barHeight =
            std::clamp(room - rest, kLeastBarHeightMm * kPointsPerMm, kBarHeightMm * kPointsPerMm);
        const QPainterPath barcode = bars(input.code, width, barHeight);
        const qreal total = rest + barHeight;
        const qreal top = margin + (room - total) / 2;

        for (int copy = 0; copy < input.copies; ++copy) {
            if (copy > 0 && !writer.newPage())
                throw std::runtime_error("PDF page not added");
            qreal y = top;
            painter.setPen(Qt::black);
            for (const QTextLine &line : lines)
                line.draw(&painter, QPointF(margin, y));
            y += nameHeight + kGap;
            painter.setFont(priceFont);
            painter.drawText(QRectF(margin, y, width, priceHeight), Qt::AlignHCenter | Qt::AlignTop, price);
            y += priceHeight + kGap;
            painter.fillPath(barcode.translated(margin, y), Qt::black);
            y += barHeight;
            painter.setFont(codeFont);
            painter.drawText(QRectF(margin, y, width, codeHeight), Qt::AlignHCenter | Qt::AlignTop, input.code);
        }
        if (!painter.end())
            throw std::runtime_error("PDF not finished");
    }
    exactPageBoxes(bytes, pageWidth, pageHeight);
    return bytes;
}

} // namespace korvane
