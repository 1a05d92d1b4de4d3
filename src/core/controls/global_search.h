#pragma once

#include "core/controls/database_handle.h"
#include "core/database/database.h"
#include "core/database/stream_list_model.h"

#include <QPointer>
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
class GlobalSearchModel : public korvane::StreamListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::DatabaseHandle *database READ database WRITE setDatabase NOTIFY databaseChanged)
    // The language of the hits' kinds ("pt" or "en").
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)

public:
    // The roles, in the order the model declares them.
    enum Role { TypeRole = Qt::UserRole + 1, TitleRole, SubtitleRole, RouteRole, DetailRole };

    explicit GlobalSearchModel(QObject *parent = nullptr);

    DatabaseHandle *database() const { return database_; }
    void setDatabase(DatabaseHandle *database);
    QString language() const { return language_; }
    void setLanguage(const QString &language);
    QString query() const { return query_; }
    void setQuery(const QString &query);
    bool searching() const { return searching_; }

    Q_INVOKABLE QString routeAt(int row) const;

signals:
    void databaseChanged();
    void languageChanged();
    void queryChanged();
    void searchingChanged();

private:
    void search();
    void setHits(const std::vector<GlobalSearchResult> &hits);
    void setSearching(bool searching);

    QPointer<DatabaseHandle> database_;
    QString language_ = QStringLiteral("pt");
    QString query_;
    quint64 generation_ = 0;
    bool searching_ = false;
};

} // namespace korvane
