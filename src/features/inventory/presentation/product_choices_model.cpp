/*
 * Reads the first products that match a search, holding typing back with a timer that each change
 * restarts. setSearch() marks the text as pending; apply(), reached from the timer, settleNow(),
 * started() or a changed activeOnly, clears the mark and starts the watch, while keepMatches()
 * clears it without reading.
 */
#include "features/inventory/presentation/product_choices_model.h"

#include "core/controls/property_setter.h"
#include "features/inventory/domain/stock_page_queries.h"

namespace korvane {

ProductChoicesModel::ProductChoicesModel(QObject *parent)
    : StockPageModel(parent),
      matches_({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("unit")}, QStringLiteral("productId"))
{
    debounce_.setSingleShot(true);
    debounce_.setInterval(250);
    connect(&debounce_, &QTimer::timeout, this, &ProductChoicesModel::apply);
    connect(&matches_, &StreamListModel::stateChanged, this, &ProductChoicesModel::settledChanged);
}

void ProductChoicesModel::setSearch(const QString &search)
{
    if (assignAndNotify(this, &ProductChoicesModel::searchChanged, search_, search)) {
        // Set before the signal, so a handler that asks settled() already gets false.
        pending_ = true;
        emit settledChanged();
        debounce_.start();
    }
}

void ProductChoicesModel::setActiveOnly(bool activeOnly)
{
    if (assignAndNotify(this, &ProductChoicesModel::activeOnlyChanged, activeOnly_, activeOnly))
        apply();
}

void ProductChoicesModel::started()
{
    apply();
}

void ProductChoicesModel::settleNow()
{
    if (pending_)
        apply();
}

void ProductChoicesModel::keepMatches()
{
    if (!pending_)
        return;
    debounce_.stop();
    pending_ = false;
    emit settledChanged();
}

// Stopping the timer keeps a search read early from being read again when the time runs out.
// Before the page is ready nothing is read, and started() comes back here with the search held
// then.
void ProductChoicesModel::apply()
{
    debounce_.stop();
    pending_ = false;
    emit settledChanged();
    if (!ready())
        return;
    const StockPageQuery query = StockPageQueries::productChoices(companyId(), search_, activeOnly_);
    // A window of the first matches: typing narrows it.
    matches_.watch(*db(), {query.sql + QStringLiteral(" LIMIT %1").arg(kShown), query.binds, 0});
}

} // namespace korvane

#include "moc_product_choices_model.cpp"
