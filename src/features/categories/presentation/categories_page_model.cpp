/*
 * Keeps a copy of the entries for categories and for brands, and turns each copy into the rows a
 * view shows. The subscriptions opened in servicesReady fill the copies, and show filters them by
 * the current search. A write goes the other way: it passes the guards, sets busy, runs
 * CategoryBrandService on the database and comes back through finish. finish does not touch the
 * rows, since a stored change reaches them through the subscription. The busy flag is shared by
 * both lists, so a running write on one also holds back writes on the other.
 */
#include "features/categories/presentation/categories_page_model.h"

#include "core/controls/permission_gate.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/utils/log_categories.h"

namespace korvane {

namespace {

const QString kUpdate = QStringLiteral("products.update");
const QString kDelete = QStringLiteral("products.delete");

// Anything but exactly "brand" counts as a category: "Brand" or an empty string gives category,
// with no error.
TaxonomyKind kindOf(const QString &kind)
{
    return kind == QLatin1String("brand") ? TaxonomyKind::brand : TaxonomyKind::category;
}

QString saveMessage(TaxonomyKind kind)
{
    return kind == TaxonomyKind::category ? QStringLiteral("Não foi possível guardar a categoria.")
                                          : QStringLiteral("Não foi possível guardar a marca.");
}

} // namespace

// show fills rows under these same three names, so a role added or renamed here must change there
// too.
CategoriesPageModel::List::List()
    : model({QStringLiteral("entryId"), QStringLiteral("name"), QStringLiteral("version")}, QStringLiteral("entryId"))
{
}

CategoriesPageModel::CategoriesPageModel(QObject *parent) : PageViewModel(parent) {}

CategoriesPageModel::~CategoriesPageModel() = default;

// Slot 0 is categories and slot 1 brands; servicesReady and the accessors in the header index the
// array by the same rule.
CategoriesPageModel::List &CategoriesPageModel::listOf(const QString &kind)
{
    return lists_[kindOf(kind) == TaxonomyKind::category ? 0 : 1];
}

void CategoriesPageModel::servicesReady()
{
    if (!db())
        return;
    for (int i = 0; i < 2; ++i) {
        List &list = lists_[i];
        const TaxonomyKind kind = i == 0 ? TaxonomyKind::category : TaxonomyKind::brand;
        // The callback keeps a reference to its list, which holds because lists_ is a plain array
        // member whose elements never move.
        list.stream = CategoryBrandService(*db(), uuids(), clock()).watch(kind, this, [this, &list](const std::vector<TaxonomyEntry> &entries) {
            list.entries = entries;
            show(list);
            // Totals count the entries before the search, so they are announced here and not from
            // setQuery.
            emit totalsChanged();
        });
    }
}

// Case is ignored but accents are not: " CA " becomes "ca" and finds "Cadeiras", while "cafe" does
// not find "Café". A blank search keeps every entry.
void CategoriesPageModel::show(List &list)
{
    // The lists are short: the search narrows the rows already read.
    const QString wanted = list.query.trimmed().toLower();
    std::vector<ResultRow> rows;
    for (const TaxonomyEntry &entry : list.entries) {
        if (!wanted.isEmpty() && !entry.name.toLower().contains(wanted))
            continue;
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("entryId"), entry.id},
                                             {QStringLiteral("name"), entry.name},
                                             {QStringLiteral("version"), entry.version}}));
    }
    list.model.setRows(std::move(rows));
}

void CategoriesPageModel::setQuery(const QString &kind, const QString &query)
{
    List &list = listOf(kind);
    // Stored as typed, so the next update from the database is filtered by the same search.
    list.query = query;
    show(list);
}

void CategoriesPageModel::finish(QFuture<Result<void>> &done, const QString &storageMessage, bool fromForm)
{
    // Released before the result is looked at, so a failed write leaves the page usable as well.
    setBusy(false);
    const Result<void> result = futureResult(done, storageMessage);
    if (result.isFailure()) {
        if (fromForm)
            failForm(result.failure());
        else if (alerts())
            alerts()->showAppFailure(this, result.failure());
        return;
    }
    if (fromForm)
        emit formDone();
    emit changed();
}

// The permission check comes last in the condition, so a blank name or a busy page returns before
// allowAction is reached. The same order holds in rename and remove.
void CategoriesPageModel::create(const QString &kind, const QString &name)
{
    // A blank name (or a closed dialog) stores nothing and says nothing.
    if (!db() || busy() || name.trimmed().isEmpty() || !allowAction(permissions(), alerts(), this, kUpdate))
        return;
    const TaxonomyKind which = kindOf(kind);
    setBusy(true);
    async::onOwner(db()->run([which, name, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<void> {
            // The service is built inside the job on the database handed to it, and the new id is
            // dropped because finish takes a result without a value.
            const Result<QString> created = CategoryBrandService(db, uuids, clock).create(which, name);
            if (created.isFailure())
                return created.failure();
            return {};
        }),
        this, [this, which](QFuture<Result<void>> done) { finish(done, saveMessage(which), true); });
}

// version is the one the row carried when it was listed; it goes to the service unchanged, so an
// entry changed since then is refused.
void CategoriesPageModel::rename(const QString &kind, const QString &id, qint64 version, const QString &name)
{
    if (!db() || busy() || name.trimmed().isEmpty() || !allowAction(permissions(), alerts(), this, kUpdate))
        return;
    const TaxonomyKind which = kindOf(kind);
    setBusy(true);
    async::onOwner(db()->run([which, id, version, name, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return CategoryBrandService(db, uuids, clock).rename(which, id, version, name); }),
        this, [this, which](QFuture<Result<void>> done) { finish(done, saveMessage(which), true); });
}

// Needs the delete permission, not the update one. No form waits for the answer, so finish is
// called without fromForm and a failure goes to the alerts.
void CategoriesPageModel::remove(const QString &kind, const QString &id)
{
    if (!db() || busy() || !allowAction(permissions(), alerts(), this, kDelete))
        return;
    const TaxonomyKind which = kindOf(kind);
    setBusy(true);
    async::onOwner(db()->run([which, id, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return CategoryBrandService(db, uuids, clock).remove(which, id); }),
        this, [this, which](QFuture<Result<void>> done) {
            finish(done, which == TaxonomyKind::category ? QStringLiteral("Não foi possível remover a categoria.")
                                                         : QStringLiteral("Não foi possível remover a marca."));
        });
}

} // namespace korvane

#include "moc_categories_page_model.cpp"
