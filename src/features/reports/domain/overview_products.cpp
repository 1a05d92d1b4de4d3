#include "features/reports/domain/overview_products.h"

#include "core/database/app_database.h"
#include "core/database/change_memory.h"
#include "core/database/parallel_reads.h"
#include "core/database/shop_company.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <tuple>

namespace korvane {

ProductPlaces::ProductPlaces(size_t products)
{
    size_t size = 1024;
    while (size < products * 2)
        size *= 2;
    slots_.assign(size, {});
}

void ProductPlaces::add(QByteArrayView id)
{
    const size_t length = size_t(id.size());
    const quint64 hash = hashOf(id.data(), length);
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].place != 0)
        i = (i + 1) & mask;
    starts_.push_back(quint32(bytes_.size()));
    lengths_.push_back(quint32(length));
    bytes_.append(id.data(), length);
    slots_[i] = {headOf(id.data(), length), quint32(hash >> 32), quint32(starts_.size())};
}

quint64 ProductPlaces::hashOf(const char *id, size_t bytes)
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

int ProductPlaces::find(const char *id, size_t length, quint64 hash) const
{
    const quint64 head = headOf(id, length);
    const quint32 check = quint32(hash >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = slots_[i];
        if (slot.place == 0)
            return -1;
        if (slot.head != head || slot.check != check)
            continue;
        const size_t place = slot.place - 1;
        if (lengths_[place] == length
            && (length <= 8 || std::memcmp(bytes_.data() + starts_[place] + 8, id + 8, length - 8) == 0))
            return int(place);
    }
}

int nocaseCompare(QByteArrayView a, QByteArrayView b)
{
    const auto fold = [](char c) {
        return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(fold(a[i])) - int(fold(b[i]));
        if (d != 0)
            return d;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

QByteArray nocaseKey(const QString &text)
{
    QByteArray key = text.toUtf8();
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return key;
}

namespace {

const QString kProducts = QStringLiteral("products");
const QString kBalances = QStringLiteral("inventory_balances");
// Beyond this many written rows, reading everything again is cheaper.
constexpr size_t kMostRowsToFollow = 5000;
constexpr size_t kMostTextBytes = size_t(1) << 30;

// Bound with the company's id: whether the row is one of its live products.
const QString kProductColumns = QStringLiteral(
    "SELECT rowid, id, company_id = ? AND deleted_at IS NULL, name, minimum_stock_milli, cost_minor FROM products");
const QString kBalanceColumns = QStringLiteral("SELECT rowid, product_id, quantity_milli FROM inventory_balances");

using Product = OverviewProducts::Product;

struct Row {
    qint64 rowid = 0;
    Product product; // the name only when live; total unset
    bool live = false;
    bool integers = true;
};

struct Balance {
    qint64 rowid = 0;
    quint32 product = 0; // the product's id in the texts
    quint32 productBytes = 0;
    qint64 quantity = 0;
    bool integer = true;
};

// Every product row and every balance row as read, in row id order, their
// texts end to end in one string (a row re-read adds its texts at the end).
struct Tables {
    std::string texts;
    std::vector<Row> rows;
    std::vector<Balance> balances;

    std::pair<quint32, quint32> keep(QByteArrayView bytes)
    {
        const quint32 at = quint32(texts.size());
        texts.append(bytes.data(), size_t(bytes.size()));
        return {at, quint32(bytes.size())};
    }

    Row productRow(const Statement &s)
    {
        Row row;
        row.rowid = s.integer(0);
        std::tie(row.product.id, row.product.idBytes) = keep(s.utf8View(1));
        row.live = s.integer(2) != 0;
        if (!row.live)
            return row;
        std::tie(row.product.name, row.product.nameBytes) = keep(s.utf8View(3));
        row.product.minimum = s.integer(4);
        row.product.cost = s.integer(5);
        row.integers = s.type(1) == ColumnType::Text && s.type(4) == ColumnType::Integer
                       && s.type(5) == ColumnType::Integer;
        return row;
    }

    Balance balanceRow(const Statement &s)
    {
        Balance balance;
        balance.rowid = s.integer(0);
        std::tie(balance.product, balance.productBytes) = keep(s.utf8View(1));
        balance.quantity = s.integer(2);
        balance.integer = s.type(1) == ColumnType::Text && s.type(2) == ColumnType::Integer;
        return balance;
    }

    // Both tables whole, through prepare (this database's connection or one
    // of its own).
    static Tables read(const std::function<Statement(const QString &)> &prepare, const QString &companyId)
    {
        Tables read;
        // Room for what a shop's rows usually hold, so nothing is copied as it grows.
        Statement counts = prepare(
            QStringLiteral("SELECT (SELECT MAX(rowid) FROM products), (SELECT MAX(rowid) FROM inventory_balances)"));
        counts.step();
        const auto most = [](qint64 v) { return size_t(std::clamp<qint64>(v, 0, 10000000)); };
        const size_t products = most(counts.integer(0));
        const size_t balances = most(counts.integer(1));
        read.rows.reserve(products);
        read.balances.reserve(balances);
        read.texts.reserve(80 * products + 40 * balances);
        Statement productRows = prepare(kProductColumns + QStringLiteral(" ORDER BY rowid"));
        productRows.bindAll({companyId});
        while (productRows.step())
            read.rows.push_back(read.productRow(productRows));
        Statement balanceRows = prepare(kBalanceColumns + QStringLiteral(" ORDER BY rowid"));
        while (balanceRows.step())
            read.balances.push_back(read.balanceRow(balanceRows));
        return read;
    }
};

// The rows as read, with the company's live products laid out for the overview.
class Cache {
public:
    bool usable(const QString &companyId) const { return read_ && companyId == companyId_ && integers_ && !overflow_; }
    bool readFor(const QString &companyId) const { return read_ && companyId == companyId_; }

    void refresh(AppDatabase &db, const QString &companyId)
    {
        // Looked at first: rows written while reading are read again next time.
        const ChangeMemory::Look look = changes_.look(db);
        // Rows re-read add their texts: past a limit, all are read afresh.
        if (!read_ || companyId != companyId_ || tables_.texts.size() > kMostTextBytes || !follow(db, look))
            readAll(db, companyId);
        changes_.remember(look.now);
        if (layoutStale_)
            layOut();
    }

    // Takes a whole read made as things stood at mark (taken before it).
    void take(Tables read, const QString &companyId, const ChangeMemory::Mark &mark)
    {
        ++fullReads_;
        read_ = true;
        companyId_ = companyId;
        tables_ = std::move(read);
        layoutStale_ = true;
        changes_.remember(mark);
        layOut();
    }

    ChangeMemory::Look look(AppDatabase &db) const { return changes_.look(db); }

    OverviewProducts::Snapshot snapshot() const { return {products_, places_, tables_.texts}; }
    quint64 fullReads() const { return fullReads_; }

private:
    QByteArrayView text(quint32 at, quint32 bytes) const { return {tables_.texts.data() + at, qsizetype(bytes)}; }

    template <typename T>
    static typename std::vector<T>::iterator byRowid(std::vector<T> &rows, qint64 rowid)
    {
        return std::lower_bound(rows.begin(), rows.end(), rowid,
                                [](const T &row, qint64 id) { return row.rowid < id; });
    }

    // Puts row in its place by row id, over the row held there.
    template <typename T>
    static void place(std::vector<T> &rows, T row)
    {
        const auto at = byRowid(rows, row.rowid);
        if (at != rows.end() && at->rowid == row.rowid)
            *at = row;
        else
            rows.insert(at, row);
    }

    void readAll(AppDatabase &db, const QString &companyId)
    {
        ++fullReads_;
        read_ = true;
        companyId_ = companyId;
        tables_ = {};
        tables_ = Tables::read([&db](const QString &sql) { return db.prepare(sql); }, companyId);
        layoutStale_ = true;
    }

    // Re-reads the rows this connection's commits wrote since the last look;
    // false when they are not known one by one, or too many.
    bool follow(AppDatabase &db, const ChangeMemory::Look &look)
    {
        if (look.everything)
            return false;
        std::vector<qint64> productRows;
        std::vector<qint64> balanceRows;
        for (const auto &[table, rows] : {std::pair(kProducts, &productRows), std::pair(kBalances, &balanceRows)}) {
            if (!look.changed.contains(table))
                continue;
            const auto written = look.written.constFind(table);
            if (written == look.written.constEnd())
                return false;
            *rows = written->rowids;
        }
        if (productRows.size() + balanceRows.size() > kMostRowsToFollow)
            return false;
        // A row gone since: only a full read knows what else went.
        std::optional<Statement> product;
        if (!productRows.empty())
            product.emplace(db.prepare(kProductColumns + QStringLiteral(" WHERE rowid = ?")));
        for (const qint64 rowid : productRows) {
            Statement &one = *product;
            one.reset();
            one.bindAll({companyId_, rowid});
            if (!one.step())
                return false;
            const Row row = tables_.productRow(one);
            const auto held = byRowid(tables_.rows, rowid);
            if (held != tables_.rows.end() && held->rowid == rowid
                && text(held->product.id, held->product.idBytes) != text(row.product.id, row.product.idBytes))
                return false;
            place(tables_.rows, row);
            layoutStale_ = true;
        }
        std::optional<Statement> balanceRead;
        if (!balanceRows.empty())
            balanceRead.emplace(db.prepare(kBalanceColumns + QStringLiteral(" WHERE rowid = ?")));
        for (const qint64 rowid : balanceRows) {
            Statement &one = *balanceRead;
            one.reset();
            one.bindAll({rowid});
            if (!one.step())
                return false;
            const QByteArrayView product = one.utf8View(1);
            const auto held = byRowid(tables_.balances, rowid);
            if (held == tables_.balances.end() || held->rowid != rowid || text(held->product, held->productBytes) != product
                || one.type(1) != ColumnType::Text || one.type(2) != ColumnType::Integer || !held->integer) {
                place(tables_.balances, tables_.balanceRow(one));
                layoutStale_ = true;
                continue;
            }
            // A quantity moved: its product's total moves by as much.
            const qint64 before = held->quantity;
            held->quantity = one.integer(2);
            if (layoutStale_)
                continue;
            const int at = places_.find(product);
            if (at < 0)
                continue;
            qint64 &total = products_[size_t(at)].total;
            if (__builtin_sub_overflow(total, before, &total) || __builtin_add_overflow(total, held->quantity, &total))
                layoutStale_ = true;
        }
        return true;
    }

    // The company's live products, in row id order, and their totals.
    void layOut()
    {
        layoutStale_ = false;
        integers_ = true;
        overflow_ = false;
        products_.clear();
        products_.reserve(tables_.rows.size());
        for (const Row &row : tables_.rows) {
            if (!row.live)
                continue;
            integers_ = integers_ && row.integers;
            products_.push_back(row.product);
        }
        places_ = ProductPlaces(products_.size());
        for (const Product &product : products_)
            places_.add(text(product.id, product.idBytes));
        for (const Balance &balance : tables_.balances) {
            const int at = places_.find(text(balance.product, balance.productBytes));
            if (at < 0)
                continue;
            integers_ = integers_ && balance.integer;
            qint64 &total = products_[size_t(at)].total;
            overflow_ = overflow_ || __builtin_add_overflow(total, balance.quantity, &total);
        }
    }

    ChangeMemory changes_{{kProducts, kBalances}, {kProducts, kBalances}, kMostRowsToFollow};
    bool read_ = false;
    QString companyId_;
    Tables tables_;
    bool layoutStale_ = true;
    bool integers_ = true;
    bool overflow_ = false;
    std::vector<Product> products_;
    ProductPlaces places_;
    quint64 fullReads_ = 0;
};

struct State {
    std::mutex mutex;
    Cache cache;
    // A read ahead under way on a connection of its own: the cache waits for it.
    bool readingAhead = false;
    std::condition_variable readAhead;
};

} // namespace

bool OverviewProducts::use(AppDatabase &db, const QString &companyId, const std::function<void(const Snapshot &)> &use)
{
    // Rows an open transaction wrote are not committed yet; the cache holds
    // committed rows only.
    if (db.writtenInOpenTransaction(kProducts) || db.writtenInOpenTransaction(kBalances))
        return false;
    const auto state = db.attachment<State>();
    std::unique_lock guard(state->mutex);
    state->readAhead.wait(guard, [&state] { return !state->readingAhead; });
    state->cache.refresh(db, companyId);
    if (!state->cache.usable(companyId))
        return false;
    use(state->cache.snapshot());
    return true;
}

void OverviewProducts::prepare(AppDatabase &db)
{
    try {
        if (companyRows(db) != 1)
            return;
        const std::optional<Company> company = readShopCompany(db);
        if (!company)
            return;
        const QString companyId = company->id;
        const auto state = db.attachment<State>();
        std::unique_lock guard(state->mutex);
        state->readAhead.wait(guard, [&state] { return !state->readingAhead; });
        // Once read, following the rows written since costs little.
        std::optional<ParallelReads> apart;
        if (state->cache.readFor(companyId) || db.inTransaction() || !(apart = db.openReaders(1))) {
            guard.unlock();
            use(db, companyId, [](const Snapshot &) {});
            return;
        }
        // The whole read on a connection of its own, so the worker's next
        // jobs (a sign-in) do not wait behind it. Its view of the file is
        // fixed here, after the mark: what this connection commits from now
        // on is followed at the next use.
        const ChangeMemory::Mark mark = state->cache.look(db).now;
        companyRows(apart->reader(0));
        auto reads = std::make_shared<ParallelReads>(std::move(*apart));
        state->readingAhead = true;
        guard.unlock();
        QThreadPool::globalInstance()->start([state, reads, mark, companyId] {
            std::optional<Tables> tables;
            try {
                tables = Tables::read([&reads](const QString &sql) { return reads->reader(0).prepare(sql); },
                                      companyId);
            } catch (const std::exception &e) {
                // The overview reads for itself.
                qWarning("overview products not read ahead: %s", e.what());
            }
            std::lock_guard done(state->mutex);
            if (tables)
                state->cache.take(std::move(*tables), companyId, mark);
            state->readingAhead = false;
            state->readAhead.notify_all();
        });
    } catch (const std::exception &e) {
        // Work ahead only: the overview reads for itself.
        qWarning("overview products not read ahead: %s", e.what());
    }
}

quint64 OverviewProducts::fullReads(AppDatabase &db)
{
    const auto state = db.attachment<State>();
    std::lock_guard guard(state->mutex);
    return state->cache.fullReads();
}

} // namespace korvane
