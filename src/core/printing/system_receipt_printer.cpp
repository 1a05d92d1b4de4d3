#include "core/printing/system_receipt_printer.h"

#include "core/printing/receipt_pdf.h"

namespace korvane {

Result<PrintOutcome> SystemReceiptPrinter::print(const Receipt &receipt)
{
    try {
        const QByteArray pdf = buildReceiptPdf(receipt);
        return dialog_.printPdf(receipt.number, receiptPageLayout(), pdf) ? PrintOutcome::printed
                                                                           : PrintOutcome::cancelled;
    } catch (...) {
        return StorageFailure(kFailedMessage, std::current_exception());
    }
}

} // namespace korvane
