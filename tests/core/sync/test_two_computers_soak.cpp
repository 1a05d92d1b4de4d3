// Two computers of one shop at once, as the program runs them: each sells at
// the point of sale, takes goods back, takes payments on the same customers'
// debts and changes prices, while its background coordinator synchronises
// every few seconds through the loopback Google, whose answers fail now and
// then (server errors, pauses asked for, dropped connections, bodies cut
// short, slow answers, a sign-in service in trouble, access tokens that
// expire mid-run). One computer's own series already holds numbers ahead of
// its counter, as after a copy of its file was restored.
//
// 500 sales a computer, synchronising every 3 s; KORVANE_SOAK_SALES and
// KORVANE_SOAK_SYNC_MS change them for a shorter or a longer run.
// KORVANE_SOAK_PAUSE_MS sets the pause between two operations (40 ms).

#include "core/database/document_number_service.h"
#include "core/network/browser_opener.h"
#include "core/network/connectivity_service.h"
#include "core/network/desktop_google_auth.h"
#include "core/network/drive_errors.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/domain/pos_checkout.h"
#include "features/products/domain/product_catalog.h"
#include "features/sales/domain/return_sale.h"
#include "replica/soak_shop.h"
#include "support/drive/loopback_settings.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <random>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int kProducts = 12;
constexpr int kCustomers = 4;
// Numbers of the first computer's series already taken when the soak starts.
constexpr int kTakenAhead = 20;

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// One computer of the shop with the program's background synchronisation:
// its own secret store with a stored Google grant, its own sign-in, and the
// coordinator the program makes.
struct Station {
    Computer computer;
    std::shared_ptr<SecureVaultSecrets> secrets;
    std::unique_ptr<DesktopGoogleAuth> auth;
    std::unique_ptr<BackgroundSyncCoordinator> coordinator;
    QString deviceId;
    QStringList sold;       // ids of the sales made here
    QStringList numbers;    // their document numbers
    int payments = 0;
    int priceEdits = 0;
    QStringList returned;   // ids of the returns made here
    QStringList returnedSales;
    int renewals = 0;       // access tokens renewed mid-run
    int firstPriceProduct = 1; // prices changed here: this product and the five after it
    QStringList refused;    // what an operation here refused, as shown

    explicit Station(ReplicaCloud &cloud)
        : computer(cloud), secrets(std::make_shared<SecureVaultSecrets>(computer.storage))
    {
        auth = std::make_unique<DesktopGoogleAuth>(secrets, loopbackSettings(cloud.google),
                                                   std::make_shared<SystemBrowserOpener>());
    }

    DriveVaultService vault(ReplicaCloud &cloud) const
    {
        return DriveVaultService(*computer.db, cloud.store, secrets, computer.documents, kReplicaAccount,
                                 QStringLiteral("dono@example.com"), Clock::system(), UuidGenerator::instance());
    }

    void signIn(ReplicaCloud &cloud)
    {
        const JsonValue grant(JsonObject{{QStringLiteral("refreshToken"), cloud.google.issueRefreshToken(kReplicaAccount)},
                                         {QStringLiteral("clientId"), cloud.google.clientId()},
                                         {QStringLiteral("accountId"), kReplicaAccount}});
        settle(secrets->write(QStringLiteral("oauth"), grant.toJsonText()));
    }

    void startCoordinator(ReplicaCloud &cloud)
    {
        BackgroundSyncCoordinator::Services services;
        LoopbackGoogle *google = &cloud.google;
        services.hasInternet = [google] { return ConnectivityService(google->reachabilityUrl()).hasInternet(); };
        DesktopGoogleAuth *signer = auth.get();
        int *renewed = &renewals;
        services.reconnectSilently = [signer, google, renewed] {
            return async::then(signer->reconnect(), [signer, google, renewed](std::optional<GoogleIdentity> identity) {
                if (!identity)
                    return std::optional<GoogleDriveSession>();
                GoogleDriveSession session;
                session.accountId = identity->accountId;
                session.email = identity->email;
                // As the program's sessions: a token that expires mid-run is renewed.
                auto renew = signer->renewal(identity->accountId);
                session.client = std::make_shared<BearerClient>(identity->token, std::make_unique<QNetworkAccessManager>(),
                                                                [renew, renewed] {
                                                                    ++*renewed;
                                                                    return renew();
                                                                });
                session.driveApiUrl = google->driveApiUrl();
                session.driveUploadUrl = google->driveUploadUrl();
                return std::optional<GoogleDriveSession>(session);
            });
        };
        services.secrets = secrets;
        services.documentsDir = computer.documents;
        services.installationClientId = cloud.google.clientId();
        coordinator = std::make_unique<BackgroundSyncCoordinator>(*computer.db, services);
        deviceId = computer.db->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText();
    }

    // What a sign-in and the choice of the primary warehouse leave on a computer.
    void prepareTill()
    {
        for (const auto &[key, value] :
             {std::pair{QStringLiteral("session.current_user"), QStringLiteral("{\"userId\":\"%1\"}").arg(ShopSeed::kUser)},
              std::pair{QStringLiteral("inventory.primary_warehouse"), QStringLiteral("{\"id\":\"%1\"}").arg(ShopSeed::kWarehouse)}})
            computer.db->execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) "
                                                "VALUES (?, ?, 1)"),
                                 {key, value});
    }
};

// Sales of the first computer's own series, ahead of its counter: its
// counter starts again at 1 with those numbers taken.
void takeNumbersAhead(AppDatabase &db, const QString &deviceId)
{
    const QString year = QString::number(QDateTime::currentDateTimeUtc().date().year());
    db.transaction([&] {
        for (int n = 1; n <= kTakenAhead; ++n)
            db.execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                                      "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, "
                                      "created_by) VALUES (?, ?, ?, ?, ?, ?, ?, 'paid', 100, 100, 0, 100, ?)"),
                       {QStringLiteral("0190c0de-0000-7000-8000-ta%1").arg(n, 10, 10, QLatin1Char('0')),
                        ShopSeed::kTime, ShopSeed::kTime, deviceId, kReplicaCompany, ShopSeed::kWarehouse,
                        QStringLiteral("VEN-%1-%2-%3").arg(year).arg(n, 6, 10, QLatin1Char('0'))
                            .arg(DocumentNumberService::devicePiece(deviceId)),
                        ShopSeed::kUser});
        db.execute(QStringLiteral("DELETE FROM document_sequences"));
    });
}

void sell(Station &s, std::mt19937 &random)
{
    AppDatabase &db = *s.computer.db;
    PosCart cart(db, Clock::system());
    cart.loadUnits();
    const int lines = 1 + int(random() % 3);
    for (int i = 0; i < lines; ++i) {
        const auto product = db.selectRow(db.products(), QStringLiteral("WHERE id = ?"),
                                          {ShopSeed::product(1 + int(random() % kProducts))});
        const Result<void> added = cart.setQuantity(*product, 1000 * (1 + qint64(random() % 4)));
        if (added.isFailure()) {
            s.refused << added.failure().message();
            return;
        }
    }
    PosPaymentRecord payment;
    std::optional<QString> buyer;
    // Every third sale is on credit to one of the shared customers.
    if (random() % 3 == 0) {
        buyer = soakCustomer(int(random() % kCustomers));
        payment.creditDueAt = Timestamp::fromSeconds(1767225600);
        payment.payments.push_back(PaymentInput{QStringLiteral("credit"), cart.total(), std::nullopt});
    } else {
        payment.payments.push_back(PaymentInput{QStringLiteral("cash"), cart.total(), std::nullopt});
    }
    const Company company = *db.selectRow(db.companies());
    const Result<PosSaleOutcome> sale = PosCheckout(db, UuidGenerator::instance(), Clock::system()).finish(cart, company, payment, buyer);
    if (sale.isFailure()) {
        s.refused << AppFailure::fill(sale.failure().messageTemplate(), sale.failure().args())
                         + (sale.failure().hasCause() ? QStringLiteral(" ") + errorMessage(sale.failure().cause()) : QString());
        return;
    }
    s.sold << sale.value().saleId;
    s.numbers << sale.value().documentNumber;
}

// Goods of one of this computer's sales brought back to its shelf: one unit
// of one line, once per sale.
void returnGoods(Station &s, std::mt19937 &random)
{
    QStringList open;
    for (const QString &sale : s.sold)
        if (!s.returnedSales.contains(sale))
            open << sale;
    if (open.isEmpty())
        return;
    AppDatabase &db = *s.computer.db;
    const QString sale = open.at(int(random() % open.size()));
    const auto items = db.select(QStringLiteral("SELECT id FROM sale_items WHERE sale_id = ? ORDER BY id"), {sale});
    const QString item = items.at(size_t(random() % items.size())).at(0).toText();
    InventoryLedger ledger(db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    const Result<QString> done = ReturnSale(db, UuidGenerator::instance(), ledger, Clock::system())
                                     .call(s.deviceId, {ReturnLineInput{item, 1000, true}},
                                           QStringLiteral("Cliente devolveu"), sale, ShopSeed::kUser);
    if (done.isFailure()) {
        s.refused << done.failure().message();
        return;
    }
    s.returnedSales << sale;
    s.returned << done.value();
}

// A payment on an open debt of a shared customer, as this computer sees it.
void pay(Station &s, std::mt19937 &random)
{
    const std::optional<Result<void>> paid = payAnOpenDebt(*s.computer.db, random, s.deviceId);
    if (!paid)
        return;
    if (paid->isFailure()) {
        s.refused << paid->failure().message();
        return;
    }
    ++s.payments;
}

// A new price through the product's edit, on this computer's own products.
void changePrice(Station &s, std::mt19937 &random)
{
    AppDatabase &db = *s.computer.db;
    const auto product = db.selectRow(db.products(), QStringLiteral("WHERE id = ?"),
                                      {ShopSeed::product(s.firstPriceProduct + int(random() % 6))});
    ProductEditInput edit;
    edit.product = *product;
    edit.fields.name = product->name;
    edit.fields.costMinor = product->costMinor;
    edit.fields.saleMinor = 500 + 50 * qint64(random() % 100);
    edit.fields.trackStock = product->trackStock;
    edit.fields.allowNegativeStock = product->allowNegativeStock;
    edit.fields.active = product->active;
    const Result<void> saved = ProductCatalog(db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).updateComplete(edit);
    if (saved.isFailure()) {
        s.refused << saved.failure().message();
        return;
    }
    ++s.priceEdits;
}

qint64 count(Station &s, const QString &sql) { return s.computer.count(sql); }

QStringList column(Station &s, const QString &sql)
{
    QStringList out;
    for (const ResultRow &row : s.computer.db->select(sql))
        out << row.at(0).toText();
    return out;
}

// Words of the engine or of Google that must never be shown.
const char *const kForeignWords[] = {"UNIQUE", "constraint", "INSERT", "UPDATE ", "SELECT", "SQL", "sqlite", "no such",
                                     "Bad Request", "Rate Limit", "Internal", "Service Unavailable"};

} // namespace

class TestTwoComputersSoak : public QObject {
    Q_OBJECT

private slots:
    void twoComputersAtOnceUnderFaults()
    {
        const int sales = fromEnvironment("KORVANE_SOAK_SALES", 500);
        const int syncEveryMs = fromEnvironment("KORVANE_SOAK_SYNC_MS", 3000);
        const int pauseMs = fromEnvironment("KORVANE_SOAK_PAUSE_MS", 40);
        std::mt19937 random(41);

        ReplicaCloud cloud;
        Station a(cloud), b(cloud);

        // A publishes the shop; B joins it as a new computer does.
        seedSoakShop(*a.computer.db, kProducts, kCustomers);
        takeNumbersAhead(*a.computer.db, ShopSeed::kDevice);
        settle(a.vault(cloud).registerShop(cloud.key));
        settle(a.vault(cloud).synchronize());
        const QList<VaultClaim> stores = settle(b.vault(cloud).stores());
        QCOMPARE(stores.size(), 1);
        settle(b.vault(cloud).recoverLatest(stores.first(), cloud.key, [](const QString &) {}));
        for (Station *s : {&a, &b}) {
            s->prepareTill();
            s->signIn(cloud);
            s->startCoordinator(cloud);
        }
        b.firstPriceProduct = 7;
        QVERIFY(DocumentNumberService::devicePiece(a.deviceId) != DocumentNumberService::devicePiece(b.deviceId));

        // What the synchronisation page would show: every failure recorded.
        QStringList shown;
        for (Station *s : {&a, &b}) {
            BackgroundSyncCoordinator *c = s->coordinator.get();
            connect(c, &BackgroundSyncCoordinator::statusChanged, this, [c, &shown] {
                if (c->status().state == SyncStatus::State::Failed && !shown.contains(c->status().message))
                    shown << c->status().message;
            });
        }

        // Each computer's work in a shuffled order; payments after the first few sales.
        std::vector<char> plan[2];
        for (auto &ops : plan) {
            ops.insert(ops.end(), size_t(sales), 's');
            ops.insert(ops.end(), size_t(sales / 10), 'e');
            ops.insert(ops.end(), size_t(sales / 10), 'p');
            ops.insert(ops.end(), size_t(sales / 10), 'r');
            std::shuffle(ops.begin() + 5, ops.end(), random);
        }
        size_t next[2] = {0, 0};
        Station *stations[2] = {&a, &b};

        QTimer syncA, syncB, faults;
        int runs = 0;
        const auto tick = [&](Station &s) {
            if (!s.coordinator->isRunning())
                ++runs;
            (void)s.coordinator->synchronizeIfAuthorized();
        };
        connect(&syncA, &QTimer::timeout, this, [&] { tick(a); });
        connect(&syncB, &QTimer::timeout, this, [&] { tick(b); });
        int injected = 0;
        connect(&faults, &QTimer::timeout, this, [&] {
            (void)cloud.google.injectRandomFault(random, kReplicaAccount);
            ++injected;
        });
        syncA.start(syncEveryMs);
        QTimer::singleShot(syncEveryMs / 2, &syncB, [&] { syncB.start(syncEveryMs); });
        faults.start(syncEveryMs / 2);

        // A run that never ends is a failure of its own.
        QElapsedTimer running[2];
        qint64 longestRun = 0;
        const auto watch = [&] {
            for (int i = 0; i < 2; ++i) {
                if (stations[i]->coordinator->isRunning()) {
                    if (!running[i].isValid())
                        running[i].start();
                    longestRun = std::max(longestRun, running[i].elapsed());
                } else {
                    running[i].invalidate();
                }
            }
        };

        QElapsedTimer timer;
        timer.start();
        while (next[0] < plan[0].size() || next[1] < plan[1].size()) {
            const int i = next[0] >= plan[0].size() ? 1 : next[1] >= plan[1].size() ? 0 : int(random() % 2);
            Station &s = *stations[i];
            switch (plan[i][next[i]++]) {
            case 's': sell(s, random); break;
            case 'e': changePrice(s, random); break;
            case 'r': returnGoods(s, random); break;
            default: pay(s, random); break;
            }
            QTest::qWait(pauseMs);
            watch();
            QVERIFY2(longestRun < 120000, "a synchronisation ran for two minutes");
        }
        const qint64 workMs = timer.elapsed();
        syncA.stop();
        syncB.stop();
        faults.stop();
        cloud.google.http().clearFaults();

        // The runs in progress end; then a few calm rounds bring both level.
        for (Station *s : {&a, &b})
            QVERIFY2(QTest::qWaitFor([&] { return !s->coordinator->isRunning(); }, 120000), "a run never ended");
        for (int round = 0; round < 3; ++round) {
            for (Station *s : {&a, &b}) {
                const QFuture<void> run = s->coordinator->synchronizeIfAuthorized();
                QVERIFY2(waitFor(run, 120000), "a synchronisation never ended");
            }
        }
        const int faulted = int(std::count_if(cloud.google.http().requests().cbegin(), cloud.google.http().requests().cend(),
                                              [](const HttpTestRequest &r) { return r.faulted; }));
        qInfo("%d sales a computer, synchronising every %d ms: work took %lld ms, %d runs started, %d faults "
              "injected, %d answered with one, longest run %lld ms, %d and %d payments, %d and %d price changes, "
              "%lld and %lld returns, %d and %d tokens renewed mid-run",
              sales, syncEveryMs, workMs, runs, injected, faulted, longestRun, a.payments, b.payments, a.priceEdits,
              b.priceEdits, qint64(a.returned.size()), qint64(b.returned.size()), a.renewals, b.renewals);
        for (const QString &text : shown)
            qInfo("shown: %s", qPrintable(text));
        for (Station *s : {&a, &b})
            for (const QString &text : s->refused)
                qInfo("refused: %s", qPrintable(text));

        // Nothing refused, nothing shown in a foreign tongue.
        QCOMPARE(a.refused, QStringList());
        QCOMPARE(b.refused, QStringList());
        QVERIFY(faulted > 0);
        for (const QString &text : shown) {
            for (const char *word : kForeignWords)
                QVERIFY2(!text.contains(QLatin1String(word)), qPrintable(text));
            // An expired token is renewed, never a reason to sign in again.
            QVERIFY2(!text.contains(QStringLiteral("Volte a ligar")), qPrintable(text));
        }
        for (Station *s : {&a, &b}) {
            QCOMPARE(s->computer.setting(QString::fromLatin1(DriveVaultService::kLastFailureKey)), QString());
            QCOMPARE(s->coordinator->status().state, SyncStatus::State::Idle);
        }

        // No row lost: every sale made on either computer is on both, and the two files hold the same rows.
        QCOMPARE(a.sold.size(), sales);
        QCOMPARE(b.sold.size(), sales);
        const QStringList allSales = column(a, QStringLiteral("SELECT id FROM sales ORDER BY id"));
        QCOMPARE(column(b, QStringLiteral("SELECT id FROM sales ORDER BY id")), allSales);
        for (const QString &id : a.sold + b.sold)
            QVERIFY(allSales.contains(id));
        QCOMPARE(allSales.size(), 2 * sales + kTakenAhead);
        const QStringList rowsA = replicatedRows(*a.computer.db);
        const QStringList rowsB = replicatedRows(*b.computer.db);
        // The rows that differ in full, where a failure would cut them short.
        for (qsizetype i = 0; i < std::min(rowsA.size(), rowsB.size()); ++i)
            if (rowsA[i] != rowsB[i])
                qInfo("differs:\n A %s\n B %s", qPrintable(rowsA[i]), qPrintable(rowsB[i]));
        QCOMPARE(rowsA, rowsB);

        // Every return on both, with the goods back on the shelf.
        const QStringList allReturns = column(a, QStringLiteral("SELECT id FROM sale_returns ORDER BY id"));
        QCOMPARE(column(b, QStringLiteral("SELECT id FROM sale_returns ORDER BY id")), allReturns);
        QCOMPARE(allReturns.size(), a.returned.size() + b.returned.size());
        QVERIFY(!a.returned.isEmpty() && !b.returned.isEmpty());

        // No number given twice, and the numbers taken ahead were skipped.
        for (Station *s : {&a, &b}) {
            for (const char *table : {"sales", "sale_returns"})
                QCOMPARE(count(*s, QStringLiteral("SELECT COUNT(*) FROM (SELECT document_number FROM %1 "
                                                  "GROUP BY company_id, document_number HAVING COUNT(*) > 1)")
                                       .arg(QLatin1String(table))),
                         qint64(0));
            // No received row waits for a number or a row it lacks.
            QCOMPARE(count(*s, QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE status = 'waiting'")), qint64(0));
        }
        QVERIFY(a.numbers.first().contains(QStringLiteral("-%1-").arg(kTakenAhead + 1, 6, 10, QLatin1Char('0'))));

        // Customer balances and stock the same on both, and what their records add up to.
        const QString balances = QStringLiteral("SELECT id || ':' || balance_minor FROM customers ORDER BY id");
        const QString stock = QStringLiteral("SELECT product_id || '@' || warehouse_id || ':' || quantity_milli "
                                             "FROM inventory_balances ORDER BY product_id, warehouse_id");
        QCOMPARE(column(b, balances), column(a, balances));
        QCOMPARE(column(b, stock), column(a, stock));
        for (Station *s : {&a, &b}) {
            QCOMPARE(count(*s, kBalancesNotAddingUp), qint64(0));
            QCOMPARE(count(*s, kStockNotAddingUp), qint64(0));
        }
        QVERIFY(a.payments > 0 && b.payments > 0);

        // Both stop for good when asked.
        for (Station *s : {&a, &b})
            QVERIFY(waitFor(s->coordinator->stop(), 120000));
    }
};

QTEST_GUILESS_MAIN(TestTwoComputersSoak)
#include "test_two_computers_soak.moc"
