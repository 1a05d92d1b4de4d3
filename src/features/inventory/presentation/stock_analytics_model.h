#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/database/stream_list_model.h"
#include "features/inventory/domain/stock_movement_analytics.h"

#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvane {

// The stock movement figures of a chosen period, as the products and
// movements pages show them: the metric cards, and either the top products
// of a chart mode or the day timeline. Read again whenever the stock or the
// catalog changes.
class StockAnalyticsModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString companyId READ companyId WRITE setCompanyId NOTIFY servicesChanged)
    // The timeline instead of the product chart.
    Q_PROPERTY(bool timelineMode READ timelineMode WRITE setTimelineMode NOTIFY queryChanged)
    // 0 today, 1 seven days, 2 thirty days, 3 this month, 4 custom.
    Q_PROPERTY(int period READ period NOTIFY queryChanged)
    // 0 moved, 1 sold, 2 received, 3 stock, 4 low, 5 idle.
    Q_PROPERTY(int chartMode READ chartMode WRITE setChartMode NOTIFY queryChanged)
    // "dd/MM/yyyy – dd/MM/yyyy", the last day included.
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY queryChanged)
    // The range a custom choice starts from: "yyyy-MM-dd" of its first and last day.
    Q_PROPERTY(QString rangeFirstIso READ rangeFirstIso NOTIFY queryChanged)
    Q_PROPERTY(QString rangeLastIso READ rangeLastIso NOTIFY queryChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY figuresChanged)
    Q_PROPERTY(QString productCountText READ productCountText NOTIFY figuresChanged)
    Q_PROPERTY(QString incomingText READ incomingText NOTIFY figuresChanged)
    Q_PROPERTY(QString outgoingText READ outgoingText NOTIFY figuresChanged)
    Q_PROPERTY(QString transferText READ transferText NOTIFY figuresChanged)
    Q_PROPERTY(QString netText READ netText NOTIFY figuresChanged)
    Q_PROPERTY(bool netNegative READ netNegative NOTIFY figuresChanged)
    // The chart: each bar productId, name, valueText, fraction (0..1).
    Q_PROPERTY(korvane::StreamListModel *bars READ bars CONSTANT)
    // The timeline: each day day ("yyyy-MM-dd"), label, incomingText,
    // outgoingText, incomingFraction, outgoingFraction.
    Q_PROPERTY(korvane::StreamListModel *days READ days CONSTANT)

public:
    explicit StockAnalyticsModel(QObject *parent = nullptr);
    ~StockAnalyticsModel() override;

    QString companyId() const { return companyId_; }
    void setCompanyId(const QString &id);
    bool timelineMode() const { return timelineMode_; }
    void setTimelineMode(bool on);
    int period() const { return int(period_); }
    int chartMode() const { return int(chartMode_); }
    void setChartMode(int mode);
    QString rangeText() const;
    QString rangeFirstIso() const;
    QString rangeLastIso() const;
    bool loading() const { return loading_; }
    QString productCountText() const { return QString::number(summary_.productCount); }
    QString incomingText() const;
    QString outgoingText() const;
    QString transferText() const;
    QString netText() const;
    bool netNegative() const { return summary_.netNegative(); }
    StreamListModel *bars() { return &bars_; }
    StreamListModel *days() { return &days_; }

    // A chip other than "Personalizado": its period; a custom range chosen
    // earlier is kept.
    Q_INVOKABLE void choosePeriod(int period);
    // "Personalizado" confirmed: the days from first to last ("yyyy-MM-dd").
    Q_INVOKABLE void chooseCustomRange(const QString &first, const QString &last);

signals:
    void queryChanged();
    void figuresChanged();

protected:
    void servicesReady() override;

private:
    void start();
    void read();
    // Only with a database: its clock says what "now" is.
    AnalyticsRange range() const;

    QString companyId_;
    bool timelineMode_ = false;
    AnalyticsPeriod period_ = AnalyticsPeriod::thirtyDays;
    std::optional<AnalyticsRange> custom_;
    ProductChartMode chartMode_ = ProductChartMode::moved;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    bool loading_ = true;
    bool pending_ = false;
    bool running_ = false;
    quint64 generation_ = 0;
    MovementSummary summary_;
    StreamListModel bars_;
    StreamListModel days_;
    StreamHandle changes_;
};

} // namespace korvane
