/*
 * Feeds the expenses screen with a watched list of expenses, the category choices of its dialog
 * and the recording of a new expense. Database work runs in jobs given to db()->run, and
 * async::onOwner brings each outcome back to this object, where the models, the busy flag and the
 * signals are touched. The dialog's path is prepare, then refusal while fields are filled in, then
 * add. prepare and add share the busy flag, so neither starts while the other is under way. add
 * never touches the list itself, which is left to the query set in servicesReady.
 */
#include "features/expenses/presentation/expenses_page_model.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/security/services/session_state.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "core/utils/timestamp.h"
#include "core/utils/typed_amount.h"
#include "features/expenses/domain/expense_service.h"
#include "l10n/localized_text.h"
#include "core/shop/shop_context.h"
#include "l10n/status_label.h"

namespace korvane {

namespace {

// A cash expense recorded while this computer has no open session.
const QString kNoTillMessage =
    QStringLiteral("Despesa registada sem movimento de caixa: não há turno aberto neste computador.");

// What the recording job hands back. The flag has a default so that a job that threw can be
// reported from a failure alone.
struct Recorded {
    Result<QString> id;
    bool cashWithoutTill = false;
};

} // namespace

ExpensesPageModel::ExpensesPageModel(QObject *parent)
    : PageViewModel(parent),
      expenses_({QStringLiteral("id"), QStringLiteral("description"), QStringLiteral("payment_method"),
                 QStringLiteral("category_name")}),
      categories_({QStringLiteral("id"), QStringLiteral("name")})
{
    // The two computed roles read created_at and amount_minor, which are not among the plain roles
    // above, so the list query must select them too.
    expenses_.addRole("subtitle", [this](const ResultRow &row) {
        return statusLabel(language(), row.text(u"payment_method")) + QStringLiteral(" • ") +
               formatDateTime(Timestamp::fromSeconds(row.integer(u"created_at")), shopZone());
    });
    // The minus sign is text put before the formatted amount; the row's number is not negated.
    expenses_.addRole("amount", [](const ResultRow &row) {
        return QStringLiteral("- ") + formatMoneyMinor(row.integer(u"amount_minor"));
    });
}

QStringList ExpensesPageModel::paymentMethods() const
{
    return ExpenseService::paymentMethods();
}

void ExpensesPageModel::servicesReady()
{
    if (!db())
        return;
    // The list query needs the company's id, so that is read first. result() rethrows what the job
    // threw, so the try covers both a failed read and a failed watch, and either one shows as the
    // list's error.
    async::onOwner(db()->run([](AppDatabase &db) { return requireCompany(db).id; }),
        this, [this](QFuture<QString> done) {
            try {
                expenses_.watch(*db(), ExpenseQueries::listQuery(done.result(), 50));
            } catch (const std::exception &e) {
                expenses_.setError(errorMessage(e));
            }
        });
}

void ExpensesPageModel::prepare()
{
    if (!db() || busy())
        return;
    setBusy(true);
    // The generator and the clock are bound to references here, before the job starts, so the job
    // does not reach through this object.
    async::onOwner(db()->run([&uuids = uuids(), &clock = clock()](AppDatabase &db) {
            const Company company = requireCompany(db);
            return ExpenseService(db, uuids, clock).categories(company.id, company.deviceId);
        }),
        this, [this](QFuture<Result<std::vector<ExpenseCategory>>> done) {
            // Cleared before the outcome is looked at: a flag left set by the failure return would
            // make prepare and add refuse every later call.
            setBusy(false);
            const auto result = resultOf(done, ExpenseService::kCategoriesStorageMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            std::vector<ResultRow> rows;
            for (const ExpenseCategory &category : result.value())
                rows.push_back(ResultRow::fromPairs(
                    {{QStringLiteral("id"), category.id}, {QStringLiteral("name"), category.name}}));
            categories_.setRows(std::move(rows));
            emit dialogReady();
        });
}

QString ExpensesPageModel::refusal(const QString &description, const QString &typedAmount) const
{
    // Uses the same parser as add, so both agree on what counts as an amount. A parse failure is
    // told first: with an unreadable amount and a poor description, only the amount is mentioned.
    const Result<qint64> amount = readTypedMoney(typedAmount);
    if (amount.isFailure())
        return translateFailure(language(), amount.failure());
    return ExpenseService::acceptable(description, amount.value()) ? QString()
                                                                    : translated(ExpenseService::kInvalidMessage);
}

void ExpensesPageModel::add(const QString &categoryId, const QString &description, const QString &typedAmount,
                            const QString &paymentMethod)
{
    if (!db() || busy())
        return;
    // Parsed before the busy flag is set, so this early return has nothing to clear.
    const Result<qint64> amount = readTypedMoney(typedAmount);
    if (amount.isFailure()) {
        showFailure(amount.failure());
        return;
    }
    const qint64 amountMinor = amount.value();
    setBusy(true);
    // The arguments are captured by value because the job can run after this call, and the strings
    // its references point to, are gone.
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            const Company company = requireCompany(db);
            ExpenseService service(db, uuids, clock);
            const auto session = service.cashSessionFor(paymentMethod, company.deviceId);
            // The session is looked up in the same job that records the expense. The flag is true
            // only for "cash" with no session found; another method without a session gives false.
            // It is worked out even when create fails, so it means something only once the id is
            // known to be a success.
            Recorded recorded{service.create(amountMinor, session, categoryId, company.id, description,
                                             company.deviceId, paymentMethod, currentSessionUser(db).id),
                              paymentMethod == u"cash" && !session};
            return recorded;
        }),
        this, [this](QFuture<Recorded> done) {
            setBusy(false);
            // A thrown error is turned into a failed Recorded, so refusals returned by create and
            // exceptions from the job meet in the single check below.
            const Recorded recorded = [&] {
                try {
                    return done.result();
                } catch (...) {
                    return Recorded{StorageFailure(ExpenseService::kStorageMessage, std::current_exception())};
                }
            }();
            if (recorded.id.isFailure()) {
                showFailure(recorded.id.failure());
                return;
            }
            // The expense is already stored here, so the missing till is only a notice after the
            // success signal.
            emit added();
            if (recorded.cashWithoutTill && alerts())
                alerts()->showAppAlert(this, kNoTillMessage, {}, AppAlerts::Info);
        });
}

} // namespace korvane

#include "moc_expenses_page_model.cpp"
