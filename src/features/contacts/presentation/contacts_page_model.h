#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

#include <QStringList>

namespace korvane {

// The customers or suppliers screen: the live contacts, searched by name or
// phone, adding one; for customers the details with a payment on account,
// editing and removing.
class ContactsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // A ContactKind value; set once by the page.
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Each contact: id, name, phone, balance, balance_minor, version.
    Q_PROPERTY(korvane::StreamListModel *contacts READ contacts CONSTANT)
    // The details dialog's figures, set before detailsReady.
    Q_PROPERTY(int movementCount READ movementCount NOTIFY detailsReady)
    Q_PROPERTY(QStringList movementLines READ movementLines NOTIFY detailsReady)

public:
    explicit ContactsPageModel(QObject *parent = nullptr);

    int kind() const { return kind_; }
    void setKind(int kind);
    QString query() const { return query_; }
    void setQuery(const QString &query);
    StreamListModel *contacts() { return &contacts_; }
    int movementCount() const { return movementCount_; }
    QStringList movementLines() const { return movementLines_; }

    // A blank name stores nothing and says nothing.
    Q_INVOKABLE void add(const QString &name, const QString &phone);
    // Reads the customer's movements, then emits detailsReady.
    Q_INVOKABLE void openDetails(const QString &customerId);
    Q_INVOKABLE void payOnAccount(const QString &customerId, const QString &typedAmount);
    Q_INVOKABLE void update(const QString &customerId, qint64 listedVersion, const QString &name,
                            const QString &phone);
    // Refuses, without asking, a customer listed as owing something.
    Q_INVOKABLE bool canRemove(qint64 listedBalance);
    Q_INVOKABLE void remove(const QString &customerId, qint64 listedVersion);

    // The list's statement for a search (also what the bench measures).
    static StreamListModel::Query listQuery(bool suppliers, const QString &search, int pageSize);

signals:
    void kindChanged();
    void queryChanged();
    void detailsReady();

protected:
    void servicesReady() override;

private:
    void watchList();
    // A form that stays open until written hears the answer (form).
    enum class Answer { alert, form };
    template <typename Job>
    void write(Job job, const QString &storageMessage, const QString &doneMessage, Answer answer = Answer::alert);

    int kind_ = 0;
    QString query_;
    StreamListModel contacts_;
    int movementCount_ = 0;
    QStringList movementLines_;
};

} // namespace korvane
