#pragma once

#include "core/database/app_database.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace korvane {

// One sale with goods still to hand over, and those items.
struct DeliveryCard {
    Sale sale;
    std::vector<SaleItem> items;
};

// The pending deliveries of the deliveries page: items delivered below
// their quantity, of live sales that are neither cancelled, refunded nor
// drafts; newest sale first, items in stored order.
class DeliveryQueries {
public:
    explicit DeliveryQueries(AppDatabase &db) : db_(db) {}

    // search narrows to items whose sale's number or whose description holds
    // it, in any case; blank shows all.
    std::vector<DeliveryCard> pending(const QString &companyId, const QString &search = {});
    // The same, again after every commit that changes sales or items.
    StreamHandle watchPending(const QString &companyId, const QString &search, QObject *context,
                              std::function<void(const std::vector<DeliveryCard> &)> onCards);

private:
    AppDatabase &db_;
};

} // namespace korvane
