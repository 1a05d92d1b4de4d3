#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// A list of rows for a QML view, each row a map whose keys are the roles; one
// role (the key) tells rows apart. A new list is applied as the removals,
// insertions and data changes that lead to it, so views keep their scroll
// position and the delegates of unchanged rows. Filling or emptying the
// list, rows that changed order, or keys that repeat reset the model instead.
class PosRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view models")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    PosRowsModel(QList<QByteArray> roles, QByteArray key, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    void setRows(QList<QVariantMap> rows);
    const QList<QVariantMap> &rows() const { return rows_; }
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    QString keyOf(const QVariantMap &row) const { return row.value(key_).toString(); }
    bool applyInPlace(const QList<QVariantMap> &rows);
    void emitChanged(qsizetype first, qsizetype last);

    QList<QByteArray> roles_;
    QString key_;
    QList<QVariantMap> rows_;
};

} // namespace korvane
