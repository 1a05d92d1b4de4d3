#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// How much of a sale's (or an item's) goods were handed over: nothing yet,
// some, or all (also when nothing was ever pending).
enum class DeliveryState { none, partial, full };
DeliveryState deliveryState(qint64 pendingMilli, qint64 deliveredMilli);

// One sale of the sales list with the delivery sums of its items.
struct SaleListEntry {
    Sale sale;
    qint64 pendingMilli = 0;   // sum of quantity - delivered over its items
    qint64 deliveredMilli = 0; // sum of delivered over its items
    qint64 rowId = 0;          // where a following page starts
    DeliveryState delivery() const { return deliveryState(pendingMilli, deliveredMilli); }
};

// A page starts after this sale, in newest-first order.
struct SalesCursor {
    qint64 createdAtSeconds = 0;
    qint64 rowId = 0;
};

struct SalesPage {
    std::vector<SaleListEntry> entries;
    std::optional<SalesCursor> next; // none on the last page
};

struct SaleDetailItem {
    SaleItem item;
    qint64 returnedMilli = 0; // taken back by returns
    int quantityDecimals = 0; // decimals a typed quantity of its product's unit may have
    qint64 pendingMilli() const { return item.quantityMilli - item.deliveredQuantityMilli; }
    qint64 returnableMilli() const { return item.quantityMilli - returnedMilli; }
    DeliveryState delivery() const { return deliveryState(pendingMilli(), item.deliveredQuantityMilli); }
};

struct SaleReturnRecord {
    SaleReturn header;
    std::vector<SaleReturnItem> items;
};

// Everything the sale detail shows and acts on.
struct SaleDetail {
    Company company;
    Sale sale;
    std::vector<SaleDetailItem> items;  // in the order they were stored
    std::vector<Payment> payments;      // likewise
    std::vector<SaleReturnRecord> returns; // oldest first

    bool isMirror() const { return sale.reversalOfId.has_value(); }
    // What ReturnSale and ReverseSale accept, so pages offer only those.
    bool canReturn() const;
    bool canCancel() const;
    // Some item still waits to be handed over and the sale may deliver.
    bool canDeliver() const;
};

// The reads of the sales pages, paged in the database.
class SalesQueries {
public:
    explicit SalesQueries(AppDatabase &db) : db_(db) {}

    // Newest first; limit rows after the cursor, or from the top.
    SalesPage page(const QString &companyId, int limit, const std::optional<SalesCursor> &after = std::nullopt);
    // The sales list as the page's list model reads it, newest first, a page
    // at a time: saleId, documentNumber, created_at, status, total_minor,
    // pending_milli and delivered_milli.
    static StreamListModel::Query listQuery(const QString &companyId, int pageSize);
    // The same page, again after every commit that changes sales or items.
    StreamHandle watchPage(const QString &companyId, int limit, const std::optional<SalesCursor> &after,
                           QObject *context, std::function<void(const SalesPage &)> onPage);

    // None when no sale has that id. Storage errors are thrown.
    std::optional<SaleDetail> detail(const QString &saleId);

private:
    AppDatabase &db_;
};

} // namespace korvane
