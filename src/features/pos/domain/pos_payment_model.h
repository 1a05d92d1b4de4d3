#pragma once

#include "features/pos/domain/pos_checkout.h"
#include "core/database/stream_list_model.h"

#include <QDate>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>

namespace korvane {

// The payment dialog of the point of sale over PosPaymentForm: lines of
// method and amount text, the credit's due date, "Entregar agora" and the
// summary rows. Texts are Portuguese; the dialog translates them.
// Amounts here use the formatter's defaults, as every secondary text does.
// Here, below the pages, so that a quote's payment uses it too; the point of
// sale's QML module registers it.
class PosPaymentModel : public QObject {
    Q_OBJECT

    // Rows of method, amountText and label; typing changes a row's data
    // only, so the fields are not rebuilt while typing.
    Q_PROPERTY(korvane::StreamListModel *lines READ lines CONSTANT)
    // The methods' codes, in the order offered; the dialog names them.
    Q_PROPERTY(QVariantList methods READ methods CONSTANT)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)
    Q_PROPERTY(bool isCredit READ isCredit NOTIFY changed)
    Q_PROPERTY(bool deliverNow READ deliverNow WRITE setDeliverNow NOTIFY changed)
    Q_PROPERTY(QDate dueDate READ dueDate NOTIFY changed)
    Q_PROPERTY(QString dueDateText READ dueDateText NOTIFY changed)
    Q_PROPERTY(QDate firstDueDate READ firstDueDate NOTIFY changed)
    Q_PROPERTY(QDate lastDueDate READ lastDueDate NOTIFY changed)
    Q_PROPERTY(QString receivedText READ receivedText NOTIFY changed)
    Q_PROPERTY(QString owedText READ owedText NOTIFY changed)
    Q_PROPERTY(QString balanceLabel READ balanceLabel NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(bool showsCashOutNote READ showsCashOutNote NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    // Why the first unreadable amount cannot be read ("1.500" typed for a
    // thousand, an empty line), in the page's language, or empty.
    Q_PROPERTY(QString amountError READ amountError NOTIFY changed)

public:
    explicit PosPaymentModel(QObject *parent = nullptr);

    // The language the refusals of the amounts are shown in.
    void setLanguage(std::function<QString()> language) { language_ = std::move(language); }
    // A fresh dialog for a cart of this total; "now" in local time.
    void reset(qint64 totalMinor, const QDateTime &nowLocal);
    // The record when every line can be read and the total is covered.
    std::optional<PosPaymentRecord> confirm() const { return form_.confirm(); }
    qint64 total() const { return form_.total(); }

    StreamListModel *lines() { return &lines_; }
    static QVariantList methods();
    bool canRemove() const { return form_.canRemove(); }
    bool isCredit() const { return form_.isCredit(); }
    bool deliverNow() const { return form_.deliverNow; }
    void setDeliverNow(bool on);
    QDate dueDate() const { return form_.creditDueAt.date(); }
    QString dueDateText() const { return dueDate().toString(QStringLiteral("dd/MM/yyyy")); }
    QDate firstDueDate() const { return today_; }
    QDate lastDueDate() const { return today_.addDays(3650); }
    QString receivedText() const;
    QString owedText() const;
    QString balanceLabel() const { return form_.balanceLabel(); }
    QString balanceText() const;
    bool showsCashOutNote() const { return form_.showsCashOutNote(); }
    bool canConfirm() const { return form_.canConfirm(); }
    QString amountError() const;

    Q_INVOKABLE void setMethod(int index, const QString &method);
    Q_INVOKABLE void setAmount(int index, const QString &text);
    Q_INVOKABLE void split();
    Q_INVOKABLE void remove(int index);
    // A day from today to today plus 3650 days; others are ignored.
    Q_INVOKABLE void setDueDate(const QDate &date);

signals:
    void changed();

private:
    QString errorText(const std::optional<AppFailure> &error) const;
    std::function<QString()> language_;
    // Every change of the form: the rows follow, then the properties.
    void update();

    PosPaymentForm form_{0, QDateTime()};
    QDate today_;
    // One key per line, so a removal in the middle keeps the other fields.
    std::vector<int> keys_;
    int nextKey_ = 0;
    StreamListModel lines_{{QStringLiteral("key"), QStringLiteral("method"), QStringLiteral("amountText"),
                            QStringLiteral("label"), QStringLiteral("error")},
                           QStringLiteral("key")};
};

// Fills the credit customer dialog's rows (id, label) and returns the row to
// select: the customer whose id is select, else the first; -1 with none.
int setCustomerRows(StreamListModel &rows, const std::vector<Customer> &customers, const QString &select);

} // namespace korvane
