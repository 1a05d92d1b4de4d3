#include "features/alerts/domain/alert_service.h"

#include "core/database/app_database.h"
#include "core/database/change_memory.h"
#include "core/database/parallel_reads.h"
#include "core/utils/log_categories.h"
#include "features/debts/domain/debt_service.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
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

// The shop's time zone; UTC when the company names none this system knows.
QTimeZone shopTimeZone(AppDatabase &db, const QString &companyId)
{
    const auto row = db.selectFirst(QStringLiteral("SELECT timezone FROM companies WHERE id = ?"), {companyId});
    if (row && !row->at(0).isNull()) {
        const QTimeZone zone(row->at(0).toText().toUtf8());
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::utc();
}

QDate shopDate(Timestamp at, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(at.millis(), zone).date();
}

// The first instant of day in the shop's time zone, in Unix seconds.
qint64 shopMidnight(const QDate &day, const QTimeZone &zone)
{
    return QDateTime(day, QTime(0, 0), zone).toSecsSinceEpoch();
}

const QString kLowSql = QStringLiteral(
    "SELECT p.rowid, p.id, p.name, COALESCE(SUM(b.quantity_milli), 0) AS qty, p.minimum_stock_milli AS minimum "
    "FROM products p LEFT JOIN inventory_balances b ON b.product_id = p.id "
    "WHERE p.company_id = ? AND p.deleted_at IS NULL AND p.track_stock = 1");
const QString kLowTail = QStringLiteral(" GROUP BY p.rowid HAVING qty <= minimum");

// A lot's quantity is the sum of its own live movements (NULL when it has
// none), else its product's balance. Lots drive the join: few of them, many
// products. Its movements are found through its product, which the movement
// index leads with; a movement always belongs to its lot's product.
const QString kLotsSql = QStringLiteral(
    "SELECT l.rowid, l.id, l.batch_number, l.expires_at, p.name, l.product_id, "
    "  COALESCE((SELECT SUM(m.quantity_milli) FROM inventory_movements m "
    "              WHERE m.product_id = l.product_id AND m.lot_id = l.id AND m.deleted_at IS NULL), "
    "           (SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = l.product_id), "
    "           0) AS qty "
    "FROM lots l CROSS JOIN products p ON p.id = l.product_id "
    "WHERE p.company_id = ? AND p.deleted_at IS NULL AND l.deleted_at IS NULL "
    "  AND l.expires_at IS NOT NULL AND l.expires_at <= ?");

// The stock tables a refresh reads, in the order Stock::follow takes their rows.
const std::array<QString, 4> kStockTables{QStringLiteral("products"), QStringLiteral("inventory_balances"),
                                          QStringLiteral("lots"), QStringLiteral("inventory_movements")};
const std::array<QString, 3> kDebtTables{QStringLiteral("customer_account_movements"), QStringLiteral("sales"),
                                         QStringLiteral("customers")};

// Past this many written rows, reading everything again is as quick.
constexpr size_t kMostRowsToFollow = 2000;
// From this many products on, a full read is spread over several connections.
constexpr qint64 kProductsToReadAside = 20000;

// `count` ranges of row ids, both ends included, that cover every row id:
// even spans up to `last`, the first reaching down to the least row id and
// the last up to the greatest.
std::vector<std::pair<qint64, qint64>> rowidRanges(qint64 last, int count)
{
    const qint64 span = std::max<qint64>(1, last / count + 1);
    std::vector<std::pair<qint64, qint64>> ranges;
    for (int r = 0; r < count; ++r) {
        const qint64 from = r == 0 ? std::numeric_limits<qint64>::min() : r * span;
        const qint64 to = r == count - 1 ? std::numeric_limits<qint64>::max() : (r + 1) * span - 1;
        ranges.emplace_back(from, to);
    }
    return ranges;
}

std::atomic<quint64> readsInFull{0};
std::atomic<quint64> readsAside{0};

// A lot that may be listed: live, of a live product of the company and
// expiring by the read's horizon. It is listed while its quantity is above 0.
struct CandidateLot {
    ExpiringLot lot;
    QString productId;
    qint64 qty = 0;
};

// The low products and candidate lots of one company.
struct Stock {
    QString companyId;
    qint64 lotsReadTo = 0; // the horizon the lots were read for
    std::map<qint64, LowProduct> low; // by product rowid, the full read's order
    QHash<QString, qint64> lowRowid;  // product id -> its key in low
    std::map<qint64, CandidateLot> lots; // by lot rowid
    QHash<QString, QSet<qint64>> productLots;

    Database::AsideQuery lowQuery(const QString &tail, const SqlValues &binds) const
    {
        SqlValues all{companyId};
        all.insert(all.end(), binds.begin(), binds.end());
        return {kLowSql + tail + kLowTail, all};
    }

    void takeLow(const std::vector<ResultRow> &rows)
    {
        for (const ResultRow &row : rows) {
            const qint64 rowid = row.at(0).toInteger();
            LowProduct product{row.at(1).toText(), row.at(2).toText(), row.at(3).toInteger()};
            lowRowid.insert(product.id, rowid);
            low[rowid] = std::move(product);
        }
    }

    void readLow(AppDatabase &db, const QString &tail, const SqlValues &binds)
    {
        const Database::AsideQuery query = lowQuery(tail, binds);
        takeLow(db.select(query.sql, query.binds));
    }

    // Reads the product again: on the list while it is tracked, live and low.
    void followProduct(AppDatabase &db, const QString &productId)
    {
        if (const auto found = lowRowid.constFind(productId); found != lowRowid.constEnd()) {
            low.erase(*found);
            lowRowid.erase(found);
        }
        readLow(db, QStringLiteral(" AND p.id = ?"), {productId});
    }

    Database::AsideQuery lotsQuery(const QString &tail, const SqlValues &binds) const
    {
        SqlValues all{companyId, lotsReadTo};
        all.insert(all.end(), binds.begin(), binds.end());
        return {kLotsSql + tail, all};
    }

    // Reads the candidate lots the restriction selects; returns their rowids.
    QSet<qint64> readLots(AppDatabase &db, const QString &tail, const SqlValues &binds)
    {
        const Database::AsideQuery query = lotsQuery(tail, binds);
        return takeLots(db.select(query.sql, query.binds));
    }

    QSet<qint64> takeLots(const std::vector<ResultRow> &rows)
    {
        QSet<qint64> seen;
        for (const ResultRow &row : rows) {
            const qint64 rowid = row.at(0).toInteger();
            setLot(rowid, CandidateLot{{row.at(1).toText(), row.at(2).toText(),
                                        Timestamp::fromSeconds(row.at(3).toInteger()), row.at(4).toText()},
                                       row.at(5).toText(),
                                       row.at(6).toInteger()});
            seen.insert(rowid);
        }
        return seen;
    }

    void setLot(qint64 rowid, std::optional<CandidateLot> lot)
    {
        if (const auto old = lots.find(rowid); old != lots.end()) {
            auto owner = productLots.find(old->second.productId);
            if (owner != productLots.end()) {
                owner->remove(rowid);
                if (owner->isEmpty())
                    productLots.erase(owner);
            }
            lots.erase(old);
        }
        if (lot) {
            productLots[lot->productId].insert(rowid);
            lots.emplace(rowid, std::move(*lot));
        }
    }

    void followLot(AppDatabase &db, qint64 rowid)
    {
        if (readLots(db, QStringLiteral(" AND l.rowid = ?"), {rowid}).isEmpty())
            setLot(rowid, std::nullopt);
    }

    // Reads everything again, with `meanwhile` run alongside. A large shop
    // outside a transaction is read in ranges of row ids on connections of
    // its own at once: this read follows start-up and other programs' writes,
    // when nothing of it is in SQLite's cache.
    void readAll(AppDatabase &db, const std::function<void()> &meanwhile)
    {
        ++readsInFull;
        low.clear();
        lowRowid.clear();
        lots.clear();
        productLots.clear();
        const int readers = ParallelReads::mostAtOnce();
        const qint64 lastProduct = db.selectSingle(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM products")).at(0).toInteger();
        if (readers > 1 && lastProduct >= kProductsToReadAside) {
            const qint64 lastLot = db.selectSingle(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM lots")).at(0).toInteger();
            std::vector<Database::AsideQuery> queries;
            const int ranges = readers * 2;
            for (const auto &[from, to] : rowidRanges(lastProduct, ranges))
                queries.push_back(lowQuery(QStringLiteral(" AND p.rowid BETWEEN ? AND ?"), {from, to}));
            for (const auto &[from, to] : rowidRanges(lastLot, ranges))
                queries.push_back(lotsQuery(QStringLiteral(" AND l.rowid BETWEEN ? AND ?"), {from, to}));
            if (const auto results = db.selectAside(queries, readers, meanwhile)) {
                for (int r = 0; r < ranges; ++r)
                    takeLow((*results)[size_t(r)]);
                for (int r = ranges; r < 2 * ranges; ++r)
                    takeLots((*results)[size_t(r)]);
                ++readsAside;
                return;
            }
        }
        if (meanwhile)
            meanwhile();
        readLow(db, {}, {});
        readLots(db, {}, {});
    }

    // Follows the rows written since the last look, one by one; false when
    // they are not known or too many, and everything must be read again.
    bool follow(AppDatabase &db, const ChangeMemory::Look &look)
    {
        if (look.everything)
            return false;
        std::array<std::vector<qint64>, 4> changes;
        size_t written = 0;
        for (size_t t = 0; t < kStockTables.size(); ++t) {
            if (!look.changed.contains(kStockTables[t]))
                continue;
            const auto rows = look.written.constFind(kStockTables[t]);
            if (rows == look.written.constEnd())
                return false;
            changes[t] = rows->rowids;
            written += changes[t].size();
        }
        if (written > kMostRowsToFollow)
            return false;
        QSet<QString> edited; // product rows written
        QSet<QString> moved;  // products whose stock moved
        QSet<qint64> lotRows;
        auto idsOf = [&](const QString &sql, const std::vector<qint64> &rowids, auto &&take) {
            for (const qint64 rowid : QSet<qint64>(rowids.begin(), rowids.end())) {
                if (const auto row = db.selectFirst(sql, {rowid}))
                    take(*row);
            }
        };
        idsOf(QStringLiteral("SELECT id FROM products WHERE rowid = ?"), changes[0],
              [&](const ResultRow &r) { edited.insert(r.at(0).toText()); });
        idsOf(QStringLiteral("SELECT product_id FROM inventory_balances WHERE rowid = ?"), changes[1],
              [&](const ResultRow &r) { moved.insert(r.at(0).toText()); });
        for (const qint64 rowid : changes[2])
            lotRows.insert(rowid);
        idsOf(QStringLiteral("SELECT product_id FROM inventory_movements WHERE rowid = ?"), changes[3],
              [&](const ResultRow &r) { moved.insert(r.at(0).toText()); });

        for (const QString &productId : edited + moved)
            followProduct(db, productId);
        for (const QString &productId : edited) {
            // Its name or its being live may have changed for each of its lots.
            const QSet<qint64> before = productLots.value(productId);
            const QSet<qint64> now = readLots(db, QStringLiteral(" AND l.product_id = ?"), {productId});
            for (const qint64 rowid : before - now)
                lotRows.insert(rowid);
        }
        for (const QString &productId : moved)
            lotRows.unite(productLots.value(productId));
        for (const qint64 rowid : std::as_const(lotRows))
            followLot(db, rowid);
        return true;
    }
};

struct Debts {
    QString companyId;
    qint64 day = 0;
    std::vector<DebtDueSoon> value;
};

QStringList namesOf(const auto &tables)
{
    return QStringList(tables.begin(), tables.end());
}

// What a refresh reads before its transaction, kept with the database: a
// refresh after writes that touched none of the tables behind it reads
// nothing again, and one after a stock move reads again only the products
// and lots the move wrote (their memory follows those tables' rows).
// Another connection's commit reads it all again. Reads inside an open
// transaction neither use nor fill it: they may see writes that roll back.
struct ReadCache {
    std::mutex mutex;
    ChangeMemory stockChanges{namesOf(kStockTables), namesOf(kStockTables), kMostRowsToFollow};
    ChangeMemory debtChanges{namesOf(kDebtTables)};
    std::optional<Stock> stock;
    std::optional<Debts> debts;
};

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

// What a refresh found, read before its transaction.
struct Findings {
    std::vector<LowProduct> low;
    std::vector<ExpiringLot> lots;
    std::vector<DebtDueSoon> debts;
};

// The stock and debts that need attention now. Outside a transaction what
// was read before is kept with the database (ReadCache) and only what changed
// since is read again.
Findings readFindings(AppDatabase &db, UuidGenerator &uuids, const Clock &clock, const QString &companyId,
                      Timestamp now, const QTimeZone &zone)
{
    const qint64 horizonSeconds = now.sqlSeconds() + AlertService::kHorizonSeconds;
    // Open debts due 1 to 7 calendar days from today, in the shop's time zone.
    const QDate todayDate = shopDate(now, zone);
    const qint64 today = shopMidnight(todayDate, zone);
    auto readDebts = [&] {
        std::vector<DebtDueSoon> result;
        for (const CustomerDebt &debt :
             DebtService(db, uuids, clock)
                 .openDebtsDueBetween(companyId, Timestamp::fromSeconds(shopMidnight(todayDate.addDays(1), zone)),
                                      Timestamp::fromSeconds(shopMidnight(todayDate.addDays(8), zone))))
            result.push_back({debt.saleId, debt.customerName, debt.documentNumber, *debt.dueAt});
        return result;
    };

    Findings found;
    // Lots are read a day beyond the horizon, so the list stays good while
    // the horizon moves on within that day; the exact horizon filters below.
    auto takeStock = [&](const Stock &stock) {
        for (const auto &[rowid, product] : stock.low)
            found.low.push_back(product);
        for (const auto &[rowid, candidate] : stock.lots) {
            if (candidate.qty > 0 && candidate.lot.expiresAt.sqlSeconds() <= horizonSeconds)
                found.lots.push_back(candidate.lot);
        }
    };
    auto freshStock = [&] {
        Stock stock;
        stock.companyId = companyId;
        stock.lotsReadTo = horizonSeconds + AlertService::kDaySeconds;
        return stock;
    };
    if (db.inTransaction()) {
        Stock stock = freshStock();
        stock.readAll(db, {});
        takeStock(stock);
        found.debts = readDebts();
        return found;
    }
    const auto cache = db.attachment<ReadCache>();
    std::lock_guard guard(cache->mutex);
    // Looked at first: rows written while reading are then read again next time.
    const ChangeMemory::Look stockLook = cache->stockChanges.look(db);
    const ChangeMemory::Look debtLook = cache->debtChanges.look(db);
    std::optional<Debts> &debts = cache->debts;
    bool debtsCurrent = debts && debts->companyId == companyId && debts->day == today && !debtLook.everything
                        && debtLook.changed.isEmpty();
    auto followDebts = [&] {
        if (!debtsCurrent) {
            debts = Debts{companyId, today, readDebts()};
            debtsCurrent = true;
        }
    };
    std::optional<Stock> &stock = cache->stock;
    if (!stock || stock->companyId != companyId || horizonSeconds > stock->lotsReadTo
        || !stock->follow(db, stockLook)) {
        stock.reset();
        Stock fresh = freshStock();
        fresh.readAll(db, followDebts);
        stock = std::move(fresh);
    }
    cache->stockChanges.remember(stockLook.now);
    takeStock(*stock);
    followDebts();
    cache->debtChanges.remember(debtLook.now);
    found.debts = debts->value;
    return found;
}

// The rows one refresh writes, each new one made now on this computer.
struct AlertWriter {
    AppDatabase &db;
    UuidGenerator &uuids;
    Timestamp now;
    const QString &companyId;
    const QString &deviceId;

    void insert(const QString &type, const QString &entityId, const QString &title, const QString &body) const
    {
        auto row = NotificationsCompanion::insert(uuids.v7(), now, now, deviceId, companyId, type, title, body);
        row.entityId = std::optional<QString>(entityId);
        db.insert(db.notifications(), row);
    }
    // Archived rows keep the time they were archived and read.
    void archive(const QString &id) const
    {
        db.execute(QStringLiteral("UPDATE notifications SET read_at = ?, archived_at = ?, updated_at = ? WHERE id = ?"),
                   {now, now, now, id});
    }
    // Archives the open rows of every entity that is not in keep.
    void archiveAllBut(const QHash<QString, Entity> &entities, const QSet<QString> &keep) const
    {
        for (auto it = entities.constBegin(); it != entities.constEnd(); ++it) {
            if (keep.contains(it.key()))
                continue;
            for (const Row &row : it->rows) {
                if (row.open())
                    archive(row.id);
            }
        }
    }
};

// Low stock: one open row per low product. Once its row was cleared or
// dismissed, a product that is (still or again) low is alerted anew a day
// after that, so dismissing is not undone by the next sale.
void writeLowStock(const AlertWriter &w, const QHash<QString, Entity> &rows, const std::vector<LowProduct> &low)
{
    QSet<QString> lowIds;
    for (const LowProduct &product : low) {
        lowIds.insert(product.id);
        const auto existing = rows.constFind(product.id);
        if (existing != rows.constEnd()) {
            if (existing->hasOpen())
                continue;
            const Row *latest = existing->latest();
            if (latest && w.now.sqlSeconds() - latest->updatedAt < AlertService::kLowStockReraiseSeconds)
                continue;
        }
        w.insert(kLowStock, product.id,
                 product.qty == 0 ? QStringLiteral("Produto sem stock") : QStringLiteral("Stock baixo"),
                 product.name + QStringLiteral(" atingiu o nível mínimo."));
    }
    w.archiveAllBut(rows, lowIds);
}

// Expiry: archive the lots that left the list, then follow the others.
void writeExpiry(const AlertWriter &w, const QHash<QString, Entity> &rows, const std::vector<ExpiringLot> &lots,
                 const QTimeZone &zone)
{
    QSet<QString> lotIds;
    for (const ExpiringLot &lot : lots)
        lotIds.insert(lot.id);
    w.archiveAllBut(rows, lotIds);
    for (const ExpiringLot &lot : lots) {
        const qint64 days = AlertService::daysLeft(w.now, lot.expiresAt, zone);
        const QString title = AlertService::expiryTitle(days);
        const QString body = AlertService::expiryBody(lot.productName, lot.batchNumber, days);
        const auto existing = rows.constFind(lot.id);
        if (existing != rows.constEnd()) {
            // Only rows whose text changed are written: the days left
            // change once a day, and an unchanged row costs nothing.
            for (const Row &row : existing->rows) {
                if (row.open() && (row.title != title || row.body != body)) {
                    w.db.execute(QStringLiteral("UPDATE notifications SET title = ?, body = ?, updated_at = ? WHERE id = ?"),
                                 {title, body, w.now, row.id});
                }
            }
            const qint64 interval = days > 7 ? AlertService::kWeekSeconds : AlertService::kDaySeconds;
            const Row *latest = existing->latest();
            if (latest && w.now.sqlSeconds() - latest->createdAt < interval)
                continue;
        }
        w.insert(kExpiry, lot.id, title, body);
    }
}

// Debts due in 1 to 7 days: one row per sale, re-opened when its text
// changes or after it was archived.
void writeDebtsDue(const AlertWriter &w, const QHash<QString, Entity> &rows, const std::vector<DueDebt> &due)
{
    QSet<QString> dueSales;
    for (const DueDebt &debt : due) {
        dueSales.insert(debt.saleId);
        const auto existing = rows.constFind(debt.saleId);
        const Row *row = existing != rows.constEnd() ? existing->latest() : nullptr;
        if (!row) {
            w.insert(kDebtDue, debt.saleId, AlertService::kDebtTitle, debt.body);
        } else if (row->body != debt.body || row->archived) {
            w.db.execute(QStringLiteral("UPDATE notifications SET title = ?, body = ?, updated_at = ?, version = ?, "
                                        "read_at = NULL, archived_at = NULL WHERE id = ?"),
                         {AlertService::kDebtTitle, debt.body, w.now, row->version + 1, row->id});
        }
    }
    w.archiveAllBut(rows, dueSales);
}

// One desktop summary of what needs attention, the most pressing kind first.
void notifyDesktop(LocalNotificationService &notifications, size_t low, size_t lots, size_t due)
{
    if (due > 0)
        notifications.show(AlertService::kDesktopDebtsTitle,
                           (due == 1 ? QStringLiteral("%1 dívida precisa de atenção.")
                                     : QStringLiteral("%1 dívidas precisam de atenção."))
                               .arg(due));
    else if (lots > 0)
        notifications.show(AlertService::kDesktopLotsTitle, (lots == 1 ? QStringLiteral("%1 lote precisa de atenção.")
                                                                       : QStringLiteral("%1 lotes precisam de atenção."))
                                                                .arg(lots));
    else if (low > 0)
        notifications.show(AlertService::kDesktopStockTitle,
                           (low == 1 ? QStringLiteral("%1 produto precisa de reposição.")
                                     : QStringLiteral("%1 produtos precisam de reposição."))
                               .arg(low));
}

} // namespace

AlertService::AlertService(AppDatabase &db, const Clock &clock, UuidGenerator &uuids)
    : db_(db), clock_(clock), uuids_(uuids)
{
}

quint64 AlertService::stockReadsInFull()
{
    return readsInFull;
}

quint64 AlertService::stockReadsAside()
{
    return readsAside;
}

qint64 AlertService::daysLeft(Timestamp now, Timestamp at, const QTimeZone &zone)
{
    return shopDate(now, zone).daysTo(shopDate(at, zone));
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

int AlertService::refresh(const QString &companyId, const QString &deviceId)
{
    return _refresh(companyId, deviceId, nullptr);
}

int AlertService::refresh(const QString &companyId, const QString &deviceId, LocalNotificationService &desktop)
{
    return _refresh(companyId, deviceId, &desktop);
}

int AlertService::_refresh(const QString &companyId, const QString &deviceId, LocalNotificationService *desktop)
{
    const Timestamp now = clock_.nowUtc().toUtc();
    const QTimeZone zone = shopTimeZone(db_, companyId);
    const Findings found = readFindings(db_, uuids_, clock_, companyId, now, zone);

    std::vector<DueDebt> due;
    for (const DebtDueSoon &debt : found.debts)
        due.push_back({debt.saleId, debtBody(debt.customerName, debt.documentNumber, daysLeft(now, debt.dueAt, zone))});

    const AlertWriter writer{db_, uuids_, now, companyId, deviceId};
    db_.transaction([&] {
        // Read under the write lock, so a refresh that committed just before
        // is seen and no alert is raised twice.
        auto kinds = readRows(db_, companyId);
        writeLowStock(writer, kinds[kLowStock], found.low);
        writeExpiry(writer, kinds[kExpiry], found.lots, zone);
        writeDebtsDue(writer, kinds[kDebtDue], due);
    });

    if (desktop)
        notifyDesktop(*desktop, found.low.size(), found.lots.size(), due.size());
    return static_cast<int>(found.low.size() + found.lots.size() + due.size());
}

AlertServiceRefresher::AlertServiceRefresher(AppDatabase &db, const Clock &clock, UuidGenerator &uuids)
    : db_(db), clock_(clock), uuids_(uuids)
{
}

void AlertServiceRefresher::refresh(const QString &companyId, const QString &deviceId)
{
    AlertService(db_, clock_, uuids_).refresh(companyId, deviceId);
}

DeferredAlertRefresher::DeferredAlertRefresher(AppDatabase &db, const Clock &clock, UuidGenerator &uuids)
    : db_(db), clock_(clock), uuids_(uuids)
{
}

void DeferredAlertRefresher::refresh(const QString &companyId, const QString &deviceId)
{
    {
        std::lock_guard guard(queue_->mutex);
        if (queue_->companies.contains(companyId))
            return;
        queue_->companies.insert(companyId);
    }
    db_.post([queue = queue_, companyId, deviceId, &clock = clock_, &uuids = uuids_](AppDatabase &db) {
        {
            std::lock_guard guard(queue->mutex);
            queue->companies.remove(companyId);
        }
        try {
            AlertService(db, clock, uuids).refresh(companyId, deviceId);
        } catch (const std::exception &e) {
            qCWarning(lcAlerts, "alert refresh failed: %s", e.what());
        }
    });
}

} // namespace korvane
