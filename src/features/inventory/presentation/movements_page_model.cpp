/*
 * Fills two lists with text ready to show: the stock movements of a period, and the latest stock
 * entries. The first model is given the two ends of its period through setters, and follow()
 * starts the watch when the page is ready and the ends make a range. The second depends on the
 * company alone and starts its watch in started(). Both jobs read the shop's time zone and format
 * quantities and dates while building the rows, so the rows carry no raw numbers to format later.
 */
#include "features/inventory/presentation/movements_page_model.h"

#include "core/controls/property_setter.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "features/inventory/domain/movement_history.h"
#include "core/shop/shop_context.h"
#include "l10n/status_label.h"

#include <QDateTime>
#include <QHash>

namespace korvane {

namespace {

// Without a unit there is no trailing space: "2" stays "2", and with "UN" it becomes "2 UN".
QString withUnit(const QString &quantity, const QString &unit)
{
    return unit.isEmpty() ? quantity : quantity + QLatin1Char(' ') + unit;
}

} // namespace

MovementsPageModel::MovementsPageModel(QObject *parent)
    : StockPageModel(parent),
      movements_({QStringLiteral("movementId"), QStringLiteral("productName"), QStringLiteral("warehouse"),
                  QStringLiteral("userName"), QStringLiteral("reason"), QStringLiteral("label"),
                  QStringLiteral("incoming"), QStringLiteral("quantity"), QStringLiteral("balances"),
                  QStringLiteral("when")},
                 QStringLiteral("movementId"))
{
}

void MovementsPageModel::setRangeStart(qint64 start)
{
    // A value equal to the one held starts no new reading.
    if (assignAndNotify(this, &MovementsPageModel::rangeChanged, start_, start))
        follow();
}

void MovementsPageModel::setRangeEnd(qint64 end)
{
    if (assignAndNotify(this, &MovementsPageModel::rangeChanged, end_, end))
        follow();
}

// Picks up a range set before the page was ready, when follow() returned without reading.
void MovementsPageModel::started()
{
    follow();
}

// The table is built on the first call and only read after that. A code found in it gets its
// Portuguese label, so "sale" gives "Venda"; another goes to statusLabel().
QString MovementsPageModel::movementLabel(const QString &code)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("purchase"), QStringLiteral("Compra")},
        {QStringLiteral("sale"), QStringLiteral("Venda")},
        {QStringLiteral("adjustmentIn"), QStringLiteral("Ajuste de entrada")},
        {QStringLiteral("adjustmentOut"), QStringLiteral("Ajuste de saída")},
        {QStringLiteral("transferIn"), QStringLiteral("Transferência recebida")},
        {QStringLiteral("transferOut"), QStringLiteral("Transferência expedida")},
        {QStringLiteral("returnIn"), QStringLiteral("Devolução")},
        {QStringLiteral("damaged"), QStringLiteral("Produto danificado")},
        {QStringLiteral("expired"), QStringLiteral("Produto vencido")},
        {QStringLiteral("initialStock"), QStringLiteral("Stock inicial")},
        {QStringLiteral("production"), QStringLiteral("Produção")},
        {QStringLiteral("cancellation"), QStringLiteral("Cancelamento")},
    };
    // Codes written elsewhere (the spreadsheet's opening stock) keep their own label.
    const auto found = labels.constFind(code);
    return found != labels.cend() ? *found : statusLabel(QStringLiteral("pt"), code);
}

// Moving from 100–200 to 300–400 with the start set first gives 300–200 for a moment, which is not
// read; setting the end to 400 then starts the watch. With the end set first, 100–400 is read and
// then replaced by 300–400.
void MovementsPageModel::follow()
{
    // Both ends of the period are needed; a page sets them one after the other.
    if (!ready() || end_ <= start_)
        return;
    const QString companyId = this->companyId();
    // The properties carry Unix seconds, the unit in which MovementAnalyticsModel gives out its
    // range.
    const AnalyticsRange range{Timestamp::fromSeconds(start_), Timestamp::fromSeconds(end_)};
    movements_.watchJob(
        *db(), {MovementHistory::pageTables(),
                [companyId, range](AppDatabase &d, int limit) {
                    // Read inside the job, so each run formats its times with the zone stored at
                    // that moment.
                    const QTimeZone zone = ShopContext(d).timeZone(companyId);
                    std::vector<ResultRow> rows;
                    // The limit is handed in by the list, which is given kPageSize below; it is
                    // what makes this list grow page by page.
                    for (const MovementRow &m : MovementHistory(d).latest(companyId, range, limit)) {
                        const InventoryMovement &mv = m.movement;
                        const bool incoming = mv.quantityMilli > 0;
                        const QString sign = incoming ? QStringLiteral("+") : QStringLiteral("\u2212");
                        // The sign is written apart from the number, so the number must lose its
                        // own. A quantity of -2000 milli becomes 2000 and then "−2 UN", with a
                        // true minus sign and not a hyphen.
                        const qint64 magnitude = mv.quantityMilli < 0 ? -mv.quantityMilli : mv.quantityMilli;
                        // A missing reason and one of blanks only both become empty text, so a
                        // view has one case to test.
                        const QString reason = mv.reason.value_or(QString()).trimmed();
                        rows.push_back(ResultRow::fromPairs(
                            {{QStringLiteral("movementId"), mv.id},
                             {QStringLiteral("productName"), m.productName},
                             {QStringLiteral("warehouse"), m.warehouseName},
                             {QStringLiteral("userName"), m.userName.value_or(QString())},
                             {QStringLiteral("reason"), reason},
                             {QStringLiteral("label"), movementLabel(mv.movementType)},
                             {QStringLiteral("incoming"), qint64(incoming ? 1 : 0)},
                             {QStringLiteral("quantity"), sign + withUnit(formatQuantity(magnitude), m.unitCode)},
                             {QStringLiteral("balances"),
                              withUnit(formatQuantity(mv.balanceBeforeMilli) + QStringLiteral(" → ")
                                           + formatQuantity(mv.balanceAfterMilli),
                                       m.unitCode)},
                             {QStringLiteral("when"), formatDateTime(mv.createdAt, zone)}}));
                    }
                    return rows;
                },
                kPageSize});
}

RecentEntriesModel::RecentEntriesModel(QObject *parent)
    : StockPageModel(parent),
      entries_({QStringLiteral("movementId"), QStringLiteral("productName"), QStringLiteral("barcode"),
                QStringLiteral("quantity"), QStringLiteral("stock"), QStringLiteral("when")},
               QStringLiteral("movementId"))
{
}

// Needs no range, so the watch is started once the page is ready and has no follow() to restart
// it.
void RecentEntriesModel::started()
{
    const QString companyId = this->companyId();
    entries_.watchJob(*db(), {MovementHistory::recentEntryTables(),
                              [companyId](AppDatabase &d, int) {
                                  const QTimeZone zone = ShopContext(d).timeZone(companyId);
                                  std::vector<ResultRow> rows;
                                  // The number of entries is fixed here, so the limit handed to
                                  // the job is ignored and the page size given is 0. The quantity
                                  // is what the entry brought in, while the stock is the
                                  // product's, both in the same unit.
                                  for (const RecentEntry &e : MovementHistory(d).recentEntries(companyId, 100))
                                      rows.push_back(ResultRow::fromPairs(
                                          {{QStringLiteral("movementId"), e.movementId},
                                           {QStringLiteral("productName"), e.productName},
                                           {QStringLiteral("barcode"), e.barcode},
                                           {QStringLiteral("quantity"), withUnit(formatQuantity(e.quantityMilli), e.unitCode)},
                                           {QStringLiteral("stock"), withUnit(formatQuantity(e.stockMilli), e.unitCode)},
                                           {QStringLiteral("when"), formatDateTime(e.createdAt, zone)}}));
                                  return rows;
                              },
                              0});
}

} // namespace korvane

#include "moc_movements_page_model.cpp"
