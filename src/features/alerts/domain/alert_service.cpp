#include "features/alerts/domain/alert_service.h"

#include "core/database/app_database.h"
#include "features/debts/domain/debt_service.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace {

const QString kLowStock = QStringLiteral("low_stock");
const QString kExpiry = QStringLiteral("expiry");
const QString kDebtDue = QStringLiteral("debt_due");
const QString kDot = QStringLiteral(" \u00B7 ");

struct LowProduct {
    QString id;
    QString name;
    qint64 qty = 0;
};

struct ExpiringLot {
    QString id;
    QString batchNumber;
    Timestamp expiresAt;
    QString productName;
};

struct DueDebt {
    QString saleId;
    QString body;
};

// An open debt due in the window, as read.
struct DebtDueSoon {
    QString saleId;
    QString customerName;
    QString documentNumber;
    Timestamp dueAt;
};

// A stored alert as the refresh needs it.
struct Row {
    QString id;
    qint64 createdAt = 0; // whole seconds
    qint64 updatedAt = 0;
    bool archived = false;
    bool deleted = false;
    QString title;
    QString body;
    qint64 version = 1;
    bool open() const { return !archived && !deleted; }
};

// The rows of one entity of one kind, and the latest of them.
struct Entity {
    std::vector<Row> rows;
    const Row *latest() const
    {
        const Row *best = nullptr;
        for (const Row &r : rows) {
            if (!best || r.createdAt >= best->createdAt)
                best = &r;
        }
        return best;
    }
    bool hasOpen() const
    {
        return std::any_of(rows.begin(), rows.end(), [](const Row &r) { return r.open(); });
    }
};

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::vector<LowProduct> readLowStock(AppDatabase &db, const QString &companyId)
{
    // One pass: each product's balances summed once, grouped in the scan
    // order of products, so no sort and no second look-up per product.
    static const QString sql = QStringLiteral(
        "SELECT p.id, p.name, COALESCE(SUM(b.quantity_milli), 0) AS qty, p.minimum_stock_milli AS minimum "
        "FROM products p LEFT JOIN inventory_balances b ON b.product_id = p.id "
        "WHERE p.company_id = ? AND p.deleted_at IS NULL AND p.track_stock = 1 "
        "GROUP BY p.rowid HAVING qty <= minimum");
    std::vector<LowProduct> result;
    for (const ResultRow &row : db.select(sql, {companyId}))
        result.push_back({row.at(0).toText(), row.at(1).toText(), row.at(2).toInteger()});
    return result;
}

std::vector<ExpiringLot> readExpiringLots(AppDatabase &db, const QString &companyId, Timestamp horizon)
{
    // Lots drive the join: few of them, many products. A lot's quantity is
    // the sum of its own live movements (NULL when it has none), else its
    // product's balance. Its movements are found through its product, which
    // the movement index leads with; a movement always belongs to its lot's
    // product.
    static const QString sql = QStringLiteral(
        "SELECT l.id, l.batch_number, l.expires_at, p.name, "
        "  COALESCE((SELECT SUM(m.quantity_milli) FROM inventory_movements m "
        "              WHERE m.product_id = l.product_id AND m.lot_id = l.id AND m.deleted_at IS NULL), "
        "           (SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = l.product_id), "
        "           0) AS qty "
        "FROM lots l CROSS JOIN products p ON p.id = l.product_id "
        "WHERE p.company_id = ? AND p.deleted_at IS NULL AND l.deleted_at IS NULL "
        "  AND l.expires_at IS NOT NULL AND l.expires_at <= ?");
    std::vector<ExpiringLot> result;
    for (const ResultRow &row : db.select(sql, {companyId, horizon.sqlSeconds()})) {
        if (row.at(4).toInteger() <= 0)
            continue;
        result.push_back(
            {row.at(0).toText(), row.at(1).toText(), Timestamp::fromSeconds(row.at(2).toInteger()), row.at(3).toText()});
    }
    return result;
}

// The company's rows of the three kinds, per kind and entity.
QHash<QString, QHash<QString, Entity>> readRows(AppDatabase &db, const QString &companyId)
{
    static const QString sql = QStringLiteral(
        "SELECT id, type, entity_id, created_at, updated_at, archived_at IS NOT NULL, deleted_at IS NOT NULL, title, "
        "body, version "
        "FROM notifications WHERE company_id = ? AND type IN ('low_stock', 'expiry', 'debt_due') ORDER BY rowid");
    QHash<QString, QHash<QString, Entity>> kinds;
    for (const ResultRow &r : db.select(sql, {companyId})) {
        Row row{r.at(0).toText(),          r.at(3).toInteger(), r.at(4).toInteger(), r.at(5).toInteger() != 0,
                r.at(6).toInteger() != 0, r.at(7).toText(),    r.at(8).toText(),    r.at(9).toInteger()};
        kinds[r.at(1).toText()][r.at(2).toText()].rows.push_back(std::move(row));
    }
    return kinds;
}

// What a refresh reads before its transaction, kept per database until a
// table behind it changes: the periodic refresh, or one after writes that
// touched none of those tables, reads nothing again. Another connection's commit (seen
// through "PRAGMA data_version") drops everything. Reads inside an open
// transaction neither use nor fill it: they may see writes that roll back.
class ReadCache {
public:
    static std::shared_ptr<ReadCache> of(AppDatabase &db)
    {
        static std::mutex registryMutex;
        static std::unordered_map<const AppDatabase *, std::weak_ptr<ReadCache>> registry;
        std::lock_guard guard(registryMutex);
        // Entries of closed databases expire with their listener.
        std::erase_if(registry, [](const auto &entry) { return entry.second.expired(); });
        if (auto found = registry[&db].lock())
            return found;
        auto cache = std::make_shared<ReadCache>();
        // The listener owns the cache, so it lives exactly as long as the database.
        db.addChangeListener([cache](const QSet<QString> &tables) { cache->changed(tables); });
        registry[&db] = cache;
        return cache;
    }

    void changed(const QSet<QString> &tables)
    {
        static const QSet<QString> stock{QStringLiteral("products"), QStringLiteral("inventory_balances"),
                                         QStringLiteral("lots"), QStringLiteral("inventory_movements")};
        static const QSet<QString> debts{QStringLiteral("customer_account_movements"), QStringLiteral("sales"),
                                         QStringLiteral("customers")};
        std::lock_guard guard(mutex);
        if (tables.intersects(stock))
            ++stockGeneration;
        if (tables.intersects(debts))
            ++debtGeneration;
    }

    // Notes another connection's commits; call before reading generations.
    void checkDataVersion(AppDatabase &db)
    {
        const qint64 version = db.selectSingle(QStringLiteral("PRAGMA data_version")).at(0).toInteger();
        std::lock_guard guard(mutex);
        if (version != dataVersion) {
            dataVersion = version;
            ++stockGeneration;
            ++debtGeneration;
        }
    }

    template <typename T>
    struct Entry {
        QString companyId;
        quint64 generation = 0;
        qint64 key = 0; // the read's horizon or day
        T value;
    };

    std::mutex mutex;
    qint64 dataVersion = -1;
    quint64 stockGeneration = 0;
    quint64 debtGeneration = 0;
    std::optional<Entry<std::vector<LowProduct>>> low;
    std::optional<Entry<std::vector<ExpiringLot>>> lots;
    std::optional<Entry<std::vector<DebtDueSoon>>> debts;
};

// Reads through the cache when one is given: fresh when the entry is
// missing, of another company, older than its tables or not valid for key.
template <typename T, typename Read, typename Fits>
T cachedRead(ReadCache *cache, std::optional<ReadCache::Entry<T>> ReadCache::*slot, quint64 ReadCache::*generation,
             const QString &companyId, Fits fits, qint64 newKey, Read read)
{
    if (!cache)
        return read();
    quint64 seen = 0;
    {
        std::lock_guard guard(cache->mutex);
        seen = cache->*generation;
        const auto &entry = cache->*slot;
        if (entry && entry->companyId == companyId && entry->generation == seen && fits(entry->key))
            return entry->value;
    }
    T value = read();
    std::lock_guard guard(cache->mutex);
    // Labelled with the generation seen before reading: a commit during the
    // read makes it stale at once.
    cache->*slot = ReadCache::Entry<T>{companyId, seen, newKey, value};
    return value;
}

} // namespace

AlertService::AlertService(AppDatabase &db, const Clock &clock, UuidGenerator &uuids,
                           LocalNotificationService &notifications)
    : db_(db), clock_(clock), uuids_(uuids), notifications_(notifications)
{
}

qint64 AlertService::daysLeft(Timestamp now, Timestamp at)
{
    constexpr qint64 dayMicros = kDaySeconds * 1000000;
    return floorDiv(at.micros(), dayMicros) - floorDiv(now.micros(), dayMicros);
}

QString AlertService::expiryTitle(qint64 days)
{
    if (days < 0)
        return QStringLiteral("Produto vencido");
    if (days <= 7)
        return QStringLiteral("Produto vence em breve");
    return QStringLiteral("Validade próxima");
}

QString AlertService::expiryBody(const QString &productName, const QString &batchNumber, qint64 days)
{
    const QString lot = productName + kDot + QStringLiteral("lote ") + batchNumber;
    if (days < 0)
        return lot + QStringLiteral(" está vencido.");
    if (days == 0)
        return lot + QStringLiteral(" vence hoje.");
    if (days == 1)
        return lot + QStringLiteral(" vence em 1 dia.");
    return lot + QStringLiteral(" vence em %1 dias.").arg(days);
}

QString AlertService::debtBody(const QString &customerName, const QString &documentNumber, qint64 days)
{
    const QString head = customerName + kDot + documentNumber;
    if (days == 1)
        return head + QStringLiteral(" vence em 1 dia.");
    return head + QStringLiteral(" vence em %1 dias.").arg(days);
}

int AlertService::refresh(const QString &companyId, const QString &deviceId, bool notify)
{
    std::shared_ptr<ReadCache> cache;
    if (!db_.inTransaction()) {
        cache = ReadCache::of(db_);
        cache->checkDataVersion(db_);
    }
    auto any = [](qint64) { return true; };

    const std::vector<LowProduct> low = cachedRead(
        cache.get(), &ReadCache::low, &ReadCache::stockGeneration, companyId, any, 0,
        [&] { return readLowStock(db_, companyId); });
    const Timestamp now = clock_.nowUtc().toUtc();
    const qint64 nowSeconds = now.sqlSeconds();
    const qint64 horizonSeconds = nowSeconds + kHorizonSeconds;

    // Lots are read a day beyond the horizon, so the list stays good while
    // the horizon moves on within that day; the exact horizon filters here.
    const std::vector<ExpiringLot> lotsRead = cachedRead(
        cache.get(), &ReadCache::lots, &ReadCache::stockGeneration, companyId,
        [&](qint64 readTo) { return horizonSeconds <= readTo; }, horizonSeconds + kDaySeconds,
        [&] { return readExpiringLots(db_, companyId, Timestamp::fromSeconds(horizonSeconds + kDaySeconds)); });
    std::vector<ExpiringLot> lots;
    for (const ExpiringLot &lot : lotsRead) {
        if (lot.expiresAt.sqlSeconds() <= horizonSeconds)
            lots.push_back(lot);
    }

    // Open debts due 1 to 7 calendar days (UTC) from today.
    const qint64 today = floorDiv(nowSeconds, kDaySeconds) * kDaySeconds;
    const std::vector<DebtDueSoon> dueRead = cachedRead(
        cache.get(), &ReadCache::debts, &ReadCache::debtGeneration, companyId,
        [&](qint64 day) { return day == today; }, today, [&] {
            std::vector<DebtDueSoon> result;
            for (const CustomerDebt &debt :
                 DebtService(db_, uuids_, clock_)
                     .openDebtsDueBetween(companyId, Timestamp::fromSeconds(today + kDaySeconds),
                                          Timestamp::fromSeconds(today + 8 * kDaySeconds)))
                result.push_back({debt.saleId, debt.customerName, debt.documentNumber, *debt.dueAt});
            return result;
        });
    std::vector<DueDebt> due;
    QSet<QString> dueSales;
    for (const DebtDueSoon &debt : dueRead) {
        const qint64 days = daysLeft(now, debt.dueAt);
        due.push_back({debt.saleId, debtBody(debt.customerName, debt.documentNumber, days)});
        dueSales.insert(debt.saleId);
    }

    auto insertRow = [&](const QString &type, const QString &entityId, const QString &title, const QString &body) {
        auto row = NotificationsCompanion::insert(uuids_.v7(), now, now, deviceId, companyId, type, title, body);
        row.entityId = std::optional<QString>(entityId);
        db_.insert(db_.notifications(), row);
    };
    auto archive = [&](const QString &id) {
        db_.execute(QStringLiteral("UPDATE notifications SET read_at = ?, archived_at = ?, updated_at = ? WHERE id = ?"),
                    {now, now, now, id});
    };

    db_.transaction([&] {
        // Read under the write lock, so a refresh that committed just before
        // is seen and no alert is raised twice.
        auto kinds = readRows(db_, companyId);

        // Low stock: one open row per low product. Once its row was cleared
        // or dismissed, a product that is (still or again) low is alerted anew
        // a day after that, so dismissing is not undone by the next sale.
        const QHash<QString, Entity> &lowRows = kinds[kLowStock];
        QSet<QString> lowIds;
        for (const LowProduct &product : low) {
            lowIds.insert(product.id);
            const auto existing = lowRows.constFind(product.id);
            if (existing != lowRows.constEnd()) {
                if (existing->hasOpen())
                    continue;
                const Row *latest = existing->latest();
                if (latest && nowSeconds - latest->updatedAt < kLowStockReraiseSeconds)
                    continue;
            }
            insertRow(kLowStock, product.id,
                      product.qty == 0 ? QStringLiteral("Produto sem stock") : QStringLiteral("Stock baixo"),
                      product.name + QStringLiteral(" atingiu o nível mínimo."));
        }
        // Archived rows keep the time they were archived and read.
        for (auto it = lowRows.constBegin(); it != lowRows.constEnd(); ++it) {
            if (lowIds.contains(it.key()))
                continue;
            for (const Row &row : it->rows) {
                if (row.open())
                    archive(row.id);
            }
        }

        // Expiry: archive the lots that left the list, then follow the others.
        const QHash<QString, Entity> &expiryRows = kinds[kExpiry];
        QSet<QString> lotIds;
        for (const ExpiringLot &lot : lots)
            lotIds.insert(lot.id);
        for (auto it = expiryRows.constBegin(); it != expiryRows.constEnd(); ++it) {
            if (lotIds.contains(it.key()))
                continue;
            for (const Row &row : it->rows) {
                if (row.open())
                    archive(row.id);
            }
        }
        for (const ExpiringLot &lot : lots) {
            const qint64 days = daysLeft(now, lot.expiresAt);
            const QString title = expiryTitle(days);
            const QString body = expiryBody(lot.productName, lot.batchNumber, days);
            const auto existing = expiryRows.constFind(lot.id);
            if (existing != expiryRows.constEnd()) {
                // Only rows whose text changed are written: the days left
                // change once a day, and an unchanged row costs nothing.
                for (const Row &row : existing->rows) {
                    if (row.open() && (row.title != title || row.body != body)) {
                        db_.execute(QStringLiteral("UPDATE notifications SET title = ?, body = ?, updated_at = ? WHERE id = ?"),
                                    {title, body, now, row.id});
                    }
                }
                const qint64 interval = days > 7 ? kWeekSeconds : kDaySeconds;
                const Row *latest = existing->latest();
                if (latest && nowSeconds - latest->createdAt < interval)
                    continue;
            }
            insertRow(kExpiry, lot.id, title, body);
        }

        // Debts due in 1 to 7 days: one row per sale, re-opened when its text
        // changes or after it was archived.
        const QHash<QString, Entity> &debtRows = kinds[kDebtDue];
        for (const DueDebt &debt : due) {
            const auto existing = debtRows.constFind(debt.saleId);
            const Row *row = existing != debtRows.constEnd() ? existing->latest() : nullptr;
            if (!row) {
                insertRow(kDebtDue, debt.saleId, kDebtTitle, debt.body);
            } else if (row->body != debt.body || row->archived) {
                db_.execute(QStringLiteral("UPDATE notifications SET title = ?, body = ?, updated_at = ?, version = ?, "
                                           "read_at = NULL, archived_at = NULL WHERE id = ?"),
                            {kDebtTitle, debt.body, now, row->version + 1, row->id});
            }
        }
        for (auto it = debtRows.constBegin(); it != debtRows.constEnd(); ++it) {
            if (dueSales.contains(it.key()))
                continue;
            for (const Row &row : it->rows) {
                if (row.open())
                    archive(row.id);
            }
        }
    });

    const int dueCount = static_cast<int>(due.size());
    if (notify && (!low.empty() || !lots.empty() || dueCount > 0)) {
        if (dueCount > 0)
            notifications_.show(kDesktopDebtsTitle, QStringLiteral("%1 dívidas precisam de atenção.").arg(dueCount));
        else if (!lots.empty())
            notifications_.show(kDesktopLotsTitle, QStringLiteral("%1 lotes precisam de atenção.").arg(lots.size()));
        else
            notifications_.show(kDesktopStockTitle, QStringLiteral("%1 produtos precisam de reposição.").arg(low.size()));
    }
    return static_cast<int>(low.size() + lots.size()) + dueCount;
}

AlertServiceRefresher::AlertServiceRefresher(AppDatabase &db, const Clock &clock, UuidGenerator &uuids)
    : db_(db), clock_(clock), uuids_(uuids)
{
}

void AlertServiceRefresher::refresh(const QString &companyId, const QString &deviceId)
{
    AlertService(db_, clock_, uuids_).refresh(companyId, deviceId, false);
}

DeferredAlertRefresher::DeferredAlertRefresher(AppDatabase &db) : db_(db) {}

void DeferredAlertRefresher::refresh(const QString &companyId, const QString &deviceId)
{
    {
        std::lock_guard guard(queue_->mutex);
        if (queue_->companies.contains(companyId))
            return;
        queue_->companies.insert(companyId);
    }
    db_.post([queue = queue_, companyId, deviceId](AppDatabase &db) {
        {
            std::lock_guard guard(queue->mutex);
            queue->companies.remove(companyId);
        }
        try {
            AlertService(db).refresh(companyId, deviceId, false);
        } catch (const std::exception &e) {
            qWarning("alert refresh failed: %s", e.what());
        }
    });
}

} // namespace korvane
