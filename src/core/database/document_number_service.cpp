/*
 * Builds document numbers from a stored counter and moves that counter on in the same transaction.
 * The counter row is found by company, document type and year, while the prefix decides which
 * table is searched for numbers already in use. The device id only shapes the end of the number,
 * so devices writing to the same file share one counter.
 */
#include "core/database/document_number_service.h"

#include "core/database/app_database.h"
#include "core/utils/clock.h"

#include <utility>

namespace korvane {

DocumentNumberService::DocumentNumberService(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

QString DocumentNumberService::next(const QString &companyId, const QString &deviceId, const QString &prefix,
                                    const QString &documentType)
{
    // Reading the counter, searching for a free number and storing the next value must stand or
    // fall together; an exception rolls back the counter too.
    return db_.transaction([&] { return _next(companyId, deviceId, prefix, documentType); });
}

QString DocumentNumberService::devicePiece(const QString &deviceId)
{
    // The zeros are added before the cut, so short ids still give four characters: "a-b" becomes
    // "ab0000", then "AB00".
    QString piece = deviceId;
    piece.remove(QLatin1Char('-'));
    piece += QStringLiteral("0000");
    return piece.left(4).toUpper();
}

namespace {

// Where each series' documents are kept, by the prefix their numbers carry.
const char *documentTable(const QString &prefix)
{
    static const std::pair<const char *, const char *> tables[] = {
        {"VEN", "sales"},          {"CAN", "sales"},           {"DEV", "sale_returns"},
        {"COT", "quotes"},         {"ORC", "quotes"},          {"TRF", "stock_transfers"},
        {"INV", "stock_counts"},   {"PC", "purchase_orders"},  {"COM", "purchases"},
    };
    for (const auto &[known, table] : tables) {
        if (prefix == QLatin1String(known))
            return table;
    }
    // A prefix outside the list skips the search for taken numbers, and the counter is used as it
    // stands.
    return nullptr;
}

} // namespace

QString DocumentNumberService::_next(const QString &companyId, const QString &deviceId, const QString &prefix,
                                     const QString &documentType)
{
    const qint64 year = clock_.nowUtc().toUtc().toDateTime().date().year();
    const auto row = db_.selectRow(db_.documentSequences(),
                                   QStringLiteral("WHERE company_id = ? AND document_type = ? AND year = ?"),
                                   {companyId, documentType, year});
    // Six digits is a minimum width: 42 gives 000042, while 1000000 keeps its seven digits.
    const auto number = [&](qint64 counter) {
        return prefix + QLatin1Char('-') + QString::number(year) + QLatin1Char('-')
               + QStringLiteral("%1").arg(counter, 6, 10, QLatin1Char('0')) + QLatin1Char('-') + devicePiece(deviceId);
    };
    qint64 counter = row ? row->nextValue : 1;
    // A number may be taken already: another computer's document arrived with
    // it, or a copy of this file was restored elsewhere. The next free one is
    // given instead, and the counter moves past it.
    if (const char *table = documentTable(prefix)) {
        const QString taken = QStringLiteral("SELECT 1 FROM ") + QLatin1String(table)
                              + QStringLiteral(" WHERE company_id = ? AND document_number = ?");
        // The whole number is compared, device piece included. With the counter at 7 and numbers 7
        // and 8 taken, 9 is given and 10 stored.
        while (db_.selectFirst(taken, {companyId, number(counter)}))
            ++counter;
    }
    if (!row) {
        auto insert = DocumentSequencesCompanion::insert(companyId, documentType, year);
        insert.nextValue = counter + 1;
        db_.insert(db_.documentSequences(), insert);
    } else {
        DocumentSequencesCompanion change;
        change.nextValue = counter + 1;
        db_.update(db_.documentSequences(), change, QStringLiteral("company_id = ? AND document_type = ? AND year = ?"),
                   {companyId, documentType, year});
    }
    return number(counter);
}

} // namespace korvane
