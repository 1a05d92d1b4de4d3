/*
 * Serves a list of maps to QML views and moves it from one state to the next with the signals
 * views rely on. setRows first lets applyInPlace edit rows_ step by step, and resets the model
 * when that declines. Role numbers are positions in roles_ counted from Qt::UserRole + 1, an
 * offset that data and roleNames must share.
 */
#include "features/pos/presentation/pos_rows_model.h"

#include <QSet>

namespace korvane {

PosRowsModel::PosRowsModel(QList<QByteArray> roles, QByteArray key, QObject *parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), key_(QString::fromLatin1(key))
{
}

int PosRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PosRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The first role is Qt::UserRole + 1 and gives 0; built-in roles such as Qt::DisplayRole come
    // out negative and yield an empty value.
    const int r = role - Qt::UserRole - 1;
    if (r < 0 || r >= roles_.size())
        return {};
    return rows_.at(index.row()).value(QString::fromLatin1(roles_.at(r)));
}

QHash<int, QByteArray> PosRowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, roles_.at(i));
    return names;
}

void PosRowsModel::setRows(QList<QVariantMap> rows)
{
    const qsizetype before = rows_.size();
    if (before == 0 && rows.isEmpty())
        return;
    // applyInPlace returns false only before its first change, so the reset starts from the
    // untouched old list.
    if (!applyInPlace(rows)) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    if (rows_.size() != before)
        emit countChanged();
}

bool PosRowsModel::applyInPlace(const QList<QVariantMap> &rows)
{
    // Filling an empty list, or emptying one, is a reset: views build the
    // new delegates at once instead of at their next layout.
    if (rows_.isEmpty() || rows.isEmpty())
        return false;
    QSet<QString> oldKeys;
    QSet<QString> newKeys;
    for (const QVariantMap &row : rows_)
        oldKeys.insert(keyOf(row));
    for (const QVariantMap &row : rows)
        newKeys.insert(keyOf(row));
    // A set smaller than its list means two rows share a key, so old and new rows cannot be
    // paired.
    if (oldKeys.size() != rows_.size() || newKeys.size() != rows.size())
        return false;
    // The rows both lists hold must keep their order.
    QStringList keptOld;
    QStringList keptNew;
    for (const QVariantMap &row : rows_)
        if (newKeys.contains(keyOf(row)))
            keptOld << keyOf(row);
    for (const QVariantMap &row : rows)
        if (oldKeys.contains(keyOf(row)))
            keptNew << keyOf(row);
    // Old A B C and new C A keep A C against C A: a move, which is left to the reset.
    if (keptOld != keptNew)
        return false;

    // Removals, last run first so the earlier positions stay right.
    for (qsizetype last = rows_.size() - 1; last >= 0;) {
        if (newKeys.contains(keyOf(rows_.at(last)))) {
            --last;
            continue;
        }
        // With old A B C D and new A D, last stops at C, first goes back to B, and rows 1 to 2
        // leave in one step.
        qsizetype first = last;
        while (first > 0 && !newKeys.contains(keyOf(rows_.at(first - 1))))
            --first;
        beginRemoveRows({}, int(first), int(last));
        rows_.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Insertions in runs, and the kept rows' new data.
    qsizetype changedFirst = -1;
    // Only kept rows remain in rows_ now, in their new order, so once the rows before i are in
    // place a kept row i sits at the same position in both lists.
    for (qsizetype i = 0; i < rows.size();) {
        if (!oldKeys.contains(keyOf(rows.at(i)))) {
            // The pending run of changed rows is reported first, so that its range does not take
            // in the inserted rows.
            if (changedFirst >= 0) {
                emitChanged(changedFirst, i - 1);
                changedFirst = -1;
            }
            qsizetype end = i + 1;
            while (end < rows.size() && !oldKeys.contains(keyOf(rows.at(end))))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            for (qsizetype j = i; j < end; ++j)
                rows_.insert(j, rows.at(j));
            endInsertRows();
            i = end;
            continue;
        }
        if (rows_.at(i) != rows.at(i)) {
            rows_[i] = rows.at(i);
            if (changedFirst < 0)
                changedFirst = i;
        } else if (changedFirst >= 0) {
            emitChanged(changedFirst, i - 1);
            changedFirst = -1;
        }
        ++i;
    }
    if (changedFirst >= 0)
        emitChanged(changedFirst, rows_.size() - 1);
    return true;
}

void PosRowsModel::emitChanged(qsizetype first, qsizetype last)
{
    // No roles are named, which tells views that all of them may have changed.
    emit dataChanged(index(int(first)), index(int(last)));
}

QVariantMap PosRowsModel::get(int row) const
{
    return row >= 0 && row < rows_.size() ? rows_.at(row) : QVariantMap();
}

} // namespace korvane
