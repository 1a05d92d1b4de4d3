#pragma once

#include "core/printing/receipt.h"
#include "features/sales/domain/sales_queries.h"

namespace korvane {

// The receipt of a sale as the detail loaded it: the company's trade name
// and tax id, the items in order, the sale's totals and each payment row as
// its own line (the method code unchanged, change with its negative amount).
Receipt saleReceipt(const SaleDetail &detail);

} // namespace korvane
