/*
 * Lays a receipt out from top to bottom and returns the finished PDF as bytes. Flow holds the
 * cursor y_. Its text, rule and QR blocks work out their height, call ensure, which may start a
 * new page, then draw at y_ and move it down. Measuring and drawing start from the same wrap
 * option and font, so the reserved height matches what is drawn. buildReceiptPdf sets up the
 * writer before the painter and Flow, because Flow reads the page size and base font once, in its
 * constructor.
 */
#include "core/printing/receipt_pdf.h"

#include "core/utils/money.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextOption>

#include <zint.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

namespace korvane {

namespace {

// kTitleSize is a font size in points. The other three are device units, which equal points only
// because buildReceiptPdf sets the writer to 72 dpi.
constexpr qreal kTitleSize = 18;
constexpr qreal kColumnGap = 12;
constexpr qreal kRuleSpace = 6;
constexpr qreal kQrSize = 42;

// The QR code of text as filled squares in a size x size box; one path, so
// neighbouring modules print without seams.
QPainterPath qrCode(const QString &text, qreal size)
{
    // The deleter frees the symbol on the throwing paths too.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol)
        throw std::bad_alloc();
    symbol->symbology = BARCODE_QRCODE;
    symbol->option_1 = 1; // error correction level L
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const QByteArray data = text.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), 0);
    // Zint's codes below ZINT_ERROR are warnings, and the symbol is still made; only real errors
    // throw.
    if (rc >= ZINT_ERROR || !symbol->vector)
        throw std::runtime_error(std::string("QR code not made: ") + symbol->errtxt);
    // The vector belongs to the symbol and is freed with it. The path takes copies of the
    // coordinates, so it can be returned.
    const zint_vector &vector = *symbol->vector;
    // The longer side decides the scale, so the code fits the box undistorted: a vector 84 wide in
    // a box of 42 gives k = 0.5.
    const qreal k = size / std::max(vector.width, vector.height);
    QPainterPath path;
    // With the default odd-even rule, an area covered by two rectangles would turn white; winding
    // keeps it filled.
    path.setFillRule(Qt::WindingFill);
    for (const zint_vector_rect *r = vector.rectangles; r; r = r->next)
        path.addRect(r->x * k, r->y * k, r->width * k, r->height * k);
    return path;
}

// Blocks placed top to bottom in the printable area of each page; a block
// that does not fit starts a new page.
class Flow {
public:
    // The writer must have its resolution and layout, and the painter must have begun, before this
    // runs: the size and the plain font are taken here and not read again.
    Flow(QPdfWriter &writer, QPainter &painter)
        : writer_(writer), painter_(painter), width_(writer.width()), height_(writer.height()),
          plain_(painter.font())
    {
        // A word longer than its column is broken inside, so wrapped text stays within its width.
        wrap_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    qreal width() const { return width_; }
    const QFont &plain() const { return plain_; }

    // Call before reading y_ for drawing, since it may set it back to 0. On a page 728 high, y_ =
    // 720 and a block of 14 reach 734, so the block moves to a new page. The test y_ > 0 keeps a
    // block taller than a page from leaving an empty page before it.
    void ensure(qreal height)
    {
        if (y_ > 0 && y_ + height > height_) {
            if (!writer_.newPage())
                throw std::runtime_error("PDF page not added");
            y_ = 0;
        }
    }
    // Makes no page check itself; if the gap runs past the bottom, the next ensure starts a page
    // and the rest of the gap is dropped.
    void skip(qreal height) { y_ += height; }

    // The height is at least one line, so an empty text still takes up a row. The 1e6 only gives
    // the wrapped text room to grow downwards. The painter's font is left changed, which is why
    // draw sets it again.
    qreal textHeight(const QFont &font, const QString &text, qreal width, Qt::Alignment align)
    {
        painter_.setFont(font);
        QTextOption option = wrap_;
        option.setAlignment(align);
        const qreal line = metrics(font).height();
        return std::max(line, painter_.boundingRect(QRectF(0, 0, width, 1e6), text, option).height());
    }

    // A text across the whole width, wrapped.
    void paragraph(const QFont &font, const QString &text, Qt::Alignment align)
    {
        const qreal h = textHeight(font, text, width_, align);
        ensure(h);
        draw(font, QRectF(0, y_, width_, h), text, align);
        y_ += h;
    }

    void rule()
    {
        // Space above and below is reserved together, so the line is not drawn at the very bottom
        // with its lower space cut off.
        ensure(2 * kRuleSpace);
        y_ += kRuleSpace;
        painter_.setPen(QPen(Qt::black, 0.5));
        painter_.drawLine(QPointF(0, y_), QPointF(width_, y_));
        y_ += kRuleSpace;
    }

    // The description takes what the quantity, price and total leave.
    void line(const ReceiptLine &line)
    {
        const QString price = formatQuantity(line.quantityMilli) + QStringLiteral(" × ") +
                              formatMoneyMinor(line.unitPriceMinor);
        const QString total = formatMoneyMinor(line.totalMinor);
        const qreal totalWidth = metrics(plain_).horizontalAdvance(total);
        const qreal priceWidth = metrics(plain_).horizontalAdvance(price);
        // With a width of 481, a total of 40 and a price of 80, the description gets 481 - 40 - 80
        // - 24 = 337. The floor of a quarter keeps the width positive when the amounts are very
        // long.
        const qreal descriptionWidth = std::max(width_ / 4, width_ - totalWidth - priceWidth - 2 * kColumnGap);
        // Only the description can wrap, so it alone sets the row height; price and total are
        // single lines centred in it.
        const qreal h = textHeight(plain_, line.description, descriptionWidth, Qt::AlignLeft);
        ensure(h);
        draw(plain_, QRectF(0, y_, descriptionWidth, h), line.description, Qt::AlignLeft | Qt::AlignVCenter);
        // Placed back from the right edge: in the example above it starts at 481 - 40 - 12 - 80 =
        // 349, one gap after the description. Wrapping is off because the box is exactly as wide
        // as the text, and a rounding difference could otherwise break it.
        draw(plain_, QRectF(width_ - totalWidth - kColumnGap - priceWidth, y_, priceWidth, h), price,
             Qt::AlignLeft | Qt::AlignVCenter, false);
        draw(plain_, QRectF(width_ - totalWidth, y_, totalWidth, h), total, Qt::AlignRight | Qt::AlignVCenter, false);
        y_ += h;
    }

    // A label at the left edge and an amount at the right edge.
    void total(const QString &label, qint64 amountMinor, bool bold = false)
    {
        QFont font = plain_;
        font.setBold(bold);
        const QString amount = formatMoneyMinor(amountMinor);
        // Measured with the font that is drawn, as bold text is usually wider than plain.
        const qreal amountWidth = metrics(font).horizontalAdvance(amount);
        const qreal labelWidth = std::max(width_ / 4, width_ - amountWidth - kColumnGap);
        const qreal h = textHeight(font, label, labelWidth, Qt::AlignLeft);
        ensure(h);
        draw(font, QRectF(0, y_, labelWidth, h), label, Qt::AlignLeft | Qt::AlignVCenter);
        draw(font, QRectF(width_ - amountWidth, y_, amountWidth, h), amount, Qt::AlignRight | Qt::AlignVCenter, false);
        y_ += h;
    }

    void qr(const QString &text)
    {
        // An empty text takes no space and does not reach the encoder.
        if (text.isEmpty())
            return;
        const QPainterPath path = qrCode(text, kQrSize);
        ensure(kQrSize);
        // The path starts at the origin, so it is moved down to the cursor, which is read after
        // ensure.
        painter_.fillPath(path.translated(0, y_), Qt::black);
        y_ += kQrSize;
    }

private:
    // Measured on the PDF itself, whose resolution is not the screen's.
    QFontMetricsF metrics(const QFont &font) const { return QFontMetricsF(font, &writer_); }

    void draw(const QFont &font, const QRectF &rect, const QString &text, Qt::Alignment align, bool wrap = true)
    {
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        QTextOption option = wrap_;
        option.setAlignment(align);
        if (!wrap)
            option.setWrapMode(QTextOption::NoWrap);
        painter_.drawText(rect, text, option);
    }

    // Held by reference: the writer and the painter must outlive the Flow.
    QPdfWriter &writer_;
    QPainter &painter_;
    qreal width_;
    qreal height_;
    // Distance from the top of the printable area to the next free position on the current page.
    qreal y_ = 0;
    QFont plain_;
    QTextOption wrap_;
};

} // namespace

// Used both for the PDF itself and for the print dialog in SystemReceiptPrinter, so the two agree
// on the page format.
QPageLayout receiptPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                       QPageLayout::Millimeter);
}

QByteArray buildReceiptPdf(const Receipt &receipt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys painter and writer, in that order, before bytes is returned;
        // the buffer writes straight into bytes.
        QPdfWriter writer(&buffer);
        // One device unit is one point.
        writer.setResolution(72);
        // Has to come before painter.begin, which opens the first page with the layout set by
        // then.
        writer.setPageLayout(receiptPageLayout());
        writer.setTitle(receipt.number);
        writer.setCreator(QStringLiteral("Korvane"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("PDF writer did not start");
        Flow flow(writer, painter);

        QFont title = flow.plain();
        title.setBold(true);
        title.setPointSizeF(kTitleSize);
        flow.paragraph(title, receipt.title, Qt::AlignHCenter);
        if (receipt.taxId)
            flow.paragraph(flow.plain(), QStringLiteral("NUIT ") + *receipt.taxId, Qt::AlignHCenter);
        flow.rule();
        for (const ReceiptLine &line : receipt.lines)
            flow.line(line);
        flow.rule();
        // The amounts are printed as the receipt gives them; nothing is added up or checked here.
        flow.total(QStringLiteral("Subtotal"), receipt.subtotalMinor);
        flow.total(QStringLiteral("Desconto"), receipt.discountMinor);
        flow.total(QStringLiteral("TOTAL"), receipt.totalMinor, true);
        flow.rule();
        for (const ReceiptPayment &payment : receipt.payments)
            flow.total(payment.label, payment.amountMinor);
        flow.skip(12);
        flow.paragraph(flow.plain(), receipt.number + QStringLiteral(" - ") + receipt.date.toLocal().toText(),
                       Qt::AlignLeft);
        flow.skip(8);
        flow.qr(receipt.number);
        flow.paragraph(flow.plain(), receipt.footer, Qt::AlignHCenter);
        // Ending the painter completes the document, so a failure here throws instead of returning
        // a truncated file.
        if (!painter.end())
            throw std::runtime_error("PDF not finished");
    }
    return bytes;
}

} // namespace korvane
