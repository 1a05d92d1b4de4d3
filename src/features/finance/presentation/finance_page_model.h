#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/live_job.h"
#include "core/database/stream_list_model.h"
#include "features/finance/domain/finance_service.h"

#include <memory>

namespace korvane {

// The finance screen's income list and gains for the chosen period of the
// shop's days, read again whenever a sale, return, payment or expense is
// written.
class FinancePageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // 0 today, 1 the last seven days, 2 this month, 3 this year.
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loaded)
    // What is shown is an older period's, until the chosen one's is read.
    Q_PROPERTY(bool stale READ stale NOTIFY loaded)
    // Each entry: key, document, subtitle, amount, debt (1 for a debt payment).
    Q_PROPERTY(korvane::StreamListModel *income READ income CONSTANT)
    Q_PROPERTY(QString incomeTotal READ incomeTotal NOTIFY loaded)
    Q_PROPERTY(QString gains READ gains NOTIFY loaded)
    Q_PROPERTY(bool gainsNegative READ gainsNegative NOTIFY loaded)
    Q_PROPERTY(bool hasReturns READ hasReturns NOTIFY loaded)
    // The gains card's lines, in order: sales, returns, cost, gross profit,
    // expenses, receivable, earlier debts received.
    Q_PROPERTY(QStringList lines READ lines NOTIFY loaded)

public:
    explicit FinancePageModel(QObject *parent = nullptr);
    ~FinancePageModel() override;

    int period() const { return period_; }
    void setPeriod(int period);
    bool loading() const { return !loaded_; }
    bool stale() const { return loaded_ && stale_; }
    StreamListModel *income() { return &income_; }
    QString incomeTotal() const;
    QString gains() const;
    bool gainsNegative() const { return summary_.gainsMinor() < 0; }
    bool hasReturns() const { return summary_.returnsMinor > 0; }
    QStringList lines() const;

signals:
    void periodChanged();
    void loaded();

protected:
    void servicesReady() override;

private:
    void follow();
    QString money(qint64 minor) const;

    int period_ = 2;
    bool loaded_ = false;
    bool stale_ = false;
    FinanceSummary summary_;
    qint64 incomeTotal_ = 0;
    QString currency_ = QStringLiteral("MT");
    StreamListModel income_;
    std::unique_ptr<LiveJob> job_;
};

} // namespace korvane
