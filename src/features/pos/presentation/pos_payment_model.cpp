/*
 * Holds the payment form of one checkout and presents it to QML as maps and formatted text. reset
 * starts a form from a total and a local time; the other setters change that same form and emit
 * changed, so bindings read it again. split, remove and reset also emit lineCountChanged, because
 * they can alter how many lines there are.
 */
#include "features/pos/presentation/pos_payment_model.h"

#include "core/utils/money.h"

#include <QVariantMap>

namespace korvane {

PosPaymentModel::PosPaymentModel(QObject *parent) : QObject(parent) {}

void PosPaymentModel::reset(qint64 totalMinor, const QDateTime &nowLocal)
{
    // The old form is replaced whole, so lines and amounts of an earlier checkout do not carry
    // over.
    form_ = PosPaymentForm(totalMinor, nowLocal);
    today_ = nowLocal.date();
    emit changed();
    emit lineCountChanged();
}

QVariantList PosPaymentModel::lines() const
{
    QVariantList out;
    for (size_t i = 0; i < form_.lines.size(); ++i) {
        const auto &line = form_.lines[i];
        // The error is an empty string when amountError has nothing to report, so QML gets a
        // string either way.
        out.append(QVariantMap{{QStringLiteral("method"), line.method},
                               {QStringLiteral("amountText"), line.amountText},
                               {QStringLiteral("label"), PosPaymentForm::amountLabel(line.method)},
                               {QStringLiteral("error"), form_.amountError(i).value_or(QString())}});
    }
    return out;
}

QVariantList PosPaymentModel::methods()
{
    QVariantList out;
    for (const auto &[code, label] : posPaymentMethods())
        out.append(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("label"), label}});
    return out;
}

void PosPaymentModel::setDeliverNow(bool on)
{
    if (form_.deliverNow == on)
        return;
    form_.deliverNow = on;
    emit changed();
}

QString PosPaymentModel::receivedText() const { return formatMoneyMinor(form_.received()); }
QString PosPaymentModel::owedText() const { return formatMoneyMinor(form_.owed()); }
QString PosPaymentModel::balanceText() const { return formatMoneyMinor(form_.balanceMinor()); }

void PosPaymentModel::setMethod(int index, const QString &method)
{
    if (index < 0 || size_t(index) >= form_.lines.size())
        return;
    bool known = false;
    // Only codes listed by posPaymentMethods() are accepted; another one leaves the line as it was
    // and emits nothing.
    for (const auto &entry : posPaymentMethods())
        known = known || entry.first == method;
    if (!known || form_.lines[size_t(index)].method == method)
        return;
    form_.lines[size_t(index)].method = method;
    emit changed();
}

void PosPaymentModel::setAmount(int index, const QString &text)
{
    // The range tests come first because the comparison after them indexes lines.
    if (index < 0 || size_t(index) >= form_.lines.size() || form_.lines[size_t(index)].amountText == text)
        return;
    form_.lines[size_t(index)].amountText = text;
    emit changed();
}

void PosPaymentModel::split()
{
    form_.split();
    emit changed();
    emit lineCountChanged();
}

void PosPaymentModel::remove(int index)
{
    if (index < 0 || !form_.canRemove())
        return;
    form_.remove(size_t(index));
    emit changed();
    emit lineCountChanged();
}

void PosPaymentModel::setDueDate(const QDate &date)
{
    if (!date.isValid() || date < firstDueDate() || date > lastDueDate())
        return;
    // Only the date part changes; creditDueAt keeps its time of day.
    form_.creditDueAt.setDate(date);
    emit changed();
}

} // namespace korvane
