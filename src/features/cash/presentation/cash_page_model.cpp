/*
 * Holds the state behind the cash screen and turns the user's actions into database work. A reload
 * fetches the registers, picks the one to show and hands over to showRegister, which takes that
 * register's first open session and watches its movements; an update of those movements asks for
 * the expected cash again. Database work goes through db()->run, and its handlers write the
 * results into the members, so a handler must allow for the selection having moved on meanwhile. A
 * session opened or closed ends in a reload.
 */
#include "features/cash/presentation/cash_page_model.h"

#include "core/network/async.h"
#include "core/security/services/session_state.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "core/utils/typed_amount.h"
#include "core/shop/shop_context.h"
#include "features/cash/domain/cash_queries.h"
#include "l10n/localized_text.h"
#include "l10n/status_label.h"

namespace korvane {

namespace {

const QString kMadeHereText = QStringLiteral("deste computador");
const QString kCloseResultTemplate = QStringLiteral("Caixa fechado. Diferença: %1");

} // namespace

CashPageModel::CashPageModel(QObject *parent)
    : PageViewModel(parent),
      registers_({QStringLiteral("registerId"), QStringLiteral("name"), QStringLiteral("warehouseName")},
                 QStringLiteral("registerId")),
      movements_({QStringLiteral("id"), QStringLiteral("reason"), QStringLiteral("type"), QStringLiteral("amount_minor")})
{
    // Registers of one name made on two computers are told apart by where they were made.
    registers_.addRole("label", [this](const ResultRow &row) {
        // Untranslated, a register "Caixa Principal" in warehouse "Loja" made here reads "Caixa
        // Principal · Loja · deste computador". madeHere is not among the roles declared above; it
        // is read from the rows that reload builds.
        QString label = row.text(u"name");
        if (!row.text(u"warehouseName").isEmpty())
            label += QStringLiteral(" · ") + row.text(u"warehouseName");
        if (row.integer(u"madeHere") != 0)
            label += QStringLiteral(" · ") + translated(kMadeHereText);
        return label;
    });
    movements_.addRole("typeLabel", [this](const ResultRow &row) { return statusLabel(language(), row.text(u"type")); });
    movements_.addRole("amount", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"amount_minor")); });
    // The expected cash follows the movements as sales and expenses arrive.
    connect(&movements_, &StreamListModel::updated, this, &CashPageModel::refreshExpected);
}

QString CashPageModel::openingText() const
{
    return session_ ? formatMoneyMinor(session_->session.openingMinor) : QString();
}

QString CashPageModel::openedAtText() const
{
    return session_ ? formatDateTime(session_->session.createdAt, shopZone()) : QString();
}

QString CashPageModel::expectedText() const
{
    return session_ ? formatMoneyMinor(session_->expectedMinor) : QString();
}

void CashPageModel::reload()
{
    if (!db())
        return;
    // uuids and clock are captured by reference, so they must outlive the task. The device id
    // travels back with the overview because the rows need it for madeHere.
    async::onOwner(db()->run([&uuids = uuids(), &clock = clock()](AppDatabase &db) -> std::pair<Result<CashOverview>, QString> {
            const Company company = requireCompany(db);
            return {CashSessionService(db, uuids, clock).overview(company), company.deviceId};
        }),
        this, [this](QFuture<std::pair<Result<CashOverview>, QString>> done) {
            // loading_ starts true and is cleared by the first answer, good or bad; a later reload
            // does not set it again.
            loading_ = false;
            Result<CashOverview> result = [&]() -> Result<CashOverview> {
                // done.result() rethrows what the task threw, so such an error joins the failures
                // that overview returns and one branch below handles both.
                try {
                    auto [overview, deviceId] = done.result();
                    deviceId_ = deviceId;
                    return overview;
                } catch (...) {
                    return StorageFailure(CashSessionService::kLoadStorageMessage, std::current_exception());
                }
            }();
            // A failed load empties the page: with registerIndex_ at -1 and no session,
            // openSession and closeSession return at once. It also forgets the chosen register, so
            // the next good load starts from the overview's own choice.
            if (result.isFailure()) {
                loadMessage_ = translateFailure(language(), result.failure());
                overview_ = {};
                registers_.setRows({});
                registerIndex_ = -1;
                session_.reset();
                movements_.setRows({});
                emit changed();
                return;
            }
            loadMessage_.clear();
            // Keep the register the user chose across reloads.
            const QString chosenId = registerIndex_ >= 0 && size_t(registerIndex_) < overview_.registers.size()
                                         ? overview_.registers[size_t(registerIndex_)].cashRegister.id
                                         : QString();
            // The chosen id has to be taken before this line, which replaces the list that
            // registerIndex_ points into.
            overview_ = std::move(result.value());
            std::vector<ResultRow> rows;
            // The id is matched, not the position, because the list can gain registers. If the
            // user was on index 1 and a new till sorts ahead of it, the loop ends with index 2; if
            // the id is gone, the overview's choice stands.
            int index = int(overview_.chosen);
            for (size_t i = 0; i < overview_.registers.size(); ++i) {
                const CashRegisterEntry &entry = overview_.registers[i];
                if (entry.cashRegister.id == chosenId)
                    index = int(i);
                rows.push_back(ResultRow::fromPairs({{QStringLiteral("registerId"), entry.cashRegister.id},
                                                     {QStringLiteral("name"), entry.cashRegister.name},
                                                     {QStringLiteral("warehouseName"), entry.warehouseName},
                                                     {QStringLiteral("madeHere"),
                                                      qint64(entry.cashRegister.deviceId == deviceId_)}}));
            }
            registers_.setRows(std::move(rows));
            registerIndex_ = index;
            showRegister();
        });
}

// With no register to judge, the answer is "primary". The missing primary warehouse is tested
// before the comparison, which dereferences the optional.
QString CashPageModel::tillPlace() const
{
    if (registerIndex_ < 0 || size_t(registerIndex_) >= overview_.registers.size())
        return QStringLiteral("primary");
    if (!overview_.primaryWarehouseId)
        return QStringLiteral("noPrimary");
    return overview_.registers[size_t(registerIndex_)].cashRegister.warehouseId == *overview_.primaryWarehouseId
               ? QStringLiteral("primary")
               : QStringLiteral("elsewhere");
}

QString CashPageModel::registerWarehouseName() const
{
    if (registerIndex_ < 0 || size_t(registerIndex_) >= overview_.registers.size())
        return {};
    return overview_.registers[size_t(registerIndex_)].warehouseName;
}

// Choosing the current index again is ignored, so writing the same value back does not restart the
// watch.
void CashPageModel::chooseRegister(int index)
{
    if (index == registerIndex_ || index < 0 || size_t(index) >= overview_.registers.size())
        return;
    registerIndex_ = index;
    showRegister();
}

// Expects overview_ and registerIndex_ to be set already. The front session is this computer's own
// when it has one, else the earliest opened.
void CashPageModel::showRegister()
{
    session_.reset();
    if (registerIndex_ >= 0 && size_t(registerIndex_) < overview_.registers.size()) {
        const auto &sessions = overview_.registers[size_t(registerIndex_)].openSessions;
        if (!sessions.empty())
            session_ = sessions.front();
    }
    if (session_ && db()) {
        movements_.watch(*db(), CashQueries::movementsQuery(session_->session.id, 100));
    } else {
        movements_.setRows({});
    }
    emit changed();
}

void CashPageModel::refreshExpected()
{
    if (!session_ || !db())
        return;
    // The id is copied because the user may choose another register while the read runs; the
    // handler then finds a different session and drops the answer. changed is emitted only when
    // the figure differs, so 12000 read over 12000 is silent.
    const QString sessionId = session_->session.id;
    async::onOwner(db()->run([sessionId, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            return CashSessionService(db, uuids, clock).expectedCash(sessionId);
        }),
        this, [this, sessionId](QFuture<std::optional<qint64>> done) {
            try {
                const auto expected = done.result();
                if (session_ && session_->session.id == sessionId && expected && *expected != session_->expectedMinor) {
                    session_->expectedMinor = *expected;
                    emit changed();
                }
            } catch (const std::exception &e) {
                showReadError(e);
            }
        });
}

// Any sign is read so that a negative amount reaches the second check and gets the service's own
// wording instead of a reading failure's. Zero passes.
QString CashPageModel::openingRefusal(const QString &typedAmount) const
{
    const Result<qint64> amount = readTypedMoney(typedAmount, AmountSign::anySign);
    if (amount.isFailure())
        return translateFailure(language(), amount.failure());
    return amount.value() < 0 ? translated(CashSessionService::kNegativeOpeningMessage) : QString();
}

void CashPageModel::openSession(const QString &typedAmount)
{
    if (!db() || busy() || registerIndex_ < 0 || size_t(registerIndex_) >= overview_.registers.size())
        return;
    // The service refuses a negative opening in its own words.
    const Result<qint64> amount = readTypedMoney(typedAmount, AmountSign::anySign);
    if (amount.isFailure()) {
        showFailure(amount.failure());
        return;
    }
    // Register and amount are copied, so the task keeps the values of this call whatever is
    // selected while it runs.
    const QString registerId = overview_.registers[size_t(registerIndex_)].cashRegister.id;
    const qint64 openingMinor = amount.value();
    setBusy(true);
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<QString> {
            const Company company = requireCompany(db);
            return CashSessionService(db, uuids, clock).open(company.deviceId, openingMinor, registerId,
                                                             currentSessionUser(db).id);
        }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = resultOf(done, CashSessionService::kOpenStorageMessage);
            if (result.isFailure())
                showFailure(result.failure());
            // The page reloads after a refusal too: when the register already had an open session,
            // this brings it into view.
            reload();
        });
}

void CashPageModel::closeSession(const QString &typedCount)
{
    if (!db() || busy() || !session_)
        return;
    // Closing is for good: an empty field or a negative count is refused
    // rather than recorded as the till's cash.
    const Result<qint64> counted = readTypedMoney(typedCount);
    if (counted.isFailure()) {
        showFailure(counted.failure());
        return;
    }
    const QString sessionId = session_->session.id;
    const qint64 countedMinor = counted.value();
    setBusy(true);
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            return CashSessionService(db, uuids, clock).close(countedMinor, sessionId, currentSessionUser(db).id);
        }),
        this, [this](QFuture<Result<qint64>> done) {
            setBusy(false);
            const Result<qint64> result = resultOf(done, CashSessionService::kCloseStorageMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            // The amount is counted minus expected, so a till short by 100 minor units shows a
            // negative figure. The reload then drops the closed session, since the overview lists
            // only open ones.
            if (alerts())
                alerts()->showTranslatedAlert(
                    this, translated(kCloseResultTemplate).arg(formatMoneyMinor(result.value())));
            reload();
        });
}

} // namespace korvane

#include "moc_cash_page_model.cpp"
