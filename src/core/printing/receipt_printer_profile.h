#pragma once

#include "core/printing/receipt.h"

#include <QString>

#include <memory>

namespace korvane {

class PrintDialog;

// The shop's receipt printer, kept in "printing.receipts" as
// {"type":"system"|"network","width":"58"|"80","host":"...","port":9100}.
struct ReceiptPrinterProfile {
    static inline const QString kKey = QStringLiteral("printing.receipts");
    static inline const QString kSystem = QStringLiteral("system");
    static inline const QString kNetwork = QStringLiteral("network");

    QString type = kSystem;
    QString width = QStringLiteral("80");
    QString host;
    quint16 port = 9100;

    bool isNetwork() const { return type == kNetwork; }

    // A typed port: a whole number from 1 to 65535, else 9100.
    static quint16 portFrom(const QString &text);
    // The stored text, keys in their fixed order.
    QString settingText() const;
    // The stored text read back; the defaults for what is missing or malformed.
    static ReceiptPrinterProfile fromSetting(const QString &text);

    // The ESC/POS printer over TCP (5 s, 42 columns) for a network profile;
    // nothing for the system one, which needs the window's print dialog.
    std::unique_ptr<ReceiptPrinter> networkPrinter() const;
};

} // namespace korvane
