/*
 * Feeds the debts page: it loads one snapshot of debts, sale lines and totals and shapes it into
 * text rows for list models. A live job delivers each snapshot to data_; rebuild then filters it
 * by the view settings and refills the debt list, the customer list and the line models already
 * handed out. Changing a setting reruns only rebuild, not the queries. Payments and removals run
 * as database jobs guarded by the busy flag and leave data_ as it is; new figures arrive with the
 * next snapshot.
 */
#include "features/debts/presentation/debts_page_model.h"

#include "core/network/async.h"
#include "core/utils/clock.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "core/utils/search_text.h"
#include "core/utils/typed_amount.h"
#include "features/debts/domain/debt_service.h"
#include "core/shop/shop_context.h"

#include <QDateTime>
#include <QJSEngine>

namespace korvane {

// The result of one load, shared as const and replaced as a whole, so the debts, items and totals
// in use come from the same load.
struct DebtsPageModel::Data {
    Company company;
    QTimeZone zone;
    std::vector<CustomerDebt> debts;
    std::vector<DebtItem> items;
    DebtSummary summary;
};

namespace {

const QString kDebtPaidMessage = QStringLiteral("Pagamento registrado.");
const QString kDebtRemovedMessage = QStringLiteral("Dívida liquidada removida.");

// Shapes both a sale's lines and a customer's merged products; the names must match the columns
// given in linesModel.
ResultRow itemRow(const QString &key, const DebtItem &item, const std::function<QString(qint64)> &money)
{
    return ResultRow::fromPairs({{QStringLiteral("key"), key},
                                 {QStringLiteral("description"), item.description},
                                 {QStringLiteral("quantity"), QStringLiteral("× ") + formatQuantity(item.quantityMilli)},
                                 {QStringLiteral("total"), money(item.totalMinor)}});
}

ResultRow rowOf(const std::vector<std::pair<QString, SqlValue>> &pairs)
{
    return ResultRow::fromPairs(pairs);
}

} // namespace

// The names listed here are those rebuild writes into each row; the last argument names the column
// that identifies a row.
DebtsPageModel::DebtsPageModel(QObject *parent)
    : PageViewModel(parent),
      debts_({QStringLiteral("saleId"), QStringLiteral("customerName"), QStringLiteral("open"), QStringLiteral("tone"),
              QStringLiteral("line"), QStringLiteral("dueLine"), QStringLiteral("statusText"),
              QStringLiteral("remaining"), QStringLiteral("original")},
             QStringLiteral("saleId")),
      customers_({QStringLiteral("customerId"), QStringLiteral("customerName"), QStringLiteral("balance"),
                  QStringLiteral("productsTotal")},
                 QStringLiteral("customerId"))
{
    // Rows hold finished, translated text, so a change of language needs them built anew.
    connect(this, &PageViewModel::languageChanged, this, &DebtsPageModel::rebuild);
}

DebtsPageModel::~DebtsPageModel() = default;

void DebtsPageModel::servicesReady()
{
    if (!db())
        return;
    job_ = std::make_unique<LiveJob>(
        *db(),
        QStringList{QStringLiteral("sales"), QStringLiteral("customer_account_movements"), QStringLiteral("customers"),
                    QStringLiteral("sale_items"), QStringLiteral("companies")},
        this,
        [&uuids = uuids(), &clock = clock()](AppDatabase &db) {
            // The loader captures no page state: it works on the database it is passed and returns
            // its result, which the next callback stores.
            auto data = std::make_shared<Data>();
            data->company = requireCompany(db);
            data->zone = ShopContext(db).timeZone(data->company.id);
            DebtService service(db, uuids, clock);
            data->debts = service.debts(data->company.id);
            // Added up from the list just read, so the totals match it. They include settled debts
            // and don't follow the page's filters.
            data->summary = DebtService::summarize(data->debts);
            data->items = service.debtItems(data->company.id);
            return std::shared_ptr<const Data>(std::move(data));
        },
        [this](const std::shared_ptr<const Data> &data) {
            data_ = data;
            error_.clear();
            rebuild();
            emit loaded();
        },
        [this](const QString &error) {
            // Without data the totals read 0 and find() returns null, so pay and removeSettled do
            // nothing until a load succeeds.
            data_.reset();
            error_ = error;
            emit loaded();
        });
}

void DebtsPageModel::retry()
{
    if (job_)
        job_->rerun();
}

QString DebtsPageModel::money(qint64 minor) const
{
    // Until data is loaded there is no company to take a currency from, so the symbol falls back
    // to MT.
    return formatMoneyMinor(minor, u"pt_MZ", data_ ? currencySymbol(data_->company.currencyCode) : QStringLiteral("MT"));
}

QString DebtsPageModel::totalText() const { return money(data_ ? data_->summary.totalMinor : 0); }
QString DebtsPageModel::paidText() const { return money(data_ ? data_->summary.paidMinor : 0); }
QString DebtsPageModel::outstandingText() const { return money(data_ ? data_->summary.outstandingMinor : 0); }
int DebtsPageModel::openCount() const { return data_ ? data_->summary.openCount : 0; }

void DebtsPageModel::setShowSettled(bool on)
{
    if (on == showSettled_)
        return;
    // Kept even before the first load, when rebuild returns early; the load's own rebuild then
    // applies it. The signal comes after the rows are refilled, so listeners find them current.
    showSettled_ = on;
    rebuild();
    emit viewChanged();
}

void DebtsPageModel::setQuery(const QString &query)
{
    if (query == query_)
        return;
    query_ = query;
    rebuild();
    emit viewChanged();
}

void DebtsPageModel::setByCustomer(bool on)
{
    if (on == byCustomer_)
        return;
    byCustomer_ = on;
    rebuild();
    emit viewChanged();
}

void DebtsPageModel::rebuild()
{
    if (!data_ || !db())
        return;
    // An empty key lets every debt through; otherwise a match in the name, the document number or
    // the status is enough.
    const QString key = searchKey(query_.trimmed());
    std::vector<CustomerDebt> shown;
    for (const CustomerDebt &debt : data_->debts) {
        if (!showSettled_ && debt.remainingMinor() < 1)
            continue;
        // The Portuguese status is searched whatever the language shown.
        if (!key.isEmpty() && !searchKey(debt.customerName).contains(key) &&
            !searchKey(debt.documentNumber).contains(key) && !searchKey(debt.status()).contains(key))
            continue;
        shown.push_back(debt);
    }

    const QDate today = localDateOf(clock().nowUtc(), data_->zone);
    const auto localDate = [&](Timestamp at) {
        return localDateOf(at, data_->zone).toString(QStringLiteral("dd/MM/yyyy"));
    };
    std::vector<ResultRow> rows;
    for (const CustomerDebt &debt : shown) {
        QString tone = debt.isOpen() ? QStringLiteral("open") : QStringLiteral("settled");
        QString due = translated(QStringLiteral("Vencimento não informado"));
        if (debt.dueAt) {
            // The due date is read as its UTC calendar day, while today is the shop's local day.
            // Converted to a zone behind UTC, a due time of midnight on 10 May would show as 9
            // May.
            const QDate dueDay = QDateTime::fromMSecsSinceEpoch(debt.dueAt->millis(), QTimeZone::utc()).date();
            due = translated(QStringLiteral("Vencimento: %1")).arg(dueDay.toString(QStringLiteral("dd/MM/yyyy")));
            // With today 10 May, a due day of 8 May gives -2 and is overdue by 2 days, 13 May
            // gives 3 and is still "soon", and 14 May gives 4 and keeps the tone "open". A settled
            // debt keeps its tone and the bare date whatever the day.
            const qint64 toDue = today.daysTo(dueDay);
            if (debt.isOpen() && toDue < 0) {
                tone = QStringLiteral("overdue");
                due += QStringLiteral(" · ") +
                       translated(toDue == -1 ? QStringLiteral("Vencida há %1 dia") : QStringLiteral("Vencida há %1 dias"))
                           .arg(-toDue);
            } else if (debt.isOpen() && toDue == 0) {
                tone = QStringLiteral("soon");
                due += QStringLiteral(" · ") + translated(QStringLiteral("Vence hoje"));
            } else if (debt.isOpen() && toDue <= 3) {
                tone = QStringLiteral("soon");
                due += QStringLiteral(" · ") +
                       translated(toDue == 1 ? QStringLiteral("Vence em %1 dia") : QStringLiteral("Vence em %1 dias"))
                           .arg(toDue);
            }
        }
        rows.push_back(rowOf({{QStringLiteral("saleId"), debt.saleId},
                              {QStringLiteral("customerName"), debt.customerName},
                              {QStringLiteral("open"), qint64(debt.isOpen() ? 1 : 0)},
                              {QStringLiteral("tone"), tone},
                              {QStringLiteral("line"), debt.documentNumber + QStringLiteral(" · ") + localDate(debt.createdAt)},
                              {QStringLiteral("dueLine"), due},
                              {QStringLiteral("statusText"), translated(debt.status())},
                              {QStringLiteral("remaining"), money(debt.remainingMinor())},
                              {QStringLiteral("original"), translated(QStringLiteral("de %1")).arg(money(debt.originalMinor))}}));
    }
    debts_.setRows(std::move(rows));

    productsByCustomer_.clear();
    std::vector<ResultRow> customerRows;
    const auto moneyOf = [this](qint64 m) { return money(m); };
    // Grouping takes the filtered debts, so a customer's balance and products cover only what is
    // shown: a search by document number narrows them to the matching sales. Lines of debts
    // filtered out are dropped.
    for (const CustomerDebtProducts &group : groupDebtProducts(shown, data_->items)) {
        std::vector<ResultRow> products;
        for (const DebtItem &item : group.products)
            products.push_back(itemRow(item.productId, item, moneyOf));
        productsByCustomer_[group.customerId] = std::move(products);
        customerRows.push_back(rowOf({{QStringLiteral("customerId"), group.customerId},
                                      {QStringLiteral("customerName"), group.customerName},
                                      {QStringLiteral("balance"), translated(QStringLiteral("Saldo a receber: %1"))
                                                                      .arg(money(group.balanceMinor))},
                                      {QStringLiteral("productsTotal"), money(group.totalMinor())}}));
    }
    customers_.setRows(std::move(customerRows));

    // Line models already handed out are refilled in place, so views holding them stay bound. A
    // sale's lines ignore the filters, while a customer with no shown debt gets an empty list.
    for (auto &[saleId, lines] : saleLines_)
        lines->setRows(saleLines(saleId));
    for (auto &[customerId, lines] : customerLines_) {
        const auto found = productsByCustomer_.find(customerId);
        lines->setRows(found == productsByCustomer_.end() ? std::vector<ResultRow>() : found->second);
    }
}

// The pointer leads into data_ and is good only until a load replaces it. Filters play no part, so
// a debt hidden from the list is found too.
const CustomerDebt *DebtsPageModel::find(const QString &saleId) const
{
    if (!data_)
        return nullptr;
    for (const CustomerDebt &debt : data_->debts)
        if (debt.saleId == saleId)
            return &debt;
    return nullptr;
}

std::vector<ResultRow> DebtsPageModel::saleLines(const QString &saleId) const
{
    std::vector<ResultRow> rows;
    if (!data_)
        return rows;
    const auto moneyOf = [this](qint64 m) { return money(m); };
    // A sale's lines keep their order, so their place names them.
    for (const DebtItem &item : data_->items)
        if (item.saleId == saleId)
            rows.push_back(itemRow(QString::number(rows.size()), item, moneyOf));
    return rows;
}

StreamListModel *DebtsPageModel::linesModel(std::map<QString, std::unique_ptr<StreamListModel>> &models,
                                            const QString &id, std::vector<ResultRow> rows)
{
    // The first request for an id creates and fills its model. Later ones return the same pointer
    // and ignore the rows passed, as rebuild keeps that model current.
    std::unique_ptr<StreamListModel> &lines = models[id];
    if (!lines) {
        lines = std::make_unique<StreamListModel>(
            QStringList{QStringLiteral("key"), QStringLiteral("description"), QStringLiteral("quantity"),
                        QStringLiteral("total")},
            QStringLiteral("key"));
        // Handed to QML by a call: the engine must not collect it.
        QJSEngine::setObjectOwnership(lines.get(), QJSEngine::CppOwnership);
        lines->setRows(std::move(rows));
    }
    return lines.get();
}

StreamListModel *DebtsPageModel::itemsOf(const QString &saleId)
{
    return linesModel(saleLines_, saleId, saleLines(saleId));
}

StreamListModel *DebtsPageModel::productsOf(const QString &customerId)
{
    const auto found = productsByCustomer_.find(customerId);
    return linesModel(customerLines_, customerId,
                      found == productsByCustomer_.end() ? std::vector<ResultRow>() : found->second);
}

QString DebtsPageModel::customerOf(const QString &saleId) const
{
    const CustomerDebt *debt = find(saleId);
    return debt ? debt->customerName : QString();
}

QString DebtsPageModel::balanceLine(const QString &saleId) const
{
    const CustomerDebt *debt = find(saleId);
    return debt ? translated(QStringLiteral("Saldo: %1")).arg(money(debt->remainingMinor())) : QString();
}

void DebtsPageModel::pay(const QString &saleId, const QString &typedAmount)
{
    const CustomerDebt *found = find(saleId);
    // The busy check keeps a second payment from starting while one runs. A found debt also means
    // data_ is set, which the read of deviceId below relies on.
    if (!db() || busy() || !found)
        return;
    if (!allow(QStringLiteral("sales.create")))
        return;
    // Only the typed text is checked here. The range is checked in recordPayment, so zero or more
    // than the balance comes back through the finished job as a failure.
    const Result<qint64> amount = readTypedMoney(typedAmount);
    if (amount.isFailure()) {
        showFailure(amount.failure());
        return;
    }
    // Copied, because a load may replace data_ while the job runs and leave found dangling.
    const CustomerDebt debt = *found;
    const QString deviceId = data_->company.deviceId;
    const qint64 amountMinor = amount.value();
    setBusy(true);
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            return DebtService(db, uuids, clock).recordPayment(amountMinor, debt, deviceId);
        }),
        this, [this](QFuture<Result<void>> done) {
            // Cleared before the result is looked at, so a failure doesn't leave the page locked.
            setBusy(false);
            const auto result = resultOf(done, DebtService::kPaymentStorageMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            emit paid();
            if (alerts())
                alerts()->showAppAlert(this, kDebtPaidMessage);
        });
}

// Runs like pay, with the same permission, busy flag and copied debt. An open debt isn't stopped
// here: the service refuses it and that failure is shown.
void DebtsPageModel::removeSettled(const QString &saleId)
{
    const CustomerDebt *found = find(saleId);
    if (!db() || busy() || !found)
        return;
    if (!allow(QStringLiteral("sales.create")))
        return;
    const CustomerDebt debt = *found;
    setBusy(true);
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            return DebtService(db, uuids, clock).removeSettled(debt);
        }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const auto result = resultOf(done, DebtService::kRemoveStorageMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            emit removed();
            if (alerts())
                alerts()->showAppAlert(this, kDebtRemovedMessage);
        });
}

} // namespace korvane

#include "moc_debts_page_model.cpp"
