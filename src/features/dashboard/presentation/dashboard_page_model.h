#pragma once

#include "core/controls/page_view_model.h"

#include "core/database/stream_list_model.h"
#include "features/dashboard/domain/dashboard_figures.h"
#include "features/reports/domain/report_records.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <optional>

namespace korvane {

class AppDatabase;
class DatabaseHandle;

// The overview's figures for the chosen period. Each figure is its own
// database job, so the cards fill in as their answers come and the window
// never waits; a newer period drops the answers of an older one. After a tap
// on another period the last figures stay in sight, marked stale, each until
// the new period's comes: never shown as the new period's.
class DashboardPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int period READ period NOTIFY periodChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString tradeName READ tradeName NOTIFY stateChanged)
    Q_PROPERTY(QString firstDay READ firstDay NOTIFY stateChanged)
    Q_PROPERTY(QString lastDay READ lastDay NOTIFY stateChanged)
    Q_PROPERTY(qint64 lowCount READ lowCount NOTIFY stateChanged)
    Q_PROPERTY(bool chartReady READ chartReady NOTIFY stateChanged)
    Q_PROPERTY(bool rankingsReady READ rankingsReady NOTIFY stateChanged)
    // An older period's chart or rankings, shown while the chosen one's are read.
    Q_PROPERTY(bool chartStale READ chartStale NOTIFY stateChanged)
    Q_PROPERTY(bool rankingsStale READ rankingsStale NOTIFY stateChanged)
    // Some figure of the chosen period is still being read.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(korvane::StreamListModel *metrics READ metrics CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *bars READ bars CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *best READ best CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *least READ least CONSTANT)

public:
    explicit DashboardPageModel(QObject *parent = nullptr);
    ~DashboardPageModel() override;

    int period() const { return int(period_); }
    bool ready() const { return window_.has_value(); }
    bool failed() const { return failed_; }
    QString tradeName() const { return tradeName_; }
    QString firstDay() const { return firstDay_; }
    QString lastDay() const { return lastDay_; }
    qint64 lowCount() const { return products_ ? products_->lowCount : 0; }
    bool chartReady() const { return series_.has_value() && seriesCurrent_; }
    bool rankingsReady() const { return rankingsReady_; }
    bool chartStale() const { return series_.has_value() && !seriesCurrent_; }
    bool rankingsStale() const { return !rankingsReady_ && rankingsShown_; }
    bool busy() const;
    StreamListModel *metrics() { return &metrics_; }
    StreamListModel *bars() { return &bars_; }
    StreamListModel *best() { return &best_; }
    StreamListModel *least() { return &least_; }

    // A tap on a period, and the error's retry (same period).
    Q_INVOKABLE void selectPeriod(int period);
    Q_INVOKABLE void reload();

    // "Seg".."Dom" for one-day buckets when there are at most 14, else "3/7".
    static QString bucketLabel(QDate first, int bucketDays, int bucketCount);

signals:
    void periodChanged();
    void stateChanged();

protected:
    void servicesReady() override;

private:
    struct Window {
        QString companyId;
        QString currencyLabel;
        Timestamp start;
        Timestamp end;
        QTimeZone zone;
    };

    // keepProducts: a change of period, which leaves the products' figures.
    void load(bool keepProducts);
    template <typename T, typename Job, typename Apply>
    void fetch(Job job, Apply apply);
    void fail();
    QString money(qint64 minor) const;
    void showMetrics();
    void showBars();

    DashboardPeriod period_ = DashboardPeriod::day;
    // The newest load's number, read by the worker's jobs too.
    std::shared_ptr<std::atomic<int>> generation_ = std::make_shared<std::atomic<int>>(0);
    bool failed_ = false;
    QString tradeName_;
    QString firstDay_;
    QString lastDay_;
    std::optional<Window> window_;
    // The figures shown; those of an older period until *Current_.
    std::optional<SalesKpis> kpis_;
    bool kpisCurrent_ = false;
    std::optional<DashboardProductFigures> products_;
    std::optional<PeriodOperationalTotals> totals_;
    bool totalsCurrent_ = false;
    std::optional<RevenueSeries> series_;
    bool seriesCurrent_ = false;
    bool rankingsReady_ = false;
    bool rankingsShown_ = false;
    StreamListModel metrics_;
    StreamListModel bars_;
    StreamListModel best_;
    StreamListModel least_;
};

} // namespace korvane
