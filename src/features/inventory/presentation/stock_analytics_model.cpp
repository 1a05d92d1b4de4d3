/*
 * Turns one company's stock movements over a chosen range into metric texts plus rows for either a
 * product chart or a day timeline. start() reads the company's time zone on the worker and then
 * opens a change watch, and read() does nothing until that watch exists. The setters store a
 * choice, announce it and call read(), which copies the settings, computes on the worker and fills
 * the summary and both lists back on the model's thread. running_ and pending_ keep this to one
 * read at a time.
 */
#include "features/inventory/presentation/stock_analytics_model.h"

#include "core/shop/shop_context.h"
#include "core/controls/property_setter.h"
#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"

#include <algorithm>

namespace korvane {

namespace {

// What one read hands back.
struct Figures {
    MovementSummary summary;
    std::vector<ProductChartBar> bars;
    // A read fills either bars or days, depending on the mode it was started with; the other stays
    // empty.
    std::vector<MovementDay> days;
};

// The calendar day depends on the zone: 23:30 UTC on 31 May is already 1 June in a zone one hour
// ahead.
QDate dayIn(Timestamp at, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(at.millis(), zone).date();
}

} // namespace

// The names listed here are the keys read() gives each row, so the two must change together.
StockAnalyticsModel::StockAnalyticsModel(QObject *parent)
    : PageViewModel(parent),
      bars_({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("valueText"), QStringLiteral("fraction")},
            QStringLiteral("productId")),
      days_({QStringLiteral("day"), QStringLiteral("label"), QStringLiteral("incomingText"),
             QStringLiteral("outgoingText"), QStringLiteral("incomingFraction"), QStringLiteral("outgoingFraction")},
            QStringLiteral("day"))
{
}

StockAnalyticsModel::~StockAnalyticsModel() = default;

void StockAnalyticsModel::servicesReady()
{
    start();
}

void StockAnalyticsModel::setCompanyId(const QString &id)
{
    if (!assignAndNotify(this, &StockAnalyticsModel::servicesChanged, companyId_, id))
        return;
    // Before the services arrive the id is only stored, and servicesReady() starts with it later.
    if (isStarted())
        start();
}

void StockAnalyticsModel::setTimelineMode(bool on)
{
    if (assignAndNotify(this, &StockAnalyticsModel::queryChanged, timelineMode_, on))
        read();
}

void StockAnalyticsModel::setChartMode(int mode)
{
    // The upper bound relies on idle being the last chart mode. Choosing the current mode again is
    // dropped too, so it costs no read.
    if (mode < 0 || mode > int(ProductChartMode::idle) || mode == int(chartMode_))
        return;
    chartMode_ = ProductChartMode(mode);
    emit queryChanged();
    read();
}

void StockAnalyticsModel::choosePeriod(int period)
{
    // Custom itself passes this check. Choosing the current period again is not dropped: it reads
    // again, with a range worked out from the clock anew.
    if (period < 0 || period > int(AnalyticsPeriod::custom))
        return;
    period_ = AnalyticsPeriod(period);
    emit queryChanged();
    read();
}

void StockAnalyticsModel::chooseCustomRange(const QString &first, const QString &last)
{
    const QDate from = QDate::fromString(first, Qt::ISODate);
    const QDate to = QDate::fromString(last, Qt::ISODate);
    // Text that is no ISO date, or a last day before the first, leaves the current period
    // untouched. Equal days pass and give a range of one day.
    if (!from.isValid() || !to.isValid() || to < from)
        return;
    custom_ = StockMovementAnalytics::rangeOfDays(from, to, zone_);
    period_ = AnalyticsPeriod::custom;
    emit queryChanged();
    read();
}

AnalyticsRange StockAnalyticsModel::range() const
{
    // Worked out on each call and not stored, because the clock moves the range: "today" asked
    // after midnight is another day.
    return StockMovementAnalytics::rangeForPeriod(period_, custom_, clock().nowUtc(), zone_);
}

// The period's days are known once the database (and its clock) is.
QString StockAnalyticsModel::rangeText() const
{
    if (!db())
        return {};
    // Both ends come from one call, so the text can't mix two ranges when the clock passes
    // midnight in between.
    const AnalyticsRange r = range();
    // The range's end is exclusive, hence the day taken off: a range ending at 00:00 on 1 June is
    // shown as ending on 31/05.
    return dayIn(r.start, zone_).toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" – ")
           + dayIn(r.end, zone_).addDays(-1).toString(QStringLiteral("dd/MM/yyyy"));
}

QString StockAnalyticsModel::rangeFirstIso() const
{
    if (!db())
        return {};
    return dayIn(range().start, zone_).toString(Qt::ISODate);
}

QString StockAnalyticsModel::rangeLastIso() const
{
    if (!db())
        return {};
    return dayIn(range().end, zone_).addDays(-1).toString(Qt::ISODate);
}

// The member pointer selects the flow to format, so this text and the outgoing and transfer ones
// share one formatter in the summary.
QString StockAnalyticsModel::incomingText() const
{
    return summary_.text(&UnitFlow::incomingMilli);
}

QString StockAnalyticsModel::outgoingText() const
{
    return summary_.text(&UnitFlow::outgoingMilli);
}

QString StockAnalyticsModel::transferText() const
{
    return summary_.text(&UnitFlow::transferMilli);
}

QString StockAnalyticsModel::netText() const
{
    return summary_.netText();
}

void StockAnalyticsModel::start()
{
    // Dropping the watch first also closes read(), so nothing is read for the new company with the
    // previous company's zone.
    changes_.reset();
    if (!db() || companyId_.isEmpty())
        return;
    const QString company = companyId_;
    async::onOwner(db()->run([company](AppDatabase &db) { return ShopContext(db).timeZone(company); }),
        this, [this, company](QFuture<QTimeZone> done) {
            // The company changed while the zone was being read. setCompanyId() has called start()
            // again for the new one, and this zone must not overwrite its result.
            if (company != companyId_)
                return;
            try {
                // result() rethrows what the worker threw. zone_ then keeps its earlier value, at
                // first the system's zone, and the figures are still followed.
                zone_ = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcInventory) << "stock figures: the shop's time zone was not read:" << e.what();
            }
            // No choice changed, but the zone moves the day borders, so the range texts must be
            // read again.
            emit queryChanged();
            changes_ = StockMovementAnalytics::watchChanges(*db(), this, [this] { read(); });
        });
}

void StockAnalyticsModel::read()
{
    if (!db() || companyId_.isEmpty() || !changes_)
        return;
    // One read at a time; changes meanwhile ask for one more after it.
    if (running_) {
        // However many requests arrive during a read, they become one follow-up, which takes the
        // settings as they stand by then.
        pending_ = true;
        return;
    }
    running_ = true;
    const quint64 generation = ++generation_;
    // The settings are copied here because the job runs on the worker, where the model's own
    // fields must not be touched.
    const QString company = companyId_;
    const AnalyticsRange r = range();
    const bool timeline = timelineMode_;
    const ProductChartMode mode = chartMode_;
    const QTimeZone zone = zone_;
    async::onOwner(db()->run([company, r, timeline, mode, zone](AppDatabase &db) {
            StockMovementAnalytics analytics(db);
            Figures figures;
            figures.summary = analytics.summary(company, r);
            if (timeline)
                figures.days = analytics.timeline(company, r, zone);
            else
                figures.bars = analytics.topProducts(company, r, mode);
            return figures;
        }),
        this, [this, generation](QFuture<Figures> done) {
            // Cleared before result() can throw; otherwise one failed read would leave every later
            // one waiting.
            running_ = false;
            try {
                const Figures figures = done.result();
                if (generation == generation_) {
                    summary_ = figures.summary;
                    // Starting at 1 avoids dividing by zero when there are no bars or all are
                    // zero. The largest bar sets the scale: values 6000 and 1500 give fractions
                    // 1.0 and 0.25.
                    qint64 most = 1;
                    for (const ProductChartBar &bar : figures.bars)
                        most = std::max(most, bar.valueMilli);
                    std::vector<ResultRow> bars;
                    for (const ProductChartBar &bar : figures.bars) {
                        const QString value = formatQuantity(bar.valueMilli);
                        bars.push_back(ResultRow::fromPairs({
                            {QStringLiteral("productId"), bar.productId},
                            {QStringLiteral("name"), bar.productName},
                            {QStringLiteral("valueText"), bar.unitCode.isEmpty() ? value : value + QLatin1Char(' ') + bar.unitCode},
                            {QStringLiteral("fraction"), double(bar.valueMilli) / double(most)},
                        }));
                    }
                    // Set even when empty, so a timeline read clears the bars of an earlier chart
                    // read.
                    bars_.setRows(std::move(bars));
                    most = 1;
                    // Incoming and outgoing share one scale across all days, which keeps their
                    // bars comparable: a highest value of 2000 coming in makes 500 going out 0.25.
                    for (const MovementDay &day : figures.days)
                        most = std::max({most, day.incomingMilli, day.outgoingMilli});
                    std::vector<ResultRow> days;
                    for (const MovementDay &day : figures.days) {
                        days.push_back(ResultRow::fromPairs({
                            {QStringLiteral("day"), day.day.toString(Qt::ISODate)},
                            {QStringLiteral("label"), QStringLiteral("%1/%2").arg(day.day.day()).arg(day.day.month())},
                            {QStringLiteral("incomingText"), formatQuantity(day.incomingMilli)},
                            {QStringLiteral("outgoingText"), formatQuantity(day.outgoingMilli)},
                            {QStringLiteral("incomingFraction"), double(day.incomingMilli) / double(most)},
                            {QStringLiteral("outgoingFraction"), double(day.outgoingMilli) / double(most)},
                        }));
                    }
                    days_.setRows(std::move(days));
                    // Never set back to true, so a later read that fails leaves the last figures
                    // on show.
                    loading_ = false;
                    emit figuresChanged();
                }
            } catch (const std::exception &e) {
                // The block keeps its indicator until a read succeeds.
                qCWarning(lcInventory) << "stock figures: not read:" << e.what();
            }
            // Reached after a failed read as well, so a change noted meanwhile is not lost.
            // running_ is already false here, or read() would only mark itself pending again.
            if (pending_ || generation != generation_) {
                pending_ = false;
                read();
            }
        });
}

} // namespace korvane

#include "moc_stock_analytics_model.cpp"
