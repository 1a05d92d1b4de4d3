/*
 * Drives the page of one quotation or budget by keeping a subscription to the stored document open
 * and passing its changes on to QuoteService. What the stream delivers lands in quote_, the sale
 * number, the state and the line rows, and one changed signal announces them together. Edits and
 * conversions run as database jobs on a copy taken when their dialog opened, and their results
 * come back to the model as signals or alerts. A conversion goes from requestConvert to
 * confirmPayment, and on credit waits for chooseCustomer before runConversion records the sale.
 * The busy flag keeps an edit, an archive and a conversion from overlapping.
 */
#include "features/quotes/presentation/quote_detail_model.h"

#include "core/controls/permission_gate.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/security/services/session_state.h"
#include "core/utils/date_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/quotes/domain/quote_service.h"
#include "features/quotes/presentation/quotes_page_model.h"
#include "l10n/localized_text.h"
#include "l10n/status_label.h"

#include <QDateTime>

namespace korvane {

namespace {

// Shown when the document has no line or no product may be named, and again on saving when the
// chosen product can no longer be named.
const QString kNothingToEdit = QStringLiteral("Não existem itens disponíveis para editar.");
const QString kSell = QStringLiteral("sales.create");

} // namespace

QuoteDetailModel::QuoteDetailModel(QObject *parent)
    : PageViewModel(parent),
      items_({QStringLiteral("itemId"), QStringLiteral("description"), QStringLiteral("productId")},
             QStringLiteral("itemId")),
      customers_({QStringLiteral("id"), QStringLiteral("label")}, QStringLiteral("id"))
{
    // The status and kind texts are in the page's language.
    connect(this, &PageViewModel::languageChanged, this, &QuoteDetailModel::changed);
    // Both added roles are built from raw columns of the row (quantityMilli, unitPriceMinor,
    // totalMinor), so the rows handed to items_ must keep those columns although they are not in
    // its role list.
    items_.addRole("detail", [](const ResultRow &row) {
        return formatQuantity(row.integer(u"quantityMilli")) + QStringLiteral(" × ")
               + formatMoneyMinor(row.integer(u"unitPriceMinor"));
    });
    items_.addRole("total", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"totalMinor")); });
}

QuoteDetailModel::~QuoteDetailModel() = default;

void QuoteDetailModel::servicesReady()
{
    // The id and the database may arrive in either order. Whichever comes second starts the read,
    // since subscribe does nothing until both are there.
    if (!db())
        return;
    watch();
}

void QuoteDetailModel::setQuoteId(const QString &quoteId)
{
    // Setting the same id again must not drop the running stream and send the page back to
    // Loading.
    if (quoteId == quoteId_)
        return;
    quoteId_ = quoteId;
    emit quoteIdChanged();
    watch();
}

QString QuoteDetailModel::kindLabel() const
{
    return quote_ ? translateAppText(language(), quoteKindLabel(quote_->kind)) : QString();
}

QString QuoteDetailModel::statusText() const
{
    return quote_ ? statusLabel(language(), quote_->status) : QString();
}

QString QuoteDetailModel::dateText() const
{
    // The day is counted in the shop's time zone, so a document made near midnight shows the
    // shop's date.
    return quote_ ? formatDate(quote_->createdAt, shopZone()) : QString();
}

QString QuoteDetailModel::totalText() const
{
    return quote_ ? formatMoneyMinor(quote_->totalMinor) : QString();
}

void QuoteDetailModel::watch()
{
    // The old stream ends first, so a late delivery for the previous id cannot fill the page after
    // the switch.
    stream_.reset();
    quote_.reset();
    state_ = Loading;
    emit changed();
    subscribe();
}

void QuoteDetailModel::subscribe()
{
    if (!db() || quoteId_.isEmpty())
        return;
    // The service object lives only for this call; the handle in stream_ is what is kept, and
    // assigning it replaces the former subscription.
    stream_ = QuoteService(*db(), uuids(), clock()).watchDetail(
        quoteId_, this, [this](const std::optional<QuoteDetail> &detail) { receive(detail); },
        [this](const QString &error) {
            qCWarning(lcQuotes) << "quote not read:" << error;
            // Without quote_ the text getters return empty strings, and prepareEdit, archive and
            // requestConvert refuse to start.
            quote_.reset();
            items_.setRows({});
            state_ = Failed;
            emit changed();
        });
}

void QuoteDetailModel::receive(const std::optional<QuoteDetail> &detail)
{
    // Stays empty when the document is not found, so setRows below also clears the lines of the
    // one shown before.
    std::vector<ResultRow> items;
    if (!detail) {
        quote_.reset();
        saleNumber_.clear();
        state_ = NotFound;
    } else {
        quote_ = detail->quote;
        saleNumber_ = detail->saleNumber;
        state_ = Ready;
        items = detail->items;
    }
    items_.setRows(std::move(items));
    // Sent last, once the quote, sale number, state and rows all come from the same delivery.
    emit changed();
}

void QuoteDetailModel::retry()
{
    watch();
}

void QuoteDetailModel::showFailure(const AppFailure &failure)
{
    // Refused because the stored row moved on (another computer's change
    // reaches this one only through the file): show what is stored now.
    static const QStringList moved{QStringLiteral("quotes.stale"), QStringLiteral("quotes.converted"),
                                   QStringLiteral("quotes.not_found"), QStringLiteral("quotes.archived")};
    if (moved.contains(failure.code()))
        subscribe();
    if (alerts())
        alerts()->showAppFailure(this, failure);
}

void QuoteDetailModel::prepareEdit()
{
    if (!db() || busy() || !quote_)
        return;
    if (items_.count() == 0) {
        if (alerts())
            alerts()->showAppError(this, kNothingToEdit);
        return;
    }
    // A copy, because the stream may replace the rows while the product is being read.
    const ResultRow first = items_.rows().front();
    setBusy(true);
    // The line's own product when it may still be named; else none, and the
    // dialog offers the first product found, as for a new document.
    async::onOwner(db()->run([productId = first.text(u"productId"), &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            QuoteService quotes(db, uuids, clock);
            // No value means that no product at all can be named, and editing stops. An empty
            // QuoteProduct means only the line's own product is gone, and the dialog still opens.
            return quotes.anyProduct() ? std::optional(quotes.product(productId).value_or(QuoteProduct{}))
                                       : std::nullopt;
        }),
        this, [this, first](QFuture<std::optional<QuoteProduct>> done) {
            setBusy(false);
            std::optional<QuoteProduct> product;
            try {
                product = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcQuotes) << "products not read:" << e.what();
            }
            // A failed read leaves product empty and ends here too. quote_ is tested again because
            // the stream may have cleared it while the job ran.
            if (!product || !quote_) {
                if (alerts())
                    alerts()->showAppError(this, kNothingToEdit);
                return;
            }
            // Fixed when the dialog opens. Later commits move quote_ but not base_, so a save made
            // after someone else's change still carries the older copy and is refused.
            base_ = quote_;
            emit editReady(quote_->kind == u"budget" ? QStringLiteral("budget") : QStringLiteral("quote"), product->id,
                           product->name, formatQuantity(first.integer(u"quantityMilli")));
        });
}

void QuoteDetailModel::saveEdit(const QString &kind, const QString &productId, const QString &quantityText)
{
    if (!db() || busy() || !base_)
        return;
    setBusy(true);
    // The job captures copies and uses the database it is given, not this; the model's members are
    // touched only in the callback.
    async::onOwner(db()->run([copy = *base_, kind, productId, quantityText, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<void> {
            QuoteService quotes(db, uuids, clock);
            // Priced again at today's sale price.
            const Result<QuoteLineInput> line = quotes.line(productId, quantityText);
            if (line.isFailure())
                return line.failure().code() == QuoteService::kNoProductCode ? ValidationFailure(kNothingToEdit)
                                                                             : line.failure();
            return quotes.update(copy, kind, {line.value()});
        }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = futureResult(done, QuoteService::kUpdateFailed);
            // Only a refused quantity keeps the form open. base_ is left as it was, so the next
            // try is checked against the same copy.
            if (result.isFailure() && result.failure().code() == QuoteService::kQuantityCode) {
                emit formRefused(translateFailure(language(), result.failure()));
                return;
            }
            emit formDone();
            if (result.isFailure())
                showFailure(result.failure());
            else if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Documento atualizado."));
        });
}

void QuoteDetailModel::archive()
{
    if (!db() || busy() || !quote_)
        return;
    setBusy(true);
    // No form was filled here, so the copy sent is the document as shown at this moment.
    async::onOwner(db()->run([copy = *quote_, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return QuoteService(db, uuids, clock).archive(copy); }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = futureResult(done, QuoteService::kArchiveFailed);
            if (result.isFailure())
                showFailure(result.failure());
            else
                emit removed();
        });
}

void QuoteDetailModel::requestConvert()
{
    if (!db() || busy() || !quote_ || state_ != Ready)
        return;
    if (!allowAction(permissions(), alerts(), this, kSell))
        return;
    if (converted()) {
        showFailure(ValidationFailure(QStringLiteral("quotes.converted"), QuoteService::kConvertedMessage));
        return;
    }
    // A credit payment left over from an earlier attempt must not be picked up by chooseCustomer
    // in this one.
    pendingPayment_.reset();
    base_ = quote_;
    // The amount to pay comes from the same copy as base_, so the total paid and the version
    // converted agree.
    payment_.reset(quote_->totalMinor, QDateTime::currentDateTime());
    emit paymentRequested();
}

bool QuoteDetailModel::confirmPayment()
{
    auto record = payment_.confirm();
    if (!record)
        return false;
    if (payment_.isCredit()) {
        // The payment waits here until a customer is chosen. True is returned at once, so the
        // payment dialog can give way to the customer dialog.
        pendingPayment_ = std::move(record);
        loadCustomers(QString());
        return true;
    }
    runConversion(*record, std::nullopt);
    return true;
}

void QuoteDetailModel::cancelConvert()
{
    // Drops only a credit payment still waiting for its customer; a conversion already running
    // goes on.
    pendingPayment_.reset();
}

void QuoteDetailModel::loadCustomers(const QString &select)
{
    if (!db())
        return;
    async::onOwner(db()->run([&uuids = uuids(), &clock = clock()](AppDatabase &db) { return PosCheckout(db, uuids, clock).customers(); }),
        this, [this, select](QFuture<std::vector<Customer>> done) {
            std::vector<Customer> rows;
            try {
                rows = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcQuotes) << "customers not read:" << e.what();
            }
            // Also emitted after a failed read, with no rows, so the dialog still opens and a
            // customer can be created from it.
            emit customerRequested(setCustomerRows(customers_, rows, select));
        });
}

void QuoteDetailModel::createCustomer(const QString &name, const QString &phone)
{
    if (!db() || name.trimmed().isEmpty() || !allowAction(permissions(), alerts(), this, kSell))
        return;
    async::onOwner(db()->run([name, phone, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return PosCheckout(db, uuids, clock).createCustomer(name, phone); }),
        this, [this](QFuture<Result<std::optional<QString>>> done) {
            const auto created = futureResult(done, QStringLiteral("Não foi possível cadastrar o cliente."));
            // Creation can succeed without returning an id; the list is then not loaded again.
            if (created.isFailure())
                showFailure(created.failure());
            else if (created.value())
                loadCustomers(*created.value());
        });
}

void QuoteDetailModel::chooseCustomer(const QString &customerId)
{
    if (!pendingPayment_ || customerId.isEmpty())
        return;
    const PosPaymentRecord record = *pendingPayment_;
    // Taken out before the conversion starts, so a second choice finds nothing pending. After a
    // failure the payment has to be confirmed again.
    pendingPayment_.reset();
    runConversion(record, customerId);
}

void QuoteDetailModel::runConversion(const PosPaymentRecord &record, const std::optional<QString> &customerId)
{
    // The permission is asked again because it may have changed while the dialogs were open.
    if (!db() || busy() || !base_ || !allowAction(permissions(), alerts(), this, kSell))
        return;
    setBusy(true);
    async::onOwner(db()->run([copy = *base_, record, customerId, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<QuoteSale> {
            std::optional<User> user;
            try {
                user = currentSessionUser(db);
            } catch (const NoSessionUserError &) {
                // Never recorded under another user.
                return ValidationFailure(PosCheckout::kNoSessionMessage);
            }
            DeferredAlertRefresher alerts(db, clock, uuids);
            return QuoteService(db, uuids, clock).convert(copy, record, customerId, user->id, alerts);
        }),
        this, [this](QFuture<Result<QuoteSale>> done) {
            setBusy(false);
            const Result<QuoteSale> result = futureResult(done, QuoteService::kConvertFailed);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            const QuoteSale &sale = result.value();
            emit convertedToSale(sale.saleId);
            QString message =
                translateAppText(language(), QStringLiteral("Venda %1 concluída.")).arg(sale.documentNumber);
            if (sale.noTillIn)
                message += QStringLiteral("\n\n")
                           + translateAppText(language(), PosCheckout::kNoTillTemplate).arg(*sale.noTillIn);
            // A total of 1500 paid with 2000 gives a changeMinor of 500, and the sale message
            // travels with the change dialog. With an exact payment changeMinor is 0 and the
            // message is a plain alert, already translated.
            if (sale.changeMinor >= 1)
                emit changeRequested(formatMoneyMinor(sale.changeMinor), message);
            else if (alerts())
                alerts()->showTranslatedAlert(this, message);
        });
}

} // namespace korvane

#include "moc_quote_detail_model.cpp"
