/*
 * Checks what the sync outbox and the audit trail store in a shop's database. Both are built on
 * that database and a source of ids, and CountingUuids gives its ids in a known order, so a test
 * can say beforehand which one a row will get. The tests append, then read the row back and
 * compare it with what went in and what append returned. The helpers for payload times and
 * checksums are called directly, with no database.
 */
#include "core/database/app_database.h"
#include "core/database/audit_trail.h"
#include "core/database/sync_outbox.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::Shop;

class TestSyncOutbox : public QObject {
    Q_OBJECT

private slots:
    // The fraction has three digits when the time is a whole number of milliseconds and six
    // otherwise: 123000 microseconds give ".123", 123456 give ".123456".
    void payloadTime_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("expected");
        QTest::newRow("milliseconds") << qint64(1740824130123000) << true << "2025-03-01T10:15:30.123Z";
        QTest::newRow("whole second keeps .000") << qint64(1740824130000000) << true << "2025-03-01T10:15:30.000Z";
        QTest::newRow("microseconds") << qint64(1772719629123456) << true << "2026-03-05T14:07:09.123456Z";
        // Zero milliseconds must not shorten the text: the 7 microseconds left over still need all
        // six digits.
        QTest::newRow("microseconds, zero millis") << qint64(1772719629000007) << true << "2026-03-05T14:07:09.000007Z";
        QTest::newRow("epoch") << qint64(0) << true << "1970-01-01T00:00:00.000Z";
        // A time held as local is still written in UTC.
        QTest::newRow("local time") << qint64(1740824130123000) << false << "2025-03-01T10:15:30.123Z";
    }
    void payloadTime()
    {
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        QFETCH(QString, expected);
        QCOMPARE(payloadTimeText(Timestamp::fromMicros(micros, utc)), expected);
    }

    void checksumIsSha256OfUtf8()
    {
        // A well-known SHA-256 test value, written as lowercase hex.
        QCOMPARE(SyncOutbox::checksumOf(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void appendStoresPendingRowWithExactPayload()
    {
        Shop shop;
        CountingUuids uuids;
        // The keys are out of alphabetical order on purpose of the check: the text must keep the
        // order given. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that
        // integers stay exact. The null must remain as a key.
        const JsonObject payload{
            {QStringLiteral("zeta"), QStringLiteral("Pão & açúcar")},
            {QStringLiteral("alpha"), qint64(9007199254740993)},
            {QStringLiteral("none"), JsonValue()},
        };
        const OutboxRecord record = SyncOutbox(*shop.db, uuids).append({
            .entityType = QStringLiteral("product"),
            .entityId = QStringLiteral("p-1"),
            .operation = QStringLiteral("UPDATE"),
            .deviceId = QStringLiteral("device-9"),
            .payload = payload,
            .createdAt = Timestamp::fromMicros(1740824130123000),
            .version = 4,
        });

        // Accented letters and the ampersand are written as they are, not as escapes. The checksum
        // is taken over this text, so any difference in its form would change it.
        const QString expected = QStringLiteral("{\"zeta\":\"Pão & açúcar\",\"alpha\":9007199254740993,\"none\":null}");
        QCOMPARE(record.payloadJson, expected);
        QCOMPARE(record.operationId, CountingUuids::id(1));

        const auto rows = shop.db->selectRows(shop.db->syncOperations());
        QCOMPARE(rows.size(), size_t(1));
        const SyncOperation &row = rows.front();
        QCOMPARE(row.operationId, CountingUuids::id(1));
        QCOMPARE(row.entityType, QStringLiteral("product"));
        QCOMPARE(row.entityId, QStringLiteral("p-1"));
        QCOMPARE(row.operation, QStringLiteral("UPDATE"));
        QCOMPARE(row.deviceId, QStringLiteral("device-9"));
        QCOMPARE(row.payloadJson, expected);
        QCOMPARE(row.version, qint64(4));
        // The append above gives neither a status nor a retry count; a new row starts as pending,
        // with 0 retries.
        QCOMPARE(row.status, QStringLiteral("pending"));
        QCOMPARE(row.retryCount, qint64(0));
        // Compared in whole seconds: the 123 milliseconds of the time passed in are left out.
        QCOMPARE(row.createdAt.sqlSeconds(), qint64(1740824130));
        // Digest of the UTF-8 bytes of the stored text, computed independently.
        QCOMPARE(row.checksum, QStringLiteral("683949cf878346f7c60c76b6498b4284e59954f0ec3727f9ea04d5ce4d49bbf5"));
        QCOMPARE(row.checksum, record.checksum);
    }

    void auditAppendKeepsNullsAndText()
    {
        Shop shop;
        CountingUuids uuids;
        AuditTrail trail(*shop.db, uuids);
        // An entry with no user and no before or after state, to check that what is absent stays
        // absent.
        const QString first = trail.append({
            .companyId = shop.companyId,
            .userId = std::nullopt,
            .action = QStringLiteral("expense.create"),
            .entityType = QStringLiteral("expense"),
            .entityId = QStringLiteral("e-1"),
            .beforeJson = std::nullopt,
            .afterJson = std::nullopt,
            .deviceId = shop.deviceId,
            .createdAt = test::kShopTime,
        });
        const QString second = trail.append({
            .companyId = shop.companyId,
            .userId = shop.userId,
            .action = QStringLiteral("inventory.move"),
            .entityType = QStringLiteral("inventory_movement"),
            .entityId = QStringLiteral("m-1"),
            .beforeJson = QStringLiteral("{\"a\":1}"),
            .afterJson = QStringLiteral("{\"a\":2}"),
            .deviceId = shop.deviceId,
            .createdAt = test::kShopTime,
        });
        // Each append takes exactly one id, so the second entry gets number 2.
        QCOMPARE(first, CountingUuids::id(1));
        QCOMPARE(second, CountingUuids::id(2));

        const auto a = shop.db->selectRow(shop.db->auditLogs(), QStringLiteral("WHERE id = ?"), {first});
        // Stops the test if the row was not found, before the optional is used.
        QVERIFY(a);
        QCOMPARE(a->action, QStringLiteral("expense.create"));
        QVERIFY(!a->userId && !a->beforeJson && !a->afterJson);
        // Asks the database itself, so an empty text stored in place of NULL would be noticed.
        QCOMPARE(shop.count(QStringLiteral("audit_logs"), QStringLiteral("user_id IS NULL")), qint64(1));

        const auto b = shop.db->selectRow(shop.db->auditLogs(), QStringLiteral("WHERE id = ?"), {second});
        QVERIFY(b);
        QCOMPARE(b->userId, std::optional<QString>(shop.userId));
        // The JSON comes back character for character as it was passed in.
        QCOMPARE(b->beforeJson, std::optional<QString>(QStringLiteral("{\"a\":1}")));
        QCOMPARE(b->afterJson, std::optional<QString>(QStringLiteral("{\"a\":2}")));
        QCOMPARE(b->entityId, QStringLiteral("m-1"));
        QCOMPARE(b->companyId, shop.companyId);
        QCOMPARE(b->createdAt, Timestamp::fromSeconds(1740824130));
    }
};

QTEST_GUILESS_MAIN(TestSyncOutbox)
#include "test_sync_outbox.moc"
