#pragma once

#include "core/database/app_database.h"
#include "core/database/live_job.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace korvane {

// The list model of every page: rows of one query, each named result column a
// role under its own name, then the roles the view model computes from a row
// (a formatted amount, a label).
//
// Fed by a stream query (watch), it runs again after every commit that wrote
// a table the query reads. A view model may instead hand it rows it read once
// or made itself (setRows). Each new set of rows is applied row by row, keyed by one column:
// rows that stay keep their delegates (so the scroll position and the
// selection survive), changed rows are updated in place, the others are
// inserted, removed or moved. Rows without unique keys reset the view.
//
// Fed instead by a job (watchJob), for lists that no single statement gives:
// the job runs on the worker (a LiveJob) again after every commit that wrote
// one of its tables, and hands back the rows.
//
// Paging: with a page size, the query reads the first page and one page more
// each time the view asks for more (ListView does as it nears the end).
//
// The roles are fixed when the model is made: views read them once.
class StreamListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // No rows yet: the first answer has not come.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // Answered with no rows.
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    // The last run failed; error holds what the database said.
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // More rows than the pages read so far.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)

public:
    using Compute = std::function<QVariant(const ResultRow &)>;

    struct Query {
        // One SELECT without LIMIT, ordered to the last row (end the ORDER BY
        // with the key) so that pages do not shift between runs.
        QString sql;
        SqlValues binds;
        // Rows per page; 0 reads every row.
        int pageSize = 0;
    };

    struct JobQuery {
        // The tables whose commits change the rows.
        QStringList tables;
        // Up to limit rows, in the list's order; limit is 0 without paging.
        // With paging, one row past the page tells whether there is more.
        std::function<std::vector<ResultRow>(AppDatabase &, int limit)> read;
        int pageSize = 0;
    };

    // columns: the result columns shown as roles; key: the column that names a row.
    explicit StreamListModel(QStringList columns, QString key = QStringLiteral("id"), QObject *parent = nullptr);
    ~StreamListModel() override;

    // A role computed from each row, added before any view shows the model.
    void addRole(const QByteArray &name, Compute compute);
    // A role that shows the row's column of the same name as true or false
    // (a stored value is a number; QML bindings want a bool).
    void addFlagRole(const QByteArray &name);

    // Follows query on db, which must outlive the model; replaces any earlier
    // query or rows and starts loading.
    void watch(AppDatabase &db, Query query);
    // Follows a job on db the same way.
    void watchJob(AppDatabase &db, JobQuery query);
    // Rows read elsewhere; stops following a query.
    void setRows(std::vector<ResultRow> rows);
    // A read of the view model's own failed: no rows, the failure shown.
    void setError(const QString &error);
    // Runs the query again after a failure.
    Q_INVOKABLE void retry();
    // The computed roles read something besides the row (the page's
    // language) that changed: every row's are read again.
    void recomputeRoles();

    int count() const { return static_cast<int>(rows_.size()); }
    bool loading() const { return !answered_; }
    bool empty() const { return answered_ && !failed_ && rows_.empty(); }
    bool failed() const { return failed_; }
    QString error() const { return error_; }
    bool hasMore() const { return hasMore_; }

    const std::vector<ResultRow> &rows() const { return rows_; }
    // The row whose key is key, or -1.
    int indexOfKey(const QString &key) const;
    // Every role of a row by name; empty for a row that does not exist.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The role's number, or -1.
    int roleOf(const QByteArray &name) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // A stored value as QML sees it: numbers, text, or undefined for NULL.
    static QVariant toVariant(const SqlValue &value);

signals:
    void countChanged();
    void stateChanged();
    // After each new set of rows has been applied.
    void updated();

private:
    void startStream();
    void receive(std::vector<ResultRow> rows);
    void fail(const QString &error);
    void apply(std::vector<ResultRow> rows);
    void reset(std::vector<ResultRow> rows);
    void setState(bool answered, bool failed, const QString &error, bool hasMore);
    QString keyOf(const ResultRow &row) const;

    QStringList columns_;
    QString key_;
    std::vector<std::pair<QByteArray, Compute>> computed_;
    std::vector<ResultRow> rows_;

    AppDatabase *db_ = nullptr;
    Query query_;
    int limit_ = 0;
    bool fetchPending_ = false;
    quint64 generation_ = 0; // a new query or rows drop older pending work
    StreamHandle stream_;
    JobQuery jobQuery_;
    std::unique_ptr<LiveJob> job_;

    bool answered_ = false;
    bool failed_ = false;
    bool hasMore_ = false;
    QString error_;
};

} // namespace korvane
