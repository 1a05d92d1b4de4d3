/*
 * Backs the quotes list and runs the two steps of making a document: prepareCreate looks for a
 * product, create writes the quote. Both steps share the busy flag, run their database work as a
 * job, and take the outcome back in a callback that clears the flag before it emits signals. The
 * writing job is createQuote, whose refusals come back as a Result, and create sorts them by
 * failure code into those the form can mend and those that end it.
 */
#include "features/quotes/presentation/quotes_page_model.h"

#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/security/services/session_state.h"
#include "core/shop/shop_context.h"
#include "core/utils/date_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/quotes/domain/quote_service.h"
#include "l10n/localized_text.h"
#include "l10n/status_label.h"

#include <QDateTime>

namespace korvane {

namespace {

const QString kNoProducts = QStringLiteral("Cadastre um produto antes de criar o documento.");
const QString kNotConfigured = QStringLiteral("Empresa, armazém ou utilizador não configurado.");

// What the creation needs besides the dialog's choices, read in one job.
Result<QString> createQuote(AppDatabase &db, UuidGenerator &uuids, const Clock &clock, const QString &kind,
                            const QString &productId, const QString &quantityText)
{
    ShopContext shop(db);
    const auto company = shop.company();
    const auto warehouse = company ? shop.primaryWarehouse(company->id) : std::nullopt;
    std::optional<User> user;
    // Only a missing session is caught: user stays empty and is refused below. Any other exception
    // leaves createQuote.
    try {
        // The author is whoever is signed in, never another user in their place.
        user = currentSessionUser(db);
    } catch (const NoSessionUserError &) {
    }
    // Tested before the general check, which would also catch a missing warehouse but could not
    // give its particular reason.
    if (company && !warehouse && user)
        return ValidationFailure(shop.noPrimaryWarehouseReason(company->id, kNotConfigured));
    // Past this point company, warehouse and user all hold a value, so the dereferences below are
    // valid.
    if (!company || !warehouse || !user)
        return ValidationFailure(kNotConfigured);
    QuoteService quotes(db, uuids, clock);
    const Result<QuoteLineInput> line = quotes.line(productId, quantityText);
    // Only the missing product gets new wording. Other failures pass unchanged, because create()
    // recognises a refused quantity by its code.
    if (line.isFailure())
        return line.failure().code() == QuoteService::kNoProductCode ? ValidationFailure(kNoProducts)
                                                                     : line.failure();
    return quotes.create(company->id, company->deviceId, kind, {line.value()}, user->id, warehouse->id);
}

} // namespace

QString quoteKindLabel(const QString &kind)
{
    // Any kind other than "budget", even an empty one, reads as "Cotação".
    return kind == u"budget" ? QStringLiteral("Orçamento") : QStringLiteral("Cotação");
}

QuotesPageModel::QuotesPageModel(QObject *parent)
    : PageViewModel(parent),
      quotes_({QStringLiteral("quoteId"), QStringLiteral("documentNumber"), QStringLiteral("kind"),
               QStringLiteral("status")},
              QStringLiteral("quoteId"))
{
    // Language and zone are asked for when the role is computed, not fixed here, so a re-read
    // picks up a new language.
    quotes_.addRole("subtitle", [this](const ResultRow &row) {
        return subtitle(language(), row.text(u"kind"), row.text(u"status"), row.integer(u"createdAt"), shopZone());
    });
    quotes_.addRole("total", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"totalMinor")); });
    // The subtitles are made per row: read again in the new language.
    connect(this, &PageViewModel::languageChanged, this, &QuotesPageModel::watchQuotes);
}

QuotesPageModel::~QuotesPageModel() = default;

QString QuotesPageModel::subtitle(const QString &language, const QString &kind, const QString &status,
                                  qint64 createdAt, const QTimeZone &zone)
{
    // createdAt is in seconds, and the day depends on zone: 23:30 in one zone can already be the
    // next day in another.
    const QString day = formatDate(Timestamp::fromSeconds(createdAt), zone);
    const QString dot = QStringLiteral(" · ");
    return translateAppText(language, statusLabel(language, kind) + dot + statusLabel(language, status) + dot + day);
}

void QuotesPageModel::watchQuotes()
{
    // A language change can call this before there is a database; servicesReady() calls it again
    // once there is one.
    if (!db())
        return;
    // Every company's documents, as the shop's one list.
    quotes_.watch(*db(), {QuoteService::kListSql, {}, 50});
}

void QuotesPageModel::prepareCreate()
{
    if (!db() || busy())
        return;
    setBusy(true);
    // The job borrows uuids and clock by reference, so both must outlive it.
    async::onOwner(db()->run([&uuids = uuids(), &clock = clock()](AppDatabase &db) { return QuoteService(db, uuids, clock).anyProduct(); }),
        this, [this](QFuture<bool> done) {
            setBusy(false);
            bool any = false;
            try {
                // result() rethrows what the job threw, so a failed read is not taken for an empty
                // product list.
                any = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcQuotes) << "products not read:" << e.what();
                showReadError(e);
                return;
            }
            if (!any) {
                if (alerts())
                    alerts()->showAppError(this, kNoProducts);
                return;
            }
            emit createReady();
        });
}

void QuotesPageModel::create(const QString &kind, const QString &productId, const QString &quantityText)
{
    if (!db() || busy())
        return;
    setBusy(true);
    // The texts are copied into the job, since the caller's references may be gone by the time it
    // runs.
    async::onOwner(db()->run([kind, productId, quantityText, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            return createQuote(db, uuids, clock, kind, productId, quantityText);
        }),
        this, [this, kind](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = futureResult(done, QuoteService::kCreateFailed);
            // A refused quantity returns before formDone, which would end the form and lose what
            // was typed.
            if (result.isFailure() && result.failure().code() == QuoteService::kQuantityCode) {
                emit formRefused(translateFailure(language(), result.failure()));
                return;
            }
            // Emitted for success and for the remaining failures alike, ahead of the message that
            // follows.
            emit formDone();
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            emit created(result.value());
            if (alerts())
                alerts()->showAppAlert(this, kind == u"budget" ? QStringLiteral("Orçamento guardado com sucesso.")
                                                              : QStringLiteral("Cotação guardada com sucesso."));
        });
}

} // namespace korvane

#include "moc_quotes_page_model.cpp"
