#pragma once

#include "core/errors/result.h"
#include "core/utils/timestamp.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// One printed line of a receipt. The total is the caller's; no printer
// recomputes it from quantity and price.
struct ReceiptLine {
    QString description;
    qint64 quantityMilli = 0;
    qint64 unitPriceMinor = 0;
    qint64 totalMinor = 0;
};

// One payment row as printed: the label unchanged (a method code on sale
// receipts). Two payments of one method stay two rows.
struct ReceiptPayment {
    QString label;
    qint64 amountMinor = 0;
};

// A printer-neutral record of one document, normally a sale.
struct Receipt {
    QString title;  // the shop's trade name on sale receipts
    QString number; // document number; the PDF's job name and QR content
    Timestamp date; // shown in local time (PDF only)
    std::vector<ReceiptLine> lines;
    qint64 subtotalMinor = 0;
    qint64 discountMinor = 0;
    qint64 totalMinor = 0;
    std::vector<ReceiptPayment> payments;
    std::optional<QString> taxId;
    QString footer;
};

// How a print ended when it did not fail: printed, or the user closed the
// print dialog without printing, which is no error.
enum class PrintOutcome { printed, cancelled };

class ReceiptPrinter {
public:
    virtual ~ReceiptPrinter() = default;
    // Never throws: every failure comes back as a Failure whose message is a
    // complete sentence for the user.
    virtual Result<PrintOutcome> print(const Receipt &receipt) = 0;
};

} // namespace korvane
