/*
 * Draws the sales report as an A4 landscape PDF in memory, measured in points. buildSalesReportPdf
 * sets up the writer and painter, then has ReportLayout draw the boxes of key figures, the sales
 * tables and the last footer, in that order. The layout works downwards with one shared position,
 * y_, and starts a new page when the next piece would run into the footer. Pages open with the
 * watermark and heading and are closed by a footer. A bad watermark image or a PDF failure is
 * thrown as std::runtime_error.
 */
#include "features/reports/domain/sales_report_pdf.h"

#include "features/reports/domain/sales_report_text.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <stdexcept>

namespace korvane {

namespace {

constexpr qreal kMargin = 32;
constexpr qreal kBoxWidth = 225;
constexpr qreal kBoxGap = 10;
constexpr qreal kBoxPadding = 12;
constexpr qreal kCellPadding = 7;
constexpr qreal kWatermarkBox = 260;
constexpr qreal kWatermarkOpacity = 0.055;
// Relative widths, divided by their sum in tableRow. They add up to 8, so the third column gets
// 2.5 / 8 of the width. The entries must match the order of the headers and cells.
constexpr qreal kColumnShares[] = {1.3, 1.3, 2.5, 1.0, 0.7, 1.2};

const QColor kLightGrey(245, 245, 245);
const QColor kBorderGrey(224, 224, 224);
const QColor kLabelGrey(97, 97, 97);
const QColor kFooterGrey(117, 117, 117);
const QColor kHeaderFill(55, 71, 79);

QFont sized(const QFont &base, qreal points, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Keeps references to the writer, painter, input and text, which must all outlive it. The painter
// must already be active on the writer, because the constructor takes its font and draws the first
// page's heading.
class ReportLayout {
public:
    ReportLayout(QPdfWriter &writer, QPainter &painter, const SalesReportPdfInput &input, const SalesReportText &text)
        : writer_(writer), painter_(painter), input_(input), text_(text), width_(writer.width()),
          height_(writer.height()), base_(painter.font())
    {
        // Loaded before startPage(), which draws the image on each page.
        if (!watermark_.loadFromData(input.watermark))
            throw std::runtime_error("the watermark is not an image");
        // The same gap, line, gap and text height that footer() steps through. Change both
        // together, or the rows will run into the footer or stop too early.
        footerHeight_ = 12 + 0.5 + 4 + metrics(sized(base_, 9)).height();
        startPage();
    }

    void boxes()
    {
        const qreal labelHeight = metrics(sized(base_, 9)).height();
        const qreal valueHeight = metrics(sized(base_, 14, true)).height();
        const qreal boxHeight = 2 * kBoxPadding + labelHeight + 5 + valueHeight;
        const SalesKpis &k = input_.kpis;
        // margin() is a fraction, so 0.256 is shown as 25.6%.
        const QString margin = QString::number(k.margin() * 100.0, 'f', 1) + u'%';
        const QList<std::pair<QString, QString>> figures{
            {tr("Total de vendas", "Total sales"), text_.money(k.revenueMinor)},
            {tr("Custo dos produtos vendidos", "Cost of goods sold"), text_.money(k.costMinor)},
            {tr("Lucro bruto", "Gross profit"), text_.money(k.grossProfitMinor())},
            {tr("Margem de lucro", "Profit margin"), margin},
            {tr("Número de vendas", "Number of sales"), QString::number(k.saleCount)},
            {tr("Valor médio por venda", "Average sale value"), text_.money(k.averageSaleMinor())},
            {tr("Valor liquidado", "Debt paid"), text_.money(input_.debts.paidMinor)},
            {tr("Saldo a receber", "Accounts receivable"), text_.money(input_.debts.outstandingMinor)},
        };
        qreal x = 0;
        for (const auto &[label, value] : figures) {
            // Wraps when the next box would pass the right edge; the 0.01 allows for rounding. On
            // a printable width of about 778 points, three boxes take 3 * 225 + 2 * 10 = 695 and a
            // fourth would need 930, so the eight boxes fall into rows of three, three and two.
            if (x > 0 && x + kBoxWidth > width_ + 0.01) {
                x = 0;
                y_ += boxHeight + kBoxGap;
            }
            // Boxes in a row share the same y_, so a page break can only happen at the first box
            // of a row and never splits one.
            ensure(boxHeight);
            const QRectF box(x, y_, kBoxWidth, boxHeight);
            QPainterPath path;
            // The outline is 1 point wide and centred on its path, so moving the path in by half a
            // point keeps it within the box.
            path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            painter_.setPen(QPen(kBorderGrey, 1));
            painter_.setBrush(kLightGrey);
            painter_.drawPath(path);
            painter_.setBrush(Qt::NoBrush);
            const qreal inner = kBoxWidth - 2 * kBoxPadding;
            draw(sized(base_, 9), kLabelGrey, QRectF(x + kBoxPadding, y_ + kBoxPadding, inner, labelHeight), label);
            draw(sized(base_, 14, true), Qt::black,
                 QRectF(x + kBoxPadding, y_ + kBoxPadding + labelHeight + 5, inner, valueHeight), value);
            x += kBoxWidth + kBoxGap;
        }
        // The loop moves y_ only when it wraps, so the height of the last row is added here.
        y_ += boxHeight;
    }

    void body(const ReportProgress &progress)
    {
        y_ += 18;
        const auto &rows = input_.rows;
        // Without rows no table is drawn, not even its header, and progress is not called.
        if (rows.empty()) {
            const QFont font = sized(base_, 10);
            ensure(metrics(font).height());
            draw(font, Qt::black, QRectF(0, y_, width_, metrics(font).height()),
                 tr("Nenhuma venda encontrada neste período.", "No sales were found in this period."));
            return;
        }
        const qint64 total = qint64(rows.size());
        // Rows are drawn in tables of at most kSalesReportPdfRowsPerTable, each after the first
        // starting on a new page. A table may itself run over several pages.
        for (qint64 first = 0; first < total; first += kSalesReportPdfRowsPerTable) {
            if (first > 0)
                newPage();
            const qint64 last = std::min<qint64>(total, first + kSalesReportPdfRowsPerTable);
            table(first, last);
            // Reports the rows done so far, not the size of this table, so the last call has done
            // equal to total.
            if (progress)
                progress(last, total);
        }
    }

    // newPage() draws the footer of each page it leaves, so only the last page still needs one.
    // Call this once, after body().
    void finish() { footer(); }

private:
    QString tr(const char *portuguese, const char *english) const
    {
        return QString::fromUtf8(text_.english() ? english : portuguese);
    }

    // Measuring against the writer gives sizes at its 72 dpi; screen metrics would not fit the
    // units used for drawing.
    QFontMetricsF metrics(const QFont &font) const { return QFontMetricsF(font, &writer_); }

    void draw(const QFont &font, const QColor &color, const QRectF &rect, const QString &value,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
    {
        painter_.setFont(font);
        painter_.setPen(color);
        // Text too long for its rectangle is cut with an ellipsis, so a long name stays on one
        // line and does not run into the next column.
        painter_.drawText(rect, int(align), metrics(font).elidedText(value, Qt::ElideRight, rect.width()));
    }

    qreal bottom() const { return height_ - footerHeight_; }

    void ensure(qreal height)
    {
        if (y_ + height > bottom())
            newPage();
    }

    void newPage()
    {
        // The footer has to be drawn before the writer moves on, since the painter cannot return
        // to an earlier page.
        footer();
        if (!writer_.newPage())
            throw std::runtime_error("PDF page not added");
        startPage();
    }

    void startPage()
    {
        // Behind everything, centred on the whole sheet rather than inside the margins.
        const QSizeF fitted = QSizeF(watermark_.size()).scaled(kWatermarkBox, kWatermarkBox, Qt::KeepAspectRatio);
        // The painter's origin is the corner inside the margins, so the sheet's centre is worked
        // out from the full size and then moved back by one margin. For a width of 778 that is 842
        // / 2 - 32 = 389.
        const QPointF centre((width_ + 2 * kMargin) / 2 - kMargin, (height_ + 2 * kMargin) / 2 - kMargin);
        // Drawn first so that text and boxes go over it. The save and restore keep the low opacity
        // from affecting what follows.
        painter_.save();
        painter_.setOpacity(kWatermarkOpacity);
        painter_.drawImage(QRectF(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
                                  fitted.height()),
                           watermark_);
        painter_.restore();

        // The heading is repeated on each page and leaves y_ at the place where the page's content
        // begins.
        y_ = 0;
        line(sized(base_, 20, true), input_.tradeName);
        y_ += 6;
        line(sized(base_, 14), text_.title());
        y_ += 4;
        line(sized(base_, 10), periodLine());
        y_ += 18;
    }

    void line(const QFont &font, const QString &value)
    {
        const qreal h = metrics(font).height();
        draw(font, Qt::black, QRectF(0, y_, width_, h), value);
        y_ += h;
    }

    QString periodLine() const
    {
        const qint64 days = (input_.to.sqlSeconds() - input_.from.sqlSeconds()) / 86400;
        if (days == 1)
            return text_.period() + QStringLiteral(": ") + tr("Hoje", "Today") + QStringLiteral(" (")
                   + text_.date(input_.from) + u')';
        return text_.period() + QStringLiteral(": ") + text_.firstDay(input_.from) + tr(" a ", " to ")
               + text_.lastDay(input_.to);
    }

    void footer()
    {
        const QFont font = sized(base_, 9);
        // Uses a y of its own and leaves y_ alone; it starts in the space that bottom() keeps free
        // of content.
        qreal y = bottom() + 12;
        painter_.setPen(QPen(kBorderGrey, 0.5));
        painter_.drawLine(QPointF(0, y), QPointF(width_, y));
        y += 0.5 + 4;
        draw(font, kFooterGrey, QRectF(0, y, width_, metrics(font).height()), text_.footer());
    }

    void tableRow(const QStringList &cells, const QFont &font, const QColor &color, const QColor &fill)
    {
        const qreal h = rowHeight();
        // An invalid colour, as QColor() gives, means no background, which leaves the watermark
        // visible behind the row.
        if (fill.isValid())
            painter_.fillRect(QRectF(0, y_, width_, h), fill);
        qreal shares = 0;
        for (qreal s : kColumnShares)
            shares += s;
        qreal x = 0;
        for (int c = 0; c < 6; ++c) {
            const qreal w = width_ * kColumnShares[c] / shares;
            // value(c) gives an empty string for a missing cell, so a short list leaves blank
            // columns instead of reading past its end.
            draw(font, color, QRectF(x + kCellPadding, y_, w - 2 * kCellPadding, h), cells.value(c));
            x += w;
        }
        y_ += h;
    }

    // Based on the 9 point font that table() uses for header and data rows; a larger font there
    // would need a change here as well.
    qreal rowHeight() const { return metrics(sized(base_, 9)).height() + 2 * kCellPadding; }

    void table(qint64 first, qint64 last)
    {
        const QFont plain = sized(base_, 9);
        const QFont bold = sized(base_, 9, true);
        const auto header = [&] { tableRow(text_.headers(), bold, Qt::white, kHeaderFill); };
        // Asks for room for the header and one row, so that a header is not left alone at the foot
        // of a page.
        ensure(2 * rowHeight());
        header();
        for (qint64 i = first; i < last; ++i) {
            // Checked here instead of through ensure(), because a new page also needs the column
            // headers again before the row.
            if (y_ + rowHeight() > bottom()) {
                newPage();
                header();
            }
            // Every second data row of a table is shaded.
            const bool shaded = (i - first) % 2 == 1;
            tableRow(text_.cells(input_.rows[size_t(i)]), plain, Qt::black, shaded ? kLightGrey : QColor());
        }
    }

    QPdfWriter &writer_;
    QPainter &painter_;
    const SalesReportPdfInput &input_;
    const SalesReportText &text_;
    qreal width_;
    qreal height_;
    QFont base_;
    QImage watermark_;
    qreal footerHeight_ = 0;
    qreal y_ = 0;
};

} // namespace

QByteArray buildSalesReportPdf(const SalesReportPdfInput &input, const ReportProgress &progress)
{
    const SalesReportText text(input.locale, input.currencyCode, input.zone);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes, so both must outlive the writer in the block below.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // One device unit is one point.
        writer.setResolution(72);
        // Set before the painter begins, because ReportLayout takes its width and height from the
        // writer, and these already exclude the margins.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
        writer.setTitle(text.title());
        writer.setCreator(QStringLiteral("Korvane"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("PDF writer did not start");
        ReportLayout layout(writer, painter, input, text);
        layout.boxes();
        layout.body(progress);
        layout.finish();
        // Ending the painter completes the document, so it must happen before bytes is returned.
        // The block then destroys the painter and the writer while the buffer still exists.
        if (!painter.end())
            throw std::runtime_error("PDF not finished");
    }
    return bytes;
}

} // namespace korvane
