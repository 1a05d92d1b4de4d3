#pragma once

#include "core/printing/receipt.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

namespace korvane {

// The operating system's print dialog for a ready PDF document. The program
// gives the real one; tests give their own.
class PrintDialog {
public:
    virtual ~PrintDialog() = default;
    // Whether the system knows a printer at all; without one a receipt can
    // only be saved as a file.
    virtual bool hasPrinter() const = 0;
    // Offers the document under jobName with layout as its first page
    // format; whenever the print system asks for the document again (for
    // another format) the same pdf is handed over. True when printed, false
    // when the user cancelled; throws when the print system fails.
    virtual bool printPdf(const QString &jobName, const QPageLayout &layout, const QByteArray &pdf) = 0;
};

// Prints a receipt as an A4 PDF through the print dialog.
class SystemReceiptPrinter : public ReceiptPrinter {
public:
    explicit SystemReceiptPrinter(PrintDialog &dialog) : dialog_(dialog) {}

    // Printed, cancelled (no failure), or "Não foi possível imprimir o recibo."
    // with the error as its cause.
    Result<PrintOutcome> print(const Receipt &receipt) override;
    // The same with the receipt's PDF built beforehand (off the user-interface
    // thread); the dialog still runs on the caller's thread.
    Result<PrintOutcome> print(const Receipt &receipt, const QByteArray &pdf);

    static inline const QString kFailedMessage = QStringLiteral("Não foi possível imprimir o recibo.");

private:
    PrintDialog &dialog_;
};

} // namespace korvane
