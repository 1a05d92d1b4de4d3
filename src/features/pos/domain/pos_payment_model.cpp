/*
 * Keeps the payment dialog's form and the list rows shown for it in step. Edits that pass their
 * checks change form_, and keys_ too when a line comes or goes, then call update(), which rebuilds
 * the rows and emits changed(). The summary texts are not stored but worked out from the form when
 * read. keys_ must have one entry per form line whenever update() runs, since both are read by the
 * same index.
 */
#include "features/pos/domain/pos_payment_model.h"

#include "core/utils/money.h"
#include "l10n/localized_text.h"

#include <QVariantMap>

#include <algorithm>

namespace korvane {

PosPaymentModel::PosPaymentModel(QObject *parent) : QObject(parent) {}

// Call this before any edit: a new model already has one form line but no key for it. It also
// returns the due date and "deliver now" to their defaults.
void PosPaymentModel::reset(qint64 totalMinor, const QDateTime &nowLocal)
{
    form_ = PosPaymentForm(totalMinor, nowLocal);
    today_ = nowLocal.date();
    // Fresh keys: the fields of a new sale start from its own total.
    keys_.assign(form_.lines.size(), 0);
    // nextKey_ is not rewound between sales. If the first sale used keys 0 and 1, the next one
    // starts at 2, so its row is not taken for an old one.
    for (int &key : keys_)
        key = nextKey_++;
    update();
}

void PosPaymentModel::update()
{
    // The column names are shared by all rows; the values below must follow the same order.
    static const auto names = std::make_shared<const QStringList>(
        QStringList{QStringLiteral("key"), QStringLiteral("method"), QStringLiteral("amountText"),
                    QStringLiteral("label"), QStringLiteral("error")});
    std::vector<ResultRow> rows;
    for (size_t i = 0; i < form_.lines.size(); ++i) {
        const auto &line = form_.lines[i];
        rows.emplace_back(names, std::vector<SqlValue>{keys_[i], line.method, line.amountText,
                                                       PosPaymentForm::amountLabel(line.method),
                                                       errorText(form_.amountError(i))});
    }
    // The rows are replaced before the signal, so whoever reacts to changed() already finds the
    // new ones.
    lines_.setRows(std::move(rows));
    emit changed();
}

QString PosPaymentModel::errorText(const std::optional<AppFailure> &error) const
{
    // Falls back to Portuguese until setLanguage() has supplied a function.
    return error ? translateFailure(language_ ? language_() : QStringLiteral("pt"), *error) : QString();
}

QString PosPaymentModel::amountError() const
{
    // Stops at the first line with an error; once that is corrected, the next one shows up.
    for (size_t i = 0; i < form_.lines.size(); ++i) {
        if (auto error = form_.amountError(i))
            return errorText(error);
    }
    return {};
}

QVariantList PosPaymentModel::methods()
{
    QVariantList out;
    for (const QString &code : posPaymentMethods())
        out.append(code);
    return out;
}

void PosPaymentModel::setDeliverNow(bool on)
{
    // Writing back the current value stops here, so a two-way binding does not set off another
    // changed().
    if (form_.deliverNow == on)
        return;
    form_.deliverNow = on;
    update();
}

QString PosPaymentModel::receivedText() const { return formatMoneyMinor(form_.received()); }
QString PosPaymentModel::owedText() const { return formatMoneyMinor(form_.owed()); }
QString PosPaymentModel::balanceText() const { return formatMoneyMinor(form_.balanceMinor()); }

void PosPaymentModel::setMethod(int index, const QString &method)
{
    if (index < 0 || size_t(index) >= form_.lines.size())
        return;
    const auto &known = posPaymentMethods();
    // A code outside posPaymentMethods() is ignored, as is choosing the same method again.
    if (std::find(known.begin(), known.end(), method) == known.end() || form_.lines[size_t(index)].method == method)
        return;
    form_.lines[size_t(index)].method = method;
    update();
}

void PosPaymentModel::setAmount(int index, const QString &text)
{
    // The range checks come first, so the text comparison never reads past the lines.
    if (index < 0 || size_t(index) >= form_.lines.size() || form_.lines[size_t(index)].amountText == text)
        return;
    form_.lines[size_t(index)].amountText = text;
    update();
}

void PosPaymentModel::split()
{
    form_.split();
    // The new line needs its key before update() reads it.
    keys_.push_back(nextKey_++);
    update();
}

void PosPaymentModel::remove(int index)
{
    // form_.remove() ignores a refused removal silently, so canRemove() is checked here too;
    // otherwise the key would go while its line stayed.
    if (index < 0 || size_t(index) >= form_.lines.size() || !form_.canRemove())
        return;
    form_.remove(size_t(index));
    keys_.erase(keys_.begin() + index);
    update();
}

void PosPaymentModel::setDueDate(const QDate &date)
{
    // Both ends are allowed. They count from the day given to the last reset(), not from the
    // current clock.
    if (!date.isValid() || date < firstDueDate() || date > lastDueDate())
        return;
    form_.creditDueAt.setDate(date);
    update();
}

int setCustomerRows(StreamListModel &rows, const std::vector<Customer> &customers, const QString &select)
{
    static const auto names = std::make_shared<const QStringList>(QStringList{QStringLiteral("id"), QStringLiteral("label")});
    std::vector<ResultRow> entries;
    int selected = customers.empty() ? -1 : 0;
    for (size_t i = 0; i < customers.size(); ++i) {
        entries.emplace_back(names, std::vector<SqlValue>{customers[i].id, PosCheckout::customerLabel(customers[i])});
        // An id that matches no customer leaves the first row selected. With three customers and
        // the id of the third, the result is 2.
        if (!select.isEmpty() && customers[i].id == select)
            selected = int(i);
    }
    rows.setRows(std::move(entries));
    return selected;
}

} // namespace korvane
