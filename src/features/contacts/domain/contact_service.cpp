/*
 * Validates and writes contacts, and builds the SQL that lists them. Names and phones are trimmed
 * before they are stored, and a bad name is turned away before any transaction opens. Edits and
 * removals first call _checkVersion inside their transaction, then write the next version number.
 * A broken rule in there is thrown as a Refusal and becomes an ordinary failure outside, while any
 * other exception becomes a storage failure.
 */
#include "features/contacts/domain/contact_service.h"

#include "core/database/app_database.h"

#include "core/utils/search_text.h"
namespace korvane {

namespace {

constexpr int kNameLimit = 160;

// A blank phone becomes no value instead of an empty string: "  " gives nullopt, " 912 " gives
// "912". listSql turns the missing value back into ''.
std::optional<QString> phoneOrEmpty(const QString &phone)
{
    const QString trimmed = phone.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Expects a name already trimmed, since spaces alone would pass the empty test. 160 is accepted
// and 161 refused, counted in UTF-16 units, so an emoji outside the basic plane takes two.
std::optional<AppFailure> checkName(const QString &name, ContactTable table = ContactTable::Customers)
{
    if (name.isEmpty())
        return ValidationFailure(table == ContactTable::Suppliers ? ContactService::kBlankSupplierNameMessage
                                                                   : ContactService::kBlankNameMessage);
    if (name.size() > kNameLimit)
        return ValidationFailure(ContactService::kLongNameMessage);
    return std::nullopt;
}

} // namespace

QString ContactService::listSql(ContactTable table, bool searching)
{
    QString sql = QStringLiteral("SELECT id, name, COALESCE(phone, '') AS phone, balance_minor, version FROM %1 "
                                 "WHERE deleted_at IS NULL")
                      .arg(table == ContactTable::Suppliers ? QStringLiteral("suppliers") : QStringLiteral("customers"));
    // The brackets matter: AND binds tighter than OR, so without them a deleted row whose phone
    // matches would be listed. Each ? needs its own bound pattern.
    if (searching)
        sql += QStringLiteral(" AND (search_key(name) LIKE ? ESCAPE '\\' OR search_key(phone) LIKE ? ESCAPE '\\')");
    return sql + QStringLiteral(" ORDER BY rowid");
}

QString ContactService::likePattern(const QString &search)
{
    return searchKeyPattern(search);
}

ContactService::ContactService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

// Only the name is checked; the phone is stored as trimmed. The id is returned after the
// transaction has ended without an exception, so a caller never gets the id of a failed insert.
Result<QString> ContactService::add(ContactTable table, const QString &companyId, const QString &deviceId,
                                    const QString &name, const QString &phone)
{
    const QString trimmed = name.trimmed();
    if (auto refused = checkName(trimmed, table))
        return *refused;
    const QString id = uuids_.v7();
    const Timestamp now = clock_.nowUtc();
    try {
        db_.transaction([&] {
            if (table == ContactTable::Customers) {
                auto row = CustomersCompanion::insert(id, now, now, deviceId, companyId, trimmed);
                row.phone = phoneOrEmpty(phone);
                db_.insert(db_.customers(), row);
            } else {
                auto row = SuppliersCompanion::insert(id, now, now, deviceId, companyId, trimmed);
                row.phone = phoneOrEmpty(phone);
                db_.insert(db_.suppliers(), row);
            }
        });
    } catch (...) {
        return StorageFailure(kSaveStorageMessage, std::current_exception());
    }
    return id;
}

// A missing row, a deleted one and one with another version all give the same stale message. It
// throws instead of returning a failure, so the caller's lambda is left before its UPDATE runs.
qint64 ContactService::_checkVersion(const QString &id, qint64 listedVersion)
{
    const auto row = db_.selectFirst(
        QStringLiteral("SELECT version, balance_minor FROM customers WHERE id = ? AND deleted_at IS NULL"), {id});
    if (!row || row->integer(u"version") != listedVersion)
        throw Refusal{ValidationFailure(kStaleMessage)};
    return row->integer(u"balance_minor");
}

Result<void> ContactService::updateCustomer(const QString &id, qint64 listedVersion, const QString &name,
                                            const QString &phone)
{
    const QString trimmed = name.trimmed();
    if (auto refused = checkName(trimmed))
        return *refused;
    try {
        db_.transaction([&] {
            // Must share the transaction with the UPDATE, which names the id alone and does not
            // test the version again. With version 3 listed, the first save stores 4, and a second
            // save still holding 3 is refused.
            _checkVersion(id, listedVersion);
            const auto p = phoneOrEmpty(phone);
            db_.execute(QStringLiteral("UPDATE customers SET name = ?, phone = ?, updated_at = ?, version = ? "
                                       "WHERE id = ?"),
                        {trimmed, p ? SqlValue(*p) : SqlValue(), clock_.nowUtc(), listedVersion + 1, id});
        });
    } catch (const Refusal &refused) {
        // This handler has to stand before the catch-all, or a refusal would be reported as a
        // storage failure.
        return refused.failure;
    } catch (...) {
        return StorageFailure(kSaveStorageMessage, std::current_exception());
    }
    return {};
}

// The row stays in the table with deleted_at set, which takes it out of listSql. A balance of zero
// or below does not block removal.
Result<void> ContactService::removeCustomer(const QString &id, qint64 listedVersion)
{
    try {
        db_.transaction([&] {
            // A payment on account lowers the balance without a new version,
            // so the stored balance is checked as well.
            if (_checkVersion(id, listedVersion) >= 1)
                throw Refusal{ValidationFailure(kOwesMessage)};
            const Timestamp now = clock_.nowUtc();
            db_.execute(QStringLiteral("UPDATE customers SET deleted_at = ?, updated_at = ?, version = ? WHERE id = ?"),
                        {now, now, listedVersion + 1, id});
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kRemoveStorageMessage, std::current_exception());
    }
    return {};
}

} // namespace korvane
