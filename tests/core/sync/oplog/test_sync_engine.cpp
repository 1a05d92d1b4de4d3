/*
 * Runs the sync engine against a shop database and an in-memory transport, and checks what is
 * sent, what is written and what is counted. A test puts envelopes in the transport's stored list
 * or rows in the outbox, calls runSync, then compares the returned summary with the tables.
 * Payload builders supply the product, movement and sale bodies, with parameters for the parts a
 * test wants missing or unusual. Repeated runs on the same shop and transport show what the engine
 * remembers between runs. Two further tests need no shop: they cover the JSON text of envelopes
 * and the reading and writing of times.
 */
#include "core/database/sync_outbox.h"
#include "core/sync/oplog/sync_engine.h"
#include "features/support/shop_fixture.h"
#include "support/drive/future_wait.h"
#include "oplog_fixture.h"

#include <QScopeGuard>
#include <QtTest>

#include <ctime>

using namespace korvane;
using korvane::test::envelope;
using korvane::test::MemoryTransport;
using korvane::test::Shop;

namespace {

// The two instants are 100000 seconds apart, nearly 28 hours. The tests rely only on their order
// and on using the same one twice for a tie.
const Timestamp kEarlier = Timestamp::fromSeconds(1740800000);
const Timestamp kLater = Timestamp::fromSeconds(1740900000);

// The engine is a temporary, gone at the end of the statement that starts the run, while the
// future is waited on afterwards. The run must therefore be able to finish without the engine
// object.
Result<SyncSummary> runSync(Shop &shop, std::shared_ptr<MemoryTransport> transport)
{
    auto future = SyncEngine(*shop.db, transport, shop.clock).synchronize();
    // QVERIFY returns without a value, so it cannot be used in a function that returns a Result.
    // qFatal ends the whole test program instead of reading a result that is not there.
    if (!test::waitFor(future))
        qFatal("the synchronisation did not finish");
    return future.result();
}

// Builds a product body whose prices are fixed at 700 and 1200, the numbers the apply test later
// reads back from the row. The product's id is not in it: that travels in the envelope as the
// entity id.
JsonObject productPayload(const QString &name, std::optional<QString> sku, const QString &barcode, Timestamp created,
                          Timestamp updated, bool withCreatedAt = true)
{
    // A missing sku still writes its key, with an empty JsonValue, so the key is present and only
    // its value is lacking.
    JsonObject p{{QStringLiteral("companyId"), QStringLiteral("company-1")},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("sku"), sku ? JsonValue(*sku) : JsonValue()},
                 {QStringLiteral("barcode"), barcode},
                 {QStringLiteral("costMinor"), 700},
                 {QStringLiteral("saleMinor"), 1200}};
    // Here the key itself is left out. An envelope for an unknown product then cannot apply, while
    // an update of a product already stored still can.
    if (withCreatedAt)
        p.emplace_back(QStringLiteral("createdAt"), payloadTimeText(created));
    p.emplace_back(QStringLiteral("updatedAt"), payloadTimeText(updated));
    return p;
}

// Builds a purchase move in thousandths: a quantity of 5000 leaves a balance of 5000 in the tests.
// The id inside the body differs on purpose from the entity id the envelopes carry, such as mv-1.
JsonObject movementPayload(const QString &productId, qint64 quantity, Timestamp at)
{
    return JsonObject{{QStringLiteral("id"), QStringLiteral("ignored")},
                      {QStringLiteral("companyId"), QStringLiteral("company-1")},
                      {QStringLiteral("productId"), productId},
                      {QStringLiteral("warehouseId"), QStringLiteral("wh-main")},
                      {QStringLiteral("quantityMilli"), quantity},
                      {QStringLiteral("type"), QStringLiteral("purchase")},
                      {QStringLiteral("deviceId"), QStringLiteral("device-2")},
                      {QStringLiteral("userId"), QStringLiteral("user-1")},
                      {QStringLiteral("reason"), QStringLiteral("Recebimento")},
                      {QStringLiteral("createdAt"), payloadTimeText(at)}};
}

// The amounts agree with the single item: a quantity of 2000 thousandths is 2 units, 2 x 1000
// gives the total of 2000 and 2 x 700 gives the cost of 1400. The item names p-1, so a test needs
// that product in its shop or in an earlier envelope. Payments are left to the caller.
JsonObject salePayload(const QString &customerId, JsonArray payments)
{
    return JsonObject{
        {QStringLiteral("companyId"), QStringLiteral("company-1")},
        {QStringLiteral("warehouseId"), QStringLiteral("wh-main")},
        {QStringLiteral("customerId"), customerId},
        {QStringLiteral("documentNumber"), QStringLiteral("VEN-2025-000001-DEV2")},
        {QStringLiteral("status"), QStringLiteral("paid")},
        {QStringLiteral("subtotalMinor"), 2000},
        {QStringLiteral("discountMinor"), 0},
        {QStringLiteral("taxMinor"), 0},
        {QStringLiteral("totalMinor"), 2000},
        {QStringLiteral("costMinor"), 1400},
        {QStringLiteral("paidMinor"), 2000},
        {QStringLiteral("deliveryStatus"), QStringLiteral("delivered")},
        {QStringLiteral("changeMinor"), 500},
        {QStringLiteral("createdBy"), QStringLiteral("user-1")},
        {QStringLiteral("createdAt"), payloadTimeText(kEarlier)},
        {QStringLiteral("items"),
         JsonArray{JsonObject{{QStringLiteral("id"), QStringLiteral("item-1")},
                              {QStringLiteral("productId"), QStringLiteral("p-1")},
                              {QStringLiteral("description"), QStringLiteral("Arroz")},
                              {QStringLiteral("quantityMilli"), 2000},
                              {QStringLiteral("unitPriceMinor"), 1000},
                              {QStringLiteral("unitCostMinor"), 700},
                              {QStringLiteral("discountMinor"), 0},
                              {QStringLiteral("taxMinor"), 0},
                              {QStringLiteral("totalMinor"), 2000},
                              {QStringLiteral("deliveredQuantityMilli"), 2000}}}},
        {QStringLiteral("payments"), std::move(payments)},
    };
}

// This payment brings its own id, unlike the change entry below.
JsonObject cashPayment(const QString &id, qint64 amount)
{
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("method"), QStringLiteral("cash")},
                      {QStringLiteral("amountMinor"), amount},
                      {QStringLiteral("reference"), JsonValue()}};
}

// An entry for change given back, passed with a negative amount. It has no id, so the engine has
// to make one when it stores the row.
JsonObject changeWithoutId(qint64 amount)
{
    return JsonObject{{QStringLiteral("method"), QStringLiteral("change:cash")}, {QStringLiteral("amountMinor"), amount}};
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table of rows for
// the slot of the same name. Tests that touch the database build their own Shop, so no rows carry
// over from one to the next.
class TestSyncEngine : public QObject {
    Q_OBJECT

private slots:
    // An envelope's text written straight is the one its JSON object gives,
    // byte for byte, whatever its fields hold, and it reads back the same.
    void envelopeTextIsTheObjectsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("version");
        QTest::newRow("plain") << QStringLiteral("abc") << qint64(1);
        // Both characters must be escaped in JSON, and the backslash before the s would form an
        // invalid escape if it were written bare.
        QTest::newRow("quotes and backslashes") << QStringLiteral("say \"hi\" \\ C:\\shop") << qint64(0);
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc\rd") + QChar(0x01) + QChar(0x1f) << qint64(-7);
        // The emoji takes two UTF-16 units in a QString. The version is 2^53 + 1, which a double
        // cannot hold: passing through one would turn the final 3 into a 2.
        QTest::newRow("accents and emoji") << QStringLiteral("Pão açúcar 😀 €") << qint64(9007199254740993);
        QTest::newRow("empty") << QString() << qint64(2);
    }
    void envelopeTextIsTheObjectsText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, version);
        // The same text goes into several string fields at once, and into the payload, so a field
        // written without escaping shows up whichever one it is.
        SyncEnvelope e = envelope(QStringLiteral("op-") + text, text, QStringLiteral("id-") + text, QStringLiteral("UPDATE"),
                                  version, JsonObject{{QStringLiteral("name"), text}}, kEarlier, text);
        QString written;
        e.writeJson(written);
        // The comparison is on text, not on parsed values, so key order, spacing and the choice of
        // escapes must match as well.
        QCOMPARE(written, JsonValue(e.toJson()).toJsonText());
        QString error;
        // This parse also fills the error string, so it has to come before the check that the
        // string is empty.
        QCOMPARE(SyncEnvelope::fromJson(parseJson(written, &error)), e);
        QVERIFY(error.isEmpty());
    }

    // Times without a zone are local: read and written as the time zone
    // reads them, minute after minute through both changes of a summer time,
    // and a time skipped by the change is unreadable.
    void localTimesFollowTheTimeZoneThroughItsChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("spring");
        QTest::addColumn<QDate>("autumn");
        // Lisbon moves from 01:00 to 02:00 in spring, so the 01:00 hour of that day does not exist
        // on the local clock.
        QTest::newRow("changes on the hour") << QByteArray("Europe/Lisbon") << QDate(2025, 3, 30) << QDate(2025, 10, 26);
        // Its changes fall in the middle of an hour of UTC.
        QTest::newRow("half-hour offset") << QByteArray("America/St_Johns") << QDate(2025, 3, 9) << QDate(2025, 11, 2);
        // Its summer time is half an hour ahead.
        QTest::newRow("half-hour change") << QByteArray("Australia/Lord_Howe") << QDate(2025, 10, 5) << QDate(2025, 4, 6);
    }

    // Times without a zone are local: read and written as the time zone
    // reads them, minute after minute through both changes of a summer time,
    // and a time skipped by the change is unreadable.
    void localTimesFollowTheTimeZoneThroughItsChanges()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, spring);
        QFETCH(QDate, autumn);
        // A null value means TZ was not set at all. The restore step tells that apart from a value
        // that was set, and removes the variable instead of writing an empty one.
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        // A failing QCOMPARE or QVERIFY returns from the function at once. The guard puts the old
        // zone back on that path too; otherwise the tests that follow would run in the zone of the
        // failed row.
        auto restore = qScopeGuard([&] {
            if (before.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", before);
            tzset();
        });
        const auto format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
        int skipped = 0;
        for (const QDate day : {spring, autumn}) {
            // Walks from 22:00 of the day before to 05:56 in steps of 7 minutes. In Lisbon the
            // steps that fall in the missing hour run from minute 62 to minute 118, that is 01:02
            // to 01:58.
            for (int minute = -120; minute < 6 * 60; minute += 7) {
                // UTC serves only as a clock without jumps, so that adding seconds gives plain
                // wall times. Minute -120 becomes 22:00:13 of the day before; its date and time
                // are then read again as local.
                const QDateTime wall = QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(minute * 60 + 13);
                const QString text = wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(".250");
                const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
                // Qt decides which wall times do not exist, and the parser must throw for exactly
                // those. Where the autumn change makes a time occur twice, the parser must pick
                // the same instant as Qt.
                if (!local.isValid()) {
                    ++skipped;
                    QVERIFY_THROWS_EXCEPTION(EnvelopeFormatError, parseSyncTime(text));
                    continue;
                }
                const Timestamp at = parseSyncTime(text);
                // The local value was built from whole seconds, while the text ends in .250, hence
                // the 250 milliseconds added.
                QCOMPARE(at.millis(), local.toMSecsSinceEpoch() + 250);
                QCOMPARE(envelopeTimeText(at), QDateTime::fromMSecsSinceEpoch(at.millis(), Qt::LocalTime).toString(format));
            }
            // Every instant of the hours around the change, written as the zone writes it.
            const qint64 start = QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
            // A step of 61001 ms is one minute, one second and one millisecond, so the seconds and
            // milliseconds digits keep changing along the way.
            for (qint64 ms = start - 6 * 3600000; ms < start + 12 * 3600000; ms += 61001)
                QCOMPARE(envelopeTimeText(Timestamp::fromMicros(ms * 1000)),
                         QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(format));
        }
        QVERIFY(skipped > 0); // the spring change was walked through
        // With a zone the text names its instant, whatever the local zone.
        QCOMPARE(parseSyncTime(QStringLiteral("2025-03-30T01:30:00Z")).millis(),
                 QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch());
    }

    // The pending rows go out once as envelopes, field for field, and are
    // marked synced; the next run uploads nothing and only records its own
    // envelopes coming back, changing nothing; the one after is quiet.
    void publishesPendingRowsOnce()
    {
        Shop shop;
        auto mine = ProductsCompanion::insert(QStringLiteral("p-9"), kEarlier, kEarlier, shop.deviceId, shop.companyId,
                                              QStringLiteral("Sal"));
        // The same version is given to the outbox row below. When the envelope comes back it meets
        // a product of equal version, the case in which nothing is written.
        mine.version = qint64(4);
        shop.db->insert(shop.db->products(), mine);
        SyncOutbox outbox(*shop.db, shop.uuids);
        const OutboxRecord first = outbox.append({QStringLiteral("product"), QStringLiteral("p-9"), QStringLiteral("UPDATE"),
                                                  shop.deviceId, JsonObject{{QStringLiteral("name"), QStringLiteral("Sal")}},
                                                  kEarlier, 4});
        // No quote q-1 is stored in the shop, and the row is still uploaded: the outbox row alone
        // is enough. Its later time keeps the product's envelope first in the list.
        outbox.append({QStringLiteral("quote"), QStringLiteral("q-1"), QStringLiteral("DELETE"), shop.deviceId,
                       JsonObject{{QStringLiteral("deletedAt"), payloadTimeText(kLater)}}, kLater, 2});
        auto transport = std::make_shared<MemoryTransport>();

        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().uploaded, 2);
        QCOMPARE(transport->stored.size(), 2);
        const SyncEnvelope &sent = transport->stored.first();
        QCOMPARE(sent.operationId, first.operationId);
        QCOMPARE(sent.deviceId, shop.deviceId);
        QCOMPARE(sent.entityType, QStringLiteral("product"));
        QCOMPARE(sent.entityId, QStringLiteral("p-9"));
        QCOMPARE(sent.operation, QStringLiteral("UPDATE"));
        QCOMPARE(sent.version, 4);
        // Payload and checksum are compared with the outbox record as text, so a payload whose
        // text changed on the way out would fail here.
        QCOMPARE(sent.payloadJson, first.payloadJson);
        QCOMPARE(sent.checksum, first.checksum);
        QCOMPARE(sent.createdAt, kEarlier);
        QCOMPARE(shop.count(QStringLiteral("sync_operations"), QStringLiteral("status = 'synced'")), 2);
        // The run's own operations are known, so they do not come back as new.
        QVERIFY(transport->lastKnown.contains(first.operationId));

        const Result<SyncSummary> again = runSync(shop, transport);
        QVERIFY(again.isSuccess());
        QCOMPARE(again.value().uploaded, 0);
        // The count is of envelopes dealt with, not of rows altered: both are counted here
        // although the product stays at version 4.
        QCOMPARE(again.value().applied, 2);
        QCOMPARE(again.value().skipped, 0);
        QCOMPARE(transport->stored.size(), 2);
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT version FROM products WHERE id = 'p-9'")).at(0).toInteger(), 4);

        const Result<SyncSummary> quiet = runSync(shop, transport);
        QVERIFY(quiet.isSuccess());
        // A default summary has nothing counted, so comparing the whole object covers each counter
        // at once, including those not checked above.
        QCOMPARE(quiet.value(), SyncSummary{});
    }

    // A failed upload leaves every row pending for the next run and reports
    // the storage failure with its cause.
    void failedUploadKeepsRowsPending()
    {
        Shop shop;
        SyncOutbox(*shop.db, shop.uuids)
            .append({QStringLiteral("product"), QStringLiteral("p-9"), QStringLiteral("DELETE"), shop.deviceId,
                     JsonObject{}, kEarlier, 2});
        auto transport = std::make_shared<MemoryTransport>();
        // The transport now refuses the upload, and its text "upload refused" is expected as the
        // cause further down.
        transport->failUpload = true;

        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isFailure());
        // The message is the engine's own general one, and the transport's text is kept apart as
        // the cause. Code that shows the failure can use the first without losing the second.
        QCOMPARE(result.failure().message(), SyncEngine::failureMessage());
        QCOMPARE(result.failure().causeText(), QStringLiteral("upload refused"));
        // The row must not be marked synced before the upload has succeeded, or the change would
        // never be sent again.
        QCOMPARE(shop.count(QStringLiteral("sync_operations"), QStringLiteral("status = 'pending'")), 1);
    }

    // A product, then a stock move of it, then a sale: applied once each, the
    // balance rebuilt from the movement, and a second delivery changes nothing.
    void appliesProductsMovementsAndSalesOnce()
    {
        Shop shop;
        // The customer has to exist for the sale to keep its customer_id. The product is left out
        // on purpose, since the first envelope brings it.
        shop.addCustomer(QStringLiteral("cust-1"));
        auto transport = std::make_shared<MemoryTransport>();
        transport->stored = {
            envelope(QStringLiteral("op-1"), QStringLiteral("product"), QStringLiteral("p-1"), QStringLiteral("CREATE"), 1,
                     productPayload(QStringLiteral("Arroz"), QStringLiteral("ARZ"), QStringLiteral("5601234"), kEarlier,
                                    kEarlier),
                     kEarlier),
            envelope(QStringLiteral("op-2"), QStringLiteral("inventory_movement"), QStringLiteral("mv-1"),
                     QStringLiteral("CREATE"), 1, movementPayload(QStringLiteral("p-1"), 5000, kEarlier), kEarlier),
            envelope(QStringLiteral("op-3"), QStringLiteral("sale"), QStringLiteral("sale-1"), QStringLiteral("CREATE"), 1,
                     salePayload(QStringLiteral("cust-1"),
                                 JsonArray{cashPayment(QStringLiteral("pay-1"), 2500), changeWithoutId(-500)}),
                     kEarlier),
        };

        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().applied, 3);
        const auto product = shop.db->selectSingle(QStringLiteral(
            "SELECT name, sku, cost_minor, sale_minor, device_id, version, active FROM products WHERE id = 'p-1'"));
        QCOMPARE(product.at(0).toText(), QStringLiteral("Arroz"));
        QCOMPARE(product.at(1).toText(), QStringLiteral("ARZ"));
        QCOMPARE(product.at(2).toInteger(), 700);
        QCOMPARE(product.at(3).toInteger(), 1200);
        // The product payload has no deviceId key, so the writer's device is taken from the
        // envelope. The conflict rules later depend on this column.
        QCOMPARE(product.at(4).toText(), QStringLiteral("device-2"));
        QCOMPARE(product.at(6).toInteger(), 1);
        // The barcode row's id is made from the operation id, so a second delivery of op-1 arrives
        // at the same id again.
        QCOMPARE(shop.count(QStringLiteral("product_barcodes"), QStringLiteral("id = 'op-1-barcode' AND barcode = '5601234'")),
                 1);
        // The sale delivers 2000 of the same product, yet the balance stays at 5000: the stock
        // comes from the movement envelope, and applying a sale takes nothing off it.
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(5000));
        QCOMPARE(shop.count(QStringLiteral("sales"), QStringLiteral("id = 'sale-1' AND customer_id = 'cust-1'")), 1);
        QCOMPARE(shop.count(QStringLiteral("sale_items"), QStringLiteral("sale_id = 'sale-1'")), 1);
        // The two payments, 2500 received and 500 given back, net to the 2000 that the sale states
        // as paid.
        QCOMPARE(shop.count(QStringLiteral("payments"), QStringLiteral("sale_id = 'sale-1'")), 2);
        // The entry without an id gets one from the operation id and its place in the list,
        // counted from 0: pay-1 is at 0 and the change is at 1. A random id would add another row
        // when the sale is delivered again.
        QCOMPARE(shop.count(QStringLiteral("payments"), QStringLiteral("id = 'op-3-payment-1' AND amount_minor = -500")), 1);
        QCOMPARE(shop.count(QStringLiteral("applied_operations")), 3);

        // Forgotten as known, the same envelopes come back: nothing doubles.
        shop.db->execute(QStringLiteral("DELETE FROM applied_operations"));
        const Result<SyncSummary> again = runSync(shop, transport);
        QVERIFY(again.isSuccess());
        // With the record of applied operations emptied, the engine goes through the three
        // envelopes again and counts them. What keeps rows from doubling here is their ids, not
        // that record.
        QCOMPARE(again.value().applied, 3);
        QCOMPARE(shop.count(QStringLiteral("payments")), 2);
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), 1);
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(5000));
    }

    // The same operation standing in two files is applied and counted once.
    void sameOperationTwiceInOneRunCountsOnce()
    {
        Shop shop;
        // The list below holds this envelope twice under one operation id, so the second copy has
        // to be recognised within the run itself.
        const SyncEnvelope e = envelope(QStringLiteral("op-1"), QStringLiteral("quote"), QStringLiteral("q-1"),
                                        QStringLiteral("UPDATE"), 2, JsonObject{}, kEarlier);
        auto transport = std::make_shared<MemoryTransport>();
        transport->stored = {e, e};
        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().applied, 1);
        QCOMPARE(shop.count(QStringLiteral("applied_operations"), QStringLiteral("operation_id = 'op-1'")), 1);
    }

    // A payload altered on the way (or a checksum in other letter case) is
    // refused: nothing written, not recorded, offered again next time.
    void tamperedEnvelopeIsRefusedAndOfferedAgain()
    {
        Shop shop;
        SyncEnvelope altered = envelope(QStringLiteral("op-1"), QStringLiteral("product"), QStringLiteral("p-1"),
                                        QStringLiteral("CREATE"), 1,
                                        productPayload(QStringLiteral("Arroz"), std::nullopt, {}, kEarlier, kEarlier), kEarlier);
        // The text is changed after the envelope was built with its checksum, so the checksum
        // still belongs to the payload that said Arroz.
        altered.payloadJson.replace(QStringLiteral("Arroz"), QStringLiteral("Veneno"));
        SyncEnvelope upper = envelope(QStringLiteral("op-2"), QStringLiteral("quote"), QStringLiteral("q-1"),
                                      QStringLiteral("UPDATE"), 2, JsonObject{}, kEarlier);
        // Only the case of the letters changes, which shows that checksums are compared as exact
        // text. A writer has to keep to the lower-case form.
        upper.checksum = upper.checksum.toUpper();
        auto transport = std::make_shared<MemoryTransport>();
        transport->stored = {altered, upper};
        // Stands for a whole file the transport could not take. It is counted in refusedFiles,
        // apart from the two single envelopes in refused.
        transport->refusedFiles = {QStringLiteral("sync-x-a-b.json")};

        // The second round must give the same numbers as the first: a refused envelope leaves no
        // trace that would hide it from the next run.
        for (int run = 0; run < 2; ++run) {
            const Result<SyncSummary> result = runSync(shop, transport);
            QVERIFY(result.isSuccess());
            QCOMPARE(result.value().applied, 0);
            QCOMPARE(result.value().refused, 2);
            QCOMPARE(result.value().refusedFiles, 1);
            QCOMPARE(shop.count(QStringLiteral("products")), 0);
            QCOMPARE(shop.count(QStringLiteral("applied_operations")), 0);
            // Known ids are what the engine tells the transport it already has. Listing a refused
            // one there would keep a good copy from being offered later.
            QVERIFY(!transport->lastKnown.contains(QStringLiteral("op-1")));
        }
    }

    // Envelopes that can never apply (a payload without a key it needs, a
    // stock move of a product that never comes) are recorded with their
    // reason and set aside; the envelopes after them still apply.
    void envelopeThatCanNeverApplyDoesNotBlockTheLog()
    {
        Shop shop;
        auto transport = std::make_shared<MemoryTransport>();
        // The first payload has no createdAt, which is needed because p-unknown has no row here
        // and would have to be created. The third envelope is valid and comes after both failures,
        // so it shows whether the run goes on.
        transport->stored = {
            envelope(QStringLiteral("op-1"), QStringLiteral("product"), QStringLiteral("p-unknown"), QStringLiteral("UPDATE"),
                     3, productPayload(QStringLiteral("Sal"), std::nullopt, {}, kEarlier, kEarlier, false), kEarlier),
            envelope(QStringLiteral("op-2"), QStringLiteral("inventory_movement"), QStringLiteral("mv-1"),
                     QStringLiteral("CREATE"), 1, movementPayload(QStringLiteral("p-missing"), 1000, kEarlier), kEarlier),
            envelope(QStringLiteral("op-3"), QStringLiteral("product"), QStringLiteral("p-2"), QStringLiteral("CREATE"), 1,
                     productPayload(QStringLiteral("Óleo"), std::nullopt, {}, kLater, kLater), kLater),
        };

        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().applied, 1);
        QCOMPARE(result.value().skipped, 2);
        QCOMPARE(shop.count(QStringLiteral("products"), QStringLiteral("id = 'p-2'")), 1);
        QCOMPARE(shop.count(QStringLiteral("products"), QStringLiteral("id = 'p-unknown'")), 0);
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), 0);
        // The two that were set aside are recorded as well as the one that applied, and so they
        // are not tried again in the next run.
        QCOMPARE(shop.count(QStringLiteral("applied_operations")), 3);
        // The conflict row takes the operation id as its own id and keeps the received payload
        // unchanged. The local payload column holds the reason, which has to name the missing key.
        const auto kept = shop.db->selectSingle(
            QStringLiteral("SELECT remote_payload_json, local_payload_json FROM sync_conflicts WHERE id = 'op-1'"));
        QCOMPARE(kept.at(0).toText(), transport->stored.first().payloadJson);
        QVERIFY(kept.at(1).toText().contains(QStringLiteral("createdAt")));
        QCOMPARE(shop.count(QStringLiteral("sync_conflicts"), QStringLiteral("id = 'op-2'")), 1);

        const Result<SyncSummary> again = runSync(shop, transport);
        QVERIFY(again.isSuccess());
        // The skipped counter is back at zero too: an envelope set aside is reported in one run
        // only.
        QCOMPARE(again.value(), SyncSummary{});
    }

    // A stock move listed before the product it moves (same instant) waits
    // for the rest of the run instead of being set aside.
    void movementBeforeItsProductStillApplies()
    {
        Shop shop;
        auto transport = std::make_shared<MemoryTransport>();
        // Both envelopes carry the same time, so ordering by time cannot put the product first.
        // The move has to be tried again once the product is there, and only a product still
        // missing at the end makes it skipped.
        transport->stored = {
            envelope(QStringLiteral("op-2"), QStringLiteral("inventory_movement"), QStringLiteral("mv-1"),
                     QStringLiteral("CREATE"), 1, movementPayload(QStringLiteral("p-1"), 3000, kEarlier), kEarlier),
            envelope(QStringLiteral("op-1"), QStringLiteral("product"), QStringLiteral("p-1"), QStringLiteral("CREATE"), 1,
                     productPayload(QStringLiteral("Arroz"), std::nullopt, {}, kEarlier, kEarlier), kEarlier),
        };
        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().applied, 2);
        QCOMPARE(result.value().skipped, 0);
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(3000));
    }

    // Each row gives a local product's version and last writer, then an incoming operation and its
    // version. The expected name tells which side won: Local if the row kept its own, Remoto if
    // the payload was written.
    void productRules_data()
    {
        QTest::addColumn<qint64>("localVersion");
        QTest::addColumn<QString>("localDevice");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint64>("remoteVersion");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<bool>("deleted");

        // The local row was edited after the envelope was made (kLater > kEarlier).
        QTest::newRow("same version: nothing") << qint64(2) << "device-1" << "UPDATE" << qint64(2) << "Local" << 0 << false;
        // The envelope has the higher version, 2 against 1, but the row was changed after it was
        // made and by device-1, which is not the sender. The row is kept and one conflict is
        // opened.
        QTest::newRow("older here, edited later by another: conflict")
            << qint64(1) << "device-1" << "UPDATE" << qint64(2) << "Local" << 1 << false;
        // Versions and times are as in the row above and only the last writer differs. The sender
        // is replacing its own earlier write, so the later local time does not stop it.
        QTest::newRow("older here, last written by the sender: applied")
            << qint64(1) << "device-2" << "UPDATE" << qint64(2) << "Remoto" << 0 << false;
        // The name stays Local because the archive payload carries only times, and archiving
        // leaves the other columns as they were.
        QTest::newRow("archived by the sender") << qint64(1) << "device-2" << "DELETE" << qint64(2) << "Local" << 0 << true;
    }

    void productRules()
    {
        QFETCH(qint64, localVersion);
        QFETCH(QString, localDevice);
        QFETCH(QString, operation);
        QFETCH(qint64, remoteVersion);
        QFETCH(QString, expectedName);
        QFETCH(int, conflicts);
        QFETCH(bool, deleted);

        Shop shop;
        auto local = ProductsCompanion::insert(QStringLiteral("p-1"), kLater, kLater, localDevice, shop.companyId,
                                               QStringLiteral("Local"));
        local.version = localVersion;
        shop.db->insert(shop.db->products(), local);
        // createdAt is left out here as well, and the update still applies because the row already
        // exists.
        JsonObject payload = productPayload(QStringLiteral("Remoto"), std::nullopt, {}, kEarlier, kEarlier, false);
        if (operation == QLatin1String("DELETE"))
            payload = JsonObject{{QStringLiteral("deletedAt"), payloadTimeText(kEarlier)},
                                 {QStringLiteral("updatedAt"), payloadTimeText(kEarlier)}};
        auto transport = std::make_shared<MemoryTransport>();
        transport->stored = {envelope(QStringLiteral("op-1"), QStringLiteral("product"), QStringLiteral("p-1"), operation,
                                      remoteVersion, payload, kEarlier)};

        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isSuccess());
        // The same count holds for all the rows of the table, whether the envelope wrote
        // something, opened a conflict or changed nothing. It cannot be used to tell that the
        // product changed.
        QCOMPARE(result.value().applied, 1);
        const auto row = shop.db->selectSingle(
            QStringLiteral("SELECT name, deleted_at IS NOT NULL, active FROM products WHERE id = 'p-1'"));
        QCOMPARE(row.at(0).toText(), expectedName);
        // An archived product has deleted_at set and active at 0, and the two must move together.
        // Checking both catches a change that updates only one of them.
        QCOMPARE(row.at(1).toInteger() != 0, deleted);
        QCOMPARE(row.at(2).toInteger() == 0, deleted);
        QCOMPARE(shop.count(QStringLiteral("sync_conflicts"), QStringLiteral("id = 'op-1' AND status = 'open'")), conflicts);
    }

    // A sale whose customer is not known here is kept without one; the
    // archive of a product never seen here writes nothing.
    void unknownReferencesAreDropped()
    {
        Shop shop;
        // The sale's item refers to p-1, so the product is put in place first and the customer
        // remains the only unknown reference.
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        auto transport = std::make_shared<MemoryTransport>();
        transport->stored = {
            envelope(QStringLiteral("op-1"), QStringLiteral("sale"), QStringLiteral("sale-1"), QStringLiteral("CREATE"), 1,
                     salePayload(QStringLiteral("cust-x"), JsonArray{cashPayment(QStringLiteral("pay-1"), 2000)}), kEarlier),
            envelope(QStringLiteral("op-2"), QStringLiteral("product"), QStringLiteral("p-x"), QStringLiteral("DELETE"), 2,
                     JsonObject{{QStringLiteral("deletedAt"), payloadTimeText(kEarlier)}}, kEarlier),
        };
        const Result<SyncSummary> result = runSync(shop, transport);
        QVERIFY(result.isSuccess());
        // Both count as applied and neither as set aside: a missing customer is optional to the
        // sale, and there is nothing to archive. A stock move without its product is treated
        // differently and is skipped.
        QCOMPARE(result.value().applied, 2);
        QCOMPARE(shop.count(QStringLiteral("sales"), QStringLiteral("id = 'sale-1' AND customer_id IS NULL")), 1);
        QCOMPARE(shop.count(QStringLiteral("products"), QStringLiteral("id = 'p-x'")), 0);
    }
};

// Creates the program's entry point with a QCoreApplication, so no display is needed. The moc
// include below is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSyncEngine)
#include "test_sync_engine.moc"
