#pragma once

#include "core/notifications/local_notification_service.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "core/shop/alert_refresher.h"

#include <QSet>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <mutex>

namespace korvane {

class AppDatabase;

// Turns the state of the shop into inbox rows of the local "notifications"
// table: products at or below their minimum ("low_stock"), lots expired or
// expiring within 30 days ("expiry") and credit sales due in 1 to 7 days
// ("debt_due"). Keeps no state between calls of its own; what it reads
// before writing is kept per database until a table behind it changes.
class AlertService {
public:
    AlertService(AppDatabase &db, const Clock &clock, UuidGenerator &uuids);

    // Adds missing rows, refreshes or re-opens changed ones and archives the
    // ones that no longer apply, all in one transaction. Returns low-stock
    // products + expiring lots + debts due, as found now. Errors (storage,
    // desktop notification) are thrown; a failed write leaves no row of this
    // call.
    int refresh(const QString &companyId, const QString &deviceId);
    // The same, then one desktop summary after the commit when anything
    // needs attention.
    int refresh(const QString &companyId, const QString &deviceId, LocalNotificationService &desktop);

    // How many refreshes in this process read every product and lot, rather
    // than only those written since the last one (tests and benches look).
    static quint64 stockReadsInFull();
    // How many of those were spread over connections of their own.
    static quint64 stockReadsAside();

    // Whole calendar days from now's date to at's date, both dates taken in
    // the shop's time zone (companies.timezone).
    static qint64 daysLeft(Timestamp now, Timestamp at, const QTimeZone &zone);
    static QString expiryTitle(qint64 days);
    static QString expiryBody(const QString &productName, const QString &batchNumber, qint64 days);
    static QString debtBody(const QString &customerName, const QString &documentNumber, qint64 days);

    static constexpr qint64 kHorizonSeconds = 2592000; // 30 days
    static constexpr qint64 kDaySeconds = 86400;
    static constexpr qint64 kWeekSeconds = 604800;
    // A product still or again low a day after its alert was cleared or
    // dismissed is alerted again.
    static constexpr qint64 kLowStockReraiseSeconds = kDaySeconds;

    static inline const QString kDebtTitle = QStringLiteral("Dívida prestes a vencer");
    static inline const QString kDesktopDebtsTitle = QStringLiteral("Dívidas a vencer");
    static inline const QString kDesktopLotsTitle = QStringLiteral("Lotes a vencer");
    static inline const QString kDesktopStockTitle = QStringLiteral("Stock baixo");

private:
    AppDatabase &db_;
    const Clock &clock_;
    UuidGenerator &uuids_;

    int _refresh(const QString &companyId, const QString &deviceId, LocalNotificationService *desktop);
};

// Lets the inventory ledger refresh alerts after each stock move.
class AlertServiceRefresher final : public AlertRefresher {
public:
    AlertServiceRefresher(AppDatabase &db, const Clock &clock, UuidGenerator &uuids);
    void refresh(const QString &companyId, const QString &deviceId) override;

private:
    AppDatabase &db_;
    const Clock &clock_;
    UuidGenerator &uuids_;
};

// The refresher the program gives its ledgers: a move only asks for a
// refresh, and one refresh per company runs as the worker's next job, after
// the move's transaction has committed. A ten-line sale or a fifty-line
// receipt then costs one refresh, not one per line inside the transaction.
class DeferredAlertRefresher final : public AlertRefresher {
public:
    DeferredAlertRefresher(AppDatabase &db, const Clock &clock, UuidGenerator &uuids);
    void refresh(const QString &companyId, const QString &deviceId) override;

private:
    // Shared with the queued jobs, which may run after this object is gone;
    // clock and ids outlive them.
    struct Queue {
        std::mutex mutex;
        QSet<QString> companies; // a refresh is already posted for these
    };
    AppDatabase &db_;
    const Clock &clock_;
    UuidGenerator &uuids_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

} // namespace korvane
