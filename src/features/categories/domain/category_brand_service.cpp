/*
 * Maintains the shop's categories and brands through one set of methods, with the kind choosing
 * the table and the wording. Names are trimmed and blank ones stopped before a transaction starts.
 * Creating goes through _insert, which treats the kinds differently: a category's name is looked
 * up first, while a brand may come back from its deleted row. Entries are removed by setting
 * deleted_at, and renaming, removing and reviving raise the row's version, which is how rename
 * notices that its caller saw an older state.
 */
#include "features/categories/domain/category_brand_service.h"

#include "core/database/shop_company.h"

namespace korvane {

namespace {

// A table name cannot be bound like a value, so it is joined into the SQL text; it comes from this
// fixed pair only.
QString tableOf(TaxonomyKind kind)
{
    return kind == TaxonomyKind::category ? QStringLiteral("categories") : QStringLiteral("brands");
}

bool isCategory(TaxonomyKind kind)
{
    return kind == TaxonomyKind::category;
}

// entriesOf reads these six columns by position, so the order here and there must stay the same.
// The tail is a fixed clause from the callers below, with its values left as ? to bind.
QString selectEntries(TaxonomyKind kind, const QString &tail)
{
    return QStringLiteral("SELECT id, company_id, name, version, active, deleted_at IS NOT NULL FROM ") + tableOf(kind)
           + QLatin1Char(' ') + tail;
}

std::vector<TaxonomyEntry> entriesOf(const std::vector<ResultRow> &rows)
{
    std::vector<TaxonomyEntry> entries;
    entries.reserve(rows.size());
    for (const ResultRow &r : rows)
        entries.push_back({r.at(0).toText(), r.at(1).toText(), r.at(2).toText(), r.at(3).toInteger(),
                           r.at(4).toInteger() != 0, r.at(5).toInteger() != 0});
    return entries;
}

ValidationFailure blankName()
{
    return ValidationFailure(QStringLiteral("catalog.blank_name"), QStringLiteral("Informe o nome."));
}

QString notFound(TaxonomyKind kind)
{
    return isCategory(kind) ? QStringLiteral("Esta categoria já não existe.") : QStringLiteral("Esta marca já não existe.");
}

} // namespace

CategoryBrandService::CategoryBrandService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

QString CategoryBrandService::duplicateMessage(TaxonomyKind kind)
{
    return isCategory(kind) ? QStringLiteral("Já existe uma categoria com este nome.")
                            : QStringLiteral("Já existe uma marca com este nome.");
}

// The table's key holds the parent, and the top-level categories made here
// have none, which the key never finds equal: the same key is looked for
// here, with no parent equal to no parent.
void CategoryBrandService::_refuseTakenCategoryName(const QString &companyId, const SqlValue &parentId,
                                                    const QString &name, const QString &exceptId)
{
    // The id <> ? part lets rename leave out the row being renamed, so saving a category under its
    // present name is not refused as a duplicate of itself.
    if (db_.selectFirst(QStringLiteral("SELECT 1 FROM categories WHERE company_id = ? AND parent_id IS ? "
                                       "AND name = ? AND deleted_at IS NULL AND id <> ? LIMIT 1"),
                        {companyId, parentId, name, exceptId}))
        throw Refusal{
            ValidationFailure(QStringLiteral("catalog.duplicate_name"), duplicateMessage(TaxonomyKind::category))};
}

std::vector<TaxonomyEntry> CategoryBrandService::list(TaxonomyKind kind)
{
    // Sorted by name, with rowid settling equal names, unlike choices, which keeps rowid order.
    return entriesOf(db_.select(selectEntries(kind, QStringLiteral("WHERE deleted_at IS NULL ORDER BY name, rowid"))));
}

StreamHandle CategoryBrandService::watch(TaxonomyKind kind, QObject *context,
                                         std::function<void(const std::vector<TaxonomyEntry> &)> onEntries)
{
    return db_.watch(selectEntries(kind, QStringLiteral("WHERE deleted_at IS NULL ORDER BY name, rowid")), {}, context,
                     [onEntries = std::move(onEntries)](const std::vector<ResultRow> &rows) { onEntries(entriesOf(rows)); });
}

std::vector<TaxonomyEntry> CategoryBrandService::choices(AppDatabase &db, TaxonomyKind kind)
{
    return entriesOf(db.select(selectEntries(kind, QStringLiteral("WHERE deleted_at IS NULL ORDER BY rowid"))));
}

std::vector<TaxonomyEntry> CategoryBrandService::choicesKeeping(AppDatabase &db, TaxonomyKind kind,
                                                                const std::optional<QString> &currentId)
{
    // A current entry that has since been deleted stays in the list, so a record still pointing at
    // it can show its name. With ids 1 and 2 live and 3 deleted, a current id of 3 gives all
    // three; with no current id the result is 1 and 2.
    if (!currentId)
        return choices(db, kind);
    return entriesOf(
        db.select(selectEntries(kind, QStringLiteral("WHERE deleted_at IS NULL OR id = ? ORDER BY rowid")), {*currentId}));
}

AppFailure CategoryBrandService::_writeFailure(TaxonomyKind kind, const std::exception_ptr &error) const
{
    try {
        // Rethrowing lets the stored exception be sorted by type. A database error other than a
        // unique violation falls out of its handler, as does an unknown exception, and both reach
        // the storage failure at the end with the original error attached.
        std::rethrow_exception(error);
    } catch (const InvalidDataError &) {
        // The only rule the data layer checks on these rows is the name's length.
        return ValidationFailure(QStringLiteral("catalog.name_too_long"),
                                 QStringLiteral("O nome deve ter no máximo 120 caracteres."));
    } catch (const DatabaseError &e) {
        if (e.isUniqueViolation())
            return ValidationFailure(QStringLiteral("catalog.duplicate_name"), duplicateMessage(kind));
    } catch (...) {
    }
    return StorageFailure(isCategory(kind) ? QStringLiteral("Não foi possível guardar a categoria.")
                                           : QStringLiteral("Não foi possível guardar a marca."),
                          error);
}

// A brand's name stays taken by its deleted row; creating it again brings
// that row back rather than failing on a name nobody can see.
std::optional<QString> CategoryBrandService::_revivedBrand(const QString &companyId, const QString &name, Timestamp now)
{
    // Finds only a deleted row. With a live brand of the same name nothing is returned, so the
    // insert that follows meets the table's key and _writeFailure reports the duplicate.
    const auto row = db_.selectFirst(
        QStringLiteral("SELECT id, version FROM brands WHERE company_id = ? AND name = ? AND deleted_at IS NOT NULL"),
        {companyId, name});
    if (!row)
        return std::nullopt;
    // The row keeps its old id, but its version goes up: a brand deleted at version 4 comes back
    // at 5, and a rename still holding 3 is refused as changed.
    db_.execute(QStringLiteral("UPDATE brands SET deleted_at = NULL, updated_at = ?, version = ? WHERE id = ?"),
                {now, row->at(1).toInteger() + 1, row->at(0).toText()});
    return row->at(0).toText();
}

// Both callers run this inside a transaction, which keeps the lookups and the write together.
QString CategoryBrandService::_insert(TaxonomyKind kind, const QString &name, Timestamp now)
{
    const Company company = requireSoleCompany(db_);
    const QString companyId = company.id;
    // Has to come before the insert, which would fail on the key that the deleted row still holds.
    if (!isCategory(kind)) {
        if (const auto revived = _revivedBrand(companyId, name, now))
            return *revived;
    }
    // New categories are made at the top level, so the name is checked against those with no
    // parent.
    if (isCategory(kind))
        _refuseTakenCategoryName(companyId, SqlValue(), name, {});
    const QString id = uuids_.v7();
    const QString deviceId = company.deviceId;
    if (isCategory(kind))
        db_.insert(db_.categories(), CategoriesCompanion::insert(id, now, now, deviceId, companyId, name));
    else
        db_.insert(db_.brands(), BrandsCompanion::insert(id, now, now, deviceId, companyId, name));
    return id;
}

Result<std::optional<QString>> CategoryBrandService::quickCreate(TaxonomyKind kind, const QString &name)
{
    const QString trimmed = name.trimmed();
    // Unlike in create, a blank name is no failure here: the caller gets a success that holds no
    // id.
    if (trimmed.isEmpty())
        return std::optional<QString>();
    try {
        return db_.transaction([&]() -> std::optional<QString> {
            const QString companyId = requireSoleCompany(db_).id;
            // An existing live entry is returned instead of refused. For categories the parent is
            // not compared, so with the name at rowid 4 under one parent and rowid 9 under
            // another, row 4 is the answer. A row that _refuseTakenCategoryName would object to is
            // therefore found here first.
            const auto existing = db_.selectFirst(QStringLiteral("SELECT id FROM ") + tableOf(kind)
                                                      + QStringLiteral(" WHERE company_id = ? AND name = ? AND deleted_at IS NULL"
                                                                       " ORDER BY rowid LIMIT 1"),
                                                  {companyId, trimmed});
            if (existing)
                return existing->at(0).toText();
            return _insert(kind, trimmed, clock_.nowUtc());
        });
    } catch (...) {
        return _writeFailure(kind, std::current_exception());
    }
}

Result<QString> CategoryBrandService::create(TaxonomyKind kind, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return blankName();
    try {
        return db_.transaction([&] { return _insert(kind, trimmed, clock_.nowUtc()); });
    } catch (const Refusal &refused) {
        // Caught apart so that the refusal keeps its own code and text; _writeFailure would turn
        // it into a storage failure.
        return refused.failure;
    } catch (...) {
        return _writeFailure(kind, std::current_exception());
    }
}

Result<void> CategoryBrandService::rename(TaxonomyKind kind, const QString &id, qint64 expectedVersion,
                                         const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return blankName();
    try {
        db_.transaction([&] {
            const auto row = db_.selectFirst(QStringLiteral("SELECT version FROM ") + tableOf(kind)
                                                 + QStringLiteral(" WHERE id = ? AND deleted_at IS NULL"),
                                             {id});
            if (!row)
                throw Refusal{ValidationFailure(QStringLiteral("catalog.not_found"), notFound(kind))};
            // Say two users open the entry at version 3. The first rename stores 4; the second
            // still passes 3, finds 4 and is refused, so it does not overwrite a name its user
            // never saw.
            if (row->at(0).toInteger() != expectedVersion)
                throw Refusal{ValidationFailure(
                    QStringLiteral("catalog.changed"),
                    isCategory(kind) ? QStringLiteral("Esta categoria foi alterada entretanto. Tente novamente.")
                                     : QStringLiteral("Esta marca foi alterada entretanto. Tente novamente."))};
            const Timestamp now = clock_.nowUtc();
            if (isCategory(kind)) {
                // The row was found just above in the same transaction, so selectSingle can count
                // on it. The name is compared only with categories under the same parent.
                const ResultRow place =
                    db_.selectSingle(QStringLiteral("SELECT company_id, parent_id FROM categories WHERE id = ?"), {id});
                _refuseTakenCategoryName(place.at(0).toText(), place.at(1), trimmed, id);
                CategoriesCompanion change;
                change.name = trimmed;
                change.updatedAt = now;
                change.version = expectedVersion + 1;
                db_.update(db_.categories(), change, QStringLiteral("id = ?"), {id});
            } else {
                // No lookup is made for brands: a taken name fails on the table's key and comes
                // back from _writeFailure with the duplicate message.
                BrandsCompanion change;
                change.name = trimmed;
                change.updatedAt = now;
                change.version = expectedVersion + 1;
                db_.update(db_.brands(), change, QStringLiteral("id = ?"), {id});
            }
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return _writeFailure(kind, std::current_exception());
    }
    return {};
}

Result<void> CategoryBrandService::remove(TaxonomyKind kind, const QString &id)
{
    const QString table = tableOf(kind);
    try {
        db_.transaction([&] {
            const auto row = db_.selectFirst(QStringLiteral("SELECT name, version FROM ") + table
                                                 + QStringLiteral(" WHERE id = ? AND deleted_at IS NULL"),
                                             {id});
            if (!row)
                throw Refusal{ValidationFailure(QStringLiteral("catalog.not_found"), notFound(kind))};
            const QString column = isCategory(kind) ? QStringLiteral("category_id") : QStringLiteral("brand_id");
            // Only live products count; a deleted product that still carries the id does not hold
            // the entry back.
            const qint64 users = db_.selectSingle(QStringLiteral("SELECT COUNT(*) FROM products WHERE ") + column
                                                      + QStringLiteral(" = ? AND deleted_at IS NULL"),
                                                  {id})
                                     .at(0)
                                     .toInteger();
            if (users > 0) {
                // The noun changes with the count: 1 gives "em 1 produto", 2 gives "em 2
                // produtos". The name and the count are passed beside the text instead of being
                // filled in here.
                const bool one = users == 1;
                const QString message =
                    isCategory(kind)
                        ? (one ? QStringLiteral("A categoria \"%1\" está em uso em %2 produto e não pode ser removida.")
                               : QStringLiteral("A categoria \"%1\" está em uso em %2 produtos e não pode ser removida."))
                        : (one ? QStringLiteral("A marca \"%1\" está em uso em %2 produto e não pode ser removida.")
                               : QStringLiteral("A marca \"%1\" está em uso em %2 produtos e não pode ser removida."));
                throw Refusal{ValidationFailure(
                    isCategory(kind) ? QStringLiteral("catalog.category_in_use") : QStringLiteral("catalog.brand_in_use"),
                    message, {row->at(0).toText(), QString::number(users)})};
            }
            // Children move to the top level, so none is left under a parent that is deleted.
            if (isCategory(kind))
                db_.execute(QStringLiteral("UPDATE categories SET parent_id = NULL WHERE parent_id = ?"), {id});
            const Timestamp now = clock_.nowUtc();
            // The row stays in the table, marked by deleted_at. For a brand, that is the row
            // _revivedBrand finds when the name is created again.
            db_.execute(QStringLiteral("UPDATE ") + table
                            + QStringLiteral(" SET deleted_at = ?, updated_at = ?, version = ? WHERE id = ?"),
                        {now, now, row->at(1).toInteger() + 1, id});
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(isCategory(kind) ? QStringLiteral("Não foi possível remover a categoria.")
                                               : QStringLiteral("Não foi possível remover a marca."),
                              std::current_exception());
    }
    return {};
}

} // namespace korvane
