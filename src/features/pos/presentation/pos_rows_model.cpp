#include "features/pos/presentation/pos_rows_model.h"

namespace korvane {

PosRowsModel::PosRowsModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent), roles_(std::move(roles))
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
    bool sameIds = rows.size() == rows_.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows.at(i).value(QStringLiteral("productId")) == rows_.at(i).value(QStringLiteral("productId"));
    if (sameIds) {
        if (rows == rows_)
            return;
        rows_ = std::move(rows);
        if (!rows_.isEmpty())
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
        return;
    }
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

QVariantMap PosRowsModel::get(int row) const
{
    return row >= 0 && row < rows_.size() ? rows_.at(row) : QVariantMap();
}

} // namespace korvane
