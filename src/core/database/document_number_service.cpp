#include "core/database/document_number_service.h"

#include "core/database/app_database.h"
#include "core/utils/clock.h"

namespace korvane {

DocumentNumberService::DocumentNumberService(AppDatabase &db) : DocumentNumberService(db, Clock::system()) {}

DocumentNumberService::DocumentNumberService(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

QString DocumentNumberService::next(const QString &companyId, const QString &deviceId, const QString &prefix,
                                    const QString &documentType)
{
    return db_.transaction([&] { return _next(companyId, deviceId, prefix, documentType); });
}

QString DocumentNumberService::devicePiece(const QString &deviceId)
{
    QString piece = deviceId;
    piece.remove(QLatin1Char('-'));
    piece += QStringLiteral("0000");
    return piece.left(4).toUpper();
}

QString DocumentNumberService::_next(const QString &companyId, const QString &deviceId, const QString &prefix,
                                     const QString &documentType)
{
    const qint64 year = clock_.nowUtc().toUtc().toDateTime().date().year();
    const auto row = db_.selectRow(db_.documentSequences(),
                                   QStringLiteral("WHERE company_id = ? AND document_type = ? AND year = ?"),
                                   {companyId, documentType, year});
    qint64 counter = 1;
    if (!row) {
        auto insert = DocumentSequencesCompanion::insert(companyId, documentType, year);
        insert.nextValue = qint64(2);
        db_.insert(db_.documentSequences(), insert);
    } else {
        counter = row->nextValue;
        DocumentSequencesCompanion change;
        change.nextValue = counter + 1;
        db_.update(db_.documentSequences(), change, QStringLiteral("company_id = ? AND document_type = ? AND year = ?"),
                   {companyId, documentType, year});
    }
    return prefix + QLatin1Char('-') + QString::number(year) + QLatin1Char('-')
           + QStringLiteral("%1").arg(counter, 6, 10, QLatin1Char('0')) + QLatin1Char('-') + devicePiece(deviceId);
}

} // namespace korvane
