#pragma once

#include "core/database/app_database.h"
#include "core/database/list_page.h"
#include "core/database/stream_list_model.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// One goods receipt of the purchases list.
struct PurchaseEntry {
    Purchase purchase;
    QString supplierName;
    std::optional<QString> orderNumber; // the order it received, when there is one
};

struct PurchaseDetailLine {
    PurchaseItem item;
    QString productName;      // empty when the product is not on this computer
    QString unitCode;         // empty without a unit
    int quantityDecimals = 0; // decimals its quantities are shown and typed with
};

struct PurchaseDetail {
    PurchaseEntry entry;
    QString warehouseName;
    std::vector<PurchaseDetailLine> lines; // in the order they were stored
};

// One order of the orders list, with how many of its lines still await goods.
struct PurchaseOrderEntry {
    PurchaseOrder order;
    QString supplierName;
    qint64 lineCount = 0;
    qint64 awaitingLineCount = 0;
    // What the order's state allows, so pages offer only those actions.
    bool canSend() const;
    bool canReceive() const;
    bool canCancel() const;
};

struct PurchaseOrderDetailLine {
    PurchaseOrderItem item;
    QString productName;
    QString unitCode;
    int quantityDecimals = 0;
    qint64 totalMinor = 0; // ordered quantity at the unit cost
    // What has not arrived yet; a surplus received counts as nothing awaited.
    qint64 awaitedMilli() const;
};

struct PurchaseOrderDetail {
    PurchaseOrderEntry entry;
    std::vector<PurchaseOrderDetailLine> lines; // in the order they were stored
    std::vector<PurchaseEntry> receipts;        // its goods receipts, oldest first
};

// A product as the purchase dialogs offer it.
struct PurchaseProductChoice {
    QString id;
    QString name;
    qint64 costMinor = 0; // the last unit cost, a new order line's cost
    QString unitCode;
    int quantityDecimals = 0;
    bool deleted = false;
};

// The reads of the purchase pages; lists are paged in the database.
class PurchaseQueries {
public:
    explicit PurchaseQueries(AppDatabase &db) : db_(db) {}

    // The two lists for a list model: the columns of purchases (or
    // purchase_orders) with row_id, supplier_name, and order_number for a
    // receipt, line_count and awaiting_count for an order.
    static StreamListModel::Query purchasesQuery(const QString &companyId, int pageSize);
    static StreamListModel::Query ordersQuery(const QString &companyId, int pageSize);

    // One receipt's row (the columns of purchasesQuery and warehouse_name)
    // and its lines (columns of purchase_items, product_name, unit_code).
    static StreamListModel::Query purchaseQuery(const QString &purchaseId);
    static StreamListModel::Query purchaseLinesQuery(const QString &purchaseId);

    // None when no purchase has that id.
    std::optional<PurchaseDetail> purchase(const QString &purchaseId);

    // None when no order has that id.
    std::optional<PurchaseOrderDetail> order(const QString &orderId);

    // Every supplier of the company by name, those marked deleted included.
    std::vector<Supplier> suppliers(const QString &companyId);
    // Products whose name holds the text (any case), by name, at most limit.
    std::vector<PurchaseProductChoice> products(const QString &companyId, const QString &nameContains, int limit,
                                                bool withDeleted);
    // The company's live product a dialog chose, with the cost a new order
    // line takes and the decimals its quantity may have; none when there is
    // no such product or it was archived since.
    std::optional<PurchaseProductChoice> product(const QString &companyId, const QString &productId);

private:
    AppDatabase &db_;
};

} // namespace korvane
