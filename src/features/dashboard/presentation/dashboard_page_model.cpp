/*
 * Loads the dashboard's figures for one period and turns them into rows for the cards, the chart
 * and the two rankings. A load first opens the window, meaning the company, its currency, its time
 * zone and the range of days; only that answer starts the five reads that need it. Each answer is
 * stored, marked current and shown by itself, in whatever order it comes. A generation number,
 * raised by each load, ties these steps together: jobs and answers that carry an older number are
 * dropped. Results are applied on the model's side, while the jobs work on copies and share only
 * that number.
 */
#include "features/dashboard/presentation/dashboard_page_model.h"

#include "core/database/shop_company.h"
#include "core/shop/shop_context.h"
#include "core/controls/database_handle.h"
#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/utils/money.h"
#include "features/reports/domain/report_service.h"
#include "features/reports/domain/report_sums.h"
#include "features/reports/domain/sales_report_text.h"


namespace korvane {

namespace {

// Positions start at 1 and follow the order of the ranking as given. The quantity and the revenue
// go in as raw numbers, which the roles sold and money format later; their field names here must
// match the ones those roles read.
std::vector<ResultRow> rankingRows(const std::vector<ProductSalesRanking> &ranking)
{
    std::vector<ResultRow> rows;
    int position = 0;
    for (const ProductSalesRanking &r : ranking) {
        ++position;
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("position"), position},
                                             {QStringLiteral("name"), r.productName},
                                             {QStringLiteral("quantityMilli"), r.quantityMilli},
                                             {QStringLiteral("revenueMinor"), r.revenueMinor}}));
    }
    return rows;
}

} // namespace

DashboardPageModel::DashboardPageModel(QObject *parent)
    : PageViewModel(parent),
      metrics_({QStringLiteral("key"), QStringLiteral("label"), QStringLiteral("icon"), QStringLiteral("value"),
                QStringLiteral("arrived"), QStringLiteral("stale")},
               QStringLiteral("key")),
      bars_({QStringLiteral("index"), QStringLiteral("fraction"), QStringLiteral("label"), QStringLiteral("money")},
            QStringLiteral("index")),
      best_({QStringLiteral("position"), QStringLiteral("name")}, QStringLiteral("position")),
      least_({QStringLiteral("position"), QStringLiteral("name")}, QStringLiteral("position"))
{
    // Both rankings get the same two computed roles. The money role captures this because the
    // currency label comes from the open window, so it is known only after the first answer of a
    // load.
    for (StreamListModel *ranking : {&best_, &least_}) {
        ranking->addRole("sold", [](const ResultRow &row) {
            return formatQuantity(row.integer(u"quantityMilli"));
        });
        ranking->addRole("money", [this](const ResultRow &row) { return money(row.integer(u"revenueMinor")); });
    }
}

DashboardPageModel::~DashboardPageModel() = default;

// The first load comes from here, since load does nothing while there is no database or the page
// has not started.
void DashboardPageModel::servicesReady()
{
    reload();
}

void DashboardPageModel::selectPeriod(int period)
{
    // A number outside the enum is pulled to its nearest end, so 9 becomes 5, the year, and -1
    // becomes 0, the day. Choosing the current period again is not skipped: it loads anew.
    period_ = DashboardPeriod(std::clamp(period, 0, int(DashboardPeriod::year)));
    emit periodChanged();
    load(true);
}

QString DashboardPageModel::money(qint64 minor) const
{
    // Until a window is open there is no company to take the currency from, so the label falls
    // back to MT.
    return formatMoneyMinor(minor, u"pt_MZ", window_ ? window_->currencyLabel : QStringLiteral("MT"));
}

// Runs one read as a database job and applies its result on this object, unless a newer load has
// begun. The number is tested twice: in the job, to save a read that nobody wants, and again on
// return, because a load can begin while the read is under way. Apply runs only for the current
// load, so it may write the fields without a test of its own.
template <typename T, typename Job, typename Apply>
void DashboardPageModel::fetch(Job job, Apply apply)
{
    // The job gets this plain number and a shared pointer to the live counter. The pointer keeps
    // the counter alive even if the model is destroyed before the job runs, and the counter is
    // atomic because two threads use it.
    const int generation = *generation_;
    // A period tapped past is not read: the worker goes on to the newest.
    auto read = [job = std::move(job), latest = generation_, generation](AppDatabase &db) -> T {
        // Throwing is just the way out of a job that has to return a T. The exception ends up in
        // the future, and the handler below returns on the old number before it asks for the
        // result, so it is not shown as a failure.
        if (*latest != generation)
            throw std::runtime_error("a newer period was chosen");
        return job(db);
    };
    async::onOwner(db()->run(std::move(read)), this, [this, generation, apply](QFuture<T> done) {
        if (generation != *generation_)
            return; // a newer period was chosen meanwhile
        try {
            // result() rethrows an error of the job, and apply runs inside the same try, so an
            // exception from either one marks the load as failed.
            apply(done.result());
        } catch (const std::exception &) {
            fail();
        }
    });
}

// One failed read is enough to set the flag, and it stays set until the next load. The other reads
// of the same load are not cancelled: their answers are still applied, because the generation has
// not changed.
void DashboardPageModel::fail()
{
    failed_ = true;
    emit stateChanged();
}

void DashboardPageModel::reload()
{
    load(false);
}

bool DashboardPageModel::busy() const
{
    // A failure ends the busy state even with figures missing, or the page would seem to load
    // forever. products_ has no current flag, so it counts as read whenever it holds a value,
    // including one kept from the period before.
    return !failed_ && (!window_ || !kpisCurrent_ || !totalsCurrent_ || !seriesCurrent_ || !rankingsReady_ || !products_);
}

void DashboardPageModel::load(bool keepProducts)
{
    if (!db() || !isStarted())
        return;
    // Raised before any field is reset, so an answer still on its way from the last load cannot
    // fill the fields cleared below.
    ++*generation_;
    failed_ = false;
    // A tap on another period keeps what is shown, stale, until each new
    // figure comes; a first load or a retry starts from nothing.
    const bool keepShown = keepProducts && window_.has_value();
    // The flags fall even when the values are kept: a value without its flag is what the page
    // shows as stale.
    kpisCurrent_ = totalsCurrent_ = seriesCurrent_ = false;
    rankingsReady_ = false;
    if (!keepShown) {
        window_.reset();
        kpis_.reset();
        totals_.reset();
        series_.reset();
    }
    // The products' figures do not depend on the period: a tap on another
    // shows the last ones until their fresh read, made after the period's.
    if (!keepProducts)
        products_.reset();
    // Shown at once, before any read: the cards turn stale or empty now and not when the first
    // answer comes.
    showMetrics();
    emit stateChanged();

    // The period and the time are copied here, so the job reads no field of this object and the
    // whole range is cut from one instant.
    const DashboardPeriod period = period_;
    const Timestamp now = clock().nowUtc();
    struct Opened {
        Window window;
        QString tradeName;
    };
    // The time zone belongs to the company and decides where a day begins, so the company is read
    // first and the range is worked out in the job.
    fetch<Opened>(
        [period, now](AppDatabase &db) {
            const Company company = requireSoleCompany(db);
            const QTimeZone zone = ShopContext(db).timeZone(company.id);
            const AnalyticsRange range = dashboardRange(period, now, zone);
            return Opened{{company.id, SalesReportText::currencySymbol(company.currencyCode), range.start, range.end,
                           zone},
                          company.tradeName};
        },
        [this](const Opened &opened) {
            // Set before anything else, because the day texts below and money() read the zone and
            // the currency from it.
            window_ = opened.window;
            tradeName_ = opened.tradeName;
            // The dates are written in the zone the range was cut in; in another zone a midnight
            // could fall on the neighbouring date.
            const auto day = [this](Timestamp at) {
                return QDateTime::fromMSecsSinceEpoch(at.millis(), window_->zone).toString(u"dd/MM/yyyy");
            };
            firstDay_ = day(window_->start);
            lastDay_ = day(Timestamp::fromSeconds(window_->end.sqlSeconds() - 86400));
            emit stateChanged();

            // The jobs capture this copy, since window_ may be reset or replaced by a new load
            // while they run. The fetches below carry the number of this same load: the handler
            // has just passed the generation test, and nothing in it raises the counter.
            const Window w = *window_;
            fetch<SalesKpis>([w](AppDatabase &db) { return ReportService(db).salesKpis(w.companyId, w.start, w.end); },
                             [this](const SalesKpis &kpis) {
                                 kpis_ = kpis;
                                 kpisCurrent_ = true;
                                 showMetrics();
                                 emit stateChanged();
                             });
            fetch<RevenueSeries>(
                [w](AppDatabase &db) { return ReportService(db).revenueSeries(w.companyId, w.start, w.end); },
                [this](const RevenueSeries &series) {
                    // The series has to be stored before showBars, which draws from series_ and
                    // does nothing without it.
                    series_ = series;
                    seriesCurrent_ = true;
                    showBars();
                    emit stateChanged();
                });
            fetch<PeriodOperationalTotals>(
                [w](AppDatabase &db) { return ReportService(db).operationalTotals(w.companyId, w.start, w.end); },
                [this](const PeriodOperationalTotals &totals) {
                    totals_ = totals;
                    totalsCurrent_ = true;
                    showMetrics();
                    emit stateChanged();
                });
            fetch<ProductRankings>(
                [w](AppDatabase &db) { return ReportService(db).productRankings(w.companyId, w.start, w.end); },
                [this](const ProductRankings &rankings) {
                    best_.setRows(rankingRows(rankings.best));
                    least_.setRows(rankingRows(rankings.least));
                    rankingsReady_ = true;
                    // Never set back to false, unlike rankingsReady_. Together they tell rankings
                    // of an older load, which are stale, from rankings that have not come yet.
                    rankingsShown_ = true;
                    emit stateChanged();
                });
            fetch<DashboardProductFigures>(
                [w](AppDatabase &db) { return dashboardProductFigures(db, w.companyId); },
                [this](const DashboardProductFigures &figures) {
                    // No current flag to set here: having a value is enough, as these figures are
                    // the same for every period.
                    products_ = figures;
                    showMetrics();
                    emit stateChanged();
                });
            // The day sums the next loads read, filled once behind these
            // reads, a step at a time between the other jobs.
            db()->post([now = clock().nowUtc()](AppDatabase &db) { reportsums::fillInBackground(db, now); });
        });
}

// Rebuilds all the cards on each call, whatever has arrived, so their number and order stay fixed
// while the values fill in. A card is in one of three states: no value, with arrived and stale
// both false; a current value, arrived; or a value of an older period, stale.
void DashboardPageModel::showMetrics()
{
    struct Metric {
        const char *key;
        const char *label;
        const char *icon;
        std::optional<QString> value;
        bool current;
    };
    // These three helpers apply a formatter only when its source has been read, and give nullopt
    // otherwise. That keeps a figure not yet read apart from a real zero.
    const auto fromKpis = [this](auto f) { return kpis_ ? std::optional<QString>(f(*kpis_)) : std::nullopt; };
    const auto fromTotals = [this](auto f) { return totals_ ? std::optional<QString>(f(*totals_)) : std::nullopt; };
    const auto fromProducts = [this](auto f) {
        return products_ ? std::optional<QString>(f(*products_)) : std::nullopt;
    };
    const bool kpis = kpisCurrent_;
    const bool totals = totalsCurrent_;
    constexpr bool products = true; // not the period's: current once read
    const Metric metrics[] = {
        {"revenue", "Total de vendas", "trending_up", fromKpis([this](const SalesKpis &k) { return money(k.revenueMinor); }), kpis},
        {"count", "Quantidade de vendas", "receipt",
         fromKpis([](const SalesKpis &k) { return QString::number(k.saleCount); }), kpis},
        {"average", "Valor médio por venda", "calculate",
         fromKpis([this](const SalesKpis &k) { return money(k.averageSaleMinor()); }), kpis},
        {"cash", "Total no caixa", "account_balance_wallet",
         fromTotals([this](const PeriodOperationalTotals &t) { return money(t.cashBalanceMinor()); }), totals},
        {"cashIn", "Entradas no caixa", "call_received",
         fromTotals([this](const PeriodOperationalTotals &t) { return money(t.cashInMinor); }), totals},
        {"cashOut", "Saídas do caixa", "call_made",
         fromTotals([this](const PeriodOperationalTotals &t) { return money(t.cashOutMinor); }), totals},
        {"stockIn", "Entradas de stock", "move_to_inbox",
         fromTotals([](const PeriodOperationalTotals &t) { return formatQuantity(t.stockInMilli); }), totals},
        {"stockOut", "Saídas de stock", "outbox",
         fromTotals([](const PeriodOperationalTotals &t) { return formatQuantity(t.stockOutMilli); }), totals},
        {"profit", "Lucro bruto", "paid", fromKpis([this](const SalesKpis &k) { return money(k.grossProfitMinor()); }), kpis},
        {"products", "Produtos", "inventory_2",
         fromProducts([](const DashboardProductFigures &p) { return QString::number(p.productCount); }), products},
        {"low", "Stock baixo", "warning",
         fromProducts([](const DashboardProductFigures &p) { return QString::number(p.lowCount); }), products},
        {"out", "Sem stock", "remove_shopping_cart",
         fromProducts([](const DashboardProductFigures &p) { return QString::number(p.outOfStockCount); }), products},
        {"stockValue", "Valor do stock", "account_balance_wallet",
         fromProducts([this](const DashboardProductFigures &p) { return money(p.stockValueMinor); }), products},
    };
    std::vector<ResultRow> rows;
    for (const Metric &m : metrics) {
        // A missing value becomes an empty string, so arrived is what tells whether the text can
        // be used. After a change of period, revenue is stale until its new figure comes, while
        // the product cards stay arrived throughout.
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("key"), m.key},
                                             {QStringLiteral("label"), QString::fromUtf8(m.label)},
                                             {QStringLiteral("icon"), m.icon},
                                             {QStringLiteral("value"), m.value.value_or(QString())},
                                             {QStringLiteral("arrived"), m.value.has_value() && m.current},
                                             {QStringLiteral("stale"), m.value.has_value() && !m.current}}));
    }
    metrics_.setRows(std::move(rows));
}

QString DashboardPageModel::bucketLabel(QDate first, int bucketDays, int bucketCount)
{
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the - 1: a Wednesday is 3 and
    // takes index 2, "Qua". Longer series and wider buckets get the date of the bucket's first
    // day, since weekday names would repeat too often or stand for several days.
    if (bucketDays == 1 && bucketCount <= 14) {
        static const char *const days[] = {"Seg", "Ter", "Qua", "Qui", "Sex", "Sáb", "Dom"};
        return QString::fromUtf8(days[first.dayOfWeek() - 1]);
    }
    return QStringLiteral("%1/%2").arg(first.day()).arg(first.month());
}

void DashboardPageModel::showBars()
{
    if (!series_ || !window_)
        return;
    // The largest value sets the full height. Starting at 1 and not 0 keeps the division below
    // defined when nothing was sold: every fraction is then 0. Values of 200 and 500 give 0.4 and
    // 1.
    qint64 scale = 1;
    for (qint64 v : series_->values)
        scale = std::max(scale, v);
    const QDate first = QDateTime::fromMSecsSinceEpoch(window_->start.millis(), window_->zone).date();
    const int count = int(series_->values.size());
    std::vector<ResultRow> rows;
    for (int i = 0; i < count; ++i) {
        const qint64 value = series_->values[size_t(i)];
        rows.push_back(ResultRow::fromPairs(
            {{QStringLiteral("index"), i},
             {QStringLiteral("fraction"), double(value) / double(scale)},
             {QStringLiteral("label"), bucketLabel(first.addDays(qint64(i) * series_->bucketDays), series_->bucketDays,
                                                   count)},
             {QStringLiteral("money"), money(value)}}));
    }
    bars_.setRows(std::move(rows));
}

} // namespace korvane

#include "moc_dashboard_page_model.cpp"
