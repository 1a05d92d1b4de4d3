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

    // search narrows as narrow() does.
    std::vector<DeliveryCard> pending(const QString &companyId, const QString &search = {});
    // Every card, again after every commit that changes sales or items; a
    // page narrows the latest cards itself as the search text changes. A
    // failed run goes to onError when one is given.
    StreamHandle watchPending(const QString &companyId, QObject *context,
                              std::function<void(const std::vector<DeliveryCard> &)> onCards,
                              std::function<void(const QString &)> onError = {});

    // Keeps the items whose sale's number or whose description holds the
    // search text, in any case, and the cards left with items; a blank
    // search keeps everything.
    static std::vector<DeliveryCard> narrow(const std::vector<DeliveryCard> &cards, const QString &search);

private:
    AppDatabase &db_;
};

} // namespace korvane
