#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/sales/domain/complete_sale.h"

#include <QDateTime>
#include <QString>

#include <memory>

#include <optional>
#include <utility>
#include <vector>

namespace korvane {

class DeferredAlertRefresher;
class PosCart;

// The codes of the payment methods offered at the point of sale, in order;
// their names come from the status labels, in the language in use.
const std::vector<QString> &posPaymentMethods();

// What the payment dialog hands to checkout.
struct PosPaymentRecord {
    std::optional<Timestamp> creditDueAt; // midnight UTC of the chosen day, credit sales only
    bool deliverNow = true;
    std::vector<PaymentInput> payments;
};

// The state behind the payment dialog: lines of (method, amount text), the
// due date of a credit and whether the goods leave now.
class PosPaymentForm {
public:
    struct Line {
        QString method;
        QString amountText;
    };

    // One cash line for the whole total; due in seven days.
    PosPaymentForm(qint64 totalMinor, const QDateTime &nowLocal);

    std::vector<Line> lines;
    bool deliverNow = true;
    QDateTime creditDueAt;

    qint64 total() const { return total_; }
    void split() { lines.push_back({QStringLiteral("mpesa"), QString()}); }
    bool canRemove() const { return lines.size() > 1; }
    void remove(size_t index);

    bool isCredit() const;
    static QString amountLabel(const QString &method);
    // Why the amount of a line cannot be read (an empty one included), so
    // that confirming a payment never does nothing without a word.
    std::optional<AppFailure> amountError(size_t index) const;
    // Sums of the amounts that can be read; unreadable ones count as 0.
    qint64 received() const;
    qint64 owed() const;
    qint64 allocated() const;
    // "Troco" when more than the total is allocated, else "Por alocar".
    QString balanceLabel() const;
    qint64 balanceMinor() const;
    bool showsCashOutNote() const { return allocated() > total_; }
    // The total is covered and any change can come out of the cash lines.
    bool canConfirm() const;
    // None while a line cannot be read or the total is not covered.
    std::optional<PosPaymentRecord> confirm() const;

private:
    qint64 sumWhere(bool (*pick)(const QString &)) const;

    qint64 total_;
};


// The outcome of a recorded sale.
struct PosSaleOutcome {
    QString saleId;
    QString documentNumber;
    qint64 changeMinor = 0; // tendered - total; a dialog shows it when 1 or more
    // The warehouse the sale came from when cash changed hands there and
    // this computer has no open till in it: no till counts that cash, and
    // the seller is told so.
    std::optional<QString> noTillIn;
};

// Turns the cart into a recorded sale: picks the one warehouse that covers
// it, the open cash session there, a "VEN" number, then CompleteSale.
// Stock alerts are refreshed by a job queued on the database worker after the
// sale commits; the queued job owns what it needs, so a checkout may go away
// before it runs.
class PosCheckout {
public:
    PosCheckout(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);
    ~PosCheckout();
    PosCheckout(const PosCheckout &) = delete;
    PosCheckout &operator=(const PosCheckout &) = delete;

    static inline const QString kNoWarehouseMessage = QStringLiteral("Cadastre um armazém ativo antes de vender.");
    // Several active warehouses and none chosen: the owner picks one.
    static inline const QString kNoPrimaryMessage = QStringLiteral("Defina um armazém principal nas configurações.");
    static inline const QString kNoTillTemplate =
        QStringLiteral("Não há caixa aberto no armazém %1 neste computador: a venda foi registada sem movimento de caixa.");
    static inline const QString kNoCoveringWarehouseMessage =
        QStringLiteral("Nenhum armazém ativo possui stock suficiente para todos os itens.");
    static inline const QString kFailedMessage = QStringLiteral("Não foi possível finalizar a venda.");
    static inline const QString kNoSessionMessage = QStringLiteral("A sessão terminou. Entre novamente.");

    // Records the sale and, on success, empties the cart. The cart's
    // finishing flag is held while this runs. customerId is the one chosen
    // for a credit sale.
    Result<PosSaleOutcome> finish(PosCart &cart, const Company &company, const PosPaymentRecord &payment,
                                  const std::optional<QString> &customerId);

    // Customers a credit sale can go to, and how each is listed.
    std::vector<Customer> customers();
    static QString customerLabel(const Customer &customer);
    // A new customer of the company; none for a blank name.
    Result<std::optional<QString>> createCustomer(const QString &name, const QString &phone);

private:
    Result<PosSaleOutcome> run(PosCart &cart, const Company &company, const PosPaymentRecord &payment,
                               const std::optional<QString> &customerId);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
    std::unique_ptr<DeferredAlertRefresher> alerts_;
};

} // namespace korvane
