#pragma once

#include "core/printing/network_printer_transport.h"

#include <QString>

namespace korvane {

class AppDatabase;

// The shop's receipt printer as the printing settings store it under
// "printing.receipts": {"type":"system"|"network","width":"58"|"80","host":"…","port":9100}.
// The paper width plays no part: receipts are laid out in 42 columns.
struct ReceiptPrinterSetting {
    static constexpr const char *kKey = "printing.receipts";

    bool network = false; // an ESC/POS printer over TCP; else the system print dialog
    QString host;         // trimmed
    quint16 port = NetworkPrinterTransport::kDefaultPort;

    // An unreadable value is the system print dialog; a port that is not a
    // whole number from 1 to 65535 is the default one.
    static ReceiptPrinterSetting parse(const QString &valueJson);
    // The stored setting, or the system print dialog without one. Storage
    // errors are thrown.
    static ReceiptPrinterSetting read(AppDatabase &db);
};

} // namespace korvane
