/*
 * Records lots and changes their expiry dates, reporting problems as Result failures: refused
 * input as ValidationFailure, anything thrown during the database work as StorageFailure. create
 * passes the typed expiry through parseExpiry before it writes, while setExpiry takes a timestamp
 * that is already parsed.
 */
#include "features/inventory/domain/lot_service.h"

#include <QDate>
#include <QRegularExpression>

namespace korvane {

LotService::LotService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

Result<std::optional<Timestamp>> LotService::parseExpiry(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::optional<Timestamp>();
    // Month and day may have one digit, so "2025-3-7" passes. "2025-2-30" also fits the pattern
    // and is refused only by the isValid check below.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const auto match = form.match(trimmed);
    // Read as written: a day out of range is refused, never carried into the next month.
    const QDate date = match.hasMatch()
                           ? QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
                           : QDate();
    if (!date.isValid())
        return ValidationFailure(kInvalidDateCode, kInvalidDateTemplate, {trimmed});
    return std::optional<Timestamp>(Timestamp::fromDateTime(QDateTime(date, QTime(0, 0), Qt::UTC)));
}

Result<QString> LotService::create(const NewLot &lot)
{
    const QString batch = lot.batchNumber.trimmed();
    if (batch.isEmpty())
        return ValidationFailure(kBlankBatchMessage);
    const auto expiry = parseExpiry(lot.expiryText);
    if (expiry.isFailure())
        return expiry.failure();

    const QString id = uuids_.v7();
    try {
        // One clock reading fills both time arguments, so they are equal on a new lot.
        const Timestamp now = clock_.nowUtc().toUtc();
        auto row = LotsCompanion::insert(id, now, now, lot.deviceId, lot.productId, lot.warehouseId, batch);
        row.expiresAt = expiry.value();
        row.manufacturedAt = std::optional<Timestamp>();
        db_.insert(db_.lots(), row);
    } catch (...) {
        return StorageFailure(kCreateFailedMessage, std::current_exception());
    }
    return id;
}

Result<void> LotService::setExpiry(const QString &lotId, std::optional<Timestamp> expiresAt)
{
    try {
        LotsCompanion change;
        change.expiresAt = expiresAt;
        change.updatedAt = clock_.nowUtc().toUtc();
        // Any count but one, such as zero for an unknown id, is thrown into the catch below, so
        // the caller gets a StorageFailure rather than a silent success.
        if (db_.update(db_.lots(), change, QStringLiteral("id = ?"), {lotId}) != 1)
            throw DatabaseError(QStringLiteral("No lot with id ") + lotId);
    } catch (...) {
        return StorageFailure(kExpiryFailedMessage, std::current_exception());
    }
    return {};
}

} // namespace korvane
