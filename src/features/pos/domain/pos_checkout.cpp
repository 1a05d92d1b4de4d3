/*
 * Adds up typed payment lines against a sale total and turns a cart with its payment record into a
 * stored sale. PosPaymentForm keeps amounts as text and reads them again for each sum, so its
 * answers follow the current lines. Its confirm() yields the record that PosCheckout::finish()
 * takes. finish() holds the cart's finishing flag around run(), which picks the warehouse, builds
 * the sale input and writes number, sale and emptied stored cart in one transaction. Inside run()
 * refusals travel as exceptions and leave it as failed results. The cart in memory is emptied only
 * after the transaction has succeeded.
 */
#include "features/pos/domain/pos_checkout.h"

#include "core/database/document_number_service.h"
#include "core/security/services/session_state.h"
#include "core/database/shop_company.h"
#include "core/utils/money.h"
#include "core/shop/shop_context.h"
#include "core/utils/typed_amount.h"
#include "features/alerts/domain/alert_service.h"
#include "features/cash/domain/cash_session_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/negative_stock_policy.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/domain/pos_warehouse.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace korvane {

namespace {

// Drops the reason an amount cannot be read; amountError() reads the same text again to keep it.
std::optional<qint64> readAmount(const QString &text)
{
    const Result<qint64> amount = readTypedMoney(text);
    return amount.isSuccess() ? std::optional<qint64>(amount.value()) : std::nullopt;
}

// These predicates go to sumWhere() as plain function pointers, so they cannot carry state of
// their own.
bool isCash(const QString &method) { return method == u"cash"; }
bool isCreditMethod(const QString &method) { return method == u"credit"; }
bool notCredit(const QString &method) { return method != u"credit"; }
bool anyMethod(const QString &) { return true; }

// The warehouse refusals reach the user as they are; anything else is the
// fixed message.
class WarehouseRefusal : public std::exception {
public:
    explicit WarehouseRefusal(ValidationFailure failure) : failure(std::move(failure)) {}
    ValidationFailure failure;
};

// Call it only inside a catch block: std::current_exception() is null anywhere else and the cause
// would be lost.
StorageFailure checkoutFailed()
{
    return StorageFailure(QStringLiteral("pos.checkout_failed"), PosCheckout::kFailedMessage, {},
                          std::current_exception());
}

// Whole units, ",", two digits: 42000 -> "420,00".
QString amountText(qint64 minor)
{
    const QString sign = minor < 0 ? QStringLiteral("-") : QString();
    // Subtracting in unsigned arithmetic also works for the smallest qint64, whose negation would
    // overflow. -1205 becomes 1205 and prints as "-12,05", the remainder 5 padded to two digits.
    const quint64 abs = minor < 0 ? quint64(0) - quint64(minor) : quint64(minor);
    return sign + QString::number(abs / 100) + QLatin1Char(',') + QStringLiteral("%1").arg(abs % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

const std::vector<QString> &posPaymentMethods()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<QString> methods{
        QStringLiteral("cash"),  QStringLiteral("card"),  QStringLiteral("transfer"), QStringLiteral("mpesa"),
        QStringLiteral("emola"), QStringLiteral("mkesh"), QStringLiteral("credit"),   QStringLiteral("other"),
    };
    return methods;
}

PosPaymentForm::PosPaymentForm(qint64 totalMinor, const QDateTime &nowLocal)
    : creditDueAt(nowLocal.addSecs(604800)), total_(totalMinor)
{
    // 604800 seconds are seven days of 86400. The first line already carries the whole total, so a
    // plain cash sale needs no typing.
    lines.push_back({QStringLiteral("cash"), amountText(totalMinor)});
}

void PosPaymentForm::remove(size_t index)
{
    // The last remaining line cannot be removed, and an index past the end is ignored.
    if (canRemove() && index < lines.size())
        lines.erase(lines.begin() + std::ptrdiff_t(index));
}

std::optional<AppFailure> PosPaymentForm::amountError(size_t index) const
{
    // An index past the end counts as no error, the same answer as for a readable amount.
    if (index >= lines.size())
        return std::nullopt;
    const Result<qint64> amount = readTypedMoney(lines[index].amountText);
    return amount.isFailure() ? std::optional<AppFailure>(amount.failure()) : std::nullopt;
}

bool PosPaymentForm::isCredit() const
{
    // One credit line is enough, whatever its amount, even an unreadable one.
    for (const auto &line : lines)
        if (isCreditMethod(line.method))
            return true;
    return false;
}

QString PosPaymentForm::amountLabel(const QString &method)
{
    if (isCash(method))
        return QStringLiteral("Valor recebido");
    if (isCreditMethod(method))
        return QStringLiteral("Valor em dívida");
    return QStringLiteral("Valor");
}

// Sums the lines whose method passes pick. An amount that cannot be read adds 0, so the sums stay
// usable while someone is typing; confirm() has to check readability itself.
qint64 PosPaymentForm::sumWhere(bool (*pick)(const QString &)) const
{
    qint64 sum = 0;
    for (const auto &line : lines) {
        if (!pick(line.method))
            continue;
        const qint64 amount = readAmount(line.amountText).value_or(0);
        // Absurd amounts saturate instead of wrapping into a false "covered".
        if (__builtin_add_overflow(sum, amount, &sum))
            sum = amount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

// received() and owed() split the lines between them without overlap, so together they make up
// allocated() unless a sum has saturated.
qint64 PosPaymentForm::received() const { return sumWhere(notCredit); }
qint64 PosPaymentForm::owed() const { return sumWhere(isCreditMethod); }
qint64 PosPaymentForm::allocated() const { return sumWhere(anyMethod); }

QString PosPaymentForm::balanceLabel() const
{
    // An exact match falls on the "Por alocar" side, with a balance of 0.
    return allocated() > total_ ? QStringLiteral("Troco") : QStringLiteral("Por alocar");
}

qint64 PosPaymentForm::balanceMinor() const
{
    const qint64 a = allocated();
    // The amount carries no sign; balanceLabel() tells the direction. For a total of 42000, 50000
    // allocated gives 8000 as change and 40000 gives 2000 still to allocate.
    return a > total_ ? a - total_ : total_ - a;
}

bool PosPaymentForm::canConfirm() const
{
    const qint64 a = allocated();
    // Change is limited to what came in as cash. With a total of 42000, card 50000 alone is
    // refused: the change would be 8000 and cash is 0. Card 42000 with cash 10000 passes, as the
    // change of 10000 equals the cash.
    return a >= total_ && sumWhere(isCash) >= a - total_;
}

std::optional<PosPaymentRecord> PosPaymentForm::confirm() const
{
    if (!canConfirm())
        return std::nullopt;
    PosPaymentRecord record;
    record.deliverNow = deliverNow;
    for (const auto &line : lines) {
        const auto amount = readAmount(line.amountText);
        // canConfirm() counts an unreadable line as 0, so a covered total can still include one,
        // such as an empty line just split off. The whole record is refused then, not only that
        // line.
        if (!amount)
            return std::nullopt;
        record.payments.push_back({line.method, *amount, std::nullopt});
    }
    if (isCredit())
        record.creditDueAt = Timestamp::fromDateTime(QDateTime(creditDueAt.date(), QTime(0, 0), Qt::UTC));
    return record;
}

PosCheckout::PosCheckout(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock), alerts_(std::make_unique<DeferredAlertRefresher>(db, clock, uuids))
{
}

// Defined here because the header only forward declares DeferredAlertRefresher, and unique_ptr
// needs the complete type to destroy it.
PosCheckout::~PosCheckout() = default;

Result<PosSaleOutcome> PosCheckout::finish(PosCart &cart, const Company &company, const PosPaymentRecord &payment,
                                           const std::optional<QString> &customerId)
{
    // The flag also refuses a second call made while the first is still running.
    if (payment.payments.empty() || cart.finishing())
        return ValidationFailure(QStringLiteral("pos.checkout_failed"), kFailedMessage);
    cart.setFinishing(true);
    // run() turns exceptions into failed results, so the flag is cleared after a refused sale as
    // well.
    auto result = run(cart, company, payment, customerId);
    cart.setFinishing(false);
    return result;
}

Result<PosSaleOutcome> PosCheckout::run(PosCart &cart, const Company &company, const PosPaymentRecord &payment,
                                        const std::optional<QString> &customerId)
{
    try {
        const User user = currentSessionUser(db_);
        PosStockRequirement required;
        // Stock that may go below zero does not choose the warehouse.
        const bool belowZero = NegativeStockPolicy::allowsBelowZero(db_, user.id);
        // Only tracked products that may not go below zero, by their own setting or the user's,
        // demand stock. The list may end up empty, which also decides the refusal messages below.
        for (const auto &line : cart.lines())
            if (line.product.trackStock && !line.product.allowNegativeStock && !belowZero)
                required.emplace_back(line.product.id, line.quantityMilli);
        const auto warehouse = resolvePosWarehouseForCart(db_, company.id, required);
        // Active warehouses but none chosen as the primary: saying "register
        // one" would send the owner the wrong way.
        if (!warehouse && required.empty() && ShopContext(db_).activeWarehouseCount(company.id) > 1)
            throw WarehouseRefusal(ValidationFailure(QStringLiteral("pos.checkout_no_primary_warehouse"),
                                                     kNoPrimaryMessage));
        // With nothing demanding stock, the lack is of a warehouse as such; otherwise no warehouse
        // can cover the listed quantities.
        if (!warehouse)
            throw WarehouseRefusal(required.empty()
                                       ? ValidationFailure(QStringLiteral("pos.checkout_no_warehouse"), kNoWarehouseMessage)
                                       : ValidationFailure(QStringLiteral("pos.checkout_no_covering_warehouse"),
                                                           kNoCoveringWarehouseMessage));

        // May be empty: the sale goes ahead without an open session, and noTillIn reports it at
        // the end if cash was taken.
        const auto session = openCashSessionId(db_, warehouse->id, company.deviceId);

        CompleteSaleInput input;
        input.companyId = company.id;
        input.customerId = customerId;
        input.deviceId = company.deviceId;
        // Name, price and cost come from the product row held in the cart line, not from a fresh
        // read, so the sale matches what the cart showed. The unit code is appended to the name,
        // as in "Arroz (kg)".
        for (const auto &line : cart.lines())
            input.lines.push_back({line.product.id,
                                   line.product.name + QStringLiteral(" (") + cart.unitCode(line.product) +
                                       QLatin1Char(')'),
                                   line.quantityMilli, line.product.saleMinor, line.product.costMinor, 0, 0});
        input.payments = payment.payments;
        input.userId = user.id;
        input.warehouseId = warehouse->id;
        input.cashSessionId = session;
        input.creditDueAt = payment.creditDueAt;
        input.deliverNow = payment.deliverNow;

        qint64 tendered = 0;
        for (const auto &p : payment.payments)
            tendered += p.amountMinor;
        // Must be read before cart.clear(), since the change is worked out from it afterwards.
        const qint64 total = cart.total();

        InventoryLedger ledger(db_, *alerts_, uuids_, clock_);
        // The number and the emptied stored cart are written in the sale's
        // own transaction: a refused sale gives its number back, and a crash
        // in between cannot bring the sold lines back.
        const QString saleId = db_.transaction([&] {
            // input is captured by reference, so the number set here is still there for the
            // outcome after the transaction.
            input.documentNumber = DocumentNumberService(db_, clock_).next(company.id, company.deviceId,
                                                                           QStringLiteral("VEN"), QStringLiteral("sale"));
            const Result<QString> sale = CompleteSale(db_, uuids_, ledger, clock_).call(input);
            // CompleteSale reports a refusal as a value. It has to be thrown here, because
            // returning normally would end the transaction as a success and keep the number and
            // the emptied cart.
            if (sale.isFailure())
                throw Refusal{sale.failure()};
            // Replaces the row already stored under this key, if there is one, with an empty JSON
            // list.
            db_.insert(db_.appSettings(),
                       AppSettingsCompanion::insert(PosCart::kActiveKey, QStringLiteral("[]"), clock_.nowUtc()),
                       InsertMode::InsertOrReplace);
            return sale.value();
        });
        // Reached only once the transaction has succeeded, so a refused sale leaves the lines in
        // the cart for another try.
        cart.clear();
        PosSaleOutcome outcome{saleId, input.documentNumber, tendered - total, std::nullopt};
        // A cash line of 0 moves no money, so it does not raise the missing till notice; nor does
        // a sale paid by card alone.
        const bool cashMoved = std::any_of(input.payments.begin(), input.payments.end(),
                                           [](const PaymentInput &p) { return isCash(p.method) && p.amountMinor != 0; });
        if (cashMoved && !session)
            outcome.noTillIn = warehouse->name;
        return outcome;
    } catch (const Refusal &refused) {
        // The specific handlers stand before the catch-all, which would otherwise replace their
        // messages with kFailedMessage.
        return refused.failure;
    } catch (const WarehouseRefusal &refusal) {
        return refusal.failure;
    } catch (const NoSessionUserError &) {
        // Never recorded under another user.
        return ValidationFailure(QStringLiteral("session.ended"), kNoSessionMessage);
    } catch (...) {
        return checkoutFailed();
    }
}

std::vector<Customer> PosCheckout::customers()
{
    return db_.selectRows(db_.customers(), QStringLiteral("WHERE deleted_at IS NULL"));
}

QString PosCheckout::customerLabel(const Customer &customer)
{
    // A balance of zero or below shows the name alone.
    if (customer.balanceMinor >= 1)
        return customer.name + QStringLiteral(" · ") + formatMoneyMinor(customer.balanceMinor) +
               QStringLiteral(" em dívida");
    return customer.name;
}

Result<std::optional<QString>> PosCheckout::createCustomer(const QString &name, const QString &phone)
{
    const QString trimmed = name.trimmed();
    // A blank name is a success without an id, not a failure, so callers must check both the
    // result and the optional inside it.
    if (trimmed.isEmpty())
        return std::optional<QString>();
    try {
        // Inside the try, so that a failed company lookup also comes back as a failure instead of
        // an exception.
        const Company company = requireSoleCompany(db_);
        const Timestamp now = clock_.nowUtc();
        const QString id = uuids_.v7();
        auto c = CustomersCompanion::insert(id, now, now, company.deviceId, company.id, trimmed);
        const QString p = phone.trimmed();
        // A blank phone is stored as null, not as an empty string.
        c.phone = p.isEmpty() ? std::optional<QString>() : std::optional<QString>(p);
        db_.insert(db_.customers(), c);
        return std::optional<QString>(id);
    } catch (...) {
        return StorageFailure(QStringLiteral("pos.customer_create_failed"),
                              QStringLiteral("Não foi possível cadastrar o cliente."), {}, std::current_exception());
    }
}

} // namespace korvane
