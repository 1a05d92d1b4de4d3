/*
 * Turns a chosen period into a time range and keeps live readings for it: the summary figures, and
 * the day timeline or the top products as the chart mode asks. A new period goes through
 * setRange() and then follow(), which restarts the summary job and calls followChart(); a new
 * chart mode needs followChart() alone. The jobs hold copies of the company, range and zone, so a
 * change of these reaches them only when they are started again. No figure is read before the page
 * is ready, and the first reading waits for the shop's time zone.
 */
#include "features/inventory/presentation/movement_analytics_model.h"

#include "core/shop/shop_context.h"
#include "core/network/async.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"

#include <QDateTime>

#include <algorithm>

namespace korvane {

namespace {

// The same instant can fall on different days: 23:30 UTC on 1 March is 2 March in a zone two hours
// ahead. The range is therefore shown in zone_, the zone it was worked out in.
QDate dayOf(Timestamp t, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(t.millis(), zone).date();
}

} // namespace

MovementAnalyticsModel::MovementAnalyticsModel(QObject *parent)
    : StockPageModel(parent),
      timeline_({QStringLiteral("day"), QStringLiteral("label"), QStringLiteral("incomingMilli"),
                 QStringLiteral("outgoingMilli")},
                QStringLiteral("day")),
      topProducts_({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("unit"),
                    QStringLiteral("valueMilli")},
                   QStringLiteral("productId"))
{
    // The rows hold whole milli quantities, which the maxima below compare; these extra roles give
    // the same numbers as text.
    timeline_.addRole("incoming", [](const ResultRow &row) { return formatQuantity(row.integer(u"incomingMilli")); });
    timeline_.addRole("outgoing", [](const ResultRow &row) { return formatQuantity(row.integer(u"outgoingMilli")); });
    topProducts_.addRole("value", [](const ResultRow &row) { return formatQuantity(row.integer(u"valueMilli")); });

    connect(&timeline_, &StreamListModel::updated, this, [this] {
        // Starting from 1 keeps the scale above zero when there are no rows or only zeros. Rows of
        // 2500 in and 4000 out give 4000, so both kinds of bar share one scale.
        qint64 most = 1;
        for (const ResultRow &row : timeline_.rows())
            most = std::max({most, row.integer(u"incomingMilli"), row.integer(u"outgoingMilli")});
        // The list updates on every reading, but the signal goes out only when the largest value
        // has moved.
        if (double(most) != timelineMax_) {
            timelineMax_ = double(most);
            emit timelineMaxChanged();
        }
    });
    connect(&topProducts_, &StreamListModel::updated, this, [this] {
        qint64 most = 1;
        for (const ResultRow &row : topProducts_.rows())
            most = std::max(most, row.integer(u"valueMilli"));
        if (double(most) != topMax_) {
            topMax_ = double(most);
            emit topMaxChanged();
        }
    });
}

MovementAnalyticsModel::~MovementAnalyticsModel() = default;

// Sets the range twice: at once in the zone held so far, which starts as the system's, so the page
// has dates to show, and again in the shop's zone. follow() is called only after the second,
// because the limits of a day depend on the zone.
void MovementAnalyticsModel::started()
{
    // The period is known from here, in the shop's zone once that is read.
    setRange(StockMovementAnalytics::rangeForPeriod(period_, custom_, clock().nowUtc(), zone_));
    const QString companyId = this->companyId();
    async::onOwnerFailed(async::onOwner(db()->run([companyId](AppDatabase &d) { return ShopContext(d).timeZone(companyId); }),
        this, [this](const QTimeZone &zone) {
                  zone_ = zone;
                  setRange(StockMovementAnalytics::rangeForPeriod(period_, custom_, clock().nowUtc(), zone_));
                  follow();
              }),
        this, [](const std::exception &e) { qCWarning(lcInventory) << "time zone not read:" << e.what(); });
}

// The period, the range text, both ends and the suggested days all notify through rangeChanged, so
// period_, custom_ and zone_ must hold their new values before this is called.
void MovementAnalyticsModel::setRange(const AnalyticsRange &range)
{
    range_ = range;
    emit rangeChanged();
}

// The period's days are known once the page is ready (started).
QString MovementAnalyticsModel::rangeText() const
{
    if (!ready())
        return {};
    const QString format = QStringLiteral("dd/MM/yyyy");
    // The end is exclusive, so one day is taken off: a range from 1 March 00:00 to 8 March 00:00
    // reads as 01/03 to 07/03.
    return dayOf(range_.start, zone_).toString(format) + QStringLiteral(" – ")
           + dayOf(range_.end, zone_).addDays(-1).toString(format);
}

QString MovementAnalyticsModel::suggestedFirst() const
{
    // A custom range can be stored before the page is ready, and is then enough to answer. Once
    // stored it wins over the current period's range, even while another period is shown.
    if (!ready() && !custom_)
        return {};
    return dayOf(custom_ ? custom_->start : range_.start, zone_).toString(Qt::ISODate);
}

QString MovementAnalyticsModel::suggestedLast() const
{
    if (!ready() && !custom_)
        return {};
    // Takes the exclusive end back to the last included day, the form in which chooseCustomRange()
    // expects it.
    return dayOf(custom_ ? custom_->end : range_.end, zone_).addDays(-1).toString(Qt::ISODate);
}

// Choosing the period already shown is not skipped: the range is worked out again from the present
// time, so "today" moves on after midnight.
void MovementAnalyticsModel::choosePeriod(int period)
{
    if (period < 0 || period > static_cast<int>(AnalyticsPeriod::custom))
        return;
    period_ = static_cast<AnalyticsPeriod>(period);
    // Before the page is ready the period is kept for started().
    if (!ready()) {
        // The range has not changed yet, but period has, and it shares this signal.
        emit rangeChanged();
        return;
    }
    setRange(StockMovementAnalytics::rangeForPeriod(period_, custom_, clock().nowUtc(), zone_));
    follow();
}

void MovementAnalyticsModel::chooseCustomRange(const QString &firstDay, const QString &lastDay)
{
    const QDate first = QDate::fromString(firstDay, Qt::ISODate);
    const QDate last = QDate::fromString(lastDay, Qt::ISODate);
    // Unreadable or reversed days leave the earlier choice as it was. The same day twice passes
    // and makes a range of one day.
    if (!first.isValid() || !last.isValid() || last < first)
        return;
    // Must be stored before choosePeriod(), which works out the custom period from it.
    custom_ = StockMovementAnalytics::rangeOfDays(first, last, zone_);
    choosePeriod(static_cast<int>(AnalyticsPeriod::custom));
}

void MovementAnalyticsModel::setChartMode(int mode)
{
    // The limits here are what lets followChart() cast the mode to the enum. A mode chosen before
    // the page is ready is kept, and read when follow() first runs.
    if (mode == chartMode_ || mode < -1 || mode > static_cast<int>(ProductChartMode::idle))
        return;
    chartMode_ = mode;
    emit chartModeChanged();
    followChart();
}

void MovementAnalyticsModel::follow()
{
    if (!ready())
        return;
    const QString companyId = this->companyId();
    const AnalyticsRange range = range_;
    // The cards keep the figures shown until the new period's arrive.
    summaryJob_ = std::make_unique<LiveJob>(
        *db(), StockMovementAnalytics::tables(), this,
        [companyId, range](AppDatabase &d) { return StockMovementAnalytics(d).summary(companyId, range); },
        [this](const MovementSummary &summary) {
            summary_ = summary;
            emit summaryChanged();
        },
        [](const QString &error) { qCWarning(lcInventory) << "movement summary failed:" << error; });
    followChart();
}

void MovementAnalyticsModel::followChart()
{
    if (!ready())
        return;
    const QString companyId = this->companyId();
    const AnalyticsRange range = range_;
    if (chartMode_ < 0) {
        // The zone goes along because it decides on which day a movement is counted.
        const QTimeZone zone = zone_;
        timeline_.watchJob(*db(), {{QStringLiteral("inventory_movements")},
                                   [companyId, range, zone](AppDatabase &d, int) {
                                       std::vector<ResultRow> rows;
                                       // The label leaves out the year, so the day role carries
                                       // the full date: 3 December 2024 gives "2024-12-03" and
                                       // "3/12".
                                       for (const MovementDay &day :
                                            StockMovementAnalytics(d).timeline(companyId, range, zone))
                                           rows.push_back(ResultRow::fromPairs(
                                               {{QStringLiteral("day"), day.day.toString(Qt::ISODate)},
                                                {QStringLiteral("label"),
                                                 QStringLiteral("%1/%2").arg(day.day.day()).arg(day.day.month())},
                                                {QStringLiteral("incomingMilli"), day.incomingMilli},
                                                {QStringLiteral("outgoingMilli"), day.outgoingMilli}}));
                                       return rows;
                                   },
                                   0});
        return;
    }
    // The negative mode has returned above, so only values of the enum get here.
    const auto mode = static_cast<ProductChartMode>(chartMode_);
    topProducts_.watchJob(*db(), {StockMovementAnalytics::tables(),
                                  [companyId, range, mode](AppDatabase &d, int) {
                                      std::vector<ResultRow> rows;
                                      for (const ProductChartBar &bar :
                                           StockMovementAnalytics(d).topProducts(companyId, range, mode))
                                          rows.push_back(ResultRow::fromPairs(
                                              {{QStringLiteral("productId"), bar.productId},
                                               {QStringLiteral("name"), bar.productName},
                                               {QStringLiteral("unit"), bar.unitCode},
                                               {QStringLiteral("valueMilli"), bar.valueMilli}}));
                                      return rows;
                                  },
                                  0});
}

// This text and those below are empty until the first summary arrives, so a figure not read yet
// differs from a zero.
QString MovementAnalyticsModel::productCount() const
{
    return summary_ ? QString::number(summary_->productCount) : QString();
}

QString MovementAnalyticsModel::incoming() const
{
    // The member pointer tells text() which flow to write out; incoming, outgoing and transfers
    // differ only in it.
    return summary_ ? summary_->text(&UnitFlow::incomingMilli) : QString();
}

QString MovementAnalyticsModel::outgoing() const
{
    return summary_ ? summary_->text(&UnitFlow::outgoingMilli) : QString();
}

QString MovementAnalyticsModel::transfers() const
{
    return summary_ ? summary_->text(&UnitFlow::transferMilli) : QString();
}

QString MovementAnalyticsModel::net() const
{
    return summary_ ? summary_->netText() : QString();
}

bool MovementAnalyticsModel::netNegative() const
{
    // Also false while no summary has been read.
    return summary_ && summary_->netNegative();
}

} // namespace korvane

#include "moc_movement_analytics_model.cpp"
