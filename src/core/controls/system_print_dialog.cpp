/*
 * Shows the operating system's print dialog and delivers a finished PDF to the chosen target.
 * printPdf() lets the dialog configure a QPrinter and passes it to deliver(), which either writes
 * the bytes to a file or has drawPdfPages() paint them page by page. Cancelling the dialog returns
 * false, while the failures detected here are thrown as exceptions.
 */
#include "core/controls/system_print_dialog.h"

#include "core/controls/file_save_service.h"
#include "core/utils/durable_file.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <stdexcept>

namespace korvane {

namespace {

// Finer pictures add nothing a receipt needs and cost memory: an A4 page at
// a printer's 1200 dpi would be half a gigabyte.
constexpr int kMaxPictureDpi = 300;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

} // namespace

bool SystemPrintDialog::hasPrinter() const
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

bool SystemPrintDialog::printPdf(const QString &jobName, const QPageLayout &layout, const QByteArray &pdf)
{
    // The dialog is a widget: without the widgets application it would abort the program.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        fail(QStringLiteral("The print dialog needs the widgets application"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setPageLayout(layout);
    QPrintDialog dialog(&printer);
    if (window_) {
        // winId() forces the native window into being; until then windowHandle() is null and there
        // is nothing to set a parent on.
        dialog.winId();
        if (QWindow *handle = dialog.windowHandle())
            handle->setTransientParent(window_);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    deliver(printer, pdf);
    return true;
}

void SystemPrintDialog::deliver(QPrinter &printer, const QByteArray &pdf)
{
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        writeFileDurably(printer.outputFileName(), pdf);
        return;
    }
    // The PDF carries its own margins.
    printer.setFullPage(true);
    drawPdfPages(pdf, printer);
}

void SystemPrintDialog::drawPdfPages(const QByteArray &pdf, QPagedPaintDevice &device)
{
    QTemporaryFile file;
    // The flush pushes buffered bytes out, so a write that fails late is noticed here and not as
    // an unreadable PDF.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        fail(QStringLiteral("The document could not be handed to the printer: ") + file.errorString());
    // Closing keeps the file on disk: it is removed when the object is destroyed, which happens
    // after document, declared later, is gone.
    file.close();
    QPdfDocument document;
    if (document.load(file.fileName()) != QPdfDocument::Error::None || document.pageCount() < 1)
        fail(QStringLiteral("The document to print could not be read"));

    QPainter painter;
    if (!painter.begin(&device))
        fail(QStringLiteral("The printer could not be drawn on"));
    const QRectF area(0, 0, device.width(), device.height());
    const int dpi = std::min(device.logicalDpiX(), kMaxPictureDpi);
    for (int page = 0; page < document.pageCount(); ++page) {
        // The painter begins on the first page, so a new one is asked for only from the second on.
        if (page > 0 && !device.newPage()) {
            painter.end();
            fail(QStringLiteral("The printer refused a new page"));
        }
        const QSizeF points = document.pagePointSize(page);
        // An empty size would divide by zero below. The sheet is already begun by then and stays
        // blank.
        if (points.isEmpty())
            continue;
        // The smaller ratio makes both sides fit. A page of 200 by 400 points on a 1000 by 1000
        // area gives ratios 5 and 2.5, so it is drawn 500 by 1000 with 250 free on either side.
        const double scale = std::min(area.width() / points.width(), area.height() / points.height());
        const QSizeF size = points * scale;
        const QRectF target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                            size.width(), size.height());
        // A point is 1/72 inch, so 595 points at 300 dpi become 2479 pixels; drawImage() then
        // stretches the picture to the target.
        QImage picture = document.render(page, (points * dpi / 72.0).toSize());
        if (picture.isNull()) {
            painter.end();
            fail(QStringLiteral("A page of the document could not be drawn"));
        }
        // White goes underneath so that transparent parts of the picture come out as paper.
        painter.fillRect(target, Qt::white);
        painter.drawImage(target, picture);
    }
    painter.end();
}

} // namespace korvane
