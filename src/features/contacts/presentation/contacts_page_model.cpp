/*
 * Keeps a live contact list on screen and carries out the writes made from it. The kind and the
 * search text decide what is listed: a change of either starts a new watch, and before the
 * database is there they are only stored, until servicesReady starts the first watch. Adding,
 * editing, removing and paying run as database jobs through one helper, which holds the busy flag
 * and reports the outcome to an open form or as an alert. Reading a customer's movements is a job
 * of its own that leaves the busy flag alone.
 */
#include "features/contacts/presentation/contacts_page_model.h"

#include "core/network/async.h"
#include "core/utils/money.h"
#include "core/utils/typed_amount.h"
#include "features/contacts/domain/contact_service.h"
#include "features/contacts/domain/customer_credit_service.h"
#include "features/contacts/presentation/contact_kind.h"
#include "core/shop/shop_context.h"
#include "l10n/status_label.h"

namespace korvane {

namespace {

const QString kAccountPaidMessage = QStringLiteral("Pagamento registrado.");
const QString kUpdatedMessage = QStringLiteral("Cliente atualizado.");
const QString kCustomerRemovedMessage = QStringLiteral("Cliente removido.");
const QString kReadMessage = QStringLiteral("Não foi possível ler os movimentos do cliente.");

} // namespace

ContactsPageModel::ContactsPageModel(QObject *parent)
    : PageViewModel(parent),
      contacts_({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("balance_minor"),
                 QStringLiteral("version")})
{
    // The role balance is not among the plain ones above: its text is made from balance_minor, so
    // that field has to stay in the rows.
    contacts_.addRole("balance", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"balance_minor")); });
}

StreamListModel::Query ContactsPageModel::listQuery(bool suppliers, const QString &search, int pageSize)
{
    // A search made of spaces only counts as no search and takes the statement without a pattern.
    const bool searching = !search.trimmed().isEmpty();
    const QString pattern = ContactService::likePattern(search);
    // The pattern is bound twice for a search and not at all otherwise, so the values have to stay
    // in step with the placeholders of the statement chosen by the same flag.
    return {ContactService::listSql(suppliers ? ContactTable::Suppliers : ContactTable::Customers, searching),
            searching ? SqlValues{pattern, pattern} : SqlValues{}, pageSize};
}

// kind_ starts at 0, the value of Customer, so setting that kind first returns early and starts no
// watch; servicesReady does it.
void ContactsPageModel::setKind(int kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    emit kindChanged();
    watchList();
}

void ContactsPageModel::setQuery(const QString &query)
{
    if (query == query_)
        return;
    query_ = query;
    emit queryChanged();
    watchList();
}

void ContactsPageModel::servicesReady()
{
    if (!db())
        return;
    watchList();
}

void ContactsPageModel::watchList()
{
    if (db())
        contacts_.watch(*db(), listQuery(kind_ == ContactKind::Supplier, query_, 50));
}

// Callers test db() and busy() first: db() is dereferenced here without a check, and it is their
// busy test that keeps a second write from starting during this one.
template <typename Job>
void ContactsPageModel::write(Job job, const QString &storageMessage, const QString &doneMessage, Answer answer)
{
    setBusy(true);
    async::onOwner(db()->run(std::move(job)), this,
                   [this, storageMessage, doneMessage, answer](QFuture<Result<void>> done) {
        // Cleared before the outcome is reported, so whoever reacts to it can start the next write
        // at once.
        setBusy(false);
        const auto result = resultOf(done, storageMessage);
        if (result.isFailure()) {
            if (answer == Answer::form)
                failForm(result.failure());
            else
                showFailure(result.failure());
            return;
        }
        if (answer == Answer::form)
            emit formDone();
        // An empty message means silence on success, as for add, where formDone alone tells the
        // form.
        if (!doneMessage.isEmpty() && alerts())
            alerts()->showAppAlert(this, doneMessage);
    });
}

void ContactsPageModel::add(const QString &name, const QString &phone)
{
    // A blank name is refused by the service, with why.
    if (!db() || busy())
        return;
    // Copied before the job is queued, so the contact goes to the table chosen at the time of the
    // call even if kind_ changes meanwhile.
    const bool suppliers = kind_ == ContactKind::Supplier;
    write(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<void> {
            const Company company = requireCompany(db);
            const auto added = ContactService(db, uuids, clock).add(suppliers ? ContactTable::Suppliers : ContactTable::Customers,
                                                      company.id, company.deviceId, name, phone);
            // write expects a Result<void>, so a failure is passed on and the value of a
            // successful add is dropped.
            if (added.isFailure())
                return added.failure();
            return {};
        },
        ContactService::kSaveStorageMessage, {}, Answer::form);
}

void ContactsPageModel::openDetails(const QString &customerId)
{
    if (!db())
        return;
    // Taken before the job is queued, so the job can label its lines without touching this object.
    const QString lang = language();
    async::onOwner(db()->run([customerId, lang, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            const CustomerMovements movements = CustomerCreditService(db, uuids, clock).movements(customerId, 5);
            QStringList lines;
            for (const CustomerMovements::Line &line : movements.latest)
                lines << statusLabel(lang, line.type) + QStringLiteral(": ") + formatMoneyMinor(line.amountMinor);
            return std::make_pair(movements.count, lines);
        }),
        this, [this](QFuture<std::pair<int, QStringList>> done) {
            // result() rethrows what the job threw. On an error both fields keep their last
            // figures and detailsReady, their notify signal, is not sent.
            try {
                const auto [count, lines] = done.result();
                movementCount_ = count;
                movementLines_ = lines;
            } catch (const std::exception &e) {
                showReadError(e);
                return;
            }
            emit detailsReady();
        });
}

void ContactsPageModel::payOnAccount(const QString &customerId, const QString &typedAmount)
{
    if (!db() || busy() || !allow(QStringLiteral("sales.create")))
        return;
    // The text is read before anything is queued, so a bad amount is reported at once and the busy
    // flag is never raised.
    const Result<qint64> amount = readTypedMoney(typedAmount);
    if (amount.isFailure()) {
        showFailure(amount.failure());
        return;
    }
    const qint64 amountMinor = amount.value();
    // The payment is this computer's, whoever made the customer's row.
    write(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            return CustomerCreditService(db, uuids, clock).recordPayment(amountMinor, customerId, requireCompany(db).deviceId);
        },
        CustomerCreditService::kStorageMessage, kAccountPaidMessage);
}

void ContactsPageModel::update(const QString &customerId, qint64 listedVersion, const QString &name,
                               const QString &phone)
{
    if (!db() || busy())
        return;
    // listedVersion comes from the caller and is not read afresh here, so the service learns which
    // state of the customer was being edited.
    write([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return ContactService(db, uuids, clock).updateCustomer(customerId, listedVersion, name, phone); },
          ContactService::kSaveStorageMessage, kUpdatedMessage, Answer::form);
}

bool ContactsPageModel::canRemove(qint64 listedBalance)
{
    // Nothing is owed at 0 or below: 0 and -500 pass, 1 is refused.
    if (listedBalance < 1)
        return true;
    if (alerts())
        alerts()->showAppAlert(this, ContactService::kOwesMessage, {}, AppAlerts::Error);
    return false;
}

void ContactsPageModel::remove(const QString &customerId, qint64 listedVersion)
{
    if (!db() || busy())
        return;
    // No Answer is given, so the default holds: the outcome is an alert and formDone is not sent.
    write([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return ContactService(db, uuids, clock).removeCustomer(customerId, listedVersion); },
          ContactService::kRemoveStorageMessage, kCustomerRemovedMessage);
}

} // namespace korvane

#include "moc_contacts_page_model.cpp"
