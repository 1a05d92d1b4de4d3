#include "features/reports/domain/report_service.h"

#include "core/database/app_database.h"
#include "core/database/parallel_reads.h"
#include "features/inventory/domain/movement_time_index.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace korvane {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// Rows one slice of a long window reads, about; fewer make a single query.
constexpr qint64 kSalesPerSlice = 20000;
constexpr qint64 kMovementsPerSlice = 250000;
constexpr qint64 kMostSlices = 8;
constexpr int kRankingSize = 5;

struct Slice {
    qint64 start = 0;
    qint64 end = 0;
};

// [start, end) cut into `count` consecutive spans of seconds.
std::vector<Slice> cut(qint64 start, qint64 end, qint64 count)
{
    count = std::clamp<qint64>(count, 1, std::max<qint64>(1, end - start));
    std::vector<Slice> slices;
    for (qint64 i = 0; i < count; ++i)
        slices.push_back({start + (end - start) * i / count, start + (end - start) * (i + 1) / count});
    return slices;
}

qint64 sliceCount(qint64 rows, qint64 perSlice)
{
    return std::clamp<qint64>((rows + perSlice - 1) / perSlice, 1, kMostSlices);
}

// The queries at once on read-only connections when there are several and the
// file allows it (no open transaction), else one after another here.
std::vector<std::vector<ResultRow>> readQueries(AppDatabase &db, const std::vector<Database::AsideQuery> &queries)
{
    if (queries.size() > 1) {
        if (auto aside = db.selectAside(queries, ParallelReads::mostAtOnce()))
            return std::move(*aside);
    }
    std::vector<std::vector<ResultRow>> results;
    for (const auto &query : queries)
        results.push_back(db.select(query.sql, query.binds));
    return results;
}

// The window's sales cut into slices of about kSalesPerSlice sales each.
std::vector<Slice> salesSlices(AppDatabase &db, const QString &companyId, qint64 start, qint64 end)
{
    if (end <= start)
        return {{start, end}};
    const qint64 count =
        db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM sales WHERE company_id = ? AND created_at >= ? "
                                       "AND created_at < ?"),
                        {companyId, start, end})
            .at(0)
            .toInteger();
    return cut(start, end, sliceCount(count, kSalesPerSlice));
}

// Per-slice queries over the counted sales of the window: `sql` ends in the
// window's conditions and is given (companyId, slice start, slice end) after
// `before`.
std::vector<std::vector<ResultRow>> readSalesSlices(AppDatabase &db, const QString &companyId, qint64 start,
                                                    qint64 end, const QString &sql, const SqlValues &before = {})
{
    std::vector<Database::AsideQuery> queries;
    for (const Slice &slice : salesSlices(db, companyId, start, end)) {
        SqlValues binds = before;
        binds.insert(binds.end(), {companyId, slice.start, slice.end});
        queries.push_back({sql, binds});
    }
    return readQueries(db, queries);
}

// SQLite's NOCASE: ASCII letters folded, everything else compared as UTF-8 bytes.
QByteArray nocaseKey(const QString &text)
{
    QByteArray key = text.toUtf8();
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return key;
}

struct Sold {
    qint64 quantityMilli = 0;
    qint64 revenueMinor = 0;
};

// One reader's sums per product id. A table of its own: the lookup per sale
// line is most of what a long window's ranking costs, and a general hash
// table spends it on hashing, compares and scattered reads. An entry holds
// its sums and its id's first 8 bytes, so a short id is found in one read.
class ProductSums {
public:
    struct Entry {
        quint64 hash = 0;
        quint64 head = 0; // the id's first 8 bytes, zero-filled
        Sold sold;
        quint32 start = 0; // the id in bytes_
        quint32 bytes = 0;
        bool used = false;
    };

    ProductSums() { table_.assign(1024, {}); }

    void add(const char *id, int bytes, qint64 quantityMilli, qint64 totalMinor)
    {
        const size_t length = size_t(bytes);
        const quint64 hash = hashOf(id, length);
        const quint64 head = headOf(id, length);
        const size_t mask = table_.size() - 1;
        size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            Entry &e = table_[i];
            if (!e.used)
                break;
            if (e.hash == hash && e.head == head && e.bytes == length
                && (length <= 8 || std::memcmp(bytes_.data() + e.start + 8, id + 8, length - 8) == 0)) {
                e.sold.quantityMilli += quantityMilli;
                e.sold.revenueMinor += totalMinor;
                return;
            }
        }
        // First seen: the id copied once.
        table_[i] = {hash, head, {quantityMilli, totalMinor}, quint32(bytes_.size()), quint32(length), true};
        bytes_.append(id, length);
        if (++count_ * 2 > table_.size())
            grow();
    }

    // Each id seen with its sums, as f(id, sold).
    template <typename F>
    void forEach(F &&f) const
    {
        for (const Entry &e : table_) {
            if (e.used)
                f(std::string_view(bytes_).substr(e.start, e.bytes), e.sold);
        }
    }

private:
    static quint64 headOf(const char *id, size_t bytes)
    {
        quint64 head = 0;
        if (bytes > 0)
            std::memcpy(&head, id, std::min<size_t>(bytes, 8));
        return head;
    }

    static quint64 hashOf(const char *id, size_t bytes)
    {
        quint64 h = bytes;
        while (bytes >= 8) {
            quint64 word;
            std::memcpy(&word, id, 8);
            h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
            h ^= h >> 29;
            id += 8;
            bytes -= 8;
        }
        h ^= headOf(id, bytes);
        // The finaliser of MurmurHash3: every bit of the id reaches the low bits.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }

    void grow()
    {
        std::vector<Entry> old(table_.size() * 2);
        old.swap(table_);
        const size_t mask = table_.size() - 1;
        for (const Entry &e : old) {
            if (!e.used)
                continue;
            size_t i = e.hash & mask;
            while (table_[i].used)
                i = (i + 1) & mask;
            table_[i] = e;
        }
    }

    std::string bytes_;
    std::vector<Entry> table_;
    size_t count_ = 0;
};

} // namespace

ReportService::ReportService(AppDatabase &db) : db_(db) {}

const QString &ReportService::countedSales()
{
    // Credit sales ("partially_paid", and "unpaid" where a sale carries it)
    // count with the paid ones: the goods have left and their cost is in the
    // stock figures; what is still owed shows in the debt figures.
    static const QString condition = QStringLiteral(
        "s.deleted_at IS NULL AND s.status IN ('paid', 'completed', 'partially_paid', 'unpaid')");
    return condition;
}

std::vector<SalesReportRow> ReportService::sales(const QString &companyId, Timestamp start, Timestamp end)
{
    const QString sql = QStringLiteral(
                            "SELECT s.document_number, s.created_at, s.paid_minor >= s.total_minor AS paid, "
                            "si.description, si.quantity_milli, si.total_minor "
                            "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
                            "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                        + countedSales() + QStringLiteral(" ORDER BY s.created_at, s.id, si.id");
    const std::vector<ResultRow> found = db_.select(sql, {companyId, start.sqlSeconds(), end.sqlSeconds()});
    std::vector<SalesReportRow> rows;
    rows.reserve(found.size());
    static const QString paid = QStringLiteral("paid");
    static const QString unpaid = QStringLiteral("unpaid");
    for (const ResultRow &row : found) {
        rows.push_back({row.at(3).toText(), row.at(4).toInteger(), row.at(0).toText(),
                        row.at(2).toInteger() != 0 ? paid : unpaid, Timestamp::fromSeconds(row.at(1).toInteger()),
                        row.at(5).toInteger()});
    }
    return rows;
}

SalesKpis ReportService::salesKpis(const QString &companyId, Timestamp start, Timestamp end)
{
    const QString sql =
        QStringLiteral("SELECT COALESCE(SUM(s.total_minor), 0), COALESCE(SUM(s.cost_minor), 0), COUNT(*) FROM sales s "
                       "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
        + countedSales();
    SalesKpis kpis;
    for (const auto &rows : readSalesSlices(db_, companyId, start.sqlSeconds(), end.sqlSeconds(), sql)) {
        kpis.revenueMinor += rows.at(0).at(0).toInteger();
        kpis.costMinor += rows.at(0).at(1).toInteger();
        kpis.saleCount += rows.at(0).at(2).toInteger();
    }
    return kpis;
}

std::vector<StockReportRow> ReportService::stock(const QString &companyId)
{
    static const QString sql = QStringLiteral(
        "SELECT p.name, b.quantity_milli FROM inventory_balances b "
        "JOIN products p ON p.id = b.product_id JOIN warehouses w ON w.id = b.warehouse_id "
        "WHERE p.company_id = ? AND p.deleted_at IS NULL "
        "ORDER BY p.name COLLATE BINARY, p.id, b.warehouse_id");
    std::vector<StockReportRow> rows;
    for (const ResultRow &row : db_.select(sql, {companyId}))
        rows.push_back({row.at(0).toText(), row.at(1).toInteger()});
    return rows;
}

std::vector<ProductSalesRanking> ReportService::productRanking(const QString &companyId, Timestamp start,
                                                               Timestamp end, bool least)
{
    ProductRankings both = productRankings(companyId, start, end);
    return least ? std::move(both.least) : std::move(both.best);
}

ProductRankings ReportService::productRankings(const QString &companyId, Timestamp start, Timestamp end)
{
    // Each slice's lines summed per product here as they are read: grouped
    // in the engine, every line of a long window would be sorted first.
    const QString sql = QStringLiteral(
                            "SELECT si.product_id, si.quantity_milli, si.total_minor "
                            "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
                            "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                        + countedSales();
    std::vector<Database::AsideQuery> queries;
    for (const Slice &slice : salesSlices(db_, companyId, start.sqlSeconds(), end.sqlSeconds()))
        queries.push_back({sql, {companyId, slice.start, slice.end}});
    const int readers = ParallelReads::mostAtOnce();
    std::vector<ProductSums> perReader(size_t(readers) + 1);
    const auto add = [&](int slot, size_t, const Statement &row) {
        ColumnView line[3];
        row.readRow(0, 3, line);
        perReader[size_t(slot)].add(line[0].text, line[0].bytes, line[1].integer, line[2].integer);
    };
    if (queries.size() < 2 || !db_.readAside(queries, readers, add)) {
        for (size_t q = 0; q < queries.size(); ++q) {
            Statement stmt = db_.prepare(queries[q].sql);
            stmt.bindAll(queries[q].binds);
            while (stmt.step())
                add(readers, q, stmt);
        }
    }
    QHash<QString, Sold> sold;
    for (const ProductSums &sums : perReader) {
        sums.forEach([&](std::string_view id, const Sold &more) {
            Sold &s = sold[QString::fromUtf8(id.data(), qsizetype(id.size()))];
            s.quantityMilli += more.quantityMilli;
            s.revenueMinor += more.revenueMinor;
        });
    }

    struct Entry {
        QString id;
        QString name;
        QByteArray key;
        Sold sold;
    };
    std::vector<Entry> products;
    for (const ResultRow &row :
         db_.select(QStringLiteral("SELECT id, name FROM products WHERE company_id = ? AND deleted_at IS NULL"),
                    {companyId})) {
        Entry entry{row.at(0).toText(), row.at(1).toText(), {}, {}};
        entry.key = nocaseKey(entry.name);
        entry.sold = sold.value(entry.id);
        products.push_back(std::move(entry));
    }

    auto pick = [&](bool least) {
        const auto before = [least](const Entry &a, const Entry &b) {
            if (a.sold.quantityMilli != b.sold.quantityMilli)
                return least ? a.sold.quantityMilli < b.sold.quantityMilli
                             : a.sold.quantityMilli > b.sold.quantityMilli;
            if (a.key != b.key)
                return a.key < b.key;
            return a.id < b.id;
        };
        const size_t n = std::min<size_t>(kRankingSize, products.size());
        std::partial_sort(products.begin(), products.begin() + qsizetype(n), products.end(), before);
        std::vector<ProductSalesRanking> ranking;
        for (size_t i = 0; i < n; ++i)
            ranking.push_back({products[i].name, products[i].sold.quantityMilli, products[i].sold.revenueMinor});
        return ranking;
    };
    ProductRankings rankings;
    rankings.best = pick(false);
    rankings.least = pick(true);
    return rankings;
}

PeriodOperationalTotals ReportService::operationalTotals(const QString &companyId, Timestamp start, Timestamp end)
{
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    PeriodOperationalTotals totals;
    if (to <= from)
        return totals;

    // Cash: the company's sessions, each read by its time index.
    static const QString cashSql = QStringLiteral(
        "SELECT COALESCE(SUM(CASE WHEN cm.amount_minor > 0 THEN cm.amount_minor ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN cm.amount_minor < 0 THEN -cm.amount_minor ELSE 0 END), 0) "
        "FROM cash_registers cr JOIN cash_sessions cs ON cs.cash_register_id = cr.id "
        "JOIN cash_movements cm ON cm.cash_session_id = cs.id "
        "WHERE cr.company_id = ? AND cm.created_at >= ? AND cm.created_at < ? AND cm.deleted_at IS NULL");
    std::vector<Database::AsideQuery> queries{{cashSql, {companyId, from, to}}};
    const size_t cashQueries = queries.size();

    // Stock movements: only the rows the time index places in the window.
    static const QString stockSql = QStringLiteral(
        "SELECT COALESCE(SUM(CASE WHEN im.quantity_milli > 0 THEN im.quantity_milli ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN im.quantity_milli < 0 THEN -im.quantity_milli ELSE 0 END), 0) "
        "FROM inventory_movements im WHERE %1 AND im.company_id = ? AND im.created_at >= ? AND im.created_at < ? "
        "AND im.deleted_at IS NULL");
    MovementTimeIndex index(db_);
    const qint64 movements = index.span(start, end).count;
    for (const Slice &slice : cut(from, to, sliceCount(movements, kMovementsPerSlice))) {
        const auto span = index.span(Timestamp::fromSeconds(slice.start), Timestamp::fromSeconds(slice.end));
        if (span.empty())
            continue;
        SqlValues binds;
        span.bind(binds);
        binds.insert(binds.end(), {companyId, slice.start, slice.end});
        queries.push_back({stockSql.arg(span.condition(QStringLiteral("im"))), binds});
    }

    const auto results = readQueries(db_, queries);
    for (size_t i = 0; i < results.size(); ++i) {
        const ResultRow &row = results[i].at(0);
        if (i < cashQueries) {
            totals.cashInMinor += row.at(0).toInteger();
            totals.cashOutMinor += row.at(1).toInteger();
        } else {
            totals.stockInMilli += row.at(0).toInteger();
            totals.stockOutMilli += row.at(1).toInteger();
        }
    }
    return totals;
}

RevenueSeries ReportService::revenueSeries(const QString &companyId, Timestamp start, Timestamp end)
{
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    // Whole days to the nearest, so a window of local days that holds a
    // 23- or 25-hour day keeps its number of days.
    const qint64 days = std::clamp<qint64>((to - from + kSecondsPerDay / 2) / kSecondsPerDay, 1, 3660);
    RevenueSeries series;
    series.bucketDays = int(std::clamp<qint64>((days + 23) / 24, 1, days));
    const qint64 buckets = (days + series.bucketDays - 1) / series.bucketDays;
    series.values.assign(size_t(buckets), 0);
    if (to <= from)
        return series;

    // One range sum per bucket: the index gives each bucket's sales in
    // order, with nothing to sort. The last bucket runs to the window's end,
    // so a sale of its last hour after a longer day still belongs to it.
    const QString sql = QStringLiteral("SELECT COALESCE(SUM(s.total_minor), 0) FROM sales s "
                                       "WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                        + countedSales();
    const qint64 span = kSecondsPerDay * series.bucketDays;
    std::vector<Database::AsideQuery> queries;
    for (qint64 i = 0; i < buckets; ++i)
        queries.push_back({sql, {companyId, from + i * span, i + 1 < buckets ? from + (i + 1) * span : to}});
    const auto results = readQueries(db_, queries);
    for (size_t i = 0; i < results.size(); ++i)
        series.values[i] = results[i].at(0).at(0).toInteger();
    return series;
}

} // namespace korvane
