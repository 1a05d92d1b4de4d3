#pragma once

#include "core/printing/receipt.h"

#include <QByteArray>
#include <QPageLayout>

namespace korvane {

// A4 portrait with 20 mm margins on every side.
QPageLayout receiptPageLayout();

// The receipt laid out on A4 pages as a complete PDF file: title, tax id,
// lines, totals, payments, number and time, a QR code of the number and the
// footer, flowing onto further pages when needed. Throws when the PDF or the
// QR code cannot be made.
QByteArray buildReceiptPdf(const Receipt &receipt);

} // namespace korvane
