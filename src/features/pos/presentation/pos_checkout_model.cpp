/*
 * Takes a sale from the payment dialog to its recorded outcome. requestFinish starts the payment
 * from the cart's total; confirmPayment then runs the checkout at once or, for credit, keeps the
 * record in pendingPayment_ until chooseCustomer names a customer or cancelCheckout drops it.
 * runCheckout marks the cart as finishing, records the sale in a job on the cart and gets a
 * PosCheckoutOutcome back, which decides between an alert, the change dialog and a failure. A
 * newly created customer comes back through loadCustomers, which preselects it in the list.
 */
#include "features/pos/presentation/pos_checkout_model.h"

#include "core/controls/shell_services.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/shop/shop_context.h"
#include "core/utils/money.h"
#include "l10n/localized_text.h"

namespace korvane {

namespace {

const QString kCustomersFailedMessage = QStringLiteral("Não foi possível carregar os clientes.");
const QString kCustomerCreateFailedMessage = QStringLiteral("Não foi possível cadastrar o cliente.");

// What recording a sale hands back to the page.
struct PosCheckoutOutcome {
    // The page looks here first and turns to the failure only when there is no sale.
    std::optional<PosSaleOutcome> sale;
    std::optional<AppFailure> failure;
    QString changeText;
};

} // namespace

PosCheckoutModel::PosCheckoutModel(QObject *parent) : PageViewModel(parent), customers_({"id", "label"}, "id")
{
    payment_.setLanguage([this] { return language(); });
}

void PosCheckoutModel::servicesReady()
{
    // The dialog's calendar is laid out for the current month even before the first sale.
    if (handle())
        payment_.reset(0, nowLocal());
}

void PosCheckoutModel::setCart(PosCartModel *cart)
{
    if (cart_ == cart)
        return;
    cart_ = cart;
    emit cartChanged();
}

void PosCheckoutModel::setCatalog(PosCatalogModel *catalog)
{
    if (catalog_ == catalog)
        return;
    catalog_ = catalog;
    emit catalogChanged();
}

void PosCheckoutModel::requestFinish()
{
    // Nothing opens for an empty cart, while a sale is being recorded, or before the shop is read.
    // The cart and the catalog are guarded pointers, null once their objects are gone.
    if (!cart_ || !catalog_ || !handle() || cart_->isEmpty() || cart_->finishing()
        || catalog_->state() != PosCatalogModel::Ready)
        return;
    payment_.reset(cart_->totalMinor(), nowLocal());
    emit paymentRequested();
}

bool PosCheckoutModel::confirmPayment()
{
    // No record means the payment was refused, and the dialog stays open.
    auto record = payment_.confirm();
    if (!record)
        return false;
    // A record without payments closes the dialog and records no sale.
    if (record->payments.empty())
        return true;
    if (payment_.isCredit()) {
        // Kept before the customers are asked for, as chooseCustomer does nothing without a
        // pending payment.
        pendingPayment_ = std::move(record);
        loadCustomers(QString());
        return true;
    }
    runCheckout(*record, std::nullopt);
    return true;
}

void PosCheckoutModel::cancelCheckout()
{
    pendingPayment_.reset();
}

void PosCheckoutModel::loadCustomers(const QString &select)
{
    const auto db = databasePointer();
    if (!db)
        return;
    // The job holds uuids and clock by reference, so both must outlive it.
    async::onOwner(db->run([&uuids = uuids(), &clock = clock()](AppDatabase &db) { return PosCheckout(db, uuids, clock).customers(); }),
        this, [this, select](QFuture<std::vector<Customer>> done) {
            std::vector<Customer> rows;
            try {
                rows = done.result();
            } catch (...) {
                // Not an empty list: the seller would think the shop has no customers.
                showFailure(StorageFailure(QStringLiteral("pos.customers_failed"), kCustomersFailedMessage, {},
                                           std::current_exception()));
                return;
            }
            // The rows are filled while the argument is worked out, so they are in place when the
            // signal reaches the dialog.
            emit customerRequested(setCustomerRows(customers_, rows, select));
        });
}

void PosCheckoutModel::createCustomer(const QString &name, const QString &phone)
{
    const auto db = databasePointer();
    // A name of spaces only is turned away here, but an accepted name is passed on untrimmed.
    if (!db || name.trimmed().isEmpty() || !services()->allow(QStringLiteral("sales.create")))
        return;
    async::onOwner(db->run([name, phone, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
          return PosCheckout(db, uuids, clock).createCustomer(name, phone);
      }), this, [this](QFuture<Result<std::optional<QString>>> done) {
        // The customer dialog stays open either way, with what was typed.
        const auto created = futureResult(done, kCustomerCreateFailedMessage);
        // A failure is shown, a new id reloads the list with that customer selected, and a success
        // without an id changes nothing.
        if (created.isFailure())
            showFailure(created.failure());
        else if (created.value())
            loadCustomers(*created.value());
    });
}

void PosCheckoutModel::chooseCustomer(const QString &customerId)
{
    if (!pendingPayment_ || customerId.isEmpty())
        return;
    // Copied out and cleared before the checkout starts, so a second press on the button finds no
    // payment to record again.
    const PosPaymentRecord record = *pendingPayment_;
    pendingPayment_.reset();
    runCheckout(record, customerId);
}

void PosCheckoutModel::runCheckout(const PosPaymentRecord &record, const std::optional<QString> &customerId)
{
    if (!cart_ || cart_->finishing() || !databasePointer() || !services()->allow(QStringLiteral("sales.create")))
        return;
    // Set before the job is handed over: until the callback clears it, requestFinish and another
    // runCheckout are turned away.
    cart_->setFinishing(true);
    // The first function works on the database and the cart and touches no member of this model;
    // all that the page needs travels back in the outcome.
    cart_->withCart<PosCheckoutOutcome>(
        this,
        [record, customerId, &uuids = uuids(), &clock = clock()](AppDatabase &db, PosCart &cart) {
            PosCheckoutOutcome out;
            try {
                // Read again within the job, so the sale goes by the shop as stored now and not as
                // the catalog once loaded it.
                const auto company = readCompany(db);
                if (!company) {
                    out.failure = ValidationFailure(QStringLiteral("pos.checkout_failed"), PosCheckout::kFailedMessage);
                    return out;
                }
                auto result = PosCheckout(db, uuids, clock).finish(cart, *company, record, customerId);
                if (result.isFailure()) {
                    out.failure = result.failure();
                    return out;
                }
                out.sale = result.value();
                // The change is a main amount: the shop's own currency label and locale.
                out.changeText = formatMoneyMinor(out.sale->changeMinor, company->locale,
                                                  PosCatalogModel::currencyLabelOf(company->currencyCode));
            } catch (...) {
                // An exception becomes a failure like a refusal does, so the seller is told of it
                // the same way.
                out.failure = StorageFailure(QStringLiteral("pos.checkout_failed"), PosCheckout::kFailedMessage, {},
                                             std::current_exception());
            }
            return out;
        },
        [this](std::optional<PosCheckoutOutcome> out) {
            // Comes before the early return: a job without an outcome must release the cart too,
            // or no further sale could be finished.
            if (cart_)
                cart_->setFinishing(false);
            if (!out || !services())
                return;
            if (out->sale) {
                emit saleRecorded(out->sale->saleId);
                QString done =
                    translateAppText(language(), QStringLiteral("Venda %1 concluída.")).arg(out->sale->documentNumber);
                if (out->sale->noTillIn)
                    done += QStringLiteral("\n\n")
                            + translateAppText(language(), PosCheckout::kNoTillTemplate).arg(*out->sale->noTillIn);
                // Amounts are in minor units: a change of 0 gives a plain alert, a change of 1 or
                // more opens the change dialog with the same message.
                if (out->sale->changeMinor < 1)
                    services()->alerts()->showTranslatedAlert(this, done);
                else
                    emit changeRequested(out->changeText, done);
            } else if (out->failure) {
                showFailure(*out->failure);
            }
        });
}

} // namespace korvane

#include "moc_pos_checkout_model.cpp"
