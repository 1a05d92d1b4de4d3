/*
 * Backs the form that edits the receipt-printer profile and prints a test receipt with it. The
 * stored profile is read through a database job once the services are ready, and profile_ then
 * feeds the page's properties. Saving and testing both pass the raw form text through profileOf,
 * so a test follows the same fallback rules as a stored profile. Results come back through
 * async::onOwner. A save is guarded by the page's busy state and a test by the separate sending_
 * flag, which finishTest lowers.
 */
#include "features/settings/presentation/printing_settings_page_model.h"

#include "core/database/app_settings_store.h"
#include "core/network/async.h"
#include "core/printing/receipt_pdf.h"
#include "core/printing/system_receipt_printer.h"
#include "core/utils/clock.h"


namespace korvane {

namespace {

const QString kStorageMessage = QStringLiteral("Não foi possível guardar o perfil de impressão.");
const QString kNoPrinterMessage = QStringLiteral("Não há nenhuma impressora instalada neste computador.");

} // namespace

PrintingSettingsPageModel::PrintingSettingsPageModel(QObject *parent) : PageViewModel(parent) {}

void PrintingSettingsPageModel::setSending(bool sending)
{
    if (sending_ == sending)
        return;
    sending_ = sending;
    emit sendingChanged();
}

Receipt PrintingSettingsPageModel::testReceipt(Timestamp now)
{
    Receipt receipt;
    receipt.title = QStringLiteral("KORVANE");
    receipt.number = QStringLiteral("TESTE-001");
    receipt.date = now;
    // The line, the subtotal, the total and the single payment all carry 10000 minor units, that
    // is 100.00, with no discount. Change them together or the printed receipt no longer adds up.
    receipt.lines = {{QStringLiteral("Página de teste"), 1000, 10000, 10000}};
    receipt.subtotalMinor = 10000;
    receipt.discountMinor = 0;
    receipt.totalMinor = 10000;
    receipt.payments = {{QStringLiteral("Dinheiro"), 10000}};
    receipt.footer = QStringLiteral("Impressora configurada com sucesso.");
    return receipt;
}

ReceiptPrinterProfile PrintingSettingsPageModel::profileOf(const QString &type, const QString &width,
                                                           const QString &host, const QString &port)
{
    ReceiptPrinterProfile profile;
    // Unknown text falls back instead of failing: anything but the network type becomes the system
    // printer, and any width but 58 becomes 80. A width of "72", for example, is stored as "80".
    profile.type = type == ReceiptPrinterProfile::kNetwork ? ReceiptPrinterProfile::kNetwork
                                                           : ReceiptPrinterProfile::kSystem;
    profile.width = width == u"58" ? QStringLiteral("58") : QStringLiteral("80");
    profile.host = host.trimmed();
    profile.port = ReceiptPrinterProfile::portFrom(port);
    return profile;
}

void PrintingSettingsPageModel::servicesReady()
{
    if (!db())
        return;
    async::onOwner(db()->run([](AppDatabase &db) {
            // An absent setting is passed on as empty text, so fromSetting alone decides which
            // profile a shop starts with before its first save.
            return ReceiptPrinterProfile::fromSetting(
                readAppSetting(db, ReceiptPrinterProfile::kKey).value_or(QString()));
        }),
        this, [this](QFuture<ReceiptPrinterProfile> done) {
            try {
                profile_ = done.result();
            } catch (const std::exception &e) {
                showReadError(e);
            }
            // Set after a failed read as well, so the page leaves its loading state; profile_ then
            // keeps the value it had before the read.
            loaded_ = true;
            emit profileChanged();
        });
}

void PrintingSettingsPageModel::save(const QString &type, const QString &width, const QString &host,
                                     const QString &port)
{
    // The permission is asked last, so a call ignored for want of a database or because the page
    // is busy never gets as far as that check.
    if (!db() || busy() || !allow(QStringLiteral("settings.manage")))
        return;
    const ReceiptPrinterProfile profile = profileOf(type, width, host, port);
    const Timestamp now = clock().nowUtc();
    setBusy(true);
    async::onOwner(db()->run([profile, now](AppDatabase &db) -> Result<void> {
            // An exception becomes a failure value inside the job, so the handler deals with one
            // kind of outcome.
            try {
                writeAppSetting(db, ReceiptPrinterProfile::kKey, profile.settingText(), now);
                return {};
            } catch (...) {
                return StorageFailure(kStorageMessage, std::current_exception());
            }
        }),
        this, [this, profile](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = resultOf(done, kStorageMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            // Replaced only after the write succeeded: a failed save leaves the properties on the
            // last profile known to be stored.
            profile_ = profile;
            emit profileChanged();
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Perfil de impressão salvo."));
        });
}

void PrintingSettingsPageModel::test(const QString &type, const QString &host, const QString &port)
{
    // The page's database brings the clock the test receipt is dated by.
    if (sending_ || !db())
        return;
    const ReceiptPrinterProfile profile = profileOf(type, QStringLiteral("80"), host, port);
    const Receipt receipt = testReceipt(clock().nowUtc());
    // From here a second test is refused until finishTest runs.
    setSending(true);
    if (profile.isNetwork()) {
        // The send blocks for up to its timeout: off the window's thread.
        async::onOwner(async::onPool([profile, receipt] { return profile.networkPrinter()->print(receipt); }),
            this, [this](QFuture<Result<PrintOutcome>> done) { finishTest(done.result()); });
        return;
    }
    // Checked before the PDF is built, so without an installed printer nothing is rendered and the
    // user hears of it at once.
    PrintDialog *dialog = documents() ? documents()->printDialog() : nullptr;
    if (!dialog || !dialog->hasPrinter()) {
        finishTest(StorageFailure(kNoPrinterMessage, {}));
        return;
    }
    async::onOwner(async::onPool([receipt] { return buildReceiptPdf(receipt); }),
        this, [this, receipt](QFuture<QByteArray> done) {
            QByteArray pdf;
            try {
                pdf = done.result();
            } catch (...) {
                finishTest(StorageFailure(SystemReceiptPrinter::kFailedMessage, std::current_exception()));
                return;
            }
            // Looked up again instead of captured, because the dialog may have gone while the pool
            // was building the PDF.
            PrintDialog *dialog = documents() ? documents()->printDialog() : nullptr;
            if (!dialog) {
                finishTest(StorageFailure(kNoPrinterMessage, {}));
                return;
            }
            finishTest(SystemReceiptPrinter(*dialog).print(receipt, pdf));
        });
}

void PrintingSettingsPageModel::finishTest(const Result<PrintOutcome> &result)
{
    // Lowered before the alerts are looked at, so a page without alerts can still send another
    // test.
    setSending(false);
    if (!alerts())
        return;
    // A successful result other than printed is met with silence: it is no error, and no page was
    // sent that could be announced.
    if (result.isFailure())
        alerts()->showAppError(this, result.failure().message());
    else if (result.value() == PrintOutcome::printed)
        alerts()->showAppAlert(this, QStringLiteral("Página de teste enviada."));
}

} // namespace korvane

#include "moc_printing_settings_page_model.cpp"
