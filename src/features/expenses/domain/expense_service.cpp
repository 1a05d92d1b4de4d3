/*
 * Records expenses and supplies their categories, and builds the query behind the expenses list.
 * create() checks the input, then writes the expense, an optional cash movement and an audit row
 * in one transaction, linked by an id made beforehand. cashSessionFor() finds the session to pass
 * to create(), which tests its status again because time may pass between the two calls.
 * categories() fills in the defaults on first use, with ids computed from the company and the
 * name.
 */
#include "features/expenses/domain/expense_service.h"

#include "core/database/audit_trail.h"
#include "features/cash/domain/cash_session_service.h"

#include <QUuid>

namespace korvane {

namespace {

// Fixed for good: changing it would give the defaults new ids on computers
// set up later, and the first sync between old and new would collide.
const QUuid kCategoryNamespace(QStringLiteral("{5b0e7c1a-2f43-4d6e-9a81-c3e4f7a2d915}"));

} // namespace

ExpenseService::ExpenseService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

const QStringList &ExpenseService::defaultCategoryNames()
{
    // The order matters: categories() inserts the names in this sequence and reads them back by
    // rowid. Changing a spelling also changes the id derived from it.
    static const QStringList names{
        QStringLiteral("Energia"),  QStringLiteral("Transporte"), QStringLiteral("Salários"), QStringLiteral("Internet"),
        QStringLiteral("Aluguer"), QStringLiteral("Manutenção"), QStringLiteral("Outros"),
    };
    return names;
}

const QStringList &ExpenseService::paymentMethods()
{
    static const QStringList methods{QStringLiteral("cash"), QStringLiteral("card"), QStringLiteral("mpesa"),
                                     QStringLiteral("emola"), QStringLiteral("transfer")};
    return methods;
}

QString ExpenseService::defaultCategoryId(const QString &companyId, const QString &name)
{
    // A version 5 UUID is a hash of namespace and text, so equal input gives an equal id on any
    // computer. Company c1 and the name Outros hash the text expense_category/c1/Outros.
    return UuidGenerator::v5(kCategoryNamespace, QStringLiteral("expense_category/%1/%2").arg(companyId, name));
}

bool ExpenseService::acceptable(const QString &description, qint64 amountMinor)
{
    // The smallest amount accepted is 1 minor unit; zero, negative amounts and a description of
    // nothing but spaces are refused.
    return !description.trimmed().isEmpty() && amountMinor >= 1;
}

Result<QString> ExpenseService::create(qint64 amountMinor, const std::optional<QString> &cashSessionId,
                                       const QString &categoryId, const QString &companyId, const QString &description,
                                       const QString &deviceId, const QString &paymentMethod, const QString &userId)
{
    if (!acceptable(description, amountMinor))
        return ValidationFailure(kInvalidMessage);
    // The trimmed text goes into both the expense and its cash movement, so the two read alike.
    const QString trimmed = description.trimmed();

    // Made before the transaction because the movement's reference, the audit row and the returned
    // value all need it.
    const QString id = uuids_.v7();
    // One reading of the clock serves every row, so the expense, its movement and its audit entry
    // carry the same time.
    const Timestamp now = clock_.nowUtc().toUtc();
    try {
        db_.transaction([&] {
            if (cashSessionId) {
                // The session may have been closed since the dialog opened:
                // its count is done, so no cash may leave it any more.
                const auto session = db_.selectFirst(QStringLiteral("SELECT status FROM cash_sessions WHERE id = ?"),
                                                     {*cashSessionId});
                if (session && session->at(0).toText() != u"open")
                    throw Refusal{ValidationFailure(kSessionClosedMessage)};
            }

            auto expense = ExpensesCompanion::insert(id, now, now, deviceId, companyId, categoryId, trimmed,
                                                     amountMinor, paymentMethod, userId);
            expense.cashSessionId = cashSessionId;
            db_.insert(db_.expenses(), expense);

            if (cashSessionId) {
                // Money leaving the till is stored as a negative amount: an expense of 1500
                // becomes a movement of -1500.
                auto movement = CashMovementsCompanion::insert(uuids_.v7(), now, now, deviceId, *cashSessionId,
                                                               QStringLiteral("expense"), -amountMinor, trimmed, userId);
                movement.referenceId = std::optional<QString>(id);
                db_.insert(db_.cashMovements(), movement);
            }

            // Appended inside the transaction, so an expense is not kept without its audit row,
            // nor the audit row without the expense.
            AuditTrail(db_, uuids_).append({
                .companyId = companyId,
                .userId = userId,
                .action = QStringLiteral("expense.create"),
                .entityType = QStringLiteral("expense"),
                .entityId = id,
                .beforeJson = std::nullopt,
                .afterJson = std::nullopt,
                .deviceId = deviceId,
                .createdAt = now,
            });
        });
    } catch (const Refusal &refused) {
        // A closed session comes back with its own message, while other exceptions become the
        // general storage failure below.
        return refused.failure;
    } catch (...) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }
    return id;
}

std::optional<QString> ExpenseService::cashSessionFor(const QString &paymentMethod, const QString &deviceId)
{
    // Card, mobile and transfer payments take nothing out of the till, so they have no session to
    // look up.
    if (paymentMethod != u"cash")
        return std::nullopt;
    return openCashSessionId(db_, std::nullopt, deviceId);
}

Result<std::vector<ExpenseCategory>> ExpenseService::categories(const QString &companyId, const QString &deviceId)
{
    try {
        // The test for existing rows, the inserts and the final read share one transaction, so a
        // failure partway does not leave the company with some of the defaults.
        return db_.transaction([&] {
            // One row of any kind for the company is enough to skip the defaults, so a company
            // with its own categories does not have them added.
            if (!db_.selectFirst(QStringLiteral("SELECT 1 FROM expense_categories WHERE company_id = ?"), {companyId})) {
                const Timestamp now = clock_.nowUtc().toUtc();
                // Since the ids are fixed per company and name, a default that is already stored
                // is passed over by InsertOrIgnore and does not fail the call.
                for (const QString &name : defaultCategoryNames())
                    db_.insert(db_.expenseCategories(),
                               ExpenseCategoriesCompanion::insert(defaultCategoryId(companyId, name), now, now,
                                                                  deviceId, companyId, name),
                               InsertMode::InsertOrIgnore);
            }
            return db_.selectRows(db_.expenseCategories(), QStringLiteral("WHERE company_id = ? ORDER BY rowid"),
                                  {companyId});
        });
    } catch (...) {
        return StorageFailure(kCategoriesStorageMessage, std::current_exception());
    }
}

namespace {

// The left join keeps an expense in the list even if its category row is absent, with an empty
// category_name in place of null. rowid is selected by name because e.* does not include SQLite's
// implicit rowid.
const QString kListSql =
    QStringLiteral("SELECT e.*, e.rowid AS row_id, COALESCE(c.name, '') AS category_name FROM expenses e "
                   "LEFT JOIN expense_categories c ON c.id = e.category_id WHERE e.company_id = ? "
                   "AND e.deleted_at IS NULL");

} // namespace

StreamListModel::Query ExpenseQueries::listQuery(const QString &companyId, int pageSize)
{
    // The ordering is appended straight after the WHERE clause, so kListSql must end where an
    // ORDER BY can follow; its one placeholder takes the company id.
    return {kListSql + newestFirstOrderBy(u"e"), {companyId}, pageSize};
}

} // namespace korvane
