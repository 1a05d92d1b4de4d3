#pragma once

#include "core/database/database.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace korvane {

// One hit of the global search.
struct GlobalSearchResult {
    QString type; // Portuguese kind: "Produto", "Cliente", ...
    QString title;
    QString subtitle;
    QString route;

    friend bool operator==(const GlobalSearchResult &, const GlobalSearchResult &) = default;
};

// Products (by name or live barcode), customers, suppliers, sales, purchases
// and transfers matching the text, branch by branch, at most 50 in all. A
// blank text gives nothing without touching the database.
std::vector<GlobalSearchResult> globalSearch(Database &db, const QString &query);

// The hit list of the search page for the text being typed. Each change of
// the text runs the search again on the database worker; an answer for an
// older text is dropped, and a failing search leaves the list empty.
class GlobalSearchModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)

public:
    enum Role { TypeRole = Qt::UserRole + 1, TitleRole, SubtitleRole, RouteRole, DetailRole };

    explicit GlobalSearchModel(QObject *parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString &query);
    int count() const { return static_cast<int>(hits_.size()); }
    bool searching() const { return searching_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QString routeAt(int row) const;

signals:
    void queryChanged();
    void countChanged();
    void searchingChanged();

private:
    void setHits(std::vector<GlobalSearchResult> hits);

    QString query_;
    std::vector<GlobalSearchResult> hits_;
    quint64 generation_ = 0;
    bool searching_ = false;
};

} // namespace korvane
