/*
 * Merges row states received from other computers in two stages, inside the caller's transaction
 * with foreign keys deferred. merge() settles a change against the kept state, saves the result
 * and notes the row as touched, but leaves the shop's own tables alone. finish() then brings those
 * tables in line, puts back rows that cannot go in yet and recomputes stock, balances and paid
 * amounts. The order is retryWaiting(), merge() for the new changes, then finish() once. The
 * stages share touched_, before_ and parked_, which have one slot per table, indexed by the
 * table's order.
 */
#include "core/sync/replica/replica_apply.h"

#include "core/database/app_database.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_row.h"
#include "core/utils/clock.h"
#include "core/utils/sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>


#include <algorithm>
#include <limits>
#include <map>

namespace korvane::replica {

namespace {
const QString kMissingParents = QStringLiteral(
    "Faltam dados relacionados no Drive. A receção foi adiada; tente sincronizar novamente nos dois aparelhos.");
} // namespace

ReplicaApply::ReplicaApply(AppDatabase &db, ReplicaKeeping &keeping, QString companyId, QString source,
                           QString documentsDir, const Clock &clock)
    : db_(db), keeping_(keeping), companyId_(std::move(companyId)), source_(std::move(source)),
      documentsDir_(std::move(documentsDir)), clock_(clock)
{
    // A table's order is used directly as the index into these vectors, so it must stay between 0
    // and n - 1.
    const int n = ReplicaTables::instance().size();
    touched_.resize(size_t(n));
    touchedSet_.resize(size_t(n));
    before_.resize(size_t(n));
    parked_.resize(size_t(n));
}

// The id depends only on the table and the row key, so a row parked again meets its earlier record
// and updates it: for table products and key K it is "waiting:products:K".
QString ReplicaApply::waitingId(const QString &table, const QString &rowKey)
{
    return QStringLiteral("waiting:") + table + QLatin1Char(':') + rowKey;
}

// Stops at the first match, so the cost does not grow with the number of waiting rows. Conflicts
// recorded as 'open' do not count: they are a record of what happened and are not retried.
bool ReplicaApply::anyWaiting(AppDatabase &db)
{
    return db.selectFirst(QStringLiteral("SELECT 1 FROM sync_conflicts WHERE status = ? LIMIT 1"),
                          {QString::fromLatin1(kWaitingStatus)})
        .has_value();
}

// Sends the changes parked by earlier passes through merge() again, oldest first. From there they
// are handled like fresh changes, and finish() may park them once more if the obstacle is still
// there.
void ReplicaApply::retryWaiting()
{
    // The list is read to its end and the query closed before the first merge, so no open read
    // spans the writes that follow.
    std::vector<std::pair<QString, QString>> waiting;
    {
        Statement q = db_.prepare(QStringLiteral("SELECT entity_type, remote_payload_json FROM sync_conflicts "
                                                 "WHERE status = ? ORDER BY created_at, id"));
        q.bindText(1, QString::fromLatin1(kWaitingStatus));
        while (q.step())
            waiting.emplace_back(q.text(0), q.text(1));
    }
    for (const auto &[tableName, payload] : waiting) {
        const ReplicaTable *table = ReplicaTables::instance().find(tableName);
        QString error;
        const JsonValue change = parseJson(payload, &error);
        // A record with an unknown table or an unreadable payload is passed over and keeps its
        // waiting status; it does not stop the others.
        if (!table || !error.isEmpty())
            continue;
        // Noted before the merge, because merge() may return early when the kept state is already
        // newer. Such a record is settled too, and resolveRetried() has to find it.
        retried_.push_back({table, rowKeyOf(*table, RowState::fromJson(change).pk)});
        // While this is set, merge() neither records nor counts a conflict, so a change that waits
        // through several passes is not reported at each one.
        retrying_ = true;
        merge(change);
        retrying_ = false;
    }
}

// Works out the row's new state and saves it at once, so a second change to the same row in this
// pass is merged with the result of the first. The row itself is written later by finish(), from
// the final state only.
void ReplicaApply::merge(const JsonValue &change)
{
    const RowState incoming = RowState::fromJson(change);
    const ReplicaTable *table = ReplicaTables::instance().find(incoming.table);
    // An unknown table ends the whole pass here, whereas retryWaiting() passes over a stored
    // record of the same kind.
    if (!table)
        throw DriveFormatError(QStringLiteral("Pacote de sincronização inválido."));
    // Rows of an append-only table are never removed by a received deletion; the tombstone is
    // dropped before it can touch the kept state.
    if (incoming.isTombstone() && table->appendOnly)
        return;
    const QString rowKey = rowKeyOf(*table, incoming.pk);
    const std::optional<RowState> local = keeping_.load(table->name, rowKey);

    // Two edits are concurrent when they come from different sources and the incoming one was not
    // made on top of the revision kept here. With local revision r7, an incoming change based on
    // r7 simply follows it, while one based on r6 was made without knowing r7. Initial states on
    // either side never count as concurrent.
    const bool concurrent = local && local->source != incoming.source
                            && !(incoming.base.isString() && incoming.base.toString() == local->revision)
                            && !incoming.initial && !local->initial;
    RowState result;
    bool conflict = false;
    if (!local || local->isTombstone() || incoming.isTombstone()) {
        // With a row missing or deleted on one side there are no columns to merge, so one whole
        // state wins. An equal comparison also returns, which makes reading the same change twice
        // harmless.
        if (local && compareStates(incoming, *local) <= 0)
            return;
        result = incoming;
        // concurrent is false when there is no local state, so local is read here only when it
        // exists. Two edits that reached the same data are no conflict.
        conflict = concurrent && !canonicalEqual(local->data, incoming.data);
    } else {
        std::optional<MergeResult> merged = mergeStates(*local, incoming, concurrent);
        // No merged state means the kept one stands as it is: nothing is saved and the row is not
        // touched.
        if (!merged)
            return;
        result = std::move(merged->state);
        conflict = merged->conflict;
    }

    // Both revisions form the id, so the same pair of edits leaves a single record. A conflict
    // implies a local state, which is why local can be read without a check.
    if (conflict && !retrying_) {
        db_.execute(QStringLiteral("INSERT OR IGNORE INTO sync_conflicts (id, entity_type, entity_id, "
                                   "local_payload_json, remote_payload_json, status, created_at) "
                                   "VALUES (?, ?, ?, ?, ?, 'open', ?)"),
                    {incoming.revision + QLatin1Char('-') + local->revision, table->name, rowKey,
                     local->toJson().toJsonText(), incoming.toJson().toJsonText(), clock_.nowUtc().sqlSeconds()});
        ++outcome_.conflicts;
    }
    const size_t t = size_t(table->order);
    // Only the first merge of a row fills this, so it holds the state from before the whole pass.
    // If versions 2 and 3 arrive over version 1, it stays at 1, and that is what park() puts back.
    // An entry with no state inside means the row was new.
    if (!before_[t].contains(rowKey))
        before_[t].insert(rowKey, local);
    // A change that leaves the data equal needs no write to the table, so the row is not touched;
    // its state is still saved below, to keep the newer clocks. The set keeps a row from being
    // listed twice when several changes reach it.
    if (!local || !canonicalEqual(result.data, local->data)) {
        ++outcome_.received;
        if (!touchedSet_[t].contains(rowKey)) {
            touchedSet_[t].insert(rowKey);
            touched_[t] << rowKey;
        }
    }
    keeping_.save(table->name, rowKey, result);
    keeping_.noteClock(*table, result.clock);
}

// The order of the steps matters. Parking puts rows back as they were, so it comes before the
// warehouse rule and the sums, which read the tables and must see the rows that finally stay.
void ReplicaApply::finish()
{
    const auto &tables = ReplicaTables::instance().all();
    QSet<QString> deletedFrom;
    // Children before parents.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        for (const QString &rowKey : touched_[size_t(it->order)]) {
            // The kept state decides, not any single change: a row deleted by one packet may have
            // been brought back by a later one in the same pass.
            const std::optional<RowState> state = keeping_.load(it->name, rowKey);
            if (state && state->isTombstone()) {
                deleteRow(*it, *state);
                deletedFrom.insert(it->name);
            }
        }
    }
    // Parents before children. A row another row of this shop already holds
    // a unique value of (a barcode, a name, a document number) waits, and
    // the rest goes in.
    std::vector<Touched> written;
    for (const ReplicaTable &t : tables) {
        for (const QString &rowKey : touched_[size_t(t.order)]) {
            const std::optional<RowState> state = keeping_.load(t.name, rowKey);
            if (state && !state->isTombstone()) {
                if (tryWrite(t, *state))
                    written.push_back({&t, rowKey});
                else
                    park(t, rowKey);
            }
            keeping_.markDirty(t, rowKey);
        }
    }
    parkOrphans(written, deletedFrom);
    keepOneActiveWarehouse();

    // Only what the touched rows feed is recomputed: their products' stock,
    // their customers' balances and their sales' paid amounts.
    refreshStock(scopeOf({{u"inventory_movements", u"product_id"}, {u"products", u"id"}}));
    refreshBalances(scopeOf({{u"customer_account_movements", u"customer_id"}, {u"customers", u"id"}}));
    refreshSalePayments(scopeOf({{u"customer_account_movements", u"sale_id"}, {u"sales", u"id"}}));
    // Comes after everything that can park a row, since a retried record is closed only if its row
    // was not parked again.
    resolveRetried();
    keeping_.flushIndexes();
}

// Returns false only for a broken constraint, which the caller answers by parking the row; any
// other database error ends the pass. A missing parent does not show up here, because the foreign
// keys are deferred: parkOrphans() looks for those.
bool ReplicaApply::tryWrite(const ReplicaTable &table, const RowState &state)
{
    try {
        // A refused statement undoes itself; the transaction goes on.
        writeRow(table, state);
        return true;
    } catch (const DatabaseError &e) {
        if (e.kind() == DatabaseErrorKind::Constraint)
            return false;
        throw;
    }
}

// Undoes a received change for now and keeps it in sync_conflicts for the next pass. It serves
// refused writes and also deletions that have to wait, and a second call for the same row does
// nothing.
void ReplicaApply::park(const ReplicaTable &table, const QString &rowKey)
{
    const size_t t = size_t(table.order);
    if (parked_[t].contains(rowKey))
        return;
    parked_[t].insert(rowKey);
    // Read before the state is overwritten below: after that, the waiting record is where the
    // received version survives.
    const std::optional<RowState> received = keeping_.load(table.name, rowKey);
    const std::optional<RowState> previous = before_[t].value(rowKey);
    // The table and the row state as before this merge, so the next capture
    // sees no local change (and sends no deletion) for this row.
    if (previous && !previous->isTombstone())
        writeRow(table, *previous);
    else if (received)
        deleteRow(table, *received);
    // A row that was new in this pass had no state before, so its entry is removed; saving an
    // empty one would make the row look known.
    if (previous)
        keeping_.save(table.name, rowKey, *previous);
    else
        keeping_.remove(ReplicaKeeping::stateKey(table.name, rowKey));
    keeping_.markDirty(table, rowKey);
    if (!received)
        return;

    // A row parked before reuses its record: the payloads are renewed, the status goes back to
    // waiting and resolved_at is cleared. created_at is not among the updated columns, so the row
    // keeps its place in the order of retryWaiting().
    db_.execute(QStringLiteral("INSERT INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, "
                               "remote_payload_json, status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (id) DO UPDATE SET local_payload_json = excluded.local_payload_json, "
                               "remote_payload_json = excluded.remote_payload_json, status = excluded.status, "
                               "resolved_at = NULL"),
                {waitingId(table.name, rowKey), table.name, rowKey,
                 previous ? previous->toJson().toJsonText() : QStringLiteral("null"), received->toJson().toJsonText(),
                 QString::fromLatin1(kWaitingStatus), clock_.nowUtc().sqlSeconds()});
    if (touchedSet_[t].contains(rowKey))
        outcome_.received = std::max(0, outcome_.received - 1);
}

// Repeats until a round changes nothing, because parking one row can take the parent away from
// another. Say a new sale lacks its customer: round one parks the sale, then its item, whose sale
// is now gone; round two finds nothing and ends. A row is parked at most once, so the rounds run
// out.
void ReplicaApply::parkOrphans(const std::vector<Touched> &written, const QSet<QString> &deletedFrom)
{
    // Where a missing parent can have come from: the rows written here, and
    // the rows that point at rows deleted here. The whole file is not
    // checked: on a large shop that takes seconds.
    QStringList toCheck;
    if (!deletedFrom.isEmpty()) {
        for (const TableInfo *child : schema::allTableInfos()) {
            const QString name = QString::fromLatin1(child->sqlName);
            Statement fks = db_.prepare(QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_list(?)"));
            fks.bindText(1, name);
            while (fks.step())
                if (deletedFrom.contains(fks.text(0)) && !toCheck.contains(name))
                    toCheck << name;
        }
    }
    // One prepared lookup per foreign key column, built when a table first comes up and kept for
    // all its rows and all the rounds.
    std::map<QString, std::vector<std::pair<QString, Statement>>> parents;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const Touched &w : written) {
            if (parked_[size_t(w.table->order)].contains(w.rowKey))
                continue;
            auto found = parents.find(w.table->name);
            if (found == parents.end()) {
                std::vector<std::pair<QString, Statement>> checks;
                Statement fks = db_.prepare(QStringLiteral("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)"));
                fks.bindText(1, w.table->name);
                while (fks.step()) {
                    const QString parent = fks.text(1);
                    QString to = fks.text(2);
                    // SQLite leaves the target column empty when the reference names none, which
                    // means the parent's primary key.
                    if (to.isEmpty()) {
                        const ReplicaTable *p = ReplicaTables::instance().find(parent);
                        to = p ? p->primaryKeyNames.value(0) : QStringLiteral("rowid");
                    }
                    checks.emplace_back(fks.text(0), db_.prepare(QStringLiteral("SELECT 1 FROM \"%1\" WHERE \"%2\" = ? LIMIT 1")
                                                                     .arg(parent, to)));
                }
                found = parents.emplace(w.table->name, std::move(checks)).first;
            }
            const std::optional<RowState> state = keeping_.load(w.table->name, w.rowKey);
            // A row that ended up deleted or without a state needs no parent.
            if (!state || state->isTombstone())
                continue;
            for (auto &[column, query] : found->second) {
                const JsonValue &value = member(state->data, column);
                // A null reference points at no row, so there is nothing to look for.
                if (value.isNull())
                    continue;
                // SQLite accepts new values only on a statement that has been reset. The second
                // reset, after the step, ends the read before park() starts writing.
                query.reset();
                bindJson(query, 1, value);
                const bool present = query.step();
                query.reset();
                if (!present) {
                    park(*w.table, w.rowKey);
                    changed = true;
                    // The row is already back as it was, so its other references no longer matter
                    // in this round.
                    break;
                }
            }
        }
        for (const QString &table : std::as_const(toCheck)) {
            // The check is read to its end and closed before anything is restored. Column 1 is the
            // child's rowid and column 3 the number of the broken foreign key within its table.
            std::vector<std::pair<qint64, qint64>> orphans;
            {
                Statement check = db_.prepare(QStringLiteral("PRAGMA foreign_key_check(\"%1\")").arg(table));
                while (check.step())
                    orphans.emplace_back(check.integer(1), check.integer(3));
            }
            for (const auto &[rowid, fkId] : orphans) {
                if (!restoreDeletedParent(table, rowid, fkId))
                    throw StateError(kMissingParents);
                changed = true;
            }
        }
    }
}

// Goes from a broken reference back to the deleted row: fkId gives the columns, rowid gives the
// child's value, and that value gives the parent's row key. Parking the parent then takes its
// deletion back. This applies only to a parent that was live before the pass and is a tombstone
// now.
bool ReplicaApply::restoreDeletedParent(const QString &childTable, qint64 rowid, qint64 fkId)
{
    Statement fk = db_.prepare(QStringLiteral("SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?) WHERE id = ?"));
    fk.bindText(1, childTable);
    fk.bind(2, fkId);
    if (!fk.step())
        return false;
    const ReplicaTable *parent = ReplicaTables::instance().find(fk.text(0));
    const QString from = fk.text(1);
    const QString to = fk.text(2);
    // One value can rebuild only a key of one column, and the reference must point at that key; an
    // empty target stands for it.
    if (!parent || parent->primaryKeyNames.size() != 1 || (!to.isEmpty() && to != parent->primaryKeyNames.first()))
        return false;
    Statement value = db_.prepare(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE rowid = ?").arg(from, childTable));
    value.bind(1, rowid);
    if (!value.step() || value.isNull(0))
        return false;
    const JsonValue pk(JsonObject{{parent->primaryKeyNames.first(), value.text(0)}});
    const QString rowKey = rowKeyOf(*parent, pk);
    const size_t t = size_t(parent->order);
    if (!touchedSet_[t].contains(rowKey) || parked_[t].contains(rowKey))
        return false;
    const std::optional<RowState> state = keeping_.load(parent->name, rowKey);
    const std::optional<RowState> previous = before_[t].value(rowKey);
    if (!state || !state->isTombstone() || !previous || previous->isTombstone())
        return false;
    // The deletion waits while rows here still point at the row.
    park(*parent, rowKey);
    return true;
}

// Closes the records whose rows were not parked again, including those whose change lost to a
// newer local state: they have nothing left to wait for.
void ReplicaApply::resolveRetried()
{
    for (const Touched &r : retried_) {
        if (parked_[size_t(r.table->order)].contains(r.rowKey))
            continue;
        db_.execute(QStringLiteral("UPDATE sync_conflicts SET status = 'resolved', resolved_at = ? WHERE id = ? AND status = ?"),
                    {clock_.nowUtc().sqlSeconds(), waitingId(r.table->name, r.rowKey), QString::fromLatin1(kWaitingStatus)});
    }
}

// Gives the ids as a JSON array for json_each, such as ["P1","P2"]. No value means the whole shop,
// not an empty scope: when nothing was touched the result is [], which matches no row.
ReplicaApply::Scope ReplicaApply::scopeOf(std::initializer_list<std::pair<QStringView, QStringView>> columns) const
{
    // Past this many ids one pass over the whole shop is the cheaper way.
    constexpr qsizetype kMostIds = 5000;
    QSet<QString> ids;
    for (const auto &pair : columns) {
        const QStringView column = pair.second;
        const ReplicaTable *table = ReplicaTables::instance().find(pair.first);
        const size_t t = size_t(table->order);
        // A primary key column is looked up in pk, which a tombstone carries as well; other
        // columns come from the data.
        const bool key = table->primaryKeyNames.contains(column.toString());
        // As received and as it was: a row that moved from one product to
        // another changes both.
        auto add = [&](const std::optional<RowState> &state) {
            if (!state)
                return;
            const JsonValue &v = member(key ? state->pk : state->data, column);
            if (v.isString())
                ids.insert(v.toString());
        };
        for (const QString &rowKey : touched_[t]) {
            add(keeping_.load(table->name, rowKey));
            add(before_[t].value(rowKey));
            // Exactly 5000 ids still make a scope; the 5001st gives it up at once, without loading
            // the remaining rows.
            if (ids.size() > kMostIds)
                return std::nullopt;
        }
    }
    JsonArray list;
    list.reserve(size_t(ids.size()));
    for (const QString &id : std::as_const(ids))
        list.emplace_back(id);
    return JsonValue(std::move(list)).toJsonText();
}

// The old balances in scope go first, so a product whose last live movement has gone ends with no
// balance row instead of a stale one.
void ReplicaApply::refreshStock(const Scope &products)
{
    if (!products) {
        db_.rebuildInventoryBalances();
        return;
    }
    // The same sums as the full rebuild, over the products in scope only.
    db_.execute(QStringLiteral("DELETE FROM inventory_balances WHERE product_id IN (SELECT value FROM json_each(?))"),
                {*products});
    // Movements of 5000 and -2000 for one product in one warehouse give a balance of 3000.
    // updated_at is taken from the newest movement and not from the clock, so the same movements
    // give the same row on every computer.
    db_.execute(QStringLiteral("INSERT INTO inventory_balances(product_id, warehouse_id, quantity_milli, updated_at) "
                               "SELECT product_id, warehouse_id, SUM(quantity_milli), MAX(created_at) "
                               "FROM inventory_movements WHERE deleted_at IS NULL "
                               "AND product_id IN (SELECT value FROM json_each(?)) GROUP BY product_id, warehouse_id"),
                {*products});
}

void ReplicaApply::refreshBalances(const Scope &customers)
{
    // A customer's balance is what its live account movements add up to.
    std::vector<std::pair<QString, qint64>> changed;
    {
        // Movements of 1000 and -400 plus a deleted one of 200 give 600. A customer whose
        // movements are all deleted comes to 0, while one with no movements at all is not in the
        // join and keeps the stored balance. IS NOT also catches a balance that is null.
        Statement q = db_.prepare(QStringLiteral(
            "SELECT c.id, m.total FROM customers c JOIN (SELECT customer_id, "
            "COALESCE(SUM(CASE WHEN deleted_at IS NULL THEN amount_minor ELSE 0 END), 0) AS total "
            "FROM customer_account_movements %1 GROUP BY customer_id) m ON m.customer_id = c.id "
            "WHERE c.balance_minor IS NOT m.total")
                                      .arg(customers ? QStringLiteral("WHERE customer_id IN (SELECT value FROM json_each(?))")
                                                     : QString()));
        if (customers)
            q.bindText(1, *customers);
        while (q.step())
            changed.emplace_back(q.text(0), q.integer(1));
    }
    for (const auto &[id, total] : changed)
        db_.execute(QStringLiteral("UPDATE customers SET balance_minor = ? WHERE id = ?"), {total, id});
    followDerived(u"customers", {QStringLiteral("balance_minor")}, customers);
    // Covers rows that followDerived() passes over as well, such as a customer without a kept
    // state.
    markChanged(u"customers", changed);
}

void ReplicaApply::refreshSalePayments(const Scope &sales)
{
    // A sale on credit has been paid its total less what its live account
    // movements still owe, so payments taken on two computers both count.
    // Goods brought back cut the debt without paying anything: those cuts
    // (credit_sale movements below zero) are left out, as a return leaves
    // the paid amount where it was.
    struct Paid {
        QString id;
        qint64 paid = 0;
        QString status;
    };
    std::vector<Paid> changed;
    {
        // For a total of 10000, a credit_sale of 10000 and a payment of -4000 leave 6000 owed, so
        // 4000 is paid. A return booked as a credit_sale of -2000 is not counted, and the paid
        // amount stays 4000. Sales with another status, or with no account movements, are not
        // touched.
        Statement q = db_.prepare(QStringLiteral(
            "SELECT s.id, s.total_minor, s.paid_minor, s.status, m.owed FROM sales s JOIN (SELECT sale_id, "
            "COALESCE(SUM(CASE WHEN deleted_at IS NULL AND NOT (type = 'credit_sale' AND amount_minor < 0) "
            "THEN amount_minor ELSE 0 END), 0) AS owed "
            "FROM customer_account_movements WHERE sale_id IS NOT NULL %1 GROUP BY sale_id) m ON m.sale_id = s.id "
            "WHERE s.status IN ('paid', 'partially_paid', 'partially_refunded')")
                                      .arg(sales ? QStringLiteral("AND sale_id IN (SELECT value FROM json_each(?))")
                                                 : QString()));
        if (sales)
            q.bindText(1, *sales);
        while (q.step()) {
            const qint64 total = q.integer(1);
            // Kept between 0 and the total: with a total of 10000, owing -500 gives 10000 and
            // owing 12000 gives 0. The inner max keeps the upper bound from falling below the
            // lower one when the total is negative, which std::clamp does not allow.
            const qint64 paid = std::clamp(total - q.integer(4), qint64(0), std::max(total, qint64(0)));
            const QString status = q.text(3);
            // A partly refunded sale keeps saying so.
            const QString next = status == u"partially_refunded" ? status
                                 : paid < total                 ? QStringLiteral("partially_paid")
                                                                : QStringLiteral("paid");
            if (paid != q.integer(2) || next != status)
                changed.push_back({q.text(0), paid, next});
        }
    }
    for (const Paid &p : changed)
        db_.execute(QStringLiteral("UPDATE sales SET paid_minor = ?, status = ? WHERE id = ?"), {p.paid, p.status, p.id});
    followDerived(u"sales", {QStringLiteral("paid_minor"), QStringLiteral("status")}, sales);
    // markChanged() reads only the id of each pair; the amount is there to fit the type it shares
    // with refreshBalances().
    std::vector<std::pair<QString, qint64>> ids;
    for (const Paid &p : changed)
        ids.emplace_back(p.id, p.paid);
    markChanged(u"sales", ids);
}

namespace {

// A missing state counts as off, so a warehouse that arrives new and active is an activation. The
// flag may be a boolean or an integer, and both forms are read.
bool switchedOn(const std::optional<RowState> &state)
{
    if (!state || state->isTombstone() || !member(state->data, u"deleted_at").isNull())
        return false;
    const JsonValue &active = member(state->data, u"active");
    return active.isBool() ? active.toBool() : active.isInteger() && active.toInteger() != 0;
}

} // namespace

// Two computers may each activate a different warehouse. The one whose active column has the
// latest clock stays on and the others are switched off, so computers holding the same states make
// the same choice.
void ReplicaApply::keepOneActiveWarehouse()
{
    const ReplicaTable *table = ReplicaTables::instance().find(u"warehouses");
    const size_t t = size_t(table->order);
    // Only an activation received now can break the rule; a file that
    // already broke it is left for the owner to settle.
    bool activated = false;
    for (const QString &rowKey : touched_[t])
        activated = activated || (switchedOn(keeping_.load(table->name, rowKey)) && !switchedOn(before_[t].value(rowKey)));
    if (!activated)
        return;

    // Read from the table after parking, so a warehouse whose received activation was put back is
    // not counted as active.
    QStringList active;
    {
        Statement q = db_.prepare(QStringLiteral(
            "SELECT id FROM warehouses WHERE company_id = ? AND active = 1 AND deleted_at IS NULL ORDER BY id"));
        q.bindText(1, companyId_);
        while (q.step())
            active << q.text(0);
    }
    if (active.size() < 2)
        return;
    QString kept;
    qint64 keptClock = std::numeric_limits<qint64>::min();
    bool tied = false;
    for (const QString &id : std::as_const(active)) {
        const std::optional<RowState> state =
            keeping_.load(table->name, rowKeyOf(*table, JsonValue(JsonObject{{QStringLiteral("id"), id}})));
        const JsonValue &c = state ? member(state->clocks, u"active") : JsonValue();
        // Without a clock for the column itself the row's clock stands in, and 0 when there is no
        // state.
        const qint64 clock = c.isInteger() ? c.toInteger() : state ? state->clock : 0;
        // Tells whether the highest clock so far is shared, and must be set before keptClock
        // moves. With 5, 5, 9 the second makes it true and the 9 clears it, so the third wins;
        // with 9, 9, 5 it stays true and nobody wins.
        tied = clock == keptClock || (tied && clock < keptClock);
        if (clock > keptClock) {
            kept = id;
            keptClock = clock;
        }
    }
    // No latest activation to tell (rows of an older shop's backup, all of
    // one moment): which one sells is the owner's choice, on the warehouses
    // page, and every computer leaves it alike.
    if (tied)
        return;
    JsonArray off;
    for (const QString &id : std::as_const(active)) {
        if (id == kept)
            continue;
        db_.execute(QStringLiteral("UPDATE warehouses SET active = 0 WHERE id = ?"), {id});
        off.emplace_back(id);
    }
    followDerived(u"warehouses", {QStringLiteral("active")}, JsonValue(std::move(off)).toJsonText());
}

void ReplicaApply::markChanged(QStringView tableName, const std::vector<std::pair<QString, qint64>> &rows)
{
    const ReplicaTable *table = ReplicaTables::instance().find(tableName);
    for (const auto &row : rows)
        keeping_.markDirty(*table, rowKeyOf(*table, JsonValue(JsonObject{{QStringLiteral("id"), row.first}})));
}

// Only the data of a state is changed here; its revision and clocks stay, so the new value does
// not pass for a later edit when states are compared. Rows without a live state are left alone.
void ReplicaApply::followDerived(QStringView tableName, const QStringList &columns, const Scope &ids)
{
    // The states follow the recomputed columns, so a recomputed value never
    // looks like a local edit. Rows out of scope kept their values.
    const ReplicaTable *table = ReplicaTables::instance().find(tableName);
    QString sql = QStringLiteral("SELECT id");
    for (const QString &c : columns)
        sql += QStringLiteral(", \"") + c + QLatin1Char('"');
    sql += QStringLiteral(" FROM \"") + table->name + QLatin1Char('"');
    if (ids)
        sql += QStringLiteral(" WHERE id IN (SELECT value FROM json_each(?))");
    Statement rows = db_.prepare(sql);
    if (ids)
        rows.bindText(1, *ids);
    while (rows.step()) {
        const JsonValue pk(JsonObject{{QStringLiteral("id"), rows.text(0)}});
        const QString rowKey = rowKeyOf(*table, pk);
        std::optional<RowState> state = keeping_.load(table->name, rowKey);
        if (!state || state->isTombstone())
            continue;
        bool differs = false;
        for (int i = 0; i < columns.size(); ++i) {
            const ColumnType type = rows.type(i + 1);
            // Anything neither null nor text is read as an integer, which fits the amounts and
            // flags passed in. The active flag is thus stored as a number, one of the forms
            // switchedOn() reads.
            const JsonValue current = type == ColumnType::Null   ? JsonValue()
                                      : type == ColumnType::Text ? JsonValue(rows.text(i + 1))
                                                                 : JsonValue(rows.integer(i + 1));
            if (member(state->data, columns[i]) == current)
                continue;
            state->data = withMember(state->data, columns[i], current);
            differs = true;
        }
        if (!differs)
            continue;
        keeping_.save(table->name, rowKey, *state);
        keeping_.markDirty(*table, rowKey);
    }
}

// Returns the path of a file named by the hash of its bytes, so the same picture received for
// several rows is stored once. The file is not part of the database transaction: if the pass fails
// it stays on disk, and the next attempt finds it by name.
QString ReplicaApply::writePicture(const QString &documentsDir, const QString &base64)
{
    // Decoding stops at the first invalid character, so a damaged text is refused as a whole and
    // never becomes a truncated picture.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DriveFormatError(QStringLiteral("Pacote de sincronização inválido."));
    const QByteArray &bytes = *decoded;
    const QString folder = documentsDir + QStringLiteral("/sync-assets");
    const QString path = folder + QLatin1Char('/') + sha256Hex(bytes) + QStringLiteral(".img");
    if (QFileInfo::exists(path))
        return path;
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    // Named by its content: a half-written file must never take the name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("Não foi possível guardar a imagem recebida."));
    return path;
}

// Inserts the row, or updates it in place when its primary key exists. Only columns present in the
// state are named, so on an update any other column keeps its value.
void ReplicaApply::writeRow(const ReplicaTable &table, const RowState &state)
{
    // A copy, because the values changed below belong to this computer only; the kept state must
    // go on holding what was received.
    JsonObject data = state.data.object();
    for (auto &[column, value] : data) {
        const int index = table.columnIndex(column);
        if (index >= 0 && index == table.devicePath) {
            // Looked up once and remembered even when there is no id, in which case source_ is
            // written instead.
            if (!deviceIdRead_) {
                Statement q = db_.prepare(QStringLiteral("SELECT device_id FROM companies WHERE id = ?"));
                q.bindText(1, companyId_);
                if (q.step() && !q.isNull(0) && !q.text(0).isEmpty())
                    localDeviceId_ = q.text(0);
                deviceIdRead_ = true;
            }
            value = localDeviceId_.value_or(source_);
        } else if (index >= 0 && index == table.picture && !value.isNull() && !isBuiltInPicture(value.toString())) {
            // The state carries the picture's content as base64, while the table holds the path of
            // the local file.
            value = writePicture(documentsDir_, value.toString());
        }
    }

    // For columns id and name with key id, the clauses end as ON CONFLICT ("id") DO UPDATE SET
    // "name" = excluded."name". Only a clash on the primary key becomes an update; a clash on
    // another unique column still raises the constraint error that tryWrite() waits for.
    QString sql = QStringLiteral("INSERT INTO \"") + table.name + QStringLiteral("\" (");
    QString values;
    QString updates;
    for (size_t i = 0; i < data.size(); ++i) {
        const QString &column = data[i].first;
        if (i) {
            sql += QStringLiteral(", ");
            values += QStringLiteral(", ");
        }
        sql += QLatin1Char('"') + column + QLatin1Char('"');
        values += QLatin1Char('?');
        if (!table.primaryKeyNames.contains(column)) {
            if (!updates.isEmpty())
                updates += QStringLiteral(", ");
            updates += QLatin1Char('"') + column + QStringLiteral("\" = excluded.\"") + column + QLatin1Char('"');
        }
    }
    sql += QStringLiteral(") VALUES (") + values + QStringLiteral(") ON CONFLICT (");
    for (int i = 0; i < table.primaryKeyNames.size(); ++i)
        sql += (i ? QStringLiteral(", \"") : QStringLiteral("\"")) + table.primaryKeyNames[i] + QLatin1Char('"');
    // A table made of key columns alone has nothing to update, and SET with an empty list is not
    // valid SQL.
    sql += updates.isEmpty() ? QStringLiteral(") DO NOTHING") : QStringLiteral(") DO UPDATE SET ") + updates;

    Statement &insert = keeping_.statement(sql);
    for (size_t i = 0; i < data.size(); ++i)
        bindJson(insert, int(i) + 1, data[i].second);
    insert.step();
}

// Finds the row by the state's pk, not its data, so a tombstone is enough. Deleting a row that is
// not there changes nothing, which park() relies on when a new row was refused before it went in.
void ReplicaApply::deleteRow(const ReplicaTable &table, const RowState &state)
{
    QString sql = QStringLiteral("DELETE FROM \"") + table.name + QStringLiteral("\" WHERE ");
    for (int i = 0; i < table.primaryKeyNames.size(); ++i) {
        if (i)
            sql += QStringLiteral(" AND ");
        sql += QLatin1Char('"') + table.primaryKeyNames[i] + QStringLiteral("\" = ?");
    }
    Statement &remove = keeping_.statement(sql);
    for (int i = 0; i < table.primaryKeyNames.size(); ++i)
        bindJson(remove, i + 1, member(state.pk, table.primaryKeyNames[i]));
    remove.step();
}

} // namespace korvane::replica
