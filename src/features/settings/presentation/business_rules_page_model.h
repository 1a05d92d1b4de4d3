#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

namespace korvane {

// The business-rules page: the negative-stock policy (saved on choosing; the
// ledger applies it) and the live list of tax rates with the new-rate dialog.
class BusinessRulesPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // "no", "yes" or "admin": the stored policy once read.
    Q_PROPERTY(QString policy READ policy NOTIFY policyChanged)
    // Every rate: id, name, percent ("16.0%"), included (bool).
    Q_PROPERTY(korvane::StreamListModel *taxes READ taxes CONSTANT)

public:
    explicit BusinessRulesPageModel(QObject *parent = nullptr);

    QString policy() const { return policy_; }
    StreamListModel *taxes() { return &taxes_; }

    Q_INVOKABLE void choosePolicy(const QString &code);
    Q_INVOKABLE void addTax(const QString &name, const QString &percent, bool priceIncludesTax);

signals:
    void policyChanged();
    // The dialog's rate was stored, or its blank name ignored: it may close.
    void taxDone();

protected:
    void servicesReady() override;

private:
    QString policy_ = QStringLiteral("no");
    StreamListModel taxes_;
};

} // namespace korvane
