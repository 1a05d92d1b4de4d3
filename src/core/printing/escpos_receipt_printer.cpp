/*
 * Encodes, then sends; an exception from either step becomes a failure that carries the original
 * exception.
 */
#include "core/printing/escpos_receipt_printer.h"

namespace korvane {

Result<PrintOutcome> EscPosReceiptPrinter::print(const Receipt &receipt)
{
    try {
        transport_.send(encoder_.encode(receipt));
        return PrintOutcome::printed;
    } catch (...) {
        return StorageFailure(kFailedMessage, std::current_exception());
    }
}

} // namespace korvane
