// Three computers of one shop on one loopback Drive, each with its own
// database file, writing through the program's own services.

#include "core/database/document_number_service.h"
#include "core/network/bearer_client.h"
#include "core/sync/oplog/drive_recovery_snapshot.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/oplog/sync_engine.h"
#include "core/sync/vault_cipher.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/products/domain/product_catalog.h"
#include "features/purchases/domain/receive_purchase.h"
#include "features/sales/domain/complete_sale.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"
#include "support/fixtures.h"
#include "oplog_fixture.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Only the computer that runs setUpShop inserts rows under these ids. The others get them with the
// installed copy, so sell and receive can name the same user, warehouse and supplier on every
// computer.
const QString kCompany = QStringLiteral("company-1");
const QString kUser = QStringLiteral("user-1");
const QString kWarehouse = QStringLiteral("wh-main");
const QString kSupplier = QStringLiteral("supplier-1");
// 2025-03-01 10:00 UTC
const Timestamp kStart = Timestamp::fromSeconds(1740823200);

template <typename T>
T valueOf(const QFuture<T> &future)
{
    // The limit is passed explicitly because one future here can cover a whole synchronization or
    // restore. A future that does not settle ends the process through qFatal, since QtTest's
    // checking macros return only from the function they stand in and could not stop the calling
    // test.
    if (!waitFor(future, 60000))
        qFatal("future did not settle");
    return future.result();
}

// One simulated installation: a database file in a folder of its own and a clock that the test
// moves by hand. Each helper builds its services from *db when called, so after install has
// replaced db they work on the new file. A helper that fails ends the process, so a test never
// goes on from half-done work.
class Computer {
public:
    // The initializer of db reads folder, which works because folder is declared first. Members
    // are destroyed in reverse, so this reference to the database is released before the folder
    // goes.
    Computer() : db(AppDatabase::openFile(folder.file(QStringLiteral("data.sqlite")))) {}

    // The first computer: the shop set up by hand, as onboarding leaves it.
    void setUpShop()
    {
        // One new id is stamped on all five rows, and device() later reads it back from the
        // company row. Rows go in after the ones they name: the company first, the role before its
        // user.
        const QString device = UuidGenerator::instance().v4();
        db->insert(db->companies(), CompaniesCompanion::insert(kCompany, kStart, kStart, device, QStringLiteral("Loja")));
        db->insert(db->roles(), RolesCompanion::insert(QStringLiteral("role-1"), kStart, kStart, device, kCompany,
                                                       QStringLiteral("Administrador")));
        db->insert(db->users(), UsersCompanion::insert(kUser, kStart, kStart, device, kCompany, QStringLiteral("role-1"),
                                                       QStringLiteral("Ana"), QStringLiteral("ana")));
        db->insert(db->warehouses(), WarehousesCompanion::insert(kWarehouse, kStart, kStart, device, kCompany,
                                                                 QStringLiteral("Armazém"), QStringLiteral("A01")));
        db->insert(db->suppliers(), SuppliersCompanion::insert(kSupplier, kStart, kStart, device, kCompany,
                                                               QStringLiteral("Fornecedor")));
    }

    // Read from the database each time and not kept in a member, because install replaces the file
    // and with it the id. It needs a company row, so call it only after setUpShop or install.
    QString device() { return db->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText(); }

    // Without opening stock unless asked: stock arrives through receipts.
    QString createProduct(const QString &name, qint64 openingMilli = 0)
    {
        // Money is in hundredths and quantities in thousandths: cost 600 is 6.00, price 1000 is
        // 10.00, and an openingMilli of 5000 is five units.
        NewProductInput input;
        input.companyId = kCompany;
        input.deviceId = device();
        input.name = name;
        input.costMinor = 600;
        input.saleMinor = 1000;
        input.userId = kUser;
        input.warehouseId = kWarehouse;
        input.initialQuantityMilli = openingMilli;
        const Result<QString> made = ProductCatalog(*db, AlertRefresher::none(), uuids(), clock).create(input);
        if (made.isFailure())
            qFatal("product: %s", qPrintable(made.failure().message()));
        return made.value();
    }

    void setSalePrice(const QString &productId, qint64 saleMinor)
    {
        // The stored row is read first and its name and cost are copied into the edited fields, so
        // that only the price differs. The result is dereferenced unchecked: the product must
        // already exist on this computer.
        ProductEditInput edit;
        edit.product = *db->selectRow(db->products(), QStringLiteral("WHERE id = ?"), {productId});
        edit.fields.name = edit.product.name;
        edit.fields.costMinor = edit.product.costMinor;
        edit.fields.saleMinor = saleMinor;
        const Result<void> saved = ProductCatalog(*db, AlertRefresher::none(), uuids(), clock).updateComplete(edit);
        if (saved.isFailure())
            qFatal("edit: %s", qPrintable(saved.failure().message()));
    }

    // A cash sale at 10.00 a unit; the customer hands over cashMinor.
    QString sell(const QString &productId, qint64 quantityMilli, qint64 cashMinor)
    {
        InventoryLedger ledger(*db, AlertRefresher::none(), uuids(), clock);
        CompleteSaleInput input;
        input.companyId = kCompany;
        input.deviceId = device();
        // The number is drawn for this company and this device, so computers that have not
        // synchronized yet can sell at the same time without taking the same number.
        input.documentNumber = DocumentNumberService(*db, clock).next(kCompany, device(), QStringLiteral("VEN"),
                                                                      QStringLiteral("sale"));
        // Price and cost are fixed here and not read from the product, so a sale after
        // setSalePrice still totals 10.00 a unit.
        input.lines = {SaleLineInput{productId, QStringLiteral("Linha"), quantityMilli, 1000, 600, 0, 0}};
        input.payments = {PaymentInput{QStringLiteral("cash"), cashMinor, std::nullopt}};
        input.userId = kUser;
        input.warehouseId = kWarehouse;
        const Result<QString> sold = CompleteSale(*db, uuids(), ledger, clock).call(input);
        if (sold.isFailure())
            qFatal("sale: %s", qPrintable(sold.failure().message()));
        // The document number is returned, not the sale's id, which stays inside the Result. The
        // tests use it to find the same sale on another computer.
        return input.documentNumber;
    }

    void receive(const QString &productId, qint64 quantityMilli)
    {
        InventoryLedger ledger(*db, AlertRefresher::none(), uuids(), clock);
        ReceivePurchaseInput input;
        input.companyId = kCompany;
        input.deviceId = device();
        input.documentNumber = DocumentNumberService(*db, clock).next(kCompany, device(), QStringLiteral("COM"),
                                                                      QStringLiteral("purchase"));
        // The unit cost of 600 matches the one createProduct sets, so a receipt brings in stock at
        // the product's own cost.
        input.lines = {PurchaseLineInput{productId, quantityMilli, 600}};
        input.supplierId = kSupplier;
        input.userId = kUser;
        input.warehouseId = kWarehouse;
        const Result<QString> received = ReceivePurchase(*db, uuids(), ledger, clock).call(input);
        if (received.isFailure())
            qFatal("receipt: %s", qPrintable(received.failure().message()));
    }

    SyncSummary sync(LoopbackDrive &drive)
    {
        // The engine is built anew for each run, so it carries nothing over in its own members:
        // what was applied before has to come from the database or the drive.
        const Result<SyncSummary> result = valueOf(SyncEngine(*db, drive.transport(), clock).synchronize());
        if (result.isFailure())
            qFatal("sync: %s %s", qPrintable(result.failure().message()), qPrintable(result.failure().causeText()));
        return result.value();
    }

    void uploadSnapshot(LoopbackDrive &drive)
    {
        const Result<void> done = valueOf(DriveRecoverySnapshot(*db, drive.transport(), folder.path(), clock, uuids()).uploadLatest());
        if (done.isFailure())
            qFatal("snapshot: %s", qPrintable(done.failure().message()));
    }

    InitialDriveRecovery install(LoopbackDrive &drive)
    {
        // The path is taken before the restore because the same file is opened again afterwards,
        // when db is pointed at a new AppDatabase.
        const QString path = db->path();
        const Result<InitialDriveRecovery> done =
            valueOf(DriveRecoverySnapshot(*db, drive.transport(), folder.path(), clock, uuids()).restoreIfLocalIsFresh());
        if (done.isFailure())
            qFatal("install: %s", qPrintable(done.failure().message()));
        // The program restarts on the installed file.
        db = AppDatabase::openFile(path);
        return done.value();
    }

    qint64 balance(const QString &productId)
    {
        const auto row = db->selectFirst(QStringLiteral("SELECT quantity_milli FROM inventory_balances "
                                                        "WHERE product_id = ? AND warehouse_id = ?"),
                                         {productId, kWarehouse});
        // A missing row counts as 0, so a product that has not arrived and one without stock look
        // the same here. Compare shared() to tell them apart.
        return row ? row->at(0).toInteger() : 0;
    }

    // What both computers must agree on, in a form that compares whole.
    QStringList shared()
    {
        // Each row becomes one text, such as "balance|<product>|wh-main|13000|", and each query
        // has a fixed order, so two computers compare as plain lists. Payment ids are neither
        // selected nor used for sorting; a difference in them alone would not show.
        QStringList out;
        const QStringList queries{
            QStringLiteral("SELECT 'product', id, name, sale_minor, version FROM products ORDER BY id"),
            QStringLiteral("SELECT 'sale', id, document_number, total_minor, paid_minor FROM sales ORDER BY id"),
            QStringLiteral("SELECT 'item', sale_id, product_id, quantity_milli, total_minor FROM sale_items ORDER BY id"),
            QStringLiteral("SELECT 'payment', sale_id, method, amount_minor, '' FROM payments "
                           "ORDER BY sale_id, method, amount_minor"),
            QStringLiteral("SELECT 'movement', id, product_id, quantity_milli, movement_type FROM inventory_movements ORDER BY id"),
            QStringLiteral("SELECT 'balance', product_id, warehouse_id, quantity_milli, '' FROM inventory_balances "
                           "ORDER BY product_id"),
        };
        for (const QString &sql : queries) {
            for (const ResultRow &r : db->select(sql)) {
                QStringList cells;
                for (int i = 0; i < r.size(); ++i)
                    cells << r.at(i).toText();
                out << cells.join(QLatin1Char('|'));
            }
        }
        return out;
    }

    static UuidGenerator &uuids() { return UuidGenerator::instance(); }

    TempFolder folder;
    std::shared_ptr<AppDatabase> db;
    // Time stands still until a test calls set, so the order of work on different computers is
    // decided by the test and not by how fast it runs.
    FixedClock clock{kStart};
};

} // namespace

// Each test has its own drive and computers. The first computer sets up the shop and uploads a
// copy, the others install it, and from then on changes travel only through sync.
class TestOperationLogComputers : public QObject {
    Q_OBJECT

private slots:
    // Follows one shop through four stages: B installs A's copy, both work apart and exchange,
    // envelopes are delivered a second time, and C joins from a newer copy. Each stage builds on
    // the balances and sales left by the one before.
    void computersShareSalesReceiptsAndEditsOnceEach()
    {
        LoopbackDrive drive;
        Computer a;
        a.setUpShop();
        const QString rice = a.createProduct(QStringLiteral("Arroz"));
        a.receive(rice, 10000);
        QCOMPARE(a.sync(drive).uploaded, 2); // the product and its stock move
        a.uploadSnapshot(drive);

        // The second computer starts from the shop's copy, as itself.
        Computer b;
        b.clock.set(Timestamp::fromSeconds(kStart.sqlSeconds() + 60));
        QCOMPARE(b.install(drive), InitialDriveRecovery::restored);
        QVERIFY(b.device() != a.device());
        QCOMPARE(b.balance(rice), 10000);

        // Work on both at once.
        a.clock.set(Timestamp::fromSeconds(kStart.sqlSeconds() + 120));
        // B's clock is five seconds ahead of A's, so the two sets of changes carry different
        // times.
        b.clock.set(Timestamp::fromSeconds(kStart.sqlSeconds() + 125));
        const QString soldOnA = a.sell(rice, 2000, 2500); // 20.00 paid with 25.00: change 5.00
        a.setSalePrice(rice, 1500);
        b.receive(rice, 5000);
        const QString beans = b.createProduct(QStringLiteral("Feijão"));
        b.receive(beans, 3000);
        const QString soldOnB = b.sell(beans, 1000, 1000);
        QVERIFY(soldOnA != soldOnB);

        // Three runs are needed: A publishes, B takes A's work and publishes its own, and A runs
        // again to take B's. Without the last run A would lack B's receipts, the beans and the
        // sale.
        a.sync(drive);
        b.sync(drive);
        a.sync(drive);

        QCOMPARE(a.shared(), b.shared());
        // Rice: 10000 received, 2000 sold on A and 5000 received on B leave 13000. Beans: 3000
        // received less 1000 sold leave 2000.
        QCOMPARE(a.balance(rice), 13000);
        QCOMPARE(a.balance(beans), 2000);
        QCOMPARE(b.db->selectSingle(QStringLiteral("SELECT sale_minor FROM products WHERE id = ?"), {rice}).at(0).toInteger(),
                 1500);
        // The change given on A reaches B under the id its payload gave it.
        const JsonValue payload = parseJson(a.db->selectSingle(QStringLiteral("SELECT payload_json FROM sync_operations "
                                                                              "WHERE entity_type = 'sale'"))
                                                .at(0)
                                                .toText());
        // The change is expected as the last payment in the payload, after the cash handed over.
        const JsonValue change = payload.value(u"payments").array().back();
        QCOMPARE(change.value(u"method").toString(), QStringLiteral("change:cash"));
        QVERIFY(!change.value(u"id").toString().isEmpty());
        // 2000 due less 2500 paid gives the amount of -500. Matching on the id as well shows that
        // B stored the payload's id and did not make one of its own, which shared() cannot show.
        QCOMPARE(b.db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM payments p JOIN sales s ON s.id = p.sale_id "
                                                   "WHERE s.document_number = ? AND p.id = ? AND p.amount_minor = -500"),
                                    {soldOnA, change.value(u"id").toString()})
                     .at(0)
                     .toInteger(),
                 1);

        // Runs with nothing new, and a computer that forgot what it applied
        // and receives every envelope again: nothing changes.
        const QStringList before = a.shared();
        a.sync(drive);
        b.sync(drive);
        b.db->execute(QStringLiteral("DELETE FROM applied_operations"));
        const SyncSummary again = b.sync(drive);
        // Shows that the envelopes really were applied again; otherwise the equal lists below
        // would prove nothing about repeated delivery.
        QVERIFY(again.applied > 0);
        QCOMPARE(b.shared(), before);
        QCOMPARE(a.shared(), before);

        // A third computer installs the latest copy and sells under numbers
        // of its own, which the others take without a clash.
        a.uploadSnapshot(drive);
        Computer c;
        c.clock.set(Timestamp::fromSeconds(kStart.sqlSeconds() + 600));
        QCOMPARE(c.install(drive), InitialDriveRecovery::restored);
        QVERIFY(c.device() != a.device());
        QVERIFY(c.device() != b.device());
        // C has not synchronized yet, so everything compared here came from the installed copy
        // alone.
        QCOMPARE(c.shared(), before);
        const QString soldOnC = c.sell(rice, 1000, 1000);
        // Exactly one sale holds the number on C, so it did not repeat one that came with the
        // copy.
        QCOMPARE(c.db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM sales WHERE document_number = ?"), {soldOnC})
                     .at(0)
                     .toInteger(),
                 1);
        QVERIFY(soldOnC != soldOnA && soldOnC != soldOnB);
        QVERIFY(soldOnC.endsWith(DocumentNumberService::devicePiece(c.device())));
        // C goes first because only C has new work; one run each is then enough for A and B.
        c.sync(drive);
        a.sync(drive);
        b.sync(drive);
        QCOMPARE(a.shared(), c.shared());
        QCOMPARE(b.shared(), c.shared());
        // C's sale takes one unit from the 13000 left before. The three sales counted next are one
        // from each computer.
        QCOMPARE(a.balance(rice), 12000);
        QCOMPARE(a.db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM sales")).at(0).toInteger(), 3);
    }

    // A product created with stock on one computer arrives with that stock
    // on the other, and a sale there is counted against it on both.
    void openingStockReachesTheOtherComputer()
    {
        LoopbackDrive drive;
        Computer a;
        a.setUpShop();
        // The copy is uploaded before the product exists, so the oil and its stock can reach B
        // only as envelopes.
        a.uploadSnapshot(drive);
        Computer b;
        QCOMPARE(b.install(drive), InitialDriveRecovery::restored);

        a.clock.set(Timestamp::fromSeconds(kStart.sqlSeconds() + 60));
        const QString oil = a.createProduct(QStringLiteral("Óleo 1 L"), 5000);
        QCOMPARE(a.sync(drive).uploaded, 2); // the product, then its opening stock
        b.clock.set(Timestamp::fromSeconds(kStart.sqlSeconds() + 120));
        b.sync(drive);
        QCOMPARE(b.balance(oil), 5000);

        b.sell(oil, 1000, 1000);
        b.sync(drive);
        a.sync(drive);
        // 5000 opening stock less the 1000 sold on B. A gets there by applying the sale to its own
        // balance, B by selling from stock it received.
        QCOMPARE(a.balance(oil), 4000);
        QCOMPARE(b.balance(oil), 4000);
        QCOMPARE(a.shared(), b.shared());
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop without needing a
// display. The .moc include below is required because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestOperationLogComputers)
#include "test_operation_log_computers.moc"
