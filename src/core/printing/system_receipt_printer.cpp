/*
 * Builds the receipt's PDF if the caller has none, then hands it to the print dialog. Exceptions
 * from either step become a StorageFailure, while a cancelled dialog is an ordinary outcome.
 */
#include "core/printing/system_receipt_printer.h"

#include "core/printing/receipt_pdf.h"

namespace korvane {

Result<PrintOutcome> SystemReceiptPrinter::print(const Receipt &receipt)
{
    QByteArray pdf;
    try {
        pdf = buildReceiptPdf(receipt);
    } catch (...) {
        // std::current_exception holds the error only while it is being handled, so it is taken
        // inside the catch block.
        return StorageFailure(kFailedMessage, std::current_exception());
    }
    return print(receipt, pdf);
}

Result<PrintOutcome> SystemReceiptPrinter::print(const Receipt &receipt, const QByteArray &pdf)
{
    try {
        return dialog_.printPdf(receipt.number, receiptPageLayout(), pdf) ? PrintOutcome::printed
                                                                           : PrintOutcome::cancelled;
    } catch (...) {
        return StorageFailure(kFailedMessage, std::current_exception());
    }
}

} // namespace korvane
