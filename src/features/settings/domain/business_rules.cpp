/*
 * Stores the negative-stock policy and adds tax rates, converting between typed percentages and
 * whole basis points. Rates are kept as integers, so no floating-point rounding enters. Writes
 * turn exceptions into a StorageFailure that keeps the cause, while unusable input is answered
 * before the database is touched.
 */
#include "features/settings/domain/business_rules.h"

#include "core/database/app_settings_store.h"
#include "features/inventory/domain/negative_stock_policy.h"
#include "core/shop/shop_context.h"

#include <QRegularExpression>

namespace korvane {

StreamListModel::Query BusinessRules::taxRatesQuery()
{
    return {QStringLiteral("SELECT id, name, rate_basis_points, price_includes_tax FROM tax_rates "
                           "ORDER BY created_at, id"),
            {}};
}

std::optional<qint64> BusinessRules::percentBasisPoints(const QString &text)
{
    // One to six digits, then optionally a point or comma with one or two decimals. A minus sign,
    // a third decimal or a thousands separator does not match. The digit limit keeps the result
    // far inside qint64.
    static const QRegularExpression pattern(QStringLiteral("^\\+?(\\d{1,6})(?:[.,](\\d{1,2}))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 whole = match.captured(1).toLongLong();
    // Padding on the right gives the decimals their place value: "16,5" has fraction "5", which
    // becomes "50", so 1600 + 50 = 1650. "16,05" gives 1605, and "16" gets "00".
    const QString fraction = match.captured(2).leftJustified(2, u'0');
    return whole * 100 + fraction.toLongLong();
}

QString BusinessRules::percentText(qint64 basisPoints, const QString &language)
{
    // The sign is handled apart from the digits because the whole part can be zero: -50 would
    // otherwise lose its minus in the division, and now gives "-0,5%".
    const qint64 magnitude = basisPoints < 0 ? -basisPoints : basisPoints;
    QString fraction = QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    // At most one zero is dropped, so a decimal always remains: "00" becomes "0" and "50" becomes
    // "5", while "05" stays.
    if (fraction.endsWith(u'0'))
        fraction.chop(1);
    const QChar mark = language == QLatin1String("en") ? QLatin1Char('.') : QLatin1Char(',');
    return (basisPoints < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + mark + fraction +
           QLatin1Char('%');
}

Result<void> BusinessRules::savePolicy(const QString &code, Timestamp now)
{
    try {
        writeAppSetting(db_, NegativeStockPolicy::kKey, NegativeStockPolicy::settingText(code), now);
        return {};
    } catch (...) {
        return StorageFailure(kPolicyStorageMessage, std::current_exception());
    }
}

Result<bool> BusinessRules::addTax(const QString &name, const QString &percent, bool priceIncludesTax, Timestamp now)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Reached only with a usable name, so a blank name gives false even when the percentage is
    // invalid too.
    const std::optional<qint64> basisPoints = percentBasisPoints(percent);
    if (!basisPoints)
        return ValidationFailure(kPercentCode, kPercentMessage, {percent.trimmed()});
    try {
        const Company company = requireCompany(db_);
        auto row = TaxRatesCompanion::insert(uuids_.v7(), now, now, company.deviceId, company.id, trimmed, *basisPoints);
        row.priceIncludesTax = priceIncludesTax;
        db_.insert(db_.taxRates(), row);
        return true;
    } catch (...) {
        return StorageFailure(kTaxStorageMessage, std::current_exception());
    }
}

} // namespace korvane
