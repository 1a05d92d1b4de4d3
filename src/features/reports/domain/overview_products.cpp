#include "features/reports/domain/overview_products.h"

#include "core/database/app_database.h"
#include "core/database/change_memory.h"

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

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

const QString kProductColumns = QStringLiteral(
    "SELECT rowid, id, company_id, name, minimum_stock_milli, cost_minor, deleted_at IS NULL FROM products");
const QString kBalanceColumns = QStringLiteral("SELECT rowid, product_id, quantity_milli FROM inventory_balances");

struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Every product row and every balance row as read, with the company's live
// products laid out for the overview.
class Cache {
public:
    bool usable(const QString &companyId) const { return read_ && companyId == companyId_ && integers_ && !overflow_; }

    void refresh(AppDatabase &db, const QString &companyId)
    {
        // Looked at first: rows written while reading are read again next time.
        const ChangeMemory::Look look = changes_.look(db);
        if (!read_ || companyId != companyId_ || !follow(db, look))
            readAll(db, companyId);
        changes_.remember(look.now);
        if (layoutStale_)
            layOut();
    }

    OverviewProducts::Snapshot snapshot() const { return {products_, places_}; }
    quint64 fullReads() const { return fullReads_; }

private:
    struct Row {
        std::string id;
        std::string company;
        QString name;
        qint64 minimum = 0;
        qint64 cost = 0;
        bool live = false;
        bool integers = true;
    };
    struct Balance {
        std::string product;
        qint64 quantity = 0;
        bool integer = true;
    };

    static Row productRow(const Statement &s)
    {
        Row row;
        const QByteArrayView id = s.utf8View(1);
        const QByteArrayView company = s.utf8View(2);
        row.id.assign(id.data(), size_t(id.size()));
        row.company.assign(company.data(), size_t(company.size()));
        row.name = QString::fromUtf8(s.utf8View(3));
        row.minimum = s.integer(4);
        row.cost = s.integer(5);
        row.live = s.integer(6) != 0;
        row.integers = s.type(1) == ColumnType::Text && s.type(4) == ColumnType::Integer
                       && s.type(5) == ColumnType::Integer;
        return row;
    }

    static Balance balanceRow(const Statement &s)
    {
        const QByteArrayView product = s.utf8View(1);
        return {std::string(product.data(), size_t(product.size())), s.integer(2),
                s.type(1) == ColumnType::Text && s.type(2) == ColumnType::Integer};
    }

    void readAll(AppDatabase &db, const QString &companyId)
    {
        ++fullReads_;
        read_ = true;
        companyId_ = companyId;
        rows_.clear();
        balances_.clear();
        Statement products = db.prepare(kProductColumns);
        while (products.step())
            rows_[products.integer(0)] = productRow(products);
        Statement balances = db.prepare(kBalanceColumns);
        while (balances.step())
            balances_[balances.integer(0)] = balanceRow(balances);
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
            one.bindAll({rowid});
            if (!one.step())
                return false;
            Row row = productRow(one);
            const auto held = rows_.find(rowid);
            if (held != rows_.end() && held->second.id != row.id)
                return false;
            rows_[rowid] = std::move(row);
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
            Balance balance = balanceRow(one);
            auto held = balances_.find(rowid);
            if (held == balances_.end()) {
                balances_[rowid] = std::move(balance);
                layoutStale_ = true;
                continue;
            }
            if (held->second.product != balance.product || !balance.integer || !held->second.integer) {
                held->second = std::move(balance);
                layoutStale_ = true;
                continue;
            }
            // A quantity moved: its product's total moves by as much.
            const qint64 before = held->second.quantity;
            held->second.quantity = balance.quantity;
            if (layoutStale_)
                continue;
            const int place = places_.find(QByteArrayView(balance.product.data(), qsizetype(balance.product.size())));
            if (place < 0)
                continue;
            qint64 &total = products_[size_t(place)].total;
            if (__builtin_sub_overflow(total, before, &total) || __builtin_add_overflow(total, balance.quantity, &total))
                layoutStale_ = true;
        }
        return true;
    }

    // The company's live products and their totals from the rows held.
    void layOut()
    {
        layoutStale_ = false;
        integers_ = true;
        overflow_ = false;
        const QByteArray company = companyId_.toUtf8();
        const std::string_view companyView(company.constData(), size_t(company.size()));
        std::unordered_map<std::string, qint64, Hash, std::equal_to<>> totals;
        for (const auto &[rowid, balance] : balances_) {
            integers_ = integers_ && balance.integer;
            qint64 &total = totals[balance.product];
            overflow_ = overflow_ || __builtin_add_overflow(total, balance.quantity, &total);
        }
        products_.clear();
        // Row id order: the order the statement read them in before.
        for (const auto &[rowid, row] : rows_) {
            if (!row.live || row.company != companyView)
                continue;
            integers_ = integers_ && row.integers;
            const auto total = totals.find(std::string_view(row.id));
            products_.push_back({QByteArray(row.id.data(), qsizetype(row.id.size())), row.name, nocaseKey(row.name),
                                 row.minimum, row.cost, total == totals.end() ? 0 : total->second});
        }
        places_ = ProductPlaces(products_.size());
        for (const OverviewProducts::Product &product : products_)
            places_.add(product.id);
    }

    ChangeMemory changes_{{kProducts, kBalances}, {kProducts, kBalances}, kMostRowsToFollow};
    bool read_ = false;
    QString companyId_;
    std::map<qint64, Row> rows_;
    std::unordered_map<qint64, Balance> balances_;
    bool layoutStale_ = true;
    bool integers_ = true;
    bool overflow_ = false;
    std::vector<OverviewProducts::Product> products_;
    ProductPlaces places_;
    quint64 fullReads_ = 0;
};

struct State {
    std::mutex mutex;
    Cache cache;
};

} // namespace

bool OverviewProducts::use(AppDatabase &db, const QString &companyId, const std::function<void(const Snapshot &)> &use)
{
    // Rows an open transaction wrote are not committed yet; the cache holds
    // committed rows only.
    if (db.writtenInOpenTransaction(kProducts) || db.writtenInOpenTransaction(kBalances))
        return false;
    const auto state = db.attachment<State>();
    std::lock_guard guard(state->mutex);
    state->cache.refresh(db, companyId);
    if (!state->cache.usable(companyId))
        return false;
    use(state->cache.snapshot());
    return true;
}

quint64 OverviewProducts::fullReads(AppDatabase &db)
{
    const auto state = db.attachment<State>();
    std::lock_guard guard(state->mutex);
    return state->cache.fullReads();
}

} // namespace korvane
