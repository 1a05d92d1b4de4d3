#pragma once

#include "core/printing/escpos_encoder.h"
#include "core/printing/network_printer_transport.h"
#include "core/printing/receipt.h"

namespace korvane {

// Prints a receipt on a network receipt printer: the whole job is encoded
// first, so a text the printer cannot carry fails before connecting.
class EscPosReceiptPrinter : public ReceiptPrinter {
public:
    explicit EscPosReceiptPrinter(NetworkPrinterTransport transport, EscPosEncoder encoder = EscPosEncoder())
        : transport_(std::move(transport)), encoder_(encoder)
    {
    }

    Result<PrintOutcome> print(const Receipt &receipt) override;

    static inline const QString kFailedMessage = QStringLiteral("Não foi possível comunicar com a impressora.");

private:
    NetworkPrinterTransport transport_;
    EscPosEncoder encoder_;
};

} // namespace korvane
