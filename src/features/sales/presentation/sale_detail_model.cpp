/*
 * Keeps a sale's detail page in step with the database and runs the actions offered on it. follow
 * watches the sale's version text, load fetches the full detail off the owner's thread, and apply
 * turns it into display rows; a generation counter drops answers that arrive too late. Returns,
 * cancellations and deliveries run as database jobs on copied values and finish back on this
 * object, with busy blocking a second one meanwhile. Printing and saving use their own printing_
 * flag, which has to be cleared on each way out. Changed data is not patched in by hand: the
 * watcher brings it back.
 */
#include "features/sales/presentation/sale_detail_model.h"

#include "core/controls/permission_gate.h"
#include "core/controls/property_setter.h"
#include "core/database/app_settings_store.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/printing/receipt_pdf.h"
#include "core/printing/receipt_printer_profile.h"
#include "core/security/services/session_state.h"
#include "core/utils/date_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/sales/domain/return_sale.h"
#include "features/sales/domain/reverse_sale.h"
#include "features/sales/domain/sale_receipt.h"
#include "l10n/status_label.h"

#include <QDir>

#include <algorithm>

namespace korvane {

namespace {

const char *const kCancelPermission = "sales.cancel";
const char *const kSellPermission = "sales.create";
const QString kSaveFailed = QStringLiteral("Não foi possível guardar o arquivo.");
const QString kNoTillReturnTemplate = QStringLiteral(
    "Não há caixa aberto no armazém %1 neste computador: a devolução foi registada sem movimento de caixa.");
const QString kNoTillReversalTemplate = QStringLiteral(
    "Não há caixa aberto no armazém %1 neste computador: o cancelamento foi registado sem movimento de caixa.");

// The name of the warehouse a sale came from.
QString warehouseNameOf(AppDatabase &db, const QString &saleId)
{
    const auto row = db.selectFirst(
        QStringLiteral("SELECT w.name FROM sales s JOIN warehouses w ON w.id = s.warehouse_id WHERE s.id = ?"), {saleId});
    // The name only fills a message, so a missing row gives a placeholder instead of failing work
    // that is already stored.
    return row ? row->at(0).toText() : QStringLiteral("?");
}

QString itemState(const SaleDetailItem &line)
{
    switch (line.delivery()) {
    case DeliveryState::none: return QStringLiteral("Não entregue");
    case DeliveryState::partial: return QStringLiteral("Parcialmente entregue");
    case DeliveryState::full: break;
    }
    return QStringLiteral("Entregue");
}

} // namespace

// Both lists name their id column as the key, and the column names must match those apply fills
// in.
SaleDetailModel::SaleDetailModel(QObject *parent)
    : PageViewModel(parent),
      items_({QStringLiteral("itemId"), QStringLiteral("description"), QStringLiteral("quantityLine"),
              QStringLiteral("state"), QStringLiteral("delivered"), QStringLiteral("quantity"), QStringLiteral("pending"),
              QStringLiteral("deliverable"), QStringLiteral("pendingText"), QStringLiteral("lineTotal"),
              QStringLiteral("returnableText"), QStringLiteral("returnDefault"), QStringLiteral("returnable")},
             QStringLiteral("itemId")),
      payments_({QStringLiteral("paymentId"), QStringLiteral("method"), QStringLiteral("change"),
                 QStringLiteral("amount")},
                QStringLiteral("paymentId"))
{
}

SaleDetailModel::~SaleDetailModel() = default;

// Needed because the sale id may be set before the database is available, in which case the
// earlier follow stopped without a stream.
void SaleDetailModel::servicesReady()
{
    if (!db())
        return;
    follow();
}

void SaleDetailModel::setSaleId(const QString &saleId)
{
    if (assignAndNotify(this, &SaleDetailModel::saleIdChanged, saleId_, saleId))
        follow();
}

// Reads the sale now and again whenever it, its items, payments or returns change.
void SaleDetailModel::follow()
{
    // The old stream goes first, then the fingerprint, so the next version text counts as new.
    // Raising the generation makes a load still running for the previous sale drop its answer.
    stream_.reset();
    fingerprint_.clear();
    ++generation_;
    if (!db() || saleId_.isEmpty())
        return;
    if (state_ != Loading) {
        state_ = Loading;
        emit changed();
    }
    stream_ = SalesQueries(*db()).watchDetailVersion(
        saleId_, this,
        [this](const QString &fingerprint) {
            // An unchanged text normally needs no reload, but after a failure it does: the
            // fingerprint was stored before the load that failed.
            if (fingerprint == fingerprint_ && state_ != Failed)
                return;
            fingerprint_ = fingerprint;
            load();
        },
        [this](const QString &error) { fail(error); });
}

void SaleDetailModel::load()
{
    if (!db())
        return;
    // Example: load 5 is still running when a change starts load 6. If 5 answers last, its number
    // no longer matches and the older detail is thrown away.
    const quint64 generation = ++generation_;
    const QString id = saleId_;
    async::onOwner(db()->run([id](AppDatabase &db) { return SalesQueries(db).detail(id); }),
        this, [this, generation](QFuture<std::optional<SaleDetail>> done) {
            if (generation != generation_)
                return;
            try {
                apply(done.result());
            } catch (const std::exception &e) {
                // A stale load never gets here, so its error cannot replace a newer result.
                fail(errorMessage(e));
            }
        });
}

void SaleDetailModel::retry()
{
    // Starts over with a new stream, since the failure may have come from the watcher itself and
    // not from a load.
    follow();
}

// Rebuilds both lists from scratch. An empty detail clears them and ends in NotFound, which is a
// normal answer and not a failure.
void SaleDetailModel::apply(std::optional<SaleDetail> detail)
{
    detail_ = std::move(detail);
    errorText_.clear();
    std::vector<ResultRow> items;
    std::vector<ResultRow> payments;
    if (detail_) {
        const bool deliveries = detail_->canDeliver();
        for (const SaleDetailItem &line : detail_->items) {
            // A mirror's items have negative quantities, so pending and returnable are cut at 0; a
            // line of -2000 must not offer anything to deliver or return.
            const qint64 pending = std::max<qint64>(0, line.pendingMilli());
            const qint64 returnable = std::max<qint64>(0, line.returnableMilli());
            // The proposed return depends on 1000 being one unit: 3000 returnable proposes "1",
            // while 250 proposes that whole remainder.
            items.push_back(ResultRow::fromPairs({
                {QStringLiteral("itemId"), line.item.id},
                {QStringLiteral("description"), line.item.description},
                {QStringLiteral("quantityLine"), formatQuantity(line.item.quantityMilli) + QStringLiteral(" × ") +
                                                     formatMoneyMinor(line.item.unitPriceMinor)},
                {QStringLiteral("state"), itemState(line)},
                {QStringLiteral("delivered"), formatQuantity(line.item.deliveredQuantityMilli)},
                {QStringLiteral("quantity"), formatQuantity(line.item.quantityMilli)},
                {QStringLiteral("pending"), pending > 0},
                {QStringLiteral("deliverable"), deliveries && pending > 0},
                {QStringLiteral("pendingText"), formatQuantity(pending)},
                {QStringLiteral("lineTotal"), formatMoneyMinor(line.item.totalMinor)},
                {QStringLiteral("returnableText"), formatQuantity(returnable)},
                {QStringLiteral("returnable"), returnable > 0},
                // One unit, or what is left when less (a weighed rest).
                {QStringLiteral("returnDefault"),
                 returnable > 0 && returnable < 1000 ? formatQuantity(returnable) : QStringLiteral("1")},
            }));
        }
        // The raw method code is passed on, and change is flagged separately so the page need not
        // know its code.
        for (const Payment &payment : detail_->payments)
            payments.push_back(ResultRow::fromPairs({{QStringLiteral("paymentId"), payment.id},
                                                     {QStringLiteral("method"), payment.method},
                                                     {QStringLiteral("change"), payment.method == u"change:cash"},
                                                     {QStringLiteral("amount"), formatMoneyMinor(payment.amountMinor)}}));
    }
    items_.setRows(std::move(items));
    payments_.setRows(std::move(payments));
    state_ = detail_ ? Ready : NotFound;
    emit changed();
}

// Leaves detail_ and the rows as they were; only the state and the error text change.
void SaleDetailModel::fail(const QString &error)
{
    errorText_ = error;
    state_ = Failed;
    emit changed();
}

// Like the getters below, gives an empty text until a sale is loaded, so the page can bind to it
// at any time.
QString SaleDetailModel::documentNumber() const
{
    return detail_ ? detail_->sale.documentNumber : QString();
}

QString SaleDetailModel::status() const
{
    return detail_ ? detail_->sale.status : QString();
}

QString SaleDetailModel::createdAt() const
{
    // Shown in the shop's time zone, which may differ from that of this computer.
    return detail_ ? formatDateTime(detail_->sale.createdAt, shopZone()) : QString();
}

QString SaleDetailModel::total() const
{
    return detail_ ? formatMoneyMinor(detail_->sale.totalMinor) : QString();
}

QString SaleDetailModel::cost() const
{
    return detail_ ? formatMoneyMinor(detail_->sale.costMinor) : QString();
}

QString SaleDetailModel::profit() const
{
    // Sale total less its cost, both in minor units: 1500 less 900 shows 600. On a mirror both are
    // negative, so the profit is too.
    return detail_ ? formatMoneyMinor(detail_->sale.totalMinor - detail_->sale.costMinor) : QString();
}

QString SaleDetailModel::statusLabel(const QString &status, const QString &language) const
{
    // The namespace is needed: the member of the same name hides the free function, and without it
    // this would call itself with the arguments swapped.
    return korvane::statusLabel(language, status);
}

void SaleDetailModel::setPrinting(bool printing)
{
    assignAndNotify(this, &SaleDetailModel::printingChanged, printing_, printing);
}

bool SaleDetailModel::allow(const char *code)
{
    return allowAction(permissions(), alerts(), this, QString::fromLatin1(code));
}

// Points into detail_, so it is valid only until the next apply. Jobs must copy what they need
// from it.
const SaleDetailItem *SaleDetailModel::item(const QString &itemId) const
{
    if (!detail_)
        return nullptr;
    const auto found = std::find_if(detail_->items.cbegin(), detail_->items.cend(),
                                    [&](const SaleDetailItem &line) { return line.item.id == itemId; });
    return found == detail_->items.cend() ? nullptr : &*found;
}

void SaleDetailModel::report(const AppFailure &failure)
{
    if (alerts())
        alerts()->showAppFailure(this, failure);
}

// Printing -------------------------------------------------------------------

// Receipts go where the printing settings send them: the system print
// dialog, or the shop's network receipt printer.
void SaleDetailModel::printReceipt()
{
    // One flag covers printing and saving, so neither can start while the other is running.
    if (!detail_ || !db() || printing_)
        return;
    setPrinting(true);
    // Taken now and carried through the later steps, so a reload meanwhile cannot change what gets
    // printed.
    const Receipt receipt = saleReceipt(*detail_);
    async::onOwner(db()->run([](AppDatabase &db) {
            return ReceiptPrinterProfile::fromSetting(
                readAppSetting(db, ReceiptPrinterProfile::kKey).value_or(QString()));
        }),
        this, [this, receipt](QFuture<ReceiptPrinterProfile> done) {
            // Stays at its default when the setting cannot be read.
            ReceiptPrinterProfile profile;
            try {
                profile = done.result();
            } catch (const std::exception &e) {
                // An unreadable profile leaves the system dialog, which always works.
                qCWarning(lcDatabase) << "receipt printer setting not read:" << e.what();
            }
            if (!profile.isNetwork()) {
                printWithDialog(receipt);
                return;
            }
            // Talking to a network printer can take long, so it runs on the pool and only the
            // outcome returns to this object.
            async::onOwner(async::onPool([receipt, profile] { return profile.networkPrinter()->print(receipt); }),
                this, [this](QFuture<Result<PrintOutcome>> printed) {
                    setPrinting(false);
                    const Result<PrintOutcome> result = printed.result();
                    if (result.isFailure() && alerts())
                        alerts()->showAppError(this, result.failure().message());
                });
        });
}

void SaleDetailModel::printWithDialog(const Receipt &receipt)
{
    PrintDialog *dialog = documents() ? documents()->printDialog() : nullptr;
    // Checked before the PDF is built, so no work is done for a computer without a printer.
    if (!dialog || !dialog->hasPrinter()) {
        setPrinting(false);
        emit noPrinter();
        return;
    }
    // The PDF is built on the pool; the dialog itself is used only back here.
    async::onOwner(async::onPool([receipt] { return buildReceiptPdf(receipt); }),
        this, [this, receipt](QFuture<QByteArray> done) {
            QByteArray pdf;
            try {
                pdf = done.result();
            } catch (...) {
                // Without this reset, each later attempt to print or save would be refused.
                setPrinting(false);
                if (alerts())
                    alerts()->showAppError(this, SystemReceiptPrinter::kFailedMessage);
                return;
            }
            // Asked for again, because the dialog or its owner may have gone while the PDF was
            // being built.
            PrintDialog *dialog = documents() ? documents()->printDialog() : nullptr;
            if (!dialog) {
                setPrinting(false);
                emit noPrinter();
                return;
            }
            const Result<PrintOutcome> result = SystemReceiptPrinter(*dialog).print(receipt, pdf);
            setPrinting(false);
            // A closed dialog is no failure: nothing to say.
            if (result.isFailure() && alerts())
                alerts()->showAppError(this, result.failure().message());
        });
}

void SaleDetailModel::savePdf(const QString &dialogTitle)
{
    if (!detail_ || !documents() || printing_)
        return;
    setPrinting(true);
    const Receipt receipt = saleReceipt(*detail_);
    // The file name is fixed here from the receipt's number: number 15 would propose "15.pdf".
    async::onOwner(async::onPool([receipt] { return buildReceiptPdf(receipt); }),
        this, [this, dialogTitle, name = receipt.number + QStringLiteral(".pdf")](QFuture<QByteArray> done) {
            QByteArray pdf;
            try {
                pdf = done.result();
            } catch (...) {
                setPrinting(false);
                report(StorageFailure(kSaveFailed, std::current_exception()));
                return;
            }
            // The service was there at the start but may be gone by now; the flag is still
            // released.
            if (!documents()) {
                setPrinting(false);
                return;
            }
            async::onOwner(documents()->fileSaveService().save(pdf, dialogTitle, name), this, [this](QFuture<Result<std::optional<QUrl>>> saved) {
                    setPrinting(false);
                    // Three outcomes: a failure is reported, a saved file shows its path, and a
                    // success without a location stays silent.
                    const Result<std::optional<QUrl>> result = futureResult(saved, kSaveFailed);
                    if (result.isFailure()) {
                        report(result.failure());
                    } else if (result.value() && alerts()) {
                        alerts()->showAppAlert(this, QDir::toNativeSeparators(result.value()->toLocalFile()),
                                              QStringLiteral("Recibo guardado"));
                    }
                });
        });
}

// Changes ---------------------------------------------------------------------

QString SaleDetailModel::returnItem(const QString &itemId, const QString &quantity, const QString &reason,
                                    bool restock)
{
    // The returned text is for the form and covers input that can be judged at once. An empty text
    // means the request was started or quietly dropped; the outcome of the job arrives later
    // through alerts and leave.
    if (!detail_ || !db() || busy())
        return {};
    const SaleDetailItem *line = item(itemId);
    if (!line)
        return ReturnSale::kInvalidMessage;
    qint64 quantityMilli = 0;
    try {
        // The unit's own decimals limit what may be typed, so a product sold in whole pieces
        // refuses a fraction.
        quantityMilli = parseQuantityMilli(quantity, line->quantityDecimals);
    } catch (const FormatError &e) {
        return e.message();
    }
    // Asked only after the input has proved readable, so a typing error does not lead to a
    // permission check.
    if (!allow(kCancelPermission))
        return {};
    setBusy(true);
    // Copied because detail_ can be replaced while the job runs.
    const QString deviceId = detail_->company.deviceId;
    const QString saleId = detail_->sale.id;
    // Each job answers with the warehouse whose till was missing for the
    // cash given back, or nothing.
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<QString> {
            // The job uses captured values and its own database argument, not the model's members.
            // The clock and id generator are captured by reference and must outlive it.
            try {
                const User user = currentSessionUser(db);
                DeferredAlertRefresher refresher(db, clock, uuids);
                InventoryLedger ledger(db, refresher, uuids, clock);
                ReturnSale giveBack(db, uuids, ledger, clock);
                const Result<QString> done =
                    giveBack.call(deviceId, {ReturnLineInput{itemId, quantityMilli, restock}}, reason, saleId, user.id);
                if (done.isFailure())
                    return done;
                // An empty text means that a till took the cash or that none went back; otherwise
                // the warehouse name goes into the notice.
                return giveBack.cashWithoutTill() > 0 ? warehouseNameOf(db, saleId) : QString();
            } catch (...) {
                return StorageFailure(ReturnSale::kStorageMessage, std::current_exception());
            }
        }),
        this, [this](QFuture<Result<QString>> done) {
            // Released before the result is examined, so each path below leaves the page usable.
            setBusy(false);
            const Result<QString> result = futureResult(done, ReturnSale::kStorageMessage);
            if (result.isFailure()) {
                report(result.failure());
                return;
            }
            // Without alerts there is nothing to wait for, so the page is left at once.
            if (!alerts()) {
                emit leave(QStringLiteral("/sales"));
                return;
            }
            QString text = alerts()->translated(QStringLiteral("Devolução concluída."));
            if (!result.value().isEmpty())
                text += QStringLiteral("\n\n") + alerts()->translated(kNoTillReturnTemplate).arg(result.value());
            // The page is left only when the alert has finished, or its text would vanish with the
            // page.
            async::onOwner(alerts()->showTranslatedAlert(this, text),
                this, [this] { emit leave(QStringLiteral("/sales")); });
        });
    return {};
}

void SaleDetailModel::cancelSale(const QString &reason)
{
    // The permission comes last, so it is checked only when the sale could be cancelled now. A
    // blank reason is not tested here: ReverseSale refuses it and the message comes back as a
    // failure.
    if (!detail_ || !db() || busy() || !allow(kCancelPermission))
        return;
    setBusy(true);
    const QString companyId = detail_->company.id;
    const QString deviceId = detail_->company.deviceId;
    const QString saleId = detail_->sale.id;
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<QString> {
            try {
                const User user = currentSessionUser(db);
                DeferredAlertRefresher refresher(db, clock, uuids);
                InventoryLedger ledger(db, refresher, uuids, clock);
                ReverseSale reverse(db, ledger, uuids, clock);
                const Result<QString> done = reverse.call(deviceId, reason, saleId, user.id);
                if (done.isFailure())
                    return done;
                // Read right after the call on the same object, since the amount belongs to its
                // last successful call.
                return reverse.cashWithoutTill() > 0 ? warehouseNameOf(db, saleId) : QString();
            } catch (...) {
                return StorageFailure(ReverseSale::kStorageMessage, std::current_exception());
            }
        }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = futureResult(done, ReverseSale::kStorageMessage);
            if (result.isFailure()) {
                // The page stays open after a failure, so the user can correct the reason and try
                // again.
                report(result.failure());
            } else if (!result.value().isEmpty() && alerts()) {
                const QString text = alerts()->translated(kNoTillReversalTemplate).arg(result.value());
                async::onOwner(alerts()->showTranslatedAlert(this, text),
                    this, [this] { emit leave(QStringLiteral("/sales")); });
            } else {
                // Unlike a return, a plain cancellation leaves without a word; only cash without a
                // till is announced first.
                emit leave(QStringLiteral("/sales"));
            }
        });
}

QString SaleDetailModel::deliver(const QString &itemId, const QString &quantity)
{
    if (!detail_ || !db() || busy())
        return {};
    const SaleDetailItem *line = item(itemId);
    // Unlike returnItem, this reads the quantity without the unit's decimals; an unreadable text
    // and an unknown item give the same message.
    const std::optional<qint64> quantityMilli = SaleDeliveryService::readQuantity(quantity);
    if (!line || !quantityMilli)
        return SaleDeliveryService::kUnreadableMessage;
    if (!allow(kSellPermission)) {
        // A refused permission still closes the form, since no correction of the quantity could
        // help.
        emit formDone();
        return {};
    }
    setBusy(true);
    // A copy of the stored item as the page last saw it; the pointer from item may not survive
    // until the job runs.
    const SaleItem row = line->item;
    async::onOwner(db()->run([row, milli = *quantityMilli, &clock = clock()](AppDatabase &db) { return SaleDeliveryService(db, clock).deliver(row, milli); }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = futureResult(done, SaleDeliveryService::kStorageMessage);
            // The detail follows the database: a delivery shows without a word.
            // More than is pending goes back to the open form.
            if (result.isFailure())
                failForm(result.failure());
            else
                emit formDone();
        });
    return {};
}

// Has no form to answer to, so failures go to an alert instead of failForm, and success shows
// through the watcher.
void SaleDetailModel::deliverAll()
{
    if (!detail_ || !db() || busy() || !allow(kSellPermission))
        return;
    setBusy(true);
    std::vector<SaleItem> rows;
    // Lines already delivered in full are passed along as well; nothing is filtered here.
    for (const SaleDetailItem &line : detail_->items)
        rows.push_back(line.item);
    async::onOwner(db()->run([rows, &clock = clock()](AppDatabase &db) { return SaleDeliveryService(db, clock).deliverAll(rows); }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = futureResult(done, SaleDeliveryService::kStorageMessage);
            if (result.isFailure())
                report(result.failure());
        });
}

} // namespace korvane

#include "moc_sale_detail_model.cpp"
