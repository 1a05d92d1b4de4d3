#include "features/quotes/presentation/quotes_page_model.h"

#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/security/services/session_state.h"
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
Result<QString> createQuote(AppDatabase &db, const QString &kind, const QString &productId, qint64 quantityMilli)
{
    const auto company = db.selectRow(db.companies(), QStringLiteral("LIMIT 1"));
    const auto warehouse =
        db.selectRow(db.warehouses(), QStringLiteral("WHERE deleted_at IS NULL AND active = 1 LIMIT 1"));
    std::optional<User> user;
    try {
        // The author is whoever is signed in, never another user in their place.
        user = currentSessionUser(db);
    } catch (const NoSessionUserError &) {
    }
    if (!company || !warehouse || !user)
        return ValidationFailure(kNotConfigured);
    const auto product = db.selectRow(
        db.products(), QStringLiteral("WHERE id = ? AND deleted_at IS NULL AND active = 1"), {productId});
    if (!product)
        return ValidationFailure(kNoProducts);
    return QuoteService(db).create(company->id, company->deviceId, kind,
                                   {{product->id, product->name, quantityMilli, product->saleMinor}}, user->id,
                                   warehouse->id);
}

} // namespace

std::vector<ResultRow> quoteProductRows(AppDatabase &db)
{
    // Storage order, as the products were made; each with the decimals its
    // unit allows.
    std::vector<ResultRow> rows = db.select(QStringLiteral(
        "SELECT p.id AS productId, p.name, u.code AS unitCode, u.decimal_places AS unitDecimals FROM products p "
        "LEFT JOIN units u ON u.id = p.unit_id WHERE p.deleted_at IS NULL AND p.active = 1 ORDER BY p.rowid"));
    for (ResultRow &row : rows) {
        const int decimals = row.value(u"unitCode").isNull()
                                 ? 0
                                 : quantityPrecision(row.text(u"unitCode"), row.integer(u"unitDecimals"));
        row = ResultRow::fromPairs({{QStringLiteral("productId"), row.text(u"productId")},
                                    {QStringLiteral("name"), row.text(u"name")},
                                    {QStringLiteral("decimals"), qint64(decimals)}});
    }
    return rows;
}

int quoteProductDecimals(const StreamListModel &products, const QString &productId)
{
    const int row = products.indexOfKey(productId);
    return row < 0 ? 0 : int(products.rows()[size_t(row)].integer(u"decimals"));
}

QString quoteKindLabel(const QString &kind)
{
    return kind == u"budget" ? QStringLiteral("Orçamento") : QStringLiteral("Cotação");
}

QuotesPageModel::QuotesPageModel(QObject *parent)
    : PageViewModel(parent),
      quotes_({QStringLiteral("quoteId"), QStringLiteral("documentNumber"), QStringLiteral("kind"),
               QStringLiteral("status")},
              QStringLiteral("quoteId")),
      products_({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("decimals")},
                QStringLiteral("productId"))
{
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
    const QString day = formatDate(Timestamp::fromSeconds(createdAt), zone);
    const QString dot = QStringLiteral(" · ");
    return translateAppText(language, statusLabel(language, kind) + dot + statusLabel(language, status) + dot + day);
}

void QuotesPageModel::watchQuotes()
{
    if (!db())
        return;
    // Every company's documents, as the shop's one list.
    quotes_.watch(*db(), {QStringLiteral("SELECT id AS quoteId, document_number AS documentNumber, kind, status, "
                                         "created_at AS createdAt, total_minor AS totalMinor FROM quotes "
                                         "WHERE deleted_at IS NULL ORDER BY created_at DESC, id DESC"),
                          {},
                          50});
}

void QuotesPageModel::prepareCreate()
{
    if (!db() || busy())
        return;
    setBusy(true);
    async::onOwner(db()->run([](AppDatabase &db) { return quoteProductRows(db); }),
        this, [this](QFuture<std::vector<ResultRow>> done) {
            setBusy(false);
            std::vector<ResultRow> rows;
            try {
                rows = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcQuotes) << "products not read:" << e.what();
                showReadError(e);
                return;
            }
            if (rows.empty()) {
                if (alerts())
                    alerts()->showAppError(this, kNoProducts);
                return;
            }
            products_.setRows(std::move(rows));
            emit createReady();
        });
}

void QuotesPageModel::create(const QString &kind, const QString &productId, const QString &quantityText)
{
    if (!db() || busy())
        return;
    const Result<qint64> quantity = QuoteService::readQuantity(quantityText, quoteProductDecimals(products_, productId));
    if (quantity.isFailure()) {
        showFailure(quantity.failure());
        return;
    }
    setBusy(true);
    async::onOwner(db()->run([kind, productId, milli = quantity.value()](AppDatabase &db) { return createQuote(db, kind, productId, milli); }),
        this, [this, kind](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = futureResult(done, QuoteService::kCreateFailed);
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
