#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/errors/result.h"
#include "core/utils/timestamp.h"
#include "core/utils/uuid.h"

#include <QString>

#include <optional>

namespace korvane {

// The negative-stock policy and the shop's tax rates.
class BusinessRules {
public:
    static inline const QString kPercentCode = QStringLiteral("tax.percent");
    static inline const QString kPercentMessage =
        QStringLiteral("Percentual inválido: %1. Use um número como 16 ou 16,5.");
    static inline const QString kTaxStorageMessage = QStringLiteral("Não foi possível adicionar a taxa.");
    static inline const QString kPolicyStorageMessage = QStringLiteral("Não foi possível guardar a política de stock.");

    BusinessRules(AppDatabase &db, UuidGenerator &uuids) : db_(db), uuids_(uuids) {}

    // A percentage typed as decimal text ("16", "16.5", "16,5", up to two
    // decimals) in basis points (1650); nothing for other text or a negative.
    static std::optional<qint64> percentBasisPoints(const QString &text);
    // 1600 -> "16,0%", 1750 -> "17,5%", 1625 -> "16,25%" in Portuguese
    // ("pt"); with a decimal point in English ("en").
    static QString percentText(qint64 basisPoints, const QString &language);

    // The rates list: every rate, whatever its company or state (rates from
    // the shop's other computers show too), oldest first: id, name,
    // rate_basis_points, price_includes_tax.
    static StreamListModel::Query taxRatesQuery();

    Result<void> savePolicy(const QString &code, Timestamp now);
    // Adds a rate of this shop; a blank name adds nothing (false).
    Result<bool> addTax(const QString &name, const QString &percent, bool priceIncludesTax, Timestamp now);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
};

} // namespace korvane
