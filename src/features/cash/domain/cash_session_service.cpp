/*
 * Opens, closes and totals cash sessions, and gathers a company's registers with their open
 * sessions for display. The writes read the state, check it and change it inside one database
 * transaction. A rule found broken there is thrown as a Refusal and comes back as that refusal's
 * own failure; anything else thrown becomes a storage failure. The cash expected in a till comes
 * from one shared SQL fragment, so closing, the single-session read and the overview agree on the
 * figure.
 */
#include "features/cash/domain/cash_session_service.h"

#include "core/shop/shop_context.h"

#include <algorithm>

namespace korvane {

namespace {

// Opening plus the session's live movements: a soft-deleted movement no
// longer counts toward the cash expected in the till.
const QString kExpectedSql = QStringLiteral(
    "s.opening_minor + COALESCE((SELECT SUM(m.amount_minor) FROM cash_movements m "
    "WHERE m.cash_session_id = s.id AND m.deleted_at IS NULL), 0)");

} // namespace

std::optional<QString> openCashSessionId(AppDatabase &db, const std::optional<QString> &warehouseId,
                                         const QString &deviceId)
{
    QString sql = QStringLiteral(
        "SELECT s.id FROM cash_sessions s JOIN cash_registers r ON r.id = s.cash_register_id "
        "WHERE s.status = 'open' AND s.deleted_at IS NULL AND s.device_id = ?");
    SqlValues binds{deviceId};
    // Each bind must follow its placeholder in the text: the device first, the warehouse second.
    // The ORDER BY is added last because this condition still belongs to the WHERE clause.
    if (warehouseId) {
        sql += QStringLiteral(" AND r.warehouse_id = ?");
        binds.push_back(*warehouseId);
    }
    sql += QStringLiteral(" ORDER BY s.created_at, s.rowid LIMIT 1");
    const auto row = db.selectFirst(sql, binds);
    if (!row)
        return std::nullopt;
    return row->at(0).toText();
}

CashSessionService::CashSessionService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

Result<QString> CashSessionService::open(const QString &deviceId, qint64 openingMinor, const QString &registerId,
                                         const QString &userId)
{
    // Zero is allowed. The check needs no read, so it comes before the transaction.
    if (openingMinor < 0)
        return ValidationFailure(kNegativeOpeningMessage);
    const QString id = uuids_.v7();
    const Timestamp now = clock_.nowUtc().toUtc();
    try {
        db_.transaction([&] {
            // There is no device filter here: an open session that another computer made for this
            // register blocks a new one too, once its row is in this database.
            if (db_.selectFirst(QStringLiteral("SELECT 1 FROM cash_sessions WHERE cash_register_id = ? "
                                               "AND status = 'open' AND deleted_at IS NULL"),
                                {registerId}))
                throw Refusal{ValidationFailure(kAlreadyOpenMessage)};
            db_.insert(db_.cashSessions(),
                       CashSessionsCompanion::insert(id, now, now, deviceId, registerId, userId, openingMinor));
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kOpenStorageMessage, std::current_exception());
    }
    return id;
}

Result<qint64> CashSessionService::close(qint64 countedMinor, const QString &sessionId, const QString &userId)
{
    const Timestamp now = clock_.nowUtc().toUtc();
    try {
        return db_.transaction([&]() -> qint64 {
            const auto row = db_.selectFirst(
                QStringLiteral("SELECT s.status, %1 AS expected FROM cash_sessions s WHERE s.id = ?").arg(kExpectedSql),
                {sessionId});
            // An unknown id ends as a storage failure through the last catch, while a session
            // already closed is a refusal with its own message.
            if (!row)
                throw DatabaseError(QStringLiteral("No cash session %1").arg(sessionId));
            if (row->text(u"status") != u"open")
                throw Refusal{ValidationFailure(kAlreadyClosedMessage)};
            // With an opening of 10000, movements of +2500 and -500 and a count of 11900, expected
            // is 12000 and the difference -100: negative means cash is missing, positive that
            // there is too much. A difference that does not fit in 64 bits is thrown rather than
            // returned wrapped.
            const qint64 expected = row->integer(u"expected");
            qint64 difference = 0;
            if (__builtin_sub_overflow(countedMinor, expected, &difference))
                throw DatabaseError(QStringLiteral("Cash difference out of range"));

            CashSessionsCompanion change;
            change.closedBy = std::optional<QString>(userId);
            change.status = QStringLiteral("closed");
            change.expectedMinor = std::optional<qint64>(expected);
            change.countedMinor = std::optional<qint64>(countedMinor);
            change.closedAt = std::optional<Timestamp>(now);
            change.updatedAt = now;
            db_.update(db_.cashSessions(), change, QStringLiteral("id = ? AND status = 'open'"), {sessionId});
            return difference;
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kCloseStorageMessage, std::current_exception());
    }
}

// The status is not looked at, so a closed session gets an answer too. COALESCE makes a session
// with no live movements yield its opening amount instead of NULL.
std::optional<qint64> CashSessionService::expectedCash(const QString &sessionId)
{
    // The shared fragment refers to the session row as s, so a query that embeds it must use that
    // alias.
    const auto row =
        db_.selectFirst(QStringLiteral("SELECT %1 FROM cash_sessions s WHERE s.id = ?").arg(kExpectedSql), {sessionId});
    if (!row)
        return std::nullopt;
    return row->at(0).toInteger();
}

Result<CashOverview> CashSessionService::overview(const Company &company)
{
    const QString listSql = QStringLiteral(
        "SELECT r.*, COALESCE(w.name, '') AS warehouse_name FROM cash_registers r "
        "LEFT JOIN warehouses w ON w.id = r.warehouse_id WHERE r.company_id = ? "
        "ORDER BY r.name COLLATE NOCASE, r.created_at, r.rowid");
    try {
        return db_.transaction([&]() -> CashOverview {
            auto rows = db_.select(listSql, {company.id});
            const auto primary = ShopContext(db_).primaryWarehouse(company.id);
            // The till stands where the point of sale sells: once another
            // warehouse becomes the primary one, it gets a till of its own
            // (the old one stays listed, with its open session if any).
            const bool primaryHasTill =
                primary && std::any_of(rows.begin(), rows.end(), [&](const ResultRow &row) {
                    return row.text(u"warehouse_id") == primary->id && row.value(u"deleted_at").isNull();
                });
            // A primary warehouse without a live till gets one, whether or not other tills exist.
            // With no primary warehouse, existing tills are listed as they are; with no tills
            // either, there is nowhere to put one and the call is refused.
            if (rows.empty() || (primary && !primaryHasTill)) {
                if (!primary)
                    throw Refusal{ValidationFailure(kNoPrimaryWarehouseMessage)};
                const Timestamp now = clock_.nowUtc().toUtc();
                db_.insert(db_.cashRegisters(), CashRegistersCompanion::insert(uuids_.v7(), now, now, company.deviceId,
                                                                               company.id, primary->id, kRegisterName));
                // Read again so that the new till comes with its warehouse name and in its sorted
                // place.
                rows = db_.select(listSql, {company.id});
            }

            CashOverview overview;
            if (primary)
                overview.primaryWarehouseId = primary->id;
            for (const ResultRow &row : rows) {
                CashRegister cashRegister = db_.cashRegisters().map(row);
                // Must run before cashRegister is moved into the entry, since it needs the id.
                auto sessions = _openSessions(cashRegister.id, company.deviceId);
                overview.registers.push_back({std::move(cashRegister), row.text(u"warehouse_name"), std::move(sessions)});
            }

            // This computer's till first, then the primary warehouse's
            // (one this computer made before another's), then the first.
            int best = -1;
            size_t chosen = 0;
            for (size_t i = 0; i < overview.registers.size(); ++i) {
                const CashRegisterEntry &entry = overview.registers[i];
                int rank = 0;
                // Looking at the front session is enough, because _openSessions puts this
                // computer's sessions first.
                if (!entry.openSessions.empty() && entry.openSessions.front().openedHere)
                    rank = 3;
                else if (primary && entry.cashRegister.warehouseId == primary->id)
                    rank = entry.cashRegister.deviceId == company.deviceId ? 2 : 1;
                // Only a higher rank replaces the choice, so ties stay with the first by name.
                // Ranks 0, 1, 2, 1 choose index 2; with all at 0, the start at -1 lets index 0
                // win.
                if (rank > best) {
                    best = rank;
                    chosen = i;
                }
            }
            overview.chosen = chosen;
            return overview;
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kLoadStorageMessage, std::current_exception());
    }
}

std::vector<OpenCashSession> CashSessionService::_openSessions(const QString &registerId, const QString &deviceId)
{
    std::vector<OpenCashSession> sessions;
    // The comparison s.device_id = ? gives 1 or 0, so DESC lists this computer's sessions before
    // the others. The ranking in overview and the page's choice of session both rely on that
    // order.
    for (const ResultRow &row : db_.select(
             QStringLiteral("SELECT s.*, COALESCE(u.name, '') AS opened_by_name, %1 AS expected "
                            "FROM cash_sessions s LEFT JOIN users u ON u.id = s.opened_by "
                            "WHERE s.cash_register_id = ? AND s.status = 'open' AND s.deleted_at IS NULL "
                            "ORDER BY s.device_id = ? DESC, s.created_at, s.rowid")
                 .arg(kExpectedSql),
             {registerId, deviceId})) {
        CashSession session = db_.cashSessions().map(row);
        // Compared before the session is moved into the result.
        const bool here = session.deviceId == deviceId;
        sessions.push_back({std::move(session), row.text(u"opened_by_name"), here, row.integer(u"expected")});
    }
    return sessions;
}

} // namespace korvane
