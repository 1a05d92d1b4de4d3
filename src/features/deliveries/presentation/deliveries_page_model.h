#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"
#include "features/deliveries/domain/delivery_queries.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The deliveries page: the sales with goods still to hand over, following the
// database and narrowed by the search text, and recording deliveries.
class DeliveriesPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // One row per pending item shown, its sale's card drawn around it: itemId,
    // saleId, documentNumber, saleLine (time · total), itemCount, description,
    // delivered, quantity, pendingText, firstOfCard, lastOfCard.
    Q_PROPERTY(korvane::StreamListModel *rows READ rows CONSTANT)
    // Cards shown.
    Q_PROPERTY(int saleCount READ saleCount NOTIFY cardsChanged)
    // Some sale has goods to hand over, whatever the search.
    Q_PROPERTY(bool anyPending READ anyPending NOTIFY cardsChanged)

public:
    explicit DeliveriesPageModel(QObject *parent = nullptr);
    ~DeliveriesPageModel() override;

    QString search() const { return search_; }
    void setSearch(const QString &search);
    StreamListModel *rows() { return &rows_; }
    int saleCount() const { return saleCount_; }
    bool anyPending() const { return !cards_.empty(); }

    Q_INVOKABLE void retry();
    // The message the dialog shows when the quantity cannot be read (it
    // stays open), else an empty text and the delivery is recorded.
    Q_INVOKABLE QString deliver(const QString &itemId, const QString &quantity);
    // Every pending item of the sale, also those a search hides.
    Q_INVOKABLE void deliverAll(const QString &saleId);

signals:
    void searchChanged();
    void cardsChanged();

protected:
    void servicesReady() override;

private:
    void start();
    void show();
    const SaleItem *pendingItem(const QString &itemId) const;
    void finish(const Result<void> &result, const QString &success);

    QString search_;
    StreamHandle stream_;
    std::vector<DeliveryCard> cards_;
    StreamListModel rows_;
    int saleCount_ = 0;
};

} // namespace korvane
