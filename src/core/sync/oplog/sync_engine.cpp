/*
 * Sends this computer's pending operations through a transport and applies the ones it brings back
 * to the local tables. A run reads the pending rows, uploads them, marks them synced, downloads
 * what is not yet known and applies it, so a failed upload leaves the rows pending for the next
 * run. The table applied_operations ties the steps together: it keeps an operation from being
 * applied twice and supplies ids for the download. Envelopes are applied in batches and in two
 * passes, because one may depend on a row that arrives later. Those that can never apply are set
 * aside with their reason instead of stopping the run.
 */
#include "core/sync/oplog/sync_engine.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <optional>

namespace korvane {

namespace {

using async::awaited;

// The payload of an envelope, read field by field; a missing key or a value
// of the wrong type is a format error, so the envelope can never apply.
class Payload {
public:
    explicit Payload(const QString &text)
    {
        QString error;
        const JsonValue value = parseJson(text, &error);
        if (!value.isObject())
            throw EnvelopeFormatError(QStringLiteral("The payload is not a JSON object."));
        object_ = value;
    }
    // Wraps an object nested in another payload, such as one sale item, so its fields go through
    // the same checks.
    explicit Payload(JsonValue object) : object_(std::move(object)) {}

    // The pointer leads into this payload's own object, so it must not be used after the payload
    // is gone. A null pointer means the key is absent; a key present with a JSON null gives a
    // valid pointer.
    const JsonValue *find(const char *key) const
    {
        for (const auto &[k, v] : object_.object()) {
            if (k == QLatin1String(key))
                return &v;
        }
        return nullptr;
    }
    bool has(const char *key) const { return find(key) != nullptr; }
    QString text(const char *key) const
    {
        const JsonValue *v = find(key);
        // An empty string is accepted; only an absent key or a value that is not a string is
        // refused.
        if (!v || !v->isString())
            throw missing(key);
        return v->toString();
    }
    // A text, or none for null (or a missing key).
    std::optional<QString> optText(const char *key) const
    {
        const JsonValue *v = find(key);
        if (!v || v->isNull())
            return std::nullopt;
        // Only null and absence mean none. A number in an optional field is still a format error,
        // so damaged data is not stored as if the field were blank.
        if (!v->isString())
            throw missing(key);
        return v->toString();
    }
    qint64 integer(const char *key) const
    {
        const JsonValue *v = find(key);
        if (!v || !v->isInteger())
            throw missing(key);
        return v->toInteger();
    }
    Timestamp time(const char *key) const { return parseSyncTime(text(key)); }
    // One item that is not an object rejects the whole list, and the error names the list's key.
    // An empty array is valid and gives an empty list.
    QList<Payload> objects(const char *key) const
    {
        const JsonValue *v = find(key);
        if (!v || !v->isArray())
            throw missing(key);
        QList<Payload> out;
        for (const JsonValue &item : v->array()) {
            if (!item.isObject())
                throw missing(key);
            out.append(Payload(item));
        }
        return out;
    }

private:
    static EnvelopeFormatError missing(const char *key)
    {
        return EnvelopeFormatError(QStringLiteral("Payload key \"%1\" is missing or of the wrong type.").arg(QLatin1String(key)));
    }
    JsonValue object_;
};

bool exists(Database &db, const QString &sql, const QString &id)
{
    return db.selectFirst(sql, {id}).has_value();
}

// A refusal by a constraint (a row it needs is missing here, a number or code
// taken): it may pass once the rest of the run is in.
bool isConstraintError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &e) {
        // SQLite keeps the primary code in the low byte of an extended code, and 19 is its
        // constraint error. A foreign key failure, 787, is 3 * 256 + 19, so masking gives 19 and
        // it is recognised; a unique failure, 2067, masks to 19 as well.
        return (e.sqliteCode() & 0xff) == 19;
    } catch (...) {
        return false;
    }
}

// Records an envelope that can never apply, so it no longer holds up the log,
// and keeps its payload and the reason beside the product conflicts.
void recordSkipped(Database &db, const SyncEnvelope &e, const QString &reason, const Clock &clock)
{
    const Timestamp now = clock.nowUtc();
    // Both rows go in together: an envelope marked applied without its conflict row would lose its
    // payload and reason. This must run after the failed attempt has rolled back, or its rows
    // would vanish with it.
    db.transaction([&] {
        db.execute(QStringLiteral("INSERT OR IGNORE INTO applied_operations (operation_id, applied_at, source_device_id) "
                                  "VALUES (?, ?, ?)"),
                   {e.operationId, now, e.deviceId});
        // The operation id serves as the conflict's id, so recording the same envelope again adds
        // no second row. There is no local version to show, so the local payload column carries
        // the error text.
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, "
                                  "remote_payload_json, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                   {e.operationId, e.entityType, e.entityId,
                    JsonValue(JsonObject{{QStringLiteral("error"), reason}}).toJsonText(), e.payloadJson, now});
    });
    qCWarning(lcOperationLog).noquote() << "Operation" << e.operationId << "from" << e.deviceId
                                        << "can never apply and was set aside:" << reason;
}

QFuture<SyncSummary> runOnce(AppDatabase *db, std::shared_ptr<SyncTransport> transport, const Clock *clock)
{
    QElapsedTimer timer;
    // restart() returns the time since the last call and begins anew, so each lap covers one step,
    // not the whole run.
    timer.start();
    // How long each step took, for diagnostics.
    const auto lap = [&timer](const char *step) { qCDebug(lcOperationLog, "%s: %lld ms", step, timer.restart()); };
    auto readPending = db->run([](AppDatabase &d) { return SyncEngine::pendingEnvelopes(d); });
    const QList<SyncEnvelope> pending = co_await awaited(readPending);
    lap("read pending");

    auto uploading = transport->upload(pending);
    co_await awaited(uploading);
    lap("upload");

    // Marking waits for the upload to succeed. If the run stops between the two, the rows are
    // still pending and the same operations are uploaded again, under the same ids, next time.
    auto marking = db->run([pending](AppDatabase &d) { return SyncEngine::markPublished(d, pending); });
    const QSet<QString> known = co_await awaited(marking);
    lap("mark");

    auto downloading = transport->download(known);
    const SyncDownload got = co_await awaited(downloading);
    lap("download");
    // Refused files are logged and counted, but they do not keep the envelopes that did open from
    // being applied.
    for (const QString &name : got.refusedFiles)
        qCWarning(lcOperationLog).noquote() << "Refused" << name << ": it does not open under the shop's key.";

    const QList<SyncEnvelope> incoming = got.envelopes;
    // The list is captured by value, so the database task owns the envelopes it works through.
    auto applying = db->run([incoming, clock](AppDatabase &d) { return SyncEngine::applyAll(d, incoming, *clock); });
    SyncSummary summary = co_await awaited(applying);
    lap("apply");
    // applyAll sees only envelopes, so the counts of uploads and refused files are filled in
    // afterwards. Assigning them earlier would be undone by the summary it returns.
    summary.uploaded = static_cast<int>(pending.size());
    summary.refusedFiles = static_cast<int>(got.refusedFiles.size());
    co_return summary;
}

} // namespace

SyncEngine::SyncEngine(AppDatabase &db, std::shared_ptr<SyncTransport> transport)
    : SyncEngine(db, std::move(transport), Clock::system())
{
}

SyncEngine::SyncEngine(AppDatabase &db, std::shared_ptr<SyncTransport> transport, const Clock &clock)
    : db_(db), transport_(std::move(transport)), clock_(clock)
{
}

QString SyncEngine::failureMessage()
{
    return QStringLiteral("Não foi possível sincronizar. Os dados continuam seguros neste dispositivo.");
}

// The returned future resolves with a Result in either case: a failure to start and a failure
// during the run both end as a StorageFailure with one fixed message and the exception as its
// cause. The run works through pointers to the database and the clock, so both must stay alive
// until it finishes.
QFuture<Result<SyncSummary>> SyncEngine::synchronize()
{
    async::Promise<Result<SyncSummary>> promise;
    QFuture<SyncSummary> run;
    try {
        run = runOnce(&db_, transport_, &clock_);
    } catch (...) {
        run = async::failed<SyncSummary>(std::current_exception());
    }
    async::whenFinished(run, [promise](QFuture<SyncSummary> done) {
        try {
            promise.resolve(Result<SyncSummary>(done.result()));
        } catch (...) {
            promise.resolve(Result<SyncSummary>(StorageFailure(failureMessage(), std::current_exception())));
        }
    });
    return promise.future();
}

QList<SyncEnvelope> SyncEngine::pendingEnvelopes(Database &db)
{
    QList<SyncEnvelope> out;
    // rowid follows the order the rows were appended in.
    const auto rows = db.select(QStringLiteral(
        "SELECT operation_id, device_id, entity_type, entity_id, operation, version, payload_json, checksum, created_at "
        "FROM sync_operations WHERE status = 'pending' ORDER BY created_at, rowid"));
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const ResultRow &r : rows) {
        SyncEnvelope e;
        // The columns are read by position, so a change to the SELECT list must be matched in
        // these indexes.
        e.operationId = r.at(0).toText();
        e.deviceId = r.at(1).toText();
        e.entityType = r.at(2).toText();
        e.entityId = r.at(3).toText();
        e.operation = r.at(4).toText();
        e.version = r.at(5).toInteger();
        e.payloadJson = r.at(6).toText();
        e.checksum = r.at(7).toText();
        // Times are stored in whole seconds. Two operations made within the same second therefore
        // tie on created_at, and rowid alone keeps them in order.
        e.createdAt = Timestamp::fromSeconds(r.at(8).toInteger());
        out.append(std::move(e));
    }
    return out;
}

// Returns the ids the download need not bring back: the operations already applied here plus the
// ones just published.
QSet<QString> SyncEngine::markPublished(Database &db, const QList<SyncEnvelope> &published)
{
    QSet<QString> known;
    db.transaction([&] {
        if (!published.isEmpty()) {
            // The ids travel as one JSON array: one statement, and 10k ids
            // stay out of the SQL text. The rows are found by key, then
            // written by row id, which costs less than by key.
            JsonArray ids;
            ids.reserve(static_cast<size_t>(published.size()));
            for (const SyncEnvelope &e : published)
                ids.emplace_back(e.operationId);
            db.execute(QStringLiteral("UPDATE sync_operations SET status = 'synced' "
                                      "WHERE rowid IN (SELECT s.rowid FROM json_each(?) AS j "
                                      "JOIN sync_operations AS s ON s.operation_id = j.value)"),
                       {JsonValue(std::move(ids)).toJsonText()});
        }
        // Set-aside envelopes are in this table too, so their ids count as known and they are not
        // asked for again.
        for (const ResultRow &r : db.select(QStringLiteral("SELECT operation_id FROM applied_operations")))
            known.insert(r.at(0).toText());
    });
    // Publishing changes only the status in sync_operations, so these ids have to be added by
    // hand. They are added even though applied_operations may not hold them.
    for (const SyncEnvelope &e : published)
        known.insert(e.operationId);
    return known;
}

// Applies what was downloaded in two passes. The first counts bad checksums as refused and puts
// constraint failures on the retry list; the second tries that list once more and sets aside what
// still fails. An operation already applied adds to no count.
SyncSummary SyncEngine::applyAll(AppDatabase &db, const QList<SyncEnvelope> &envelopes, const Clock &clock)
{
    SyncSummary summary;
    QList<SyncEnvelope> retry;
    // Each envelope is a savepoint of its own, so a failing one takes none of
    // the others with it.
    auto attempt = [&](const SyncEnvelope &e, bool last) {
        try {
            // The count rises only after the transaction returns, so an envelope that was rolled
            // back is not counted.
            if (db.transaction([&] { return _apply(db, e, clock); }))
                ++summary.applied;
        } catch (const EnvelopeFormatError &error) {
            // A payload of the wrong shape will not improve with later rows, so it is set aside at
            // once, in either pass.
            recordSkipped(db, e, QString::fromUtf8(error.what()), clock);
            ++summary.skipped;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // Anything other than a constraint, such as a full disk, says nothing about the
            // envelope itself. It is passed on to stop the run instead of marking a good envelope
            // as skipped.
            if (!isConstraintError(error))
                throw;
            if (!last) {
                retry.append(e);
                return;
            }
            recordSkipped(db, e, errorMessage(error), clock);
            ++summary.skipped;
        }
    };
    // Envelopes are committed a batch at a time: a commit per envelope costs
    // a flush to disk each, while short batches still let the screens write
    // between them. What a batch applied before a storage error is kept.
    // A batch is first tried whole, without a savepoint per envelope (each
    // costs a copy of the pages it touches); anything thrown rolls the try
    // back, and the batch is applied again one savepoint per envelope.
    auto applyWhole = [&](const QList<SyncEnvelope> &list, qsizetype start, qsizetype end) {
        // Counts and refusals are gathered locally and added to the summary only after the commit.
        // If the fifth envelope throws after four were applied, the four are rolled back and the
        // summary has not moved, so the second try does not count them twice.
        int applied = 0;
        QList<const SyncEnvelope *> tampered;
        try {
            db.transaction([&] {
                for (qsizetype i = start; i < end; ++i) {
                    const SyncEnvelope &e = list[i];
                    if (!e.checksumMatches())
                        tampered.append(&e);
                    else if (_apply(db, e, clock))
                        ++applied;
                }
            });
        } catch (...) {
            // The error is dropped on purpose: the batch is run again envelope by envelope, and
            // the one at fault is dealt with there.
            return false;
        }
        summary.applied += applied;
        summary.refused += static_cast<int>(tampered.size());
        for (const SyncEnvelope *e : tampered)
            qCWarning(lcOperationLog).noquote() << "Refused operation" << e->operationId << "from" << e->deviceId
                                                << ": its checksum does not match its payload.";
        return true;
    };
    auto applyBatches = [&](const QList<SyncEnvelope> &list, bool last) {
        for (qsizetype start = 0; start < list.size(); start += kApplyBatch) {
            // The last batch may be short. If the batch size were 10 and the list held 25, the
            // batches would be 0 to 10, 10 to 20 and 20 to 25. The last pass goes straight to one
            // savepoint per envelope, since its envelopes have each failed before.
            if (!last && applyWhole(list, start, std::min(list.size(), start + kApplyBatch)))
                continue;
            std::exception_ptr stopped;
            db.transaction([&] {
                for (qsizetype i = start; i < std::min(list.size(), start + kApplyBatch); ++i) {
                    const SyncEnvelope &e = list[i];
                    // Only the first pass checks, because an envelope reaches the retry list after
                    // its checksum has matched. A refused one is not entered in
                    // applied_operations, so it is checked afresh if it is delivered again.
                    if (!last && !e.checksumMatches()) {
                        ++summary.refused;
                        qCWarning(lcOperationLog).noquote() << "Refused operation" << e.operationId << "from"
                                                            << e.deviceId << ": its checksum does not match its payload.";
                        continue;
                    }
                    try {
                        attempt(e, last);
                    } catch (...) {
                        // The error is held here instead of leaving the lambda, because an
                        // exception passing out would roll back the whole batch. The transaction
                        // commits what went in before it, and the error is thrown on afterwards,
                        // which also stops the remaining batches.
                        stopped = std::current_exception();
                        break;
                    }
                }
            });
            if (stopped)
                std::rethrow_exception(stopped);
        }
    };
    applyBatches(envelopes, false);
    // What a constraint refused may need a row that came later in the run.
    const QList<SyncEnvelope> again = std::exchange(retry, {});
    applyBatches(again, true);
    // Movements are inserted with balances of zero, so the balances are worked out once at the end
    // instead of after every envelope.
    if (summary.applied > 0)
        db.rebuildInventoryBalances();
    return summary;
}

// Applies one envelope and records its id, answering false when it was applied before. It must run
// inside a transaction: a change without its record could be applied again, and a record without
// its change would lose it.
bool SyncEngine::_apply(Database &db, const SyncEnvelope &e, const Clock &clock)
{
    if (exists(db, QStringLiteral("SELECT 1 FROM applied_operations WHERE operation_id = ?"), e.operationId))
        return false;
    // An entity type or operation outside these branches changes no shop table, yet its id is
    // still recorded and it counts as applied.
    if (e.entityType == QLatin1String("product"))
        _applyProduct(db, e, clock);
    else if (e.entityType == QLatin1String("sale") && e.operation == QLatin1String("CREATE"))
        _applySale(db, e);
    else if (e.entityType == QLatin1String("inventory_movement") && e.operation == QLatin1String("CREATE"))
        _applyMovement(db, e);
    db.execute(QStringLiteral("INSERT INTO applied_operations (operation_id, applied_at, source_device_id) VALUES (?, ?, ?)"),
               {e.operationId, clock.nowUtc(), e.deviceId});
    return true;
}

void SyncEngine::_applyMovement(Database &db, const SyncEnvelope &e)
{
    // A movement already stored under this id is left as it is and its payload is not parsed. The
    // caller still records the operation.
    if (exists(db, QStringLiteral("SELECT 1 FROM inventory_movements WHERE id = ?"), e.entityId))
        return;
    const Payload p(e.payloadJson);
    const Timestamp at = p.time("createdAt");
    // Both balances are written as 0 because the sender's balances would not fit the movements
    // held here; applyAll rebuilds them once everything is in.
    db.execute(QStringLiteral("INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, "
                              "product_id, warehouse_id, movement_type, quantity_milli, balance_before_milli, "
                              "balance_after_milli, reason, user_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?)"),
               {e.entityId, at, at, e.deviceId, p.text("companyId"), p.text("productId"), p.text("warehouseId"),
                p.text("type"), p.integer("quantityMilli"), p.optText("reason"), p.optText("userId")});
}

void SyncEngine::_applySale(Database &db, const SyncEnvelope &e)
{
    if (exists(db, QStringLiteral("SELECT 1 FROM sales WHERE id = ?"), e.entityId))
        return;
    const Payload p(e.payloadJson);
    // A sale matters more than its link to a customer. When the customer is not in this database,
    // the sale is stored without one instead of being refused over the missing row.
    std::optional<QString> customer = p.optText("customerId");
    if (customer && !exists(db, QStringLiteral("SELECT 1 FROM customers WHERE id = ?"), *customer))
        customer.reset();
    const QString companyId = p.text("companyId");
    const Timestamp at = p.time("createdAt");
    db.execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                              "customer_id, document_number, status, subtotal_minor, discount_minor, tax_minor, "
                              "total_minor, cost_minor, paid_minor, created_by) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {e.entityId, at, at, e.deviceId, companyId, p.text("warehouseId"), customer, p.text("documentNumber"),
                p.text("status"), p.integer("subtotalMinor"), p.integer("discountMinor"), p.integer("taxMinor"),
                p.integer("totalMinor"), p.integer("costMinor"), p.integer("paidMinor"), p.text("createdBy")});
    // The sale row goes in first because the items refer to it. If an item or payment is
    // malformed, the exception undoes the sale as well, so a sale is not left half stored.
    for (const Payload &item : p.objects("items")) {
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sale_items (id, sale_id, product_id, description, quantity_milli, "
                                  "unit_price_minor, unit_cost_minor, discount_minor, tax_minor, total_minor) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {item.text("id"), e.entityId, item.text("productId"), item.text("description"),
                    item.integer("quantityMilli"), item.integer("unitPriceMinor"), item.integer("unitCostMinor"),
                    item.integer("discountMinor"), item.integer("taxMinor"), item.integer("totalMinor")});
    }
    const QList<Payload> payments = p.objects("payments");
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const Payload &pay = payments[i];
        // Older payloads wrote the change without an id; a stable one keeps a
        // second delivery of the envelope from storing it twice.
        const QString id = pay.has("id") ? pay.text("id") : e.operationId + QStringLiteral("-payment-") + QString::number(i);
        db.execute(QStringLiteral("INSERT OR IGNORE INTO payments (id, created_at, updated_at, device_id, company_id, "
                                  "sale_id, method, amount_minor, reference) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {id, at, at, e.deviceId, companyId, e.entityId, pay.text("method"), pay.integer("amountMinor"),
                    pay.optText("reference")});
    }
}

void SyncEngine::_applyProduct(Database &db, const SyncEnvelope &e, const Clock &clock)
{
    const auto local = db.selectFirst(QStringLiteral("SELECT version, updated_at, device_id, name, sku FROM products "
                                                     "WHERE id = ?"),
                                      {e.entityId});
    // Only a higher version gets through. With version 5 stored here, an incoming 4 or 5 changes
    // nothing and 6 goes on to the next check.
    if (local && local->at(0).toInteger() >= e.version)
        return;
    // A higher version can still rest on an older view of the product. If another device's edit
    // was stored here at second 200 and this envelope was made at 150, the local row stays and the
    // envelope is kept as a conflict. With equal times, or when the stored row came from the same
    // device, the envelope goes ahead.
    if (local && Timestamp::fromSeconds(local->at(1).toInteger()) > e.createdAt && local->at(2).toText() != e.deviceId) {
        const JsonObject mine{{QStringLiteral("name"), local->at(3).toText()},
                              {QStringLiteral("sku"), local->at(4).isNull() ? JsonValue() : JsonValue(local->at(4).toText())},
                              {QStringLiteral("version"), local->at(0).toInteger()}};
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, "
                                  "remote_payload_json, created_at) VALUES (?, 'product', ?, ?, ?, ?)"),
                   {e.operationId, e.entityId, JsonValue(mine).toJsonText(), e.payloadJson, clock.nowUtc()});
        // The product is left untouched, but the caller records the operation as applied, so the
        // conflict is not raised again by a later delivery.
        return;
    }
    const Payload p(e.payloadJson);
    if (e.operation == QLatin1String("DELETE")) {
        // The row is marked deleted instead of being removed, so sales and movements that refer to
        // it stay valid. Deleting a product that is not here does nothing, and the operation is
        // still recorded.
        if (local) {
            db.execute(QStringLiteral("UPDATE products SET deleted_at = ?, updated_at = ?, version = ?, active = 0 "
                                      "WHERE id = ?"),
                       {p.time("deletedAt"), p.time("updatedAt"), e.version, e.entityId});
        }
        return;
    }
    if (!local) {
        // An edit of a product never created here carries no creation time:
        // a format error, so the envelope is set aside rather than retried.
        const Timestamp created = p.time("createdAt");
        const Timestamp updated = p.time("updatedAt");
        db.execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, version, company_id, "
                                  "name, sku, cost_minor, sale_minor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {e.entityId, created, updated, e.deviceId, e.version, p.text("companyId"), p.text("name"),
                    p.optText("sku"), p.integer("costMinor"), p.integer("saleMinor")});
        const std::optional<QString> barcode = p.optText("barcode");
        // A null, absent or empty barcode stores no row. The id is derived from the operation, and
        // a row that clashes with an existing one is ignored, so a clash does not undo the new
        // product.
        if (barcode && !barcode->isEmpty()) {
            db.execute(QStringLiteral("INSERT OR IGNORE INTO product_barcodes (id, created_at, updated_at, device_id, "
                                      "product_id, barcode, primary_barcode) VALUES (?, ?, ?, ?, ?, ?, 1)"),
                       {e.operationId + QStringLiteral("-barcode"), created, updated, e.deviceId, e.entityId, *barcode});
        }
        return;
    }
    // The envelope's version and device replace the stored ones, since the next envelope is
    // compared against them. Creation time, company and barcode are left as they were.
    db.execute(QStringLiteral("UPDATE products SET name = ?, sku = ?, cost_minor = ?, sale_minor = ?, updated_at = ?, "
                              "version = ?, device_id = ? WHERE id = ?"),
               {p.text("name"), p.optText("sku"), p.integer("costMinor"), p.integer("saleMinor"), p.time("updatedAt"),
                e.version, e.deviceId, e.entityId});
}

} // namespace korvane
