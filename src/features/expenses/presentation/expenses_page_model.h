#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

#include <QStringList>

namespace korvane {

// The expenses screen: the company's expenses, newest first, and recording
// one; a cash expense leaves this computer's open till.
class ExpensesPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each expense: id, description, payment_method, category_name, subtitle, amount.
    Q_PROPERTY(korvane::StreamListModel *expenses READ expenses CONSTANT)
    // The dialog's categories: id, name.
    Q_PROPERTY(korvane::StreamListModel *categories READ categories CONSTANT)
    Q_PROPERTY(QStringList paymentMethods READ paymentMethods CONSTANT)

public:
    explicit ExpensesPageModel(QObject *parent = nullptr);

    StreamListModel *expenses() { return &expenses_; }
    StreamListModel *categories() { return &categories_; }
    QStringList paymentMethods() const;

    // Reads the categories (making the default ones on a first expense),
    // then emits dialogReady.
    Q_INVOKABLE void prepare();
    // Why the dialog cannot save what it holds, said under its fields so
    // nothing typed is lost; empty when it can.
    Q_INVOKABLE QString refusal(const QString &description, const QString &typedAmount) const;
    // Records the expense; the typed amount goes through the money parser.
    Q_INVOKABLE void add(const QString &categoryId, const QString &description, const QString &typedAmount,
                         const QString &paymentMethod);

signals:
    void dialogReady();
    // The expense was recorded.
    void added();

protected:
    void servicesReady() override;

private:
    StreamListModel expenses_;
    StreamListModel categories_;
};

} // namespace korvane
