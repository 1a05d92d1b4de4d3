/*
 * Reads the figures behind the reports of one company, with windows taken as half-open spans of
 * seconds. Where reportsums::readState() finds stored sums, a window is split: whole days come
 * from those sums and the remaining edges from the rows; without them the window is read from the
 * rows. Long row reads are cut into slices that may run at once on separate connections, and the
 * partial results are added up afterwards. The totals hold only while the parts neither overlap
 * nor leave gaps. The sales figures share the condition of countedSales(), so they agree on which
 * sales count.
 */
#include "features/reports/domain/report_service.h"

#include "core/database/app_database.h"
#include "core/database/change_memory.h"
#include "core/database/parallel_reads.h"
#include "features/inventory/domain/movement_time_index.h"
#include "features/reports/domain/overview_products.h"
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_sums.h"


#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

namespace korvane {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// Rows one slice of a long window reads, about; fewer make a single query.
constexpr qint64 kSalesPerSlice = 20000;
constexpr qint64 kMovementsPerSlice = 250000;
constexpr qint64 kMostSlices = 8;
// The rankings read twice as many slices as readers, so one slow slice
// leaves the others work to take.
constexpr qint64 kMostRankingSlices = 16;
constexpr int kRankingSize = 5;

// A half-open span [start, end) in seconds, the unit the created_at columns are compared in.
struct Slice {
    qint64 start = 0;
    qint64 end = 0;
};

// [start, end) cut into `count` consecutive spans of seconds.
std::vector<Slice> cut(qint64 start, qint64 end, qint64 count)
{
    // No more slices than seconds, so none is empty in a window that holds any time. An empty or
    // reversed window gives one slice, which matches no row.
    count = std::clamp<qint64>(count, 1, std::max<qint64>(1, end - start));
    std::vector<Slice> slices;
    // Multiplying before dividing makes one slice end exactly where the next starts and the last
    // end at `end`: 0 to 10 in three gives [0, 3), [3, 6) and [6, 10).
    for (qint64 i = 0; i < count; ++i)
        slices.push_back({start + (end - start) * i / count, start + (end - start) * (i + 1) / count});
    return slices;
}

// Rounds up, then keeps to 1..most: with 20000 per slice, 20001 rows need 2 slices, and no rows
// still give 1 so that there is a query to run.
qint64 sliceCount(qint64 rows, qint64 perSlice, qint64 most = kMostSlices)
{
    return std::clamp<qint64>((rows + perSlice - 1) / perSlice, 1, most);
}

// The queries at once on read-only connections when there are several and the
// file allows it (no open transaction), else one after another here.
std::vector<std::vector<ResultRow>> readQueries(AppDatabase &db, const std::vector<Database::AsideQuery> &queries)
{
    if (queries.size() > 1) {
        if (auto aside = db.selectAside(queries, ParallelReads::mostAtOnce()))
            return std::move(*aside);
    }
    // Results stand in the order of the queries; callers match the two by index.
    std::vector<std::vector<ResultRow>> results;
    for (const auto &query : queries)
        results.push_back(db.select(query.sql, query.binds));
    return results;
}

// The window's sales cut into slices of about kSalesPerSlice sales each.
std::vector<Slice> salesSlices(AppDatabase &db, const QString &companyId, qint64 start, qint64 end,
                               qint64 most = kMostSlices)
{
    // Nothing to count: the single span goes on as it is and its query finds no rows.
    if (end <= start)
        return {{start, end}};
    // Counted no further than the most slices hold: a year's sales would
    // take longer to count than a slice takes to read.
    const qint64 count =
        db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM sales WHERE company_id = ? "
                                       "AND created_at >= ? AND created_at < ? LIMIT ?)"),
                        {companyId, start, end, kSalesPerSlice * most})
            .at(0)
            .toInteger();
    // The slices are equal in time, not in sales, so a busy season makes some heavier than others.
    // With 50000 sales found, the window is cut into 3.
    return cut(start, end, sliceCount(count, kSalesPerSlice, most));
}

// Per-slice queries over the counted sales of the window: `sql` ends in the
// window's conditions and is given (companyId, slice start, slice end) after
// `before`.
std::vector<std::vector<ResultRow>> readSalesSlices(AppDatabase &db, const QString &companyId, qint64 start,
                                                    qint64 end, const QString &sql, const SqlValues &before = {})
{
    // Gives one result per slice, still to be combined by the caller. That suits counts and sums,
    // since a sale's time falls into exactly one slice; an average or a sorted list could not
    // simply be added up this way.
    std::vector<Database::AsideQuery> queries;
    for (const Slice &slice : salesSlices(db, companyId, start, end)) {
        SqlValues binds = before;
        binds.insert(binds.end(), {companyId, slice.start, slice.end});
        queries.push_back({sql, binds});
    }
    return readQueries(db, queries);
}

// Running sums for one product. They can go below zero on the way, as some stored parts are taken
// off again.
struct Sold {
    qint64 quantityMilli = 0;
    qint64 revenueMinor = 0;
};

// One reader's sums by product place. Lines are looked up a batch at a time:
// each lookup is a read from a table too large for the nearest cache, so
// the batch's reads are all started before the first is needed.
class ProductSums {
public:
    // Starts with a zero sum for each of `products` places. The index is kept by reference, so it
    // must outlive this object, and its places must lie below `products`.
    ProductSums(const ProductPlaces &index, size_t products) : index_(index), sums_(products) {}

    // Takes one line, with amounts already signed by the caller, and mostly just queues it: the
    // sum changes when the batch is full or flush() is called.
    void add(const char *id, int bytes, qint64 quantityMilli, qint64 totalMinor)
    {
        const size_t length = size_t(bytes);
        const quint64 hash = ProductPlaces::hashOf(id, length);
        // An id that does not fit the batch's 48-byte buffer is looked up at once instead of being
        // cut short. Sums do not depend on order, so it may overtake waiting lines.
        if (length > sizeof(Line::id)) {
            addNow(index_.find(id, length, hash), quantityMilli, totalMinor);
            return;
        }
        index_.prefetch(hash);
        Line &line = batch_[pending_++];
        line.hash = hash;
        line.length = length;
        line.quantityMilli = quantityMilli;
        line.totalMinor = totalMinor;
        // The bytes are copied because the lookup happens later, when the caller has moved on to
        // other rows.
        std::memcpy(line.id, id, length);
        if (pending_ == kBatch)
            flush();
    }

    // Adds the lines still waiting in the batch.
    void flush()
    {
        for (size_t i = 0; i < pending_; ++i) {
            const Line &line = batch_[i];
            addNow(index_.find(line.id, line.length, line.hash), line.quantityMilli, line.totalMinor);
        }
        pending_ = 0;
    }

    // Complete only after flush(); until then up to 15 lines may still be waiting in the batch.
    const Sold &at(size_t place) const { return sums_[place]; }

private:
    static constexpr size_t kBatch = 16;
    struct Line {
        quint64 hash;
        size_t length;
        qint64 quantityMilli;
        qint64 totalMinor;
        char id[48];
    };

    void addNow(int place, qint64 quantityMilli, qint64 totalMinor)
    {
        // Lines of products no longer listed rank nowhere.
        if (place < 0)
            return;
        Sold &sold = sums_[size_t(place)];
        sold.quantityMilli += quantityMilli;
        sold.revenueMinor += totalMinor;
    }

    const ProductPlaces &index_;
    std::vector<Sold> sums_;
    Line batch_[kBatch] = {};
    size_t pending_ = 0;
};

} // namespace

ReportService::ReportService(AppDatabase &db) : db_(db) {}

// A fragment for a WHERE clause, not a query: the sales table must carry the alias s where it is
// put in, and it holds no placeholders, as callers bind by position. Stored day sums are added to
// sums made with this condition, so they have to count the same sales; a change here must be
// matched there.
const QString &ReportService::countedSales()
{
    // Credit sales ("partially_paid", and "unpaid" where a sale carries it)
    // count with the paid ones: the goods have left and their cost is in the
    // stock figures; what is still owed shows in the debt figures. A partly
    // returned sale counts too, its returns taken off where a figure is net,
    // as the finance summary counts it.
    static const QString condition = QStringLiteral(
        "s.deleted_at IS NULL AND s.status IN ('paid', 'completed', 'partially_paid', 'unpaid', "
        "'partially_refunded')");
    return condition;
}

std::vector<SalesReportRow> ReportService::sales(const QString &companyId, Timestamp start, Timestamp end)
{
    return salesRows(companyId, start, end, std::nullopt);
}

// A negative limit becomes 0 and gives no rows; passed on to SQLite as it is, it would mean no
// limit at all.
std::vector<SalesReportRow> ReportService::firstSales(const QString &companyId, Timestamp start, Timestamp end,
                                                      int limit)
{
    return salesRows(companyId, start, end, std::max(limit, 0));
}

// Gives one row per sale line, so a sale with three lines appears three times with the same
// document number, and a sale without lines is left out by the join.
std::vector<SalesReportRow> ReportService::salesRows(const QString &companyId, Timestamp start, Timestamp end,
                                                     std::optional<int> limit)
{
    // The ids settle ties between sales of the same second. With the order fixed, a limited read
    // gives exactly the first rows of the full one, which firstRowsByDay() builds on.
    QString sql = QStringLiteral("SELECT s.document_number, s.created_at, s.paid_minor >= s.total_minor AS paid, "
                                 "si.description, si.quantity_milli, si.total_minor "
                                 "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
                                 "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                  + countedSales() + QStringLiteral(" ORDER BY s.created_at, s.id, si.id");
    // Binds follow the order of the placeholders, so the optional limit has to come last.
    SqlValues binds{companyId, start.sqlSeconds(), end.sqlSeconds()};
    if (limit) {
        sql += QStringLiteral(" LIMIT ?");
        binds.push_back(qint64(*limit));
    }
    const std::vector<ResultRow> found = db_.select(sql, binds);
    std::vector<SalesReportRow> rows;
    rows.reserve(found.size());
    static const QString paid = QStringLiteral("paid");
    static const QString unpaid = QStringLiteral("unpaid");
    for (const ResultRow &row : found) {
        // Filled by position: product, quantity, document number, status, time, total. Changing
        // the field order of SalesReportRow means changing this list too.
        rows.push_back({row.at(3).toText(), row.at(4).toInteger(), row.at(0).toText(),
                        row.at(2).toInteger() != 0 ? paid : unpaid, Timestamp::fromSeconds(row.at(1).toInteger()),
                        row.at(5).toInteger()});
    }
    return rows;
}

std::vector<SalesReportRow> ReportService::firstRowsByDay(const QString &companyId, Timestamp start, Timestamp end,
                                                          const QTimeZone &zone, int count)
{
    // Each line is a row and a day's rows come before the next day's: the
    // first `count` lines give the first rows, whatever the days after them
    // hold.
    std::vector<SalesReportRow> rows =
        salesReportRowsByDay(firstSales(companyId, start, end, count), start, end, zone);
    // Placeholders come on top of the lines read, so the result can be longer than asked. With a
    // count of 3, two lines on the first of five days give 2 + 4 = 6 rows, cut to 3. The cut also
    // removes days that look empty merely because the limited read stopped before their lines.
    if (rows.size() > size_t(std::max(count, 0)))
        rows.resize(size_t(std::max(count, 0)));
    return rows;
}

// EXISTS rather than a join keeps a sale with several lines at one document. The slices' counts
// can be added, as no sale lies in two of them.
qint64 ReportService::documentCount(const QString &companyId, Timestamp start, Timestamp end)
{
    // A company's document numbers are its own: one per counted sale with a
    // line. A long window is counted in slices at once.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM sales s WHERE s.company_id = ? AND s.created_at >= ? "
                                       "AND s.created_at < ? AND ")
                        + countedSales()
                        + QStringLiteral(" AND EXISTS (SELECT 1 FROM sale_items si WHERE si.sale_id = s.id)");
    qint64 count = 0;
    for (const auto &rows : readSalesSlices(db_, companyId, start.sqlSeconds(), end.sqlSeconds(), sql))
        count += rows.at(0).at(0).toInteger();
    return count;
}

SalesKpis ReportService::salesKpis(const QString &companyId, Timestamp start, Timestamp end)
{
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    SalesKpis kpis;
    // Spans still to be read from the rows: the whole window, unless stored day sums take over
    // part of it below.
    std::vector<std::pair<qint64, qint64>> raw{{from, to}};
    if (const auto state = reportsums::readState(db_)) {
        const reportsums::Split split = reportsums::split(from, to, state->dayOffset, state->salesFrom);
        raw = split.raw;
        // The stored days and the raw spans must not overlap, as both are added to the same
        // totals. Day numbers follow the state's dayOffset, which is why they come from the split
        // and are not worked out here.
        if (split.hasDays()) {
            // A sum without GROUP BY gives one row even when no day matches, and COALESCE turns
            // its nulls into 0.
            const ResultRow sums = db_.selectSingle(
                QStringLiteral("SELECT COALESCE(SUM(sales_total_minor), 0), COALESCE(SUM(sales_cost_minor), 0), "
                               "COALESCE(SUM(sale_count), 0), COALESCE(SUM(returns_minor), 0) FROM report_day_totals "
                               "WHERE company_id = ? AND day >= ? AND day < ?"),
                {companyId, split.firstDay, split.endDay});
            kpis.revenueMinor += sums.at(0).toInteger();
            kpis.costMinor += sums.at(1).toInteger();
            kpis.saleCount += sums.at(2).toInteger();
            kpis.returnsMinor += sums.at(3).toInteger();
        }
    }

    const QString sql =
        QStringLiteral("SELECT COALESCE(SUM(s.total_minor), 0), COALESCE(SUM(s.cost_minor), 0), COUNT(*) FROM sales s "
                       "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
        + countedSales();
    // Returns made in the window on a counted sale, whenever it was made.
    const QString returns = QStringLiteral("SELECT COALESCE(SUM(r.total_minor), 0) FROM sale_returns r "
                                           "JOIN sales s ON s.id = r.sale_id "
                                           "WHERE r.deleted_at IS NULL AND s.company_id = ? AND r.created_at >= ? "
                                           "AND r.created_at < ? AND ")
                            + countedSales();
    // Sales are picked by their own time and returns by the time of the return. A sale of 10000 in
    // January with 2000 returned in February leaves January's revenue at 10000 and adds 2000 to
    // February's returns, so a month with few sales can show a negative gross profit.
    for (const auto &[a, b] : raw) {
        for (const auto &rows : readSalesSlices(db_, companyId, a, b, sql)) {
            kpis.revenueMinor += rows.at(0).at(0).toInteger();
            kpis.costMinor += rows.at(0).at(1).toInteger();
            kpis.saleCount += rows.at(0).at(2).toInteger();
        }
        kpis.returnsMinor += db_.selectSingle(returns, {companyId, a, b}).at(0).toInteger();
    }
    return kpis;
}

namespace {

// Shared by the stock list and its count, so that both see the same rows: one per balance, which
// means a product held in two warehouses counts twice. The query around it must bind the company
// id as its next value.
const QString &stockFrom()
{
    static const QString sql = QStringLiteral(
        "FROM inventory_balances b JOIN products p ON p.id = b.product_id JOIN warehouses w ON w.id = b.warehouse_id "
        "WHERE p.company_id = ? AND p.deleted_at IS NULL");
    return sql;
}

} // namespace

std::vector<StockReportRow> ReportService::stock(const QString &companyId)
{
    // Names sort by their bytes, so "Zinc" comes before "apple". The product and warehouse ids
    // keep equal names in a fixed order.
    static const QString sql = QStringLiteral("SELECT p.name, b.quantity_milli ") + stockFrom()
                               + QStringLiteral(" ORDER BY p.name COLLATE BINARY, p.id, b.warehouse_id");
    std::vector<StockReportRow> rows;
    for (const ResultRow &row : db_.select(sql, {companyId}))
        rows.push_back({row.at(0).toText(), row.at(1).toInteger()});
    return rows;
}

namespace {

// The last count, kept until a table it reads is written.
struct StockCountMemo {
    // Guards the fields below and is held while counting, so callers arriving together wait for
    // one count instead of each making their own.
    std::mutex mutex;
    // Must name the tables that stockFrom() reads. One joined there but not listed here could
    // change without the kept count being renewed.
    ChangeMemory changes{{QStringLiteral("inventory_balances"), QStringLiteral("products"), QStringLiteral("warehouses")}};
    QString companyId;
    qint64 count = 0;
};

} // namespace

// Answers from the kept count while the tables are unchanged and the same company asks. One
// company is remembered at a time, so switching between two counts afresh at each switch.
qint64 ReportService::stockCount(const QString &companyId)
{
    static const QString sql = QStringLiteral("SELECT COUNT(*) ") + stockFrom();
    const auto count = [&] { return db_.selectSingle(sql, {companyId}).at(0).toInteger(); };
    // Inside a transaction the rows may include changes that are later rolled back, so the count
    // is made directly and the kept one is neither used nor replaced.
    if (db_.inTransaction())
        return count();
    const auto memo = db_.attachment<StockCountMemo>();
    std::lock_guard lock(memo->mutex);
    // Looked at before counting, and this earlier state is what gets remembered. A write that
    // lands between the look and the count then causes one needless recount later, rather than
    // going unnoticed.
    const ChangeMemory::Look look = memo->changes.look(db_);
    if (look.everything || !look.changed.isEmpty() || memo->companyId != companyId) {
        memo->count = count();
        memo->companyId = companyId;
        memo->changes.remember(look.now);
    }
    return memo->count;
}

// Both ends are worked out even when one is asked for; a caller that needs both does half the work
// by calling productRankings() once.
std::vector<ProductSalesRanking> ReportService::productRanking(const QString &companyId, Timestamp start,
                                                               Timestamp end, bool least)
{
    ProductRankings both = productRankings(companyId, start, end);
    return least ? std::move(both.least) : std::move(both.best);
}

ProductRankings ReportService::productRankings(const QString &companyId, Timestamp start, Timestamp end)
{
    ProductRankings rankings;
    // The ranking is made inside the callback, while the held products are at hand; just the
    // finished result, with its own strings, leaves it. A false answer means going on to read the
    // products here.
    if (OverviewProducts::use(db_, companyId, [&](const OverviewProducts::Snapshot &held) {
            rankings = rank(companyId, held, start, end);
        }))
        return rankings;
    // Read here what the overview's products cannot give.
    std::vector<OverviewProducts::Product> products;
    // Ids and names sit end to end in this one string, and products keep offsets into it, which
    // stay right when the string grows and moves. "a1" with "Tea", then "b2" with "Milk", give
    // "a1Teab2Milk": the second product has its id at 5 and its name at 7.
    std::string texts;
    Statement rows = db_.prepare(QStringLiteral("SELECT id, name FROM products WHERE company_id = ? AND deleted_at IS NULL"));
    rows.bindAll({companyId});
    while (rows.step()) {
        OverviewProducts::Product product;
        const QByteArrayView id = rows.utf8View(0);
        const QByteArrayView name = rows.utf8View(1);
        product.id = quint32(texts.size());
        product.idBytes = quint32(id.size());
        texts.append(id.data(), size_t(id.size()));
        product.name = quint32(texts.size());
        product.nameBytes = quint32(name.size());
        texts.append(name.data(), size_t(name.size()));
        products.push_back(product);
    }
    ProductPlaces places(products.size());
    const OverviewProducts::Snapshot read{products, places, texts};
    // Added in the order of `products`, because rank() uses a place as an index into that list.
    for (const OverviewProducts::Product &product : products)
        places.add(read.id(product));
    return rank(companyId, read, start, end);
}

// Sums quantity and revenue per listed product over the window, from rows and stored sums
// together, then picks both ends. A place from held.places must match the product's position in
// held.products; the sums, the sorting and the names depend on it.
ProductRankings ReportService::rank(const QString &companyId, const OverviewProducts::Snapshot &held, Timestamp start,
                                    Timestamp end)
{
    const std::vector<OverviewProducts::Product> &products = held.products;
    const ProductPlaces &places = held.places;
    // Each slice's lines summed per product here as they are read: grouped
    // in the engine, every line of a long window would be sorted first.
    const QString sql = QStringLiteral(
                            "SELECT si.product_id, si.quantity_milli, si.total_minor "
                            "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
                            "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                        + countedSales();
    // Grows in step with `signs`: a query added without its sign would shift the signs of those
    // after it.
    std::vector<Database::AsideQuery> queries;
    std::vector<qint64> signs; // per query: its rows are added (1) or taken off (-1)
    const auto addRows = [&](qint64 a, qint64 b) {
        for (const Slice &slice : salesSlices(db_, companyId, a, b, kMostRankingSlices)) {
            queries.push_back({sql, {companyId, slice.start, slice.end}});
            signs.push_back(1);
        }
    };
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    if (const auto state = reportsums::readState(db_)) {
        const reportsums::Split split = reportsums::split(from, to, state->dayOffset, state->salesFrom);
        for (const auto &[a, b] : split.raw)
            addRows(a, b);
        if (split.hasDays()) {
            // A part is one whole month or a run of days, and its sign says how it counts. If a
            // month's row holds 900 for a product and a part with sign -1 holds 30, the product
            // ends at 870.
            for (const auto &part : reportsums::productParts(split.firstDay, split.endDay, state->salesFrom)) {
                if (part.month) {
                    queries.push_back({QStringLiteral("SELECT product_id, quantity_milli, total_minor FROM "
                                                      "report_product_months WHERE company_id = ? AND month = ?"),
                                       {companyId, part.from}});
                } else {
                    queries.push_back({QStringLiteral("SELECT product_id, quantity_milli, total_minor FROM "
                                                      "report_product_days WHERE company_id = ? AND day >= ? AND day < ?"),
                                       {companyId, part.from, part.to}});
                }
                signs.push_back(part.sign);
            }
        }
    } else {
        addRows(from, to);
    }
    const int readers = ParallelReads::mostForLongRead();
    // One set of sums per reader, so that they can add without a lock, and one more, at index
    // `readers`, for reading on this thread.
    std::vector<ProductSums> perReader(size_t(readers) + 1, ProductSums(places, products.size()));
    // Called once per row, possibly from several readers at once. It writes to its own slot and
    // otherwise just reads shared data, which must stay unchanged until the reading is done.
    const auto add = [&](int slot, size_t query, const Statement &row) {
        ColumnView line[3];
        row.readRow(0, 3, line);
        const qint64 sign = signs[query];
        perReader[size_t(slot)].add(line[0].text, line[0].bytes, sign * line[1].integer, sign * line[2].integer);
    };
    // The loop below reads the queries from their start, so it counts on readAside() having passed
    // on no rows when it answers false.
    if (queries.size() < 2 || !db_.readAside(queries, readers, add)) {
        for (size_t q = 0; q < queries.size(); ++q) {
            Statement stmt = db_.prepare(queries[q].sql);
            stmt.bindAll(queries[q].binds);
            while (stmt.step())
                add(readers, q, stmt);
        }
    }
    std::vector<Sold> sold(products.size());
    // The reading is over here, so one thread can empty the batches and merge the slots. Flushing
    // comes first, or the last few lines of each reader would be missing; unused slots add zeros.
    for (ProductSums &sums : perReader) {
        sums.flush();
        for (size_t i = 0; i < products.size(); ++i) {
            sold[i].quantityMilli += sums.at(i).quantityMilli;
            sold[i].revenueMinor += sums.at(i).revenueMinor;
        }
    }

    // Places, not products, are sorted: the products stay as given.
    std::vector<int> order(products.size());
    // Listed products take part even without a sale: their sums stay 0, so they can fill the list
    // of least sold.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    auto pick = [&](bool least) {
        // Orders by quantity, then name, then id. Names run forward in both lists; just the
        // quantity turns round. The id decides between equal names, which leaves no ties and makes
        // the result independent of the order the places were in before.
        const auto before = [&](int a, int b) {
            const qint64 qa = sold[size_t(a)].quantityMilli;
            const qint64 qb = sold[size_t(b)].quantityMilli;
            if (qa != qb)
                return least ? qa < qb : qa > qb;
            const OverviewProducts::Product &pa = products[size_t(a)];
            const OverviewProducts::Product &pb = products[size_t(b)];
            if (const int names = nocaseCompare(held.name(pa), held.name(pb)); names != 0)
                return names < 0;
            return QString::fromUtf8(held.id(pa)) < QString::fromUtf8(held.id(pb));
        };
        // With fewer than five products both lists hold all of them: three products give three
        // entries in each.
        const size_t n = std::min<size_t>(kRankingSize, order.size());
        // Sorts the first n places and leaves the others in no particular order. The second pick
        // starts from what the first left behind, which does no harm as the whole range is
        // considered again.
        std::partial_sort(order.begin(), order.begin() + qsizetype(n), order.end(), before);
        std::vector<ProductSalesRanking> ranking;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = size_t(order[i]);
            ranking.push_back({QString::fromUtf8(held.name(products[at])), sold[at].quantityMilli,
                               sold[at].revenueMinor});
        }
        return ranking;
    };
    ProductRankings rankings;
    rankings.best = pick(false);
    rankings.least = pick(true);
    return rankings;
}

// Collects cash and stock queries into one list, runs them together, and adds each result to its
// own pair of totals. Incoming and outgoing amounts are summed apart, so they do not cancel out.
PeriodOperationalTotals ReportService::operationalTotals(const QString &companyId, Timestamp start, Timestamp end)
{
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    PeriodOperationalTotals totals;
    if (to <= from)
        return totals;

    // Whole days from the day sums where those are filled, the rest from the rows.
    const auto state = reportsums::readState(db_);
    // Cash and stock sums are filled independently, so each gets its own split. Where they are not
    // filled, the whole window becomes one raw span and hasDays() should find no days in it.
    const auto splitOf = [&](bool filled) {
        reportsums::Split split;
        if (state && filled)
            split = reportsums::split(from, to, state->dayOffset, reportsums::kEveryDay);
        else
            split.raw.push_back({from, to});
        return split;
    };
    const reportsums::Split cashSplit = splitOf(state && state->cashFilled);
    const reportsums::Split stockSplit = splitOf(state && state->stockFilled);

    enum class Kind { Cash, Stock };
    std::vector<Database::AsideQuery> queries;
    // The kind of the query at the same index. Both results have two columns, so nothing in the
    // rows themselves would tell cash from stock.
    std::vector<Kind> kinds;
    if (cashSplit.hasDays()) {
        queries.push_back({QStringLiteral("SELECT COALESCE(SUM(cd.cash_in_minor), 0), COALESCE(SUM(cd.cash_out_minor), 0) "
                                          "FROM cash_registers cr JOIN cash_sessions cs ON cs.cash_register_id = cr.id "
                                          "JOIN report_cash_days cd ON cd.cash_session_id = cs.id "
                                          "WHERE cr.company_id = ? AND cd.day >= ? AND cd.day < ?"),
                           {companyId, cashSplit.firstDay, cashSplit.endDay}});
        kinds.push_back(Kind::Cash);
    }
    if (stockSplit.hasDays()) {
        queries.push_back({QStringLiteral("SELECT COALESCE(SUM(stock_in_milli), 0), COALESCE(SUM(stock_out_milli), 0) "
                                          "FROM report_day_totals WHERE company_id = ? AND day >= ? AND day < ?"),
                           {companyId, stockSplit.firstDay, stockSplit.endDay}});
        kinds.push_back(Kind::Stock);
    }

    // Cash: the company's sessions, each read by its time index.
    static const QString cashSql = QStringLiteral(
        "SELECT COALESCE(SUM(CASE WHEN cm.amount_minor > 0 THEN cm.amount_minor ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN cm.amount_minor < 0 THEN -cm.amount_minor ELSE 0 END), 0) "
        "FROM cash_registers cr JOIN cash_sessions cs ON cs.cash_register_id = cr.id "
        "JOIN cash_movements cm ON cm.cash_session_id = cs.id "
        "WHERE cr.company_id = ? AND cm.created_at >= ? AND cm.created_at < ? AND cm.deleted_at IS NULL");
    // Amounts carry their sign in the rows: movements of 500, -200 and 300 add 800 to cash in and
    // 200 to cash out.
    for (const auto &[a, b] : cashSplit.raw) {
        queries.push_back({cashSql, {companyId, a, b}});
        kinds.push_back(Kind::Cash);
    }

    // Stock movements: only the rows the time index places in the window.
    static const QString stockSql = QStringLiteral(
        "SELECT COALESCE(SUM(CASE WHEN im.quantity_milli > 0 THEN im.quantity_milli ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN im.quantity_milli < 0 THEN -im.quantity_milli ELSE 0 END), 0) "
        "FROM inventory_movements im WHERE %1 AND im.company_id = ? AND im.created_at >= ? AND im.created_at < ? "
        "AND im.deleted_at IS NULL");
    // The index is set up just when some span has to be read from the rows; with whole days alone
    // it is not needed.
    if (!stockSplit.raw.empty()) {
        MovementTimeIndex index(db_);
        for (const auto &[a, b] : stockSplit.raw) {
            // The number of movements sets the number of slices: 600000 at 250000 each make 3.
            const qint64 movements = index.span(Timestamp::fromSeconds(a), Timestamp::fromSeconds(b)).count;
            for (const Slice &slice : cut(a, b, sliceCount(movements, kMovementsPerSlice))) {
                const auto span =
                    index.span(Timestamp::fromSeconds(slice.start), Timestamp::fromSeconds(slice.end));
                // No movement is placed in this slice, so it needs no query; it would have added
                // zeros.
                if (span.empty())
                    continue;
                // The span's condition stands first in the WHERE clause, so its values are bound
                // before the company and the times.
                SqlValues binds;
                span.bind(binds);
                binds.insert(binds.end(), {companyId, slice.start, slice.end});
                queries.push_back({stockSql.arg(span.condition(QStringLiteral("im"))), binds});
                kinds.push_back(Kind::Stock);
            }
        }
    }

    const auto results = readQueries(db_, queries);
    // Each query is a sum without GROUP BY, so its row 0 exists even when nothing matched. With no
    // queries at all the totals stay 0.
    for (size_t i = 0; i < results.size(); ++i) {
        const ResultRow &row = results[i].at(0);
        if (kinds[i] == Kind::Cash) {
            totals.cashInMinor += row.at(0).toInteger();
            totals.cashOutMinor += row.at(1).toInteger();
        } else {
            totals.stockInMilli += row.at(0).toInteger();
            totals.stockOutMilli += row.at(1).toInteger();
        }
    }
    return totals;
}

// Adds up sale totals by bucket, without taking returns off, as revenueMinor does in salesKpis().
RevenueSeries ReportService::revenueSeries(const QString &companyId, Timestamp start, Timestamp end)
{
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    // Whole days to the nearest, so a window of local days that holds a
    // 23- or 25-hour day keeps its number of days.
    const qint64 days = std::clamp<qint64>((to - from + kSecondsPerDay / 2) / kSecondsPerDay, 1, 3660);
    RevenueSeries series;
    // Rounding up keeps the series to 24 values at most. 30 days give runs of 2 days and 15
    // values; 365 days give runs of 16 days and 23 values, the last covering the 13 days left
    // over.
    series.bucketDays = int(std::clamp<qint64>((days + 23) / 24, 1, days));
    const qint64 buckets = (days + series.bucketDays - 1) / series.bucketDays;
    series.values.assign(size_t(buckets), 0);
    // An empty or reversed window still gives one value, 0, so the series itself is not empty.
    if (to <= from)
        return series;

    // Each bucket's whole days from the day sums, the rest by a range sum
    // over the rows (the index gives a bucket's sales in order, with nothing
    // to sort). The last bucket runs to the window's end, so a sale of its
    // last hour after a longer day still belongs to it.
    const auto state = reportsums::readState(db_);
    const QString sql = QStringLiteral("SELECT COALESCE(SUM(s.total_minor), 0) FROM sales s "
                                       "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                        + countedSales();
    const qint64 span = kSecondsPerDay * series.bucketDays;
    std::vector<Database::AsideQuery> queries;
    std::vector<size_t> bucketOf;
    // One split per bucket, in order, so that an index here is also the index into series.values.
    std::vector<reportsums::Split> splits;
    // Start out the wrong way round, so firstDay < endDay holds below only once some bucket has
    // whole days.
    qint64 firstDay = std::numeric_limits<qint64>::max();
    qint64 endDay = std::numeric_limits<qint64>::min();
    for (qint64 i = 0; i < buckets; ++i) {
        // Buckets step by 86400 seconds a day from the window's start, not by local midnights, so
        // after a clock change their edges lie an hour off the local day.
        const qint64 a = from + i * span;
        const qint64 b = i + 1 < buckets ? from + (i + 1) * span : to;
        reportsums::Split split;
        if (state)
            split = reportsums::split(a, b, state->dayOffset, state->salesFrom);
        else
            split.raw.push_back({a, b});
        for (const auto &[x, y] : split.raw) {
            queries.push_back({sql, {companyId, x, y}});
            bucketOf.push_back(size_t(i));
        }
        if (split.hasDays()) {
            firstDay = std::min(firstDay, split.firstDay);
            endDay = std::max(endDay, split.endDay);
        }
        splits.push_back(std::move(split));
    }
    // One read covers the stored days of the buckets together. It may bring in days that no bucket
    // holds whole, such as one cut by a bucket's edge; those are passed over below, as their sales
    // come from the raw spans.
    if (firstDay < endDay) {
        std::vector<std::pair<qint64, qint64>> dayTotals; // by day, ascending
        for (const ResultRow &row : db_.select(QStringLiteral("SELECT day, sales_total_minor FROM report_day_totals "
                                                              "WHERE company_id = ? AND day >= ? AND day < ? ORDER BY day"),
                                               {companyId, firstDay, endDay}))
            dayTotals.push_back({row.at(0).toInteger(), row.at(1).toInteger()});
        for (size_t i = 0; i < splits.size(); ++i) {
            if (!splits[i].hasDays())
                continue;
            // Pairs compare by day first and then by total, so the lowest possible total finds the
            // day's entry whatever its amount. Days without a stored row are simply absent, and
            // the search lands on the next one.
            auto it = std::lower_bound(dayTotals.begin(), dayTotals.end(), std::pair{splits[i].firstDay, std::numeric_limits<qint64>::min()});
            for (; it != dayTotals.end() && it->first < splits[i].endDay; ++it)
                series.values[i] += it->second;
        }
    }
    // The raw spans add to what the stored days have already put into the same buckets; a bucket
    // cut at both edges can have two of them.
    const auto results = readQueries(db_, queries);
    for (size_t i = 0; i < results.size(); ++i)
        series.values[bucketOf[i]] += results[i].at(0).at(0).toInteger();
    return series;
}

} // namespace korvane
