#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/uuid.h"
#include "core/shop/alert_refresher.h"
#include "features/pos/domain/pos_checkout.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// One line of a quotation or budget as the caller gives it.
struct QuoteLineInput {
    QString productId;
    QString description;       // the product's name
    qint64 quantityMilli = 0;  // at least 1
    qint64 unitPriceMinor = 0; // not negative; 0 is allowed
};

// A product a line may name now, with the decimals a quantity of it may have.
struct QuoteProduct {
    QString id;
    QString name;
    qint64 saleMinor = 0;
    int decimals = 0; // quantityPrecision of its unit; 0 without one
};

// The sale a document became.
struct QuoteSale {
    QString saleId;
    QString documentNumber;
    qint64 changeMinor = 0; // tendered - total
    // As at the point of sale: the warehouse when cash changed hands with no
    // open till of this computer there.
    std::optional<QString> noTillIn;
};

// One document as its detail page shows it.
struct QuoteDetail {
    Quote quote;
    QString saleNumber; // the sale it became; empty before
    // Its lines in the order they were stored: itemId, description,
    // productId, quantityMilli, unitPriceMinor, totalMinor.
    std::vector<ResultRow> items;
};

// The shop's price documents that are not sales: quotations (kind "quote",
// numbered "COT") and budgets (kind "budget", numbered "ORC"), each with its
// own counter. Every edit, archive and conversion leaves one "quote" outbox
// row; creation leaves none. A
// change made from a copy older than the stored row is refused, so one
// computer never writes over another's edit.
class QuoteService {
public:
    explicit QuoteService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The new document's id. The number is taken inside the transaction, so a
    // refused creation leaves the counter as it was.
    Result<QString> create(const QString &companyId, const QString &deviceId, const QString &kind,
                           const std::vector<QuoteLineInput> &lines, const QString &userId,
                           const QString &warehouseId);
    // Replaces the kind and every line of the document; the number stays.
    Result<void> update(const Quote &quote, const QString &kind, const std::vector<QuoteLineInput> &lines);
    // Hides the document from the list; its lines stay.
    Result<void> archive(const Quote &quote);
    // Records the document as a sale at the quoted prices, through the same
    // warehouse choice, cash session, "VEN" numbering and CompleteSale as the
    // point of sale, and marks the document "converted" in the same
    // transaction: a document becomes a sale once only.
    Result<QuoteSale> convert(const Quote &quote, const PosPaymentRecord &payment,
                              const std::optional<QString> &customerId, const QString &userId,
                              AlertRefresher &alerts);

    // The product when a line may name it: neither archived nor made inactive.
    std::optional<QuoteProduct> product(const QString &productId);
    // Whether any product may be named at all.
    bool anyProduct();
    // The one line a screen makes: the product at today's sale price and the
    // quantity typed, read by the product's unit. A product a line may not
    // name is refused with kNoProductCode, a quantity with kQuantityCode.
    Result<QuoteLineInput> line(const QString &productId, const QString &quantityText);

    // "COT" for a quotation, "ORC" for a budget.
    static QString prefixFor(const QString &kind);
    static bool isKind(const QString &kind);
    // Sum of quantity x price / 1000 per line, each truncated; none when a
    // line is invalid or a sum does not fit in 64 bits.
    static std::optional<qint64> totalOf(const std::vector<QuoteLineInput> &lines);

    // The outbox payloads, keys in the order receivers read them; the writer
    // adds "updatedAt" last.
    static JsonObject updatePayload(const QString &kind, qint64 totalMinor, const std::vector<QuoteLineInput> &lines);
    static JsonObject deletePayload(Timestamp at);
    static JsonObject convertPayload(const Quote &quote, const std::vector<QuoteLineInput> &lines,
                                     const QString &saleId);

    // The screens' quantity rule, as the point of sale reads a quantity: at
    // most decimalPlaces decimals (quantityPrecision of the product's unit,
    // so a sale made from the document can be sold, returned and delivered),
    // refused with the reader's sentence, and above zero.
    static Result<qint64> readQuantity(const QString &text, int decimalPlaces);
    // 1000 -> "1.0", 2500 -> "2.5", 125 -> "0.125".
    static QString quantityText(qint64 quantityMilli);

    // The document with its lines and the number of the sale it became; none
    // for an unknown id (an archived document is still read).
    std::optional<QuoteDetail> detail(const QString &quoteId);
    // The same, read again after every commit that changes it; the document
    // and its lines always come from the same commit.
    StreamHandle watchDetail(const QString &quoteId, QObject *context,
                             std::function<void(const std::optional<QuoteDetail> &)> onDetail,
                             std::function<void(const QString &)> onError);

    // The quotes list: every company's live documents, newest first (one
    // SELECT without LIMIT, for a paged stream).
    static inline const QString kListSql = QStringLiteral(
        "SELECT id AS quoteId, document_number AS documentNumber, kind, status, created_at AS createdAt, "
        "total_minor AS totalMinor FROM quotes WHERE deleted_at IS NULL ORDER BY created_at DESC, id DESC");

    static inline const QString kQuantityMessage = QStringLiteral("Informe uma quantidade válida.");
    static inline const QString kNoProductCode = QStringLiteral("quotes.no_product");
    static inline const QString kQuantityCode = QStringLiteral("quotes.quantity");
    static inline const QString kNoProductMessage = QStringLiteral("Produto não encontrado.");
    static inline const QString kKindMessage = QStringLiteral("Tipo de documento inválido.");
    static inline const QString kLinesMessage = QStringLiteral("Adicione itens válidos.");
    static inline const QString kCreateFailed = QStringLiteral("Não foi possível criar a cotação.");
    static inline const QString kUpdateFailed = QStringLiteral("Não foi possível editar o documento.");
    static inline const QString kArchiveFailed = QStringLiteral("Não foi possível apagar o documento.");
    static inline const QString kConvertFailed = QStringLiteral("Não foi possível converter o documento em venda.");
    static inline const QString kStaleMessage =
        QStringLiteral("Este documento foi alterado entretanto. Abra-o de novo e repita a alteração.");
    static inline const QString kNotFoundMessage = QStringLiteral("Documento não encontrado.");
    static inline const QString kConvertedMessage = QStringLiteral("Este documento já foi convertido em venda.");
    static inline const QString kArchivedMessage =
        QStringLiteral("Este documento foi apagado e já não pode ser convertido.");

private:
    // The stored row of the caller's copy, read inside the write transaction;
    // throws the refusal when it is gone or no longer the copy's version.
    Quote _current(const Quote &quote);
    void _insertLines(const QString &quoteId, const std::vector<QuoteLineInput> &lines);
    void _writeOperation(const Quote &quote, const QString &operation, qint64 version, Timestamp at,
                         JsonObject payload);
    QuoteSale _convert(const Quote &quote, const PosPaymentRecord &payment, const std::optional<QString> &customerId,
                       const QString &userId, AlertRefresher &alerts);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
