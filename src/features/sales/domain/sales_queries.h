#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// How much of a sale's (or an item's) goods were handed over: nothing yet,
// some, or all (also when nothing was ever pending).
enum class DeliveryState { none, partial, full };
DeliveryState deliveryState(qint64 pendingMilli, qint64 deliveredMilli);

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

    // The sales list as the page's list model reads it, newest first, a page
    // at a time: saleId, documentNumber, created_at, status, total_minor,
    // pending_milli and delivered_milli.
    static StreamListModel::Query listQuery(const QString &companyId, int pageSize);

    // None when no sale has that id. Storage errors are thrown.
    std::optional<SaleDetail> detail(const QString &saleId);

    // A text that changes whenever what the detail shows of the sale does:
    // its status and version, its items and deliveries, payments and
    // returns. The page reads the detail again only when it changed.
    QString detailVersion(const QString &saleId);
    // The same, handed to onVersion after every commit that may change it.
    StreamHandle watchDetailVersion(const QString &saleId, QObject *context,
                                    std::function<void(const QString &)> onVersion,
                                    std::function<void(const QString &)> onError);

private:
    AppDatabase &db_;
};

} // namespace korvane
