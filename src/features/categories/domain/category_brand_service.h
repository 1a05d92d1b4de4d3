#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// The two flat lists that classify products.
enum class TaxonomyKind { category, brand };

// One category or brand as the lists and pickers show it.
struct TaxonomyEntry {
    QString id;
    QString companyId;
    QString name;
    qint64 version = 1;
    bool active = true;
    bool deleted = false; // only ever true for the product's own entry in choicesKeeping
    friend bool operator==(const TaxonomyEntry &, const TaxonomyEntry &) = default;
};

// Creating, renaming and removing categories and brands. A removed entry is
// marked deleted, never taken out of the table: another computer may still
// hold products that name it. Deleted entries are left out of every list.
// No outbox or audit rows.
class CategoryBrandService {
public:
    explicit CategoryBrandService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The categories page: live entries of every company, by name.
    std::vector<TaxonomyEntry> list(TaxonomyKind kind);
    // The same now and after every change of the table, on context's thread.
    StreamHandle watch(TaxonomyKind kind, QObject *context,
                       std::function<void(const std::vector<TaxonomyEntry> &)> onEntries);
    // The new-product form's pickers: live entries of every company, in table order.
    static std::vector<TaxonomyEntry> choices(AppDatabase &db, TaxonomyKind kind);
    // The edit page's pickers: the same, and the entry the product holds
    // even when it is deleted (marked so), so the page can show it.
    static std::vector<TaxonomyEntry> choicesKeeping(AppDatabase &db, TaxonomyKind kind,
                                                     const std::optional<QString> &currentId);

    // The new-product form's quick creation: the company's live entry with
    // exactly this trimmed name, else a new one (a brand deleted under that
    // name comes back instead); none for a blank name.
    Result<std::optional<QString>> quickCreate(TaxonomyKind kind, const QString &name);
    // The categories page's "new": the new entry's id. Two categories may
    // share a name; two brands of a company may not.
    Result<QString> create(TaxonomyKind kind, const QString &name);
    // A new name, refused when the entry changed since the page read it.
    Result<void> rename(TaxonomyKind kind, const QString &id, qint64 expectedVersion, const QString &name);
    // Marks the entry deleted, refused while live products use it; a
    // category's children lose their parent.
    Result<void> remove(TaxonomyKind kind, const QString &id);

    static QString duplicateMessage(TaxonomyKind kind);

private:
    std::optional<QString> _revivedBrand(const QString &companyId, const QString &name, Timestamp now);
    // Throws a Refusal when a live category of that parent (none: top level)
    // other than exceptId is named name.
    void _refuseTakenCategoryName(const QString &companyId, const SqlValue &parentId, const QString &name,
                                  const QString &exceptId);
    QString _insert(TaxonomyKind kind, const QString &name, Timestamp now);
    AppFailure _writeFailure(TaxonomyKind kind, const std::exception_ptr &error) const;

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
