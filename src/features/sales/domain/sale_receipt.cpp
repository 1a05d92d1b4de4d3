/*
 * Copies a loaded sale into the plain receipt that the printing code takes, without reading the
 * database or recalculating an amount.
 */
#include "features/sales/domain/sale_receipt.h"

#include "l10n/status_label.h"

namespace korvane {

Receipt saleReceipt(const SaleDetail &detail)
{
    Receipt receipt;
    receipt.title = detail.company.tradeName;
    receipt.number = detail.sale.documentNumber;
    receipt.date = detail.sale.createdAt;
    for (const SaleDetailItem &line : detail.items)
        receipt.lines.push_back(
            {line.item.description, line.item.quantityMilli, line.item.unitPriceMinor, line.item.totalMinor});
    receipt.subtotalMinor = detail.sale.subtotalMinor;
    receipt.discountMinor = detail.sale.discountMinor;
    receipt.totalMinor = detail.sale.totalMinor;
    // The label language is fixed to "pt", whatever language the pages use.
    for (const Payment &payment : detail.payments)
        receipt.payments.push_back({statusLabel(QStringLiteral("pt"), payment.method), payment.amountMinor});
    // A blank tax id counts as none and leaves the field unset.
    if (detail.company.taxId && !detail.company.taxId->trimmed().isEmpty())
        receipt.taxId = detail.company.taxId;
    receipt.footer = QStringLiteral("Obrigado pela preferência!");
    return receipt;
}

} // namespace korvane
