#include "core/sync/replica/replica_apply.h"

#include "core/database/app_database.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_json.h"
#include "core/utils/clock.h"
#include "core/utils/sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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
    const int n = ReplicaTables::instance().size();
    touched_.resize(size_t(n));
    touchedSet_.resize(size_t(n));
}

void ReplicaApply::merge(const JsonValue &change)
{
    const RowState incoming = RowState::fromJson(change);
    const ReplicaTable *table = ReplicaTables::instance().find(incoming.table);
    if (!table)
        throw DriveFormatError(QStringLiteral("Pacote de sincronização inválido."));
    if (incoming.isTombstone() && table->appendOnly)
        return;
    const QString rowKey = rowKeyOf(*table, incoming.pk);
    const std::optional<RowState> local = keeping_.load(table->name, rowKey);

    const bool concurrent = local && local->source != incoming.source
                            && !(incoming.base.isString() && incoming.base.toString() == local->revision)
                            && !incoming.initial && !local->initial;
    RowState result;
    bool conflict = false;
    if (!local || local->isTombstone() || incoming.isTombstone()) {
        if (local && compareStates(incoming, *local) <= 0)
            return;
        result = incoming;
        conflict = concurrent && !canonicalEqual(local->data, incoming.data);
    } else {
        std::optional<MergeResult> merged = mergeStates(*local, incoming, concurrent);
        if (!merged)
            return;
        result = std::move(merged->state);
        conflict = merged->conflict;
    }

    if (conflict) {
        db_.execute(QStringLiteral("INSERT OR IGNORE INTO sync_conflicts (id, entity_type, entity_id, "
                                   "local_payload_json, remote_payload_json, status, created_at) "
                                   "VALUES (?, ?, ?, ?, ?, 'open', ?)"),
                    {incoming.revision + QLatin1Char('-') + local->revision, table->name, rowKey,
                     local->toJson().toJsonText(), incoming.toJson().toJsonText(), clock_.nowUtc().sqlSeconds()});
        ++outcome_.conflicts;
    }
    if (!local || !canonicalEqual(result.data, local->data)) {
        ++outcome_.received;
        const size_t t = size_t(table->order);
        if (!touchedSet_[t].contains(rowKey)) {
            touchedSet_[t].insert(rowKey);
            touched_[t] << rowKey;
        }
    }
    keeping_.save(table->name, rowKey, result);
    keeping_.noteClock(*table, result.clock);
}

void ReplicaApply::finish()
{
    const auto &tables = ReplicaTables::instance().all();
    // Where a missing parent can have come from: the rows written here, and
    // the rows that point at rows deleted here.
    QSet<QString> toCheck;
    QSet<QString> deletedFrom;
    std::vector<std::pair<const ReplicaTable *, JsonValue>> written;
    // Children before parents.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        for (const QString &rowKey : touched_[size_t(it->order)]) {
            const std::optional<RowState> state = keeping_.load(it->name, rowKey);
            if (state && state->isTombstone()) {
                deleteRow(*it, *state);
                deletedFrom.insert(it->name);
            }
        }
    }
    // Parents before children.
    for (const ReplicaTable &t : tables) {
        for (const QString &rowKey : touched_[size_t(t.order)]) {
            const std::optional<RowState> state = keeping_.load(t.name, rowKey);
            if (state && !state->isTombstone()) {
                writeRow(t, *state);
                written.emplace_back(&t, state->data);
            }
            keeping_.markDirty(t, rowKey);
        }
    }

    db_.rebuildInventoryBalances();
    refreshBalances();

    if (!deletedFrom.isEmpty()) {
        for (const TableInfo *child : schema::allTableInfos()) {
            const QString name = QString::fromLatin1(child->sqlName);
            Statement fks = db_.prepare(QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_list(?)"));
            fks.bindText(1, name);
            while (fks.step())
                if (deletedFrom.contains(fks.text(0)))
                    toCheck.insert(name);
        }
    }
    // The whole file is not checked: on a large shop that takes seconds, and
    // rows this merge did not touch cannot have lost a parent through it.
    std::map<QString, std::vector<std::pair<QString, Statement>>> parents;
    for (const auto &[table, data] : written) {
        auto found = parents.find(table->name);
        if (found == parents.end()) {
            std::vector<std::pair<QString, Statement>> checks;
            Statement fks = db_.prepare(QStringLiteral("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)"));
            fks.bindText(1, table->name);
            while (fks.step()) {
                const QString parent = fks.text(1);
                QString to = fks.text(2);
                if (to.isEmpty()) {
                    const ReplicaTable *p = ReplicaTables::instance().find(parent);
                    to = p ? p->primaryKeyNames.value(0) : QStringLiteral("rowid");
                }
                checks.emplace_back(fks.text(0), db_.prepare(QStringLiteral("SELECT 1 FROM \"%1\" WHERE \"%2\" = ? LIMIT 1")
                                                                 .arg(parent, to)));
            }
            found = parents.emplace(table->name, std::move(checks)).first;
        }
        for (auto &[column, query] : found->second) {
            const JsonValue &value = member(data, column);
            if (value.isNull())
                continue;
            query.reset();
            bindJson(query, 1, value);
            const bool present = query.step();
            query.reset();
            if (!present)
                throw StateError(kMissingParents);
        }
    }
    for (const QString &table : std::as_const(toCheck)) {
        Statement check = db_.prepare(QStringLiteral("PRAGMA foreign_key_check(\"%1\")").arg(table));
        if (check.step())
            throw StateError(kMissingParents);
    }
    keeping_.flushIndexes();
}

void ReplicaApply::refreshBalances()
{
    const ReplicaTable *customers = ReplicaTables::instance().find(u"customers");
    // A customer's balance is what its live account movements add up to.
    std::vector<std::pair<QString, qint64>> changed;
    {
        Statement q = db_.prepare(QStringLiteral(
            "SELECT c.id, m.total FROM customers c JOIN (SELECT customer_id, "
            "COALESCE(SUM(CASE WHEN deleted_at IS NULL THEN amount_minor ELSE 0 END), 0) AS total "
            "FROM customer_account_movements GROUP BY customer_id) m ON m.customer_id = c.id "
            "WHERE c.balance_minor IS NOT m.total"));
        while (q.step())
            changed.emplace_back(q.text(0), q.integer(1));
    }
    for (const auto &[id, total] : changed)
        db_.execute(QStringLiteral("UPDATE customers SET balance_minor = ? WHERE id = ?"), {total, id});

    // The states follow, so a recomputed balance never looks like a local edit.
    const QString balance = QStringLiteral("balance_minor");
    Statement rows = db_.prepare(QStringLiteral("SELECT id, balance_minor FROM customers"));
    while (rows.step()) {
        const JsonValue pk(JsonObject{{QStringLiteral("id"), rows.text(0)}});
        const QString rowKey = rowKeyOf(*customers, pk);
        std::optional<RowState> state = keeping_.load(customers->name, rowKey);
        if (!state || state->isTombstone())
            continue;
        const JsonValue current = rows.isNull(1) ? JsonValue() : JsonValue(rows.integer(1));
        if (member(state->data, balance) == current)
            continue;
        state->data = withMember(state->data, balance, current);
        keeping_.save(customers->name, rowKey, *state);
        keeping_.markDirty(*customers, rowKey);
    }
    for (const auto &[id, total] : changed) {
        Q_UNUSED(total);
        keeping_.markDirty(*customers, rowKeyOf(*customers, JsonValue(JsonObject{{QStringLiteral("id"), id}})));
    }
}

QString ReplicaApply::writePicture(const QString &documentsDir, const QString &base64)
{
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

void ReplicaApply::writeRow(const ReplicaTable &table, const RowState &state)
{
    JsonObject data = state.data.object();
    for (auto &[column, value] : data) {
        const int index = table.columnIndex(column);
        if (index >= 0 && index == table.devicePath) {
            if (!deviceIdRead_) {
                Statement q = db_.prepare(QStringLiteral("SELECT device_id FROM companies WHERE id = ?"));
                q.bindText(1, companyId_);
                if (q.step() && !q.isNull(0) && !q.text(0).isEmpty())
                    localDeviceId_ = q.text(0);
                deviceIdRead_ = true;
            }
            value = localDeviceId_.value_or(source_);
        } else if (index >= 0 && index == table.picture && !value.isNull()) {
            value = writePicture(documentsDir_, value.toString());
        }
    }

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
    sql += updates.isEmpty() ? QStringLiteral(") DO NOTHING") : QStringLiteral(") DO UPDATE SET ") + updates;

    Statement &insert = keeping_.statement(sql);
    for (size_t i = 0; i < data.size(); ++i)
        bindJson(insert, int(i) + 1, data[i].second);
    insert.step();
}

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
