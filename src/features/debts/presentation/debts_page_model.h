#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/live_job.h"
#include "core/database/stream_list_model.h"
#include "features/debts/domain/debt_records.h"

#include <QTimeZone>

#include <map>
#include <memory>

namespace korvane {

// The debts screen: the shop's credit totals and its debts, one by one or
// per customer, searched and filtered here; paying a debt and removing a
// settled one. The figures follow the database.
class DebtsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool loading READ loading NOTIFY loaded)
    Q_PROPERTY(QString error READ error NOTIFY loaded)
    Q_PROPERTY(QString totalText READ totalText NOTIFY loaded)
    Q_PROPERTY(QString paidText READ paidText NOTIFY loaded)
    Q_PROPERTY(QString outstandingText READ outstandingText NOTIFY loaded)
    Q_PROPERTY(int openCount READ openCount NOTIFY loaded)
    Q_PROPERTY(bool showSettled READ showSettled WRITE setShowSettled NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY viewChanged)
    Q_PROPERTY(bool byCustomer READ byCustomer WRITE setByCustomer NOTIFY viewChanged)
    // One debt: saleId, customerName, open, tone ("settled", "overdue",
    // "soon", "open"), line, dueLine, statusText, remaining, original.
    Q_PROPERTY(korvane::StreamListModel *debts READ debts CONSTANT)
    // One customer: customerId, customerName, balance, productsTotal.
    Q_PROPERTY(korvane::StreamListModel *customers READ customers CONSTANT)

public:
    explicit DebtsPageModel(QObject *parent = nullptr);
    ~DebtsPageModel() override;

    bool loading() const { return !data_ && error_.isEmpty(); }
    QString error() const { return error_; }
    QString totalText() const;
    QString paidText() const;
    QString outstandingText() const;
    int openCount() const;
    bool showSettled() const { return showSettled_; }
    void setShowSettled(bool on);
    QString query() const { return query_; }
    void setQuery(const QString &query);
    bool byCustomer() const { return byCustomer_; }
    void setByCustomer(bool on);
    StreamListModel *debts() { return &debts_; }
    StreamListModel *customers() { return &customers_; }

    // The sale's lines: description, quantity, total. The list is the page
    // model's and follows its data while the page lives.
    Q_INVOKABLE korvane::StreamListModel *itemsOf(const QString &saleId);
    // The customer's merged products, as itemsOf.
    Q_INVOKABLE korvane::StreamListModel *productsOf(const QString &customerId);
    Q_INVOKABLE QString customerOf(const QString &saleId) const;
    Q_INVOKABLE QString balanceLine(const QString &saleId) const;
    Q_INVOKABLE void pay(const QString &saleId, const QString &typedAmount);
    Q_INVOKABLE void removeSettled(const QString &saleId);
    Q_INVOKABLE void retry();

    struct Data;

signals:
    void loaded();
    void viewChanged();
    void paid();
    void removed();

protected:
    void servicesReady() override;

private:
    void rebuild();
    const CustomerDebt *find(const QString &saleId) const;
    QString money(qint64 minor) const;

    std::shared_ptr<const Data> data_;
    QString error_;
    bool showSettled_ = true;
    QString query_;
    bool byCustomer_ = false;
    std::vector<ResultRow> saleLines(const QString &saleId) const;
    StreamListModel *linesModel(std::map<QString, std::unique_ptr<StreamListModel>> &models, const QString &id,
                                std::vector<ResultRow> rows);

    std::map<QString, std::vector<ResultRow>> productsByCustomer_;
    // Asked for by a card; kept until the page goes, as a delegate may still hold one.
    std::map<QString, std::unique_ptr<StreamListModel>> saleLines_;
    std::map<QString, std::unique_ptr<StreamListModel>> customerLines_;
    StreamListModel debts_;
    StreamListModel customers_;
    std::unique_ptr<LiveJob> job_;
};

} // namespace korvane
