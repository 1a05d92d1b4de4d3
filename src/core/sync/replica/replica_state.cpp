/*
 * Keeps the rules for row states shared between computers: their JSON form, which of two versions
 * is newer, how two versions merge, and what an incoming change must look like. Lookups go through
 * member, which reads an absent member as null, and hasMember, which tells the two apart.
 * mergeStates decides by column clocks and falls back on the order from compareStates when they
 * tie. validateChange demands the full present set of columns, so a change from an older schema
 * has to pass through normalizeChange first.
 */
#include "core/sync/replica/replica_state.h"

#include "core/database/schema_version.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_json.h"

#include <QSet>

namespace korvane::replica {

namespace {
// member returns a reference to this when it finds nothing, so it has to outlive every call.
const JsonValue kNull;

const QString kInvalidPacket = QStringLiteral("Pacote de sincronização inválido.");
const QString kInvalidKey = QStringLiteral("Identificador de sincronização inválido.");
const QString kForeignData = QStringLiteral("Os dados recebidos não correspondem à loja.");

bool isScalar(const JsonValue &v)
{
    return !v.isArray() && !v.isObject();
}
} // namespace

// The reference points into the object passed in, so it must not be kept past that object's life
// or a change to it. If a name occurs twice, the first one counts.
const JsonValue &member(const JsonValue &object, QStringView name)
{
    if (!object.isObject())
        return kNull;
    for (const auto &[k, v] : object.object())
        if (k == name)
            return v;
    return kNull;
}

// Needed where a column that is present but null must not be taken for a missing one, as in
// mergeStates and normalizeChange.
bool hasMember(const JsonValue &object, QStringView name)
{
    if (!object.isObject())
        return false;
    for (const auto &m : object.object())
        if (m.first == name)
            return true;
    return false;
}

// A replaced member keeps its place, so the member order of the JSON text does not shift. Anything
// but an object is treated as an empty one.
JsonValue withMember(const JsonValue &object, const QString &name, JsonValue value)
{
    JsonObject copy = object.isObject() ? object.object() : JsonObject{};
    for (auto &m : copy) {
        if (m.first == name) {
            m.second = std::move(value);
            return JsonValue(std::move(copy));
        }
    }
    copy.emplace_back(name, std::move(value));
    return JsonValue(std::move(copy));
}

// InitialStateWriter spells out the same members in the same order by hand, so a member added or
// moved here has to be changed there too.
JsonValue RowState::toJson() const
{
    return JsonValue(JsonObject{
        {key::table, table},
        {key::pk, pk},
        {key::data, data},
        {key::clocks, clocks},
        {key::clock, clock},
        {key::source, source},
        {key::revision, revision},
        {key::base, base},
        {key::initial, initial},
    });
}

// Checks nothing: a change from another computer should have passed validateChange before its
// members are relied on.
RowState RowState::fromJson(const JsonValue &state)
{
    RowState s;
    s.table = member(state, key::table).toString();
    s.pk = member(state, key::pk);
    s.data = member(state, key::data);
    s.clocks = member(state, key::clocks);
    s.clock = member(state, key::clock).toInteger();
    s.source = member(state, key::source).toString();
    s.revision = member(state, key::revision).toString();
    s.base = member(state, key::base);
    s.initial = member(state, key::initial).toBool();
    return s;
}

// Source and revision only break ties, compared as text: at equal clocks, source "b" beats source
// "a". What matters is that every computer picks the same winner, whichever state it holds as its
// own. 0 means that all three are equal.
int compareStates(const RowState &a, const RowState &b)
{
    if (a.clock != b.clock)
        return a.clock > b.clock ? 1 : -1;
    if (a.source != b.source)
        return a.source > b.source ? 1 : -1;
    if (a.revision != b.revision)
        return a.revision > b.revision ? 1 : -1;
    return 0;
}

namespace {
// A column without a clock of its own is taken to be as old as the whole state; this also covers a
// state whose clocks are null.
qint64 columnClock(const RowState &s, const QString &column)
{
    const JsonValue &c = member(s.clocks, column);
    return c.isInteger() ? c.toInteger() : s.clock;
}
} // namespace

namespace {

// Columns whose concurrent change is nobody's edit: every edit moves the
// bookkeeping ones, and the derived ones are recomputed after the merge from
// the rows they come from (two payments on one sale on two computers).
bool concurrentChangeIsNoConflict(const QString &table, const QString &column, const JsonValue &a, const JsonValue &b)
{
    if (column == u"updated_at" || column == u"version")
        return true;
    if (table == u"customers")
        return column == u"balance_minor";
    if (table == u"sales") {
        if (column == u"paid_minor")
            return true;
        auto paymentStatus = [](const JsonValue &v) {
            return v.isString() && (v.toString() == u"paid" || v.toString() == u"partially_paid");
        };
        // Both sides must be payment statuses: paid against partially_paid is settled by
        // recomputing, while paid against any other status remains a conflict.
        return column == u"status" && paymentStatus(a) && paymentStatus(b);
    }
    return false;
}

} // namespace

// Both states must hold row data; a tombstone has no columns to merge.
std::optional<MergeResult> mergeStates(const RowState &local, const RowState &incoming, bool concurrent)
{
    const bool incomingWins = compareStates(incoming, local) > 0;
    const JsonObject &mine = local.data.object();
    const JsonObject &theirs = incoming.data.object();

    // Local columns come first in their own order, followed by those only the incoming state has,
    // so merging does not reorder a row.
    QStringList columns;
    QSet<QString> known;
    for (const auto &m : mine) {
        columns << m.first;
        known.insert(m.first);
    }
    for (const auto &m : theirs)
        if (!known.contains(m.first))
            columns << m.first;

    JsonObject data;
    JsonObject clocks;
    bool conflict = false;
    for (const QString &column : std::as_const(columns)) {
        const bool localHas = hasMember(local.data, column);
        const bool incomingHas = hasMember(incoming.data, column);
        const qint64 localClock = columnClock(local, column);
        const qint64 incomingClock = columnClock(incoming, column);
        // With column clocks 10 here and 12 incoming, the incoming value is taken; at 10 and 10
        // the newer state as a whole decides. A column missing from the incoming state is kept
        // whatever the clocks say, and one missing here is taken.
        const bool takeIncoming = incomingHas
                                  && (!localHas || localClock < incomingClock
                                      || (localClock == incomingClock && incomingWins));
        const JsonValue &localValue = member(local.data, column);
        const JsonValue &incomingValue = member(incoming.data, column);
        if (takeIncoming) {
            data.emplace_back(column, incomingValue);
            clocks.emplace_back(column, incomingClock);
        } else {
            data.emplace_back(column, localValue);
            clocks.emplace_back(column, localClock);
        }
        // A column clock equal to its state's clock means that the state's latest change touched
        // the column. Only when both sides did so with different values is it a conflict. If the
        // local state is at 20 with its name at 20, and the incoming one at 25 with its name still
        // at 10, the local name is kept and no conflict is raised. The flag does not alter which
        // value was chosen.
        if (concurrent && localHas && incomingHas && localClock == local.clock && incomingClock == incoming.clock
            && !canonicalEqual(localValue, incomingValue)
            && !concurrentChangeIsNoConflict(local.table, column, localValue, incomingValue))
            conflict = true;
    }
    JsonValue merged(std::move(data));
    // Equal data alone is not enough to skip: when the incoming state is newer, its clock, source
    // and revision still have to be taken over.
    if (!incomingWins && canonicalEqual(merged, local.data))
        return std::nullopt;

    MergeResult result;
    result.conflict = conflict;
    // The winner supplies everything but data and clocks, so a row mixed from both sides carries
    // the winner's revision.
    result.state = incomingWins ? incoming : local;
    result.state.data = std::move(merged);
    result.state.clocks = JsonValue(std::move(clocks));
    return result;
}

// A key column absent from the data becomes null, which cannot equal a valid pk in validateChange.
JsonValue primaryKeyOf(const ReplicaTable &table, const JsonValue &data)
{
    JsonObject pk;
    for (const QString &name : table.primaryKeyNames)
        pk.emplace_back(name, member(data, name));
    return JsonValue(std::move(pk));
}

// Follows the table's key order, not the member order of pk, so two spellings of one key object
// give the same text.
QString rowKeyOf(const ReplicaTable &table, const JsonValue &pk)
{
    JsonArray values;
    for (const QString &name : table.primaryKeyNames)
        values.push_back(member(pk, name));
    return JsonValue(std::move(values)).toJsonText();
}

// Tombstones and changes already at the present schema come back untouched. Otherwise only absent
// columns are filled in; a value the sender did write is never replaced.
JsonValue normalizeChange(const JsonValue &change, qint64 schema)
{
    const JsonValue &data = member(change, key::data);
    if (!data.isObject() || schema >= kSchemaVersion)
        return change;
    const QString table = member(change, key::table).toString();
    JsonValue upgraded = data;
    auto addMissing = [&](const QString &name, JsonValue value) {
        if (!hasMember(upgraded, name))
            upgraded = withMember(upgraded, name, std::move(value));
    };
    if (table == QLatin1String("product_barcodes")) {
        // The steps add up: a barcode from schema 11 gets both columns, one from schema 12 only
        // expires_at.
        if (schema < 12)
            addMissing(QStringLiteral("quantity_milli"), qint64(1000));
        if (schema < 13)
            addMissing(QStringLiteral("expires_at"), JsonValue());
    } else if (table == QLatin1String("sale_items")) {
        // An item from before deliveries were tracked counts as delivered in full, so its own
        // quantity is copied.
        addMissing(QStringLiteral("delivered_quantity_milli"), member(data, QStringLiteral("quantity_milli")));
        addMissing(QStringLiteral("delivered_at"), JsonValue());
    }
    return withMember(change, key::data, upgraded);
}

void validateChange(const JsonValue &change, const QString &companyId)
{
    if (!change.isObject())
        throw DriveFormatError(kInvalidPacket);
    const ReplicaTable *table = ReplicaTables::instance().find(member(change, key::table).toString());
    const JsonValue &clocks = member(change, key::clocks);
    if (!member(change, key::table).isString() || !table || !member(change, key::clock).isInteger()
        || !member(change, key::source).isString() || !member(change, key::revision).isString()
        || !member(change, key::pk).isObject() || !(clocks.isNull() || clocks.isObject()))
        throw DriveFormatError(kInvalidPacket);
    // Refused here because columnClock would quietly use the state's clock in place of a malformed
    // one.
    if (clocks.isObject())
        for (const auto &m : clocks.object())
            if (!m.second.isInteger())
                throw DriveFormatError(kInvalidPacket);

    const JsonObject &pk = member(change, key::pk).object();
    if (pk.size() != size_t(table->primaryKeyNames.size()))
        throw DriveFormatError(kInvalidKey);
    for (const auto &[name, value] : pk)
        if (!table->primaryKeyNames.contains(name) || value.isNull() || !isScalar(value))
            throw DriveFormatError(kInvalidKey);

    const JsonValue &data = member(change, key::data);
    // A tombstone carries no columns, so its checks end with the key.
    if (data.isNull())
        return;
    if (!data.isObject())
        throw DriveFormatError(kForeignData);
    const JsonObject &columns = data.object();
    if (columns.size() != size_t(table->columns.size()))
        throw DriveFormatError(kForeignData);
    // The equal count, known names and no repeats together prove that each column is there exactly
    // once. For columns a, b and c, the members a, b, b have the right count but fail at the
    // second b.
    QSet<QString> seen;
    for (const auto &[name, value] : columns) {
        if (!table->columns.contains(name) || seen.contains(name) || !isScalar(value))
            throw DriveFormatError(kForeignData);
        seen.insert(name);
    }
    // The key stated in the change must be the one in its data, or the values of one row would be
    // kept under the key of another.
    if (!canonicalEqual(primaryKeyOf(*table, data), member(change, key::pk)))
        throw DriveFormatError(kForeignData);
    // table->companyId is a column index, negative for a table without such a column. The
    // companies table is tied to the shop by its own id instead, below.
    if (table->companyId >= 0 && member(data, QStringLiteral("company_id")) != JsonValue(companyId))
        throw DriveFormatError(kForeignData);
    if (table->name == QLatin1String("companies") && member(data, QStringLiteral("id")) != JsonValue(companyId))
        throw DriveFormatError(kForeignData);
}

} // namespace korvane::replica
