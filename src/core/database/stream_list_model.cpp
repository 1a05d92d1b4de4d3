/*
 * Shows the rows of a live query or job as a list model. A source is stored and started by
 * startStream(); its answers come to receive(), which cuts the extra row, checks the columns and
 * lets apply() turn the difference from the old rows into model signals. Rows or errors handed in
 * directly drop the source and take the same last steps. Paging raises limit_ and starts the
 * source again from the event loop, where generation_ tells whether that restart still belongs to
 * the current source.
 */
#include "core/database/stream_list_model.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace korvane {

namespace {

// Compares by position, type included: an integer 1 and a real 1.0 count as different, which costs
// one more update of the row.
bool sameValues(const ResultRow &a, const ResultRow &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!(a.at(i) == b.at(i)))
            return false;
    }
    return true;
}

} // namespace

StreamListModel::StreamListModel(QStringList columns, QString key, QObject *parent)
    : QAbstractListModel(parent), columns_(std::move(columns)), key_(std::move(key))
{
}

StreamListModel::~StreamListModel() = default;

void StreamListModel::addRole(const QByteArray &name, Compute compute)
{
    computed_.emplace_back(name, std::move(compute));
}

void StreamListModel::addFlagRole(const QByteArray &name)
{
    // The name is captured by value because the role outlives the caller's array.
    addRole(name, [column = QString::fromUtf8(name)](const ResultRow &row) { return row.integer(column) != 0; });
}

void StreamListModel::watch(AppDatabase &db, Query query)
{
    db_ = &db;
    query_ = std::move(query);
    // startStream() picks the job whenever jobQuery_.read is set, so an earlier job must be
    // cleared here.
    jobQuery_ = {};
    limit_ = query_.pageSize;
    fetchPending_ = false;
    ++generation_;
    // The old rows stay until the first answer, which is then applied as a difference from them.
    setState(false, false, {}, false);
    startStream();
}

void StreamListModel::watchJob(AppDatabase &db, JobQuery query)
{
    db_ = &db;
    // Only the page size matters here: receive() and fetchMore() read it from query_ for jobs as
    // well. It is copied before the job query is moved from.
    query_ = {QString(), {}, query.pageSize};
    jobQuery_ = std::move(query);
    limit_ = query_.pageSize;
    fetchPending_ = false;
    ++generation_;
    setState(false, false, {}, false);
    startStream();
}

void StreamListModel::setRows(std::vector<ResultRow> rows)
{
    stream_.reset();
    job_.reset();
    // Without a database retry() and canFetchMore() do nothing, even while hasMore_ still holds
    // the old source's value.
    db_ = nullptr;
    ++generation_;
    apply(std::move(rows));
    setState(true, false, {}, false);
    emit updated();
}

void StreamListModel::setError(const QString &error)
{
    stream_.reset();
    job_.reset();
    db_ = nullptr;
    ++generation_;
    fail(error);
}

void StreamListModel::retry()
{
    if (!db_)
        return;
    // limit_ is kept, so a retry reads as many pages as had been asked for.
    fetchPending_ = false;
    setState(false, false, {}, false);
    startStream();
}

void StreamListModel::startStream()
{
    if (jobQuery_.read) {
        stream_.reset();
        const int limit = query_.pageSize > 0 ? limit_ + 1 : 0;
        // Ends the old job before the new one is built; the assignment alone would destroy it only
        // afterwards.
        job_.reset();
        // The read function captures copies and not the model, because it runs on the worker.
        job_ = std::make_unique<LiveJob>(
            *db_, jobQuery_.tables, this,
            [read = jobQuery_.read, limit](AppDatabase &d) { return read(d, limit); },
            [this](const std::vector<ResultRow> &rows) { receive(rows); },
            [this](const QString &error) { fail(error); });
        return;
    }
    job_.reset();
    QString sql = query_.sql;
    SqlValues binds = query_.binds;
    if (query_.pageSize > 0) {
        // One row past the page tells whether there is more.
        sql += QStringLiteral(" LIMIT ?");
        // The added placeholder is the last in the statement, so its value must come after the
        // query's own.
        binds.emplace_back(static_cast<qint64>(limit_) + 1);
    }
    stream_ = db_->watch(
        sql, binds, this, [this](const std::vector<ResultRow> &rows) { receive(rows); },
        [this](const QString &error) { fail(error); });
}

void StreamListModel::receive(std::vector<ResultRow> rows)
{
    fetchPending_ = false;
    bool more = false;
    // With a limit of 50 the source was asked for 51 rows: 51 mean there is more and are cut to
    // 50, while 50 or fewer are the end of the list.
    if (query_.pageSize > 0 && rows.size() > static_cast<size_t>(limit_)) {
        more = true;
        rows.resize(static_cast<size_t>(limit_));
    }
    if (!rows.empty()) {
        // The first row stands for all of them; an empty answer has no row to check.
        for (const QString &column : columns_) {
            if (!rows.front().contains(column)) {
                fail(QStringLiteral("The list's query gives no column \"%1\"").arg(column));
                return;
            }
        }
    }
    // Views ask for more while the rows go in: they must see this answer's
    // "more", not the last one's, or a finished list is read once again.
    const bool hadMore = std::exchange(hasMore_, more);
    apply(std::move(rows));
    // The old value goes back so that setState() can see the change and emit stateChanged().
    hasMore_ = hadMore;
    setState(true, false, {}, more);
    emit updated();
}

void StreamListModel::fail(const QString &error)
{
    // A failure counts as an answer, so loading ends. Unless the source was dropped, a later good
    // answer clears the error.
    fetchPending_ = false;
    apply({});
    setState(true, true, error, false);
    emit updated();
}

void StreamListModel::setState(bool answered, bool failed, const QString &error, bool hasMore)
{
    if (answered_ == answered && failed_ == failed && error_ == error && hasMore_ == hasMore)
        return;
    answered_ = answered;
    failed_ = failed;
    error_ = error;
    hasMore_ = hasMore;
    emit stateChanged();
}

QString StreamListModel::keyOf(const ResultRow &row) const
{
    // Keys are compared as text, so the integer 7 and the text "7" name the same row, and NULL
    // keys all share the empty text.
    return row.value(key_).toText();
}

void StreamListModel::reset(std::vector<ResultRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Turns the shown rows into the new ones: drops the rows that went away, then walks the new order
// from the top, moving, updating or inserting at each position. Each change to rows_ stands
// between its begin and end calls, as Qt's views require.
void StreamListModel::apply(std::vector<ResultRow> rows)
{
    const size_t before = rows_.size();
    const int n = static_cast<int>(rows.size());
    if (rows_.empty()) {
        if (n > 0) {
            beginInsertRows({}, 0, n - 1);
            rows_ = std::move(rows);
            endInsertRows();
        }
    } else if (rows.empty()) {
        beginRemoveRows({}, 0, count() - 1);
        rows_.clear();
        endRemoveRows();
    } else {
        QHash<QString, int> wanted;
        wanted.reserve(n);
        QSet<QString> present;
        present.reserve(count());
        for (const ResultRow &row : rows_)
            present.insert(keyOf(row));
        // Fewer keys than rows means the old rows repeat a key, and then a row cannot be matched
        // to its successor.
        bool unique = present.size() == count();
        for (int i = 0; i < n && unique; ++i) {
            const QString key = keyOf(rows[i]);
            unique = !wanted.contains(key);
            wanted.insert(key, i);
        }
        if (!unique) {
            reset(std::move(rows));
        } else {
            // Rows that went away, from the bottom, a run at a time.
            for (int i = count() - 1; i >= 0; --i) {
                if (wanted.contains(keyOf(rows_[i])))
                    continue;
                // Going upwards, an erase does not shift the rows still to be visited. With A B C
                // D shown and A D wanted, i stops at C, runs back to B, and rows 1 to 2 go in one
                // step.
                const int last = i;
                while (i > 0 && !wanted.contains(keyOf(rows_[i - 1])))
                    --i;
                beginRemoveRows({}, i, last);
                rows_.erase(rows_.begin() + i, rows_.begin() + last + 1);
                endRemoveRows();
            }
            // Rebuilt so that it holds only the rows that stayed; a new key missing from it marks
            // an insertion.
            present.clear();
            for (const ResultRow &row : rows_)
                present.insert(keyOf(row));

            // Above position i every row is in its final place.
            std::vector<int> changed;
            for (int i = 0; i < n; ++i) {
                const QString key = keyOf(rows[i]);
                // Old A B C and new C A B: at position 0, C is found at 2 and moved up, after
                // which A and B already match.
                if (i < count() && keyOf(rows_[i]) != key && present.contains(key)) {
                    int from = i + 1;
                    // Needs no end check: the key is among the rows that stayed and is not above
                    // i, where other keys are settled, so it lies further down.
                    while (keyOf(rows_[from]) != key)
                        ++from;
                    beginMoveRows({}, from, from, {}, i);
                    ResultRow moved = std::move(rows_[from]);
                    rows_.erase(rows_.begin() + from);
                    rows_.insert(rows_.begin() + i, std::move(moved));
                    endMoveRows();
                }
                if (i < count() && keyOf(rows_[i]) == key) {
                    if (!sameValues(rows_[i], rows[i])) {
                        rows_[i] = std::move(rows[i]);
                        // The index can be kept for later because the remaining steps change only
                        // positions below this one.
                        changed.push_back(i);
                    }
                    continue;
                }
                // New rows that follow each other go in together. For A X Y B with A and B kept, i
                // is 1 and end stops at 3, so rows 1 to 2 are inserted and the loop goes on at B.
                int end = i + 1;
                while (end < n && !present.contains(keyOf(rows[end])))
                    ++end;
                beginInsertRows({}, i, end - 1);
                rows_.insert(rows_.begin() + i, std::make_move_iterator(rows.begin() + i),
                             std::make_move_iterator(rows.begin() + end));
                endInsertRows();
                i = end - 1;
            }
            // The indexes are in rising order, so neighbours join into one signal: 2, 3, 4 and 7
            // give 2 to 4, then 7 alone.
            for (size_t c = 0; c < changed.size();) {
                size_t last = c;
                while (last + 1 < changed.size() && changed[last + 1] == changed[last] + 1)
                    ++last;
                emit dataChanged(index(changed[c]), index(changed[last]));
                c = last + 1;
            }
        }
    }
    // Signalled once, after the last step. Rows swapped for as many others leave the count as it
    // was and send nothing here.
    if (rows_.size() != before) {
        emit countChanged();
        // empty follows the rows as well as the state.
        if ((before == 0) != rows_.empty())
            emit stateChanged();
    }
}

int StreamListModel::indexOfKey(const QString &key) const
{
    for (int i = 0; i < count(); ++i) {
        if (keyOf(rows_[i]) == key)
            return i;
    }
    return -1;
}

QVariantMap StreamListModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= count())
        return map;
    const QModelIndex at = index(row);
    const QHash<int, QByteArray> names = roleNames();
    // Goes through data(), so computed roles are included and the values match what delegates get.
    for (auto it = names.begin(); it != names.end(); ++it)
        map.insert(QString::fromUtf8(it.value()), data(at, it.key()));
    return map;
}

void StreamListModel::recomputeRoles()
{
    if (rows_.empty() || computed_.empty())
        return;
    QList<int> roles;
    // Computed roles are numbered after the columns; this must agree with data() and roleNames().
    for (size_t i = 0; i < computed_.size(); ++i)
        roles << Qt::UserRole + 1 + int(columns_.size()) + int(i);
    emit dataChanged(index(0), index(count() - 1), roles);
}

int StreamListModel::roleOf(const QByteArray &name) const
{
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return -1;
}

int StreamListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StreamListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ResultRow &row = rows_[static_cast<size_t>(index.row())];
    // With 3 columns, Qt::UserRole + 5 gives 4 here, past the columns, and so the computed role at
    // index 1. Built-in roles such as Qt::DisplayRole come out negative and have no value.
    const int at = role - (Qt::UserRole + 1);
    if (at < 0)
        return {};
    if (at < columns_.size())
        return toVariant(row.value(columns_[at]));
    const size_t computed = static_cast<size_t>(at - columns_.size());
    if (computed < computed_.size())
        return computed_[computed].second(row);
    return {};
}

QHash<int, QByteArray> StreamListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    int role = Qt::UserRole + 1;
    for (const QString &column : columns_)
        names.insert(role++, column.toUtf8());
    for (const auto &[name, compute] : computed_)
        names.insert(role++, name);
    return names;
}

bool StreamListModel::canFetchMore(const QModelIndex &parent) const
{
    // fetchPending_ holds back further requests until the one under way is answered.
    return !parent.isValid() && db_ && hasMore_ && !fetchPending_;
}

void StreamListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    fetchPending_ = true;
    // With pages of 50 the limit goes from 50 to 100. The query runs again from its first row, and
    // apply() leaves the rows already shown in place.
    limit_ += query_.pageSize;
    // Views ask from inside their own updates; the query is swapped afterwards.
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // If another source was set in the meantime, limit_ already belongs to it and this
            // restart is dropped.
            if (generation == generation_ && db_)
                startStream();
        },
        Qt::QueuedConnection);
}

QVariant StreamListModel::toVariant(const SqlValue &value)
{
    if (const qint64 *integer = value.integerPtr())
        return QVariant::fromValue(*integer);
    if (const double *real = value.realPtr())
        return *real;
    if (const QString *text = value.textPtr())
        return *text;
    return {};
}

} // namespace korvane
