/*
 * Holds the finance screen's figures for the chosen period and keeps them current through a
 * LiveJob over the four tables they are summed from. The job's first function reads with the
 * database it is given and returns plain values; the second stores them and rebuilds the income
 * rows; the third puts an error in the list. A change of period or language replaces the whole job
 * through follow. The loaded signal announces every figure and also the stale mark, so it is
 * emitted before a read as well as after one.
 */
#include "features/finance/presentation/finance_page_model.h"

#include "core/utils/money.h"
#include "core/shop/shop_context.h"
#include "core/utils/clock.h"
#include "features/reports/domain/report_days.h"

namespace korvane {

namespace {

// Carries the zone and currency along with the sums, so the dates are written in the same zone
// that bounded the period.
struct Figures {
    FinanceSummary summary;
    std::vector<IncomeEntry> income;
    QTimeZone zone;
    QString currency;
};

} // namespace

FinancePageModel::FinancePageModel(QObject *parent)
    : PageViewModel(parent),
      income_({QStringLiteral("key"), QStringLiteral("document"), QStringLiteral("subtitle"), QStringLiteral("amount"),
               QStringLiteral("debt")},
              QStringLiteral("key"))
{
    // The kind of each entry is translated while its row is built, so a new language needs the
    // rows built again.
    connect(this, &PageViewModel::languageChanged, this, &FinancePageModel::follow);
}

FinancePageModel::~FinancePageModel() = default;

void FinancePageModel::setPeriod(int period)
{
    // The bounds keep the cast to FinancePeriod in follow within its four values.
    if (period == period_ || period < 0 || period > 3)
        return;
    period_ = period;
    emit periodChanged();
    // Marked before the new read starts, so the old figures are shown as stale until an outcome
    // arrives. Before the first successful read stale() still answers false.
    stale_ = true;
    emit loaded();
    follow();
}

void FinancePageModel::servicesReady()
{
    if (!db())
        return;
    follow();
}

void FinancePageModel::follow()
{
    if (!db())
        return;
    const auto period = FinancePeriod(period_);
    job_ = std::make_unique<LiveJob>(
        *db(),
        QStringList{QStringLiteral("sales"), QStringLiteral("sale_returns"), QStringLiteral("customer_account_movements"),
                    QStringLiteral("expenses")},
        this,
        [period, &clock = clock()](AppDatabase &db) {
            const Company company = requireCompany(db);
            Figures f;
            f.zone = ShopContext(db).timeZone(company.id);
            f.currency = currencySymbol(company.currencyCode);
            // The clock is read on each run of the job, so a read after midnight moves the window.
            // For the last seven days, a run on 10 March covers the start of 4 March up to the
            // start of 11 March.
            const FinanceRange range = FinanceService::range(period, clock.nowUtc(), f.zone);
            FinanceFigures figures = FinanceService(db).figures(range.start, range.end);
            f.income = std::move(figures.income);
            f.summary = figures.summary;
            return f;
        },
        [this](const Figures &f) {
            currency_ = f.currency;
            summary_ = f.summary;
            // One job can deliver many times, so the total starts again from zero with each
            // delivery.
            incomeTotal_ = 0;
            std::vector<ResultRow> rows;
            for (const IncomeEntry &e : f.income) {
                incomeTotal_ += e.amountMinor;
                const QString kind = translated(e.isDebtPayment ? QStringLiteral("Pagamento de dívida")
                                                                : QStringLiteral("Venda"));
                rows.push_back(ResultRow::fromPairs(
                    {{QStringLiteral("key"), e.key},
                     {QStringLiteral("document"), e.documentNumber},
                     {QStringLiteral("subtitle"), kind + QStringLiteral(" · ") +
                                                      reportLocalDate(e.at, f.zone).toString(QStringLiteral("dd/MM/yyyy"))},
                     {QStringLiteral("amount"), money(e.amountMinor)},
                     {QStringLiteral("debt"), qint64(e.isDebtPayment ? 1 : 0)}}));
            }
            income_.setRows(std::move(rows));
            loaded_ = true;
            stale_ = false;
            emit loaded();
        },
        [this](const QString &error) {
            income_.setError(error);
            stale_ = false;
            emit loaded();
        });
}

QString FinancePageModel::money(qint64 minor) const
{
    return formatMoneyMinor(minor, u"pt_MZ", currency_);
}

QString FinancePageModel::incomeTotal() const { return money(incomeTotal_); }
QString FinancePageModel::gains() const { return money(summary_.gainsMinor()); }

QStringList FinancePageModel::lines() const
{
    // The screen tells the lines apart by position, so their order is fixed. Outgoings are
    // negated: revenue 1000, returns 100 and cost 600 give a gross profit of 300; expenses 50,
    // receivable 80 and earlier debts 20 then lead to gains of 190.
    const FinanceSummary &s = summary_;
    return {money(s.revenueMinor),     money(-s.returnsMinor),  money(-s.costMinor),
            money(s.grossProfitMinor()), money(-s.expensesMinor), money(-s.receivableMinor),
            money(s.debtPaymentsMinor)};
}

} // namespace korvane

#include "moc_finance_page_model.cpp"
