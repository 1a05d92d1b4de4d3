#pragma once

#include "core/utils/timestamp.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace korvane {

class AppDatabase;
class StreamSubscription;
using StreamHandle = std::unique_ptr<StreamSubscription>;

// The periods of the shared period picker, in the picker's order.
enum class AnalyticsPeriod { today, sevenDays, thirtyDays, month, custom };

// The product chart's modes, in the chooser's order.
enum class ProductChartMode { moved, sold, received, stock, low, idle };

// A period as instants, [start, end): start included, end excluded.
struct AnalyticsRange {
    Timestamp start;
    Timestamp end;
    friend bool operator==(const AnalyticsRange &, const AnalyticsRange &) = default;
};

// The flows of the products of one unit in a period.
struct UnitFlow {
    QString unitCode; // empty for products without a unit
    qint64 incomingMilli = 0;
    qint64 outgoingMilli = 0;
    qint64 transferMilli = 0;
    friend bool operator==(const UnitFlow &, const UnitFlow &) = default;
};

// The metric cards of one period. The sums add the thousandths of different
// units as they are; units holds them apart, one entry per unit by code.
struct MovementSummary {
    qint64 productCount = 0;  // the company's live products
    qint64 incomingMilli = 0; // stock that came in, transfers left out
    qint64 outgoingMilli = 0; // stock that went out, transfers left out
    qint64 transferMilli = 0; // moved between warehouses, counted once by its outgoing half
    std::vector<UnitFlow> units;
    friend bool operator==(const MovementSummary &, const MovementSummary &) = default;

    // A card's figure: the sum when every movement was in one unit, else
    // each unit's quantity with its code ("45 UN · 14,75 KG"), since units
    // and kilograms do not add up.
    QString text(qint64 UnitFlow::*flow) const;
    // Incoming less outgoing, signed, in the same way.
    QString netText() const;
    // Whether less came in than went out (in every unit, when there are several).
    bool netNegative() const;
};

// One day of the timeline, in the shop's time zone; only days with movements.
struct MovementDay {
    QDate day;
    qint64 incomingMilli = 0;
    qint64 outgoingMilli = 0;
    friend bool operator==(const MovementDay &, const MovementDay &) = default;
};

// One bar of the product chart.
struct ProductChartBar {
    QString productId;
    QString productName;
    QString unitCode; // empty without a unit
    qint64 valueMilli = 0;
    friend bool operator==(const ProductChartBar &, const ProductChartBar &) = default;
};

// The stock movement figures of a period for the movements and products
// screens: the cards, the day timeline and the top products of a chart mode.
// Each figure is one grouped query over the period's rows only (see
// MovementTimeIndex). Plain synchronous reads: run them as database jobs and
// again when one of tables() changes.
class StockMovementAnalytics {
public:
    explicit StockMovementAnalytics(AppDatabase &db);

    MovementSummary summary(const QString &companyId, const AnalyticsRange &range);
    // Days are the shop's calendar days (zone, e.g. from shopTimeZone), oldest first.
    std::vector<MovementDay> timeline(const QString &companyId, const AnalyticsRange &range, const QTimeZone &zone);
    // The products leading by the mode's value, largest first, at most limit.
    std::vector<ProductChartBar> topProducts(const QString &companyId, const AnalyticsRange &range,
                                             ProductChartMode mode, int limit = 6);

    // The tables whose changes change the figures.
    static QStringList tables();
    // Calls onChange on context's thread now and after every commit that
    // wrote one of tables(), until the handle is dropped: when to read again.
    static StreamHandle watchChanges(AppDatabase &db, QObject *context, std::function<void()> onChange);

    // The period's instants: midnights of the shop's calendar days. Every
    // period ends where tomorrow starts; "today" starts today, seven and
    // thirty days 6 and 29 days earlier, "month" on the 1st; custom is the
    // given range, or thirty days without one.
    static AnalyticsRange rangeForPeriod(AnalyticsPeriod period, const std::optional<AnalyticsRange> &custom,
                                         Timestamp now, const QTimeZone &zone);
    // The custom range of a date-range picker: the first day's midnight to the
    // midnight after the last day.
    static AnalyticsRange rangeOfDays(QDate first, QDate last, const QTimeZone &zone);
    // The zone the company keeps ("Africa/Maputo" by default); the computer's
    // own when the stored one is unknown.
    static QTimeZone shopTimeZone(AppDatabase &db, const QString &companyId);

private:
    AppDatabase &db_;
};

} // namespace korvane
