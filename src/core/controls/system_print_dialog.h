#pragma once

#include "core/printing/system_receipt_printer.h"

#include <QPointer>
#include <QWindow>

class QPagedPaintDevice;
class QPrinter;

namespace korvane {

// The operating system's print dialog (Qt Print Support). A printer gets the
// document's pages drawn from the PDF; printing to a PDF file writes the
// bytes unchanged.
class SystemPrintDialog : public PrintDialog {
public:
    // window: the dialog stays above it.
    explicit SystemPrintDialog(QWindow *window = nullptr) : window_(window) {}

    bool hasPrinter() const override;
    bool printPdf(const QString &jobName, const QPageLayout &layout, const QByteArray &pdf) override;

    // Sends the document to the printer the dialog set up. Throws when the
    // PDF cannot be read or the file cannot be written.
    static void deliver(QPrinter &printer, const QByteArray &pdf);
    // Draws each page of the PDF as a picture on its own page of device,
    // scaled to fit the paper and centred. Throws when the PDF cannot be read.
    static void drawPdfPages(const QByteArray &pdf, QPagedPaintDevice &device);

private:
    QPointer<QWindow> window_;
};

} // namespace korvane
