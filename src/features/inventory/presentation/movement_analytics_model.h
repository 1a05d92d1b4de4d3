#pragma once

#include "core/database/live_job.h"
#include "core/database/stream_list_model.h"
#include "features/inventory/domain/stock_movement_analytics.h"
#include "core/controls/stock_page_model.h"

#include <QDate>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace korvane {

// The stock movement figures of a chosen period, for any page that shows
// them with PeriodPicker and StockMovementSummary: the period and its
// range, the metric cards, and the day timeline or the top products of a
// chart mode. Each figure is a LiveJob, read again when the movements (or
// the products and balances) change and whenever the period or mode does.
class MovementAnalyticsModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    // 0 today, 1 seven days, 2 thirty days (the first), 3 this month, 4 custom.
    Q_PROPERTY(int period READ period NOTIFY rangeChanged)
    // -1: the day timeline; 0..5: the top products by moved, sold, received,
    // stock, low stock, no movement.
    Q_PROPERTY(int chartMode READ chartMode WRITE setChartMode NOTIFY chartModeChanged)
    // "dd/MM/yyyy – dd/MM/yyyy", the last day included.
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY rangeChanged)
    // The range as Unix seconds, [start, end).
    Q_PROPERTY(qint64 rangeStart READ rangeStart NOTIFY rangeChanged)
    Q_PROPERTY(qint64 rangeEnd READ rangeEnd NOTIFY rangeChanged)
    // The days ("yyyy-MM-dd") a custom range starts from: the stored one,
    // else the current period's.
    Q_PROPERTY(QString suggestedFirst READ suggestedFirst NOTIFY rangeChanged)
    Q_PROPERTY(QString suggestedLast READ suggestedLast NOTIFY rangeChanged)

    Q_PROPERTY(bool summaryReady READ summaryReady NOTIFY summaryChanged)
    Q_PROPERTY(QString productCount READ productCount NOTIFY summaryChanged)
    Q_PROPERTY(QString incoming READ incoming NOTIFY summaryChanged)
    Q_PROPERTY(QString outgoing READ outgoing NOTIFY summaryChanged)
    Q_PROPERTY(QString transfers READ transfers NOTIFY summaryChanged)
    // "+x" when the net is 0 or more, "-x" otherwise.
    Q_PROPERTY(QString net READ net NOTIFY summaryChanged)
    Q_PROPERTY(bool netNegative READ netNegative NOTIFY summaryChanged)

    // Each day: day, label ("3/12"), incomingMilli, outgoingMilli, incoming, outgoing (texts).
    Q_PROPERTY(korvane::StreamListModel *timeline READ timeline CONSTANT)
    // The largest bar of the timeline, at least 1.
    Q_PROPERTY(double timelineMax READ timelineMax NOTIFY timelineMaxChanged)
    // Each product: productId, name, unit, valueMilli, value (text).
    Q_PROPERTY(korvane::StreamListModel *topProducts READ topProducts CONSTANT)
    Q_PROPERTY(double topMax READ topMax NOTIFY topMaxChanged)

public:
    explicit MovementAnalyticsModel(QObject *parent = nullptr);
    ~MovementAnalyticsModel() override;

    int period() const { return static_cast<int>(period_); }
    int chartMode() const { return chartMode_; }
    void setChartMode(int mode);
    QString rangeText() const;
    qint64 rangeStart() const { return range_.start.sqlSeconds(); }
    qint64 rangeEnd() const { return range_.end.sqlSeconds(); }
    QString suggestedFirst() const;
    QString suggestedLast() const;

    bool summaryReady() const { return summary_.has_value(); }
    QString productCount() const;
    QString incoming() const;
    QString outgoing() const;
    QString transfers() const;
    QString net() const;
    bool netNegative() const;

    StreamListModel *timeline() { return &timeline_; }
    double timelineMax() const { return timelineMax_; }
    StreamListModel *topProducts() { return &topProducts_; }
    double topMax() const { return topMax_; }

    // Any period but custom; the stored custom range stays for later.
    Q_INVOKABLE void choosePeriod(int period);
    // The custom period of the picked days ("yyyy-MM-dd"), both included.
    Q_INVOKABLE void chooseCustomRange(const QString &first, const QString &last);

signals:
    void rangeChanged();
    void chartModeChanged();
    void summaryChanged();
    void timelineMaxChanged();
    void topMaxChanged();

protected:
    void started() override;

private:
    void follow();
    void followChart();
    void setRange(const AnalyticsRange &range);

    AnalyticsPeriod period_ = AnalyticsPeriod::thirtyDays;
    std::optional<AnalyticsRange> custom_;
    AnalyticsRange range_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    int chartMode_ = -1;

    std::optional<MovementSummary> summary_;
    std::unique_ptr<LiveJob> summaryJob_;
    StreamListModel timeline_;
    double timelineMax_ = 1;
    StreamListModel topProducts_;
    double topMax_ = 1;
};

} // namespace korvane
