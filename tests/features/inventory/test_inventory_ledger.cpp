/*
 * Checks that an inventory move is written as one unit: the movement, the new balance, an outbox
 * operation and an audit entry, or none of them. moveOf() builds a valid request that each test
 * bends in one respect, and InventoryLedger::move() answers with the new balance or a failure.
 * After an accepted move the ledger calls an AlertRefresher; the two test refreshers here write,
 * throw or end the transaction to show what survives. Each test reads the tables afterwards, since
 * the returned result alone would not show rows left behind.
 */
#include "features/inventory/domain/inventory_ledger.h"
#include "features/support/shop_fixture.h"
#include "support/log_capture.h"

#include <QtTest>

#include <stdexcept>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// Writes one notification per refresh, like the real alert service would.
class NotifyingRefresher : public AlertRefresher {
public:
    // Keeps a reference, so the database must outlive the refresher. It has to be the ledger's own
    // database, or the writes would not take part in its transaction.
    explicit NotifyingRefresher(AppDatabase &db) : db_(db) {}
    void refresh(const QString &companyId, const QString &deviceId) override
    {
        // Raised before the insert, as it also numbers the notification: n-1, n-2 and so on.
        // Without it a second refresh would repeat the id.
        ++calls;
        lastDevice = deviceId;
        db_.insert(db_.notifications(),
                   NotificationsCompanion::insert(QStringLiteral("n-%1").arg(calls), kShopTime, kShopTime, deviceId,
                                                  companyId, QStringLiteral("low_stock"), QStringLiteral("Stock"),
                                                  QStringLiteral("Baixo")));
        // Thrown after the insert on purpose: only then is there a write that the ledger has to
        // undo.
        if (failAfterWriting)
            throw std::runtime_error("alert refresh failed");
    }
    // Lives in memory, so a rollback does not reset it. That lets a test show a refresh did run
    // although its notification is gone.
    int calls = 0;
    QString lastDevice;
    bool failAfterWriting = false;

private:
    AppDatabase &db_;
};

// An error that makes the engine drop the whole open transaction.
class TransactionKillingRefresher : public AlertRefresher {
public:
    explicit TransactionKillingRefresher(AppDatabase &db) : db_(db) {}
    void refresh(const QString &, const QString &) override
    {
        // A plain ROLLBACK ends the outermost transaction together with all its savepoints,
        // without the transaction wrapper being told. The error that follows therefore reaches a
        // ledger whose own writes are already lost.
        db_.execute(QStringLiteral("ROLLBACK"));
        throw std::runtime_error("disk full");
    }

private:
    AppDatabase &db_;
};

// A move of product p-1 with the shop's own ids, so the test must add that product first. The sign
// of the quantity picks the type: 2500 is an entry, -1000 an exit. Zero falls to the exit side,
// which does not matter as such a move is refused.
InventoryMove moveOf(const Shop &shop, qint64 quantity, const QString &reason = QStringLiteral("Ajuste"),
                     bool allowNegative = false)
{
    return {
        .companyId = shop.companyId,
        .deviceId = shop.deviceId,
        .productId = QStringLiteral("p-1"),
        .quantityMilli = quantity,
        .reason = reason,
        .type = quantity > 0 ? InventoryMovementType::adjustmentIn : InventoryMovementType::adjustmentOut,
        .userId = shop.userId,
        .warehouseId = shop.warehouseId,
        .allowNegative = allowNegative,
        .lotId = std::nullopt,
        .referenceId = std::nullopt,
    };
}

// Adds up the four tables a move writes to, so zero means no trace of it. Balances are included,
// so it can be zero only in a test that has no balance row beforehand.
qint64 rowsOfAMove(Shop &shop)
{
    return shop.count(QStringLiteral("inventory_movements")) + shop.count(QStringLiteral("inventory_balances"))
           + shop.count(QStringLiteral("sync_operations")) + shop.count(QStringLiteral("audit_logs"));
}

} // namespace

class TestInventoryLedger : public QObject {
    Q_OBJECT

private slots:
    // The names are stored in rows and payloads, so a changed spelling would make existing data
    // unreadable. A name that is not known gives no value rather than some default type.
    void movementTypeNamesAreStoredExactly()
    {
        QCOMPARE(movementTypeName(InventoryMovementType::returnIn), QStringLiteral("returnIn"));
        QCOMPARE(movementTypeName(InventoryMovementType::adjustmentOut), QStringLiteral("adjustmentOut"));
        QCOMPARE(movementTypeFromName(QStringLiteral("transferIn")), InventoryMovementType::transferIn);
        QVERIFY(!movementTypeFromName(QStringLiteral("INITIAL_STOCK")));
        QVERIFY(!movementTypeFromName(QStringLiteral("Sale")));
    }

    void firstMoveWritesMovementBalanceOutboxAndAudit()
    {
        // No balance row is set up, so this also covers the first move of a product in a
        // warehouse.
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        // The blanks and the line break around the reason must be gone in the row and in the
        // payload, while the inner spaces and the non-ASCII dot stay.
        auto move = moveOf(shop, 2500, QStringLiteral("  Entrada manual · lote \n"));
        move.referenceId = QStringLiteral("doc-7");
        const auto result = ledger.move(move);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), qint64(2500));

        const auto movements = shop.db->selectRows(shop.db->inventoryMovements());
        QCOMPARE(movements.size(), size_t(1));
        const InventoryMovement &m = movements.front();
        // Ids are handed out by counting, which fixes the order they are drawn in: 1 for the
        // movement, 2 for the outbox operation, 3 for the audit entry. Drawing one more id in
        // between would break all three checks.
        QCOMPARE(m.id, CountingUuids::id(1));
        QCOMPARE(m.movementType, QStringLiteral("adjustmentIn"));
        QCOMPARE(m.quantityMilli, qint64(2500));
        // A missing balance counts as zero, so the movement records 0 before and 2500 after.
        QCOMPARE(m.balanceBeforeMilli, qint64(0));
        QCOMPARE(m.balanceAfterMilli, qint64(2500));
        QCOMPARE(m.reason, std::optional<QString>(QStringLiteral("Entrada manual · lote")));
        QCOMPARE(m.referenceId, std::optional<QString>(QStringLiteral("doc-7")));
        QCOMPARE(m.userId, std::optional<QString>(shop.userId));
        // What the move did not give stays null instead of becoming an empty text or a zero.
        QVERIFY(!m.lotId && !m.variantId && !m.unitCostMinor && !m.referenceType);
        QCOMPARE(m.version, qint64(1));
        // This is 10:15:30 UTC on 1 March 2025. The column holds whole seconds, while the payload
        // below keeps the milliseconds, .123, of the same moment.
        QCOMPARE(m.createdAt, Timestamp::fromSeconds(1740824130));
        QCOMPARE(m.updatedAt, m.createdAt);
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(2500));

        // Compared as exact text, so the order of the keys, the missing spaces and the unescaped
        // dot are all part of the contract. The reference id is not in the payload although the
        // move carried one.
        const QString golden = QStringLiteral(
            "{\"id\":\"00000000-0000-7000-8000-000000000001\",\"companyId\":\"company-1\",\"productId\":\"p-1\","
            "\"warehouseId\":\"wh-main\",\"quantityMilli\":2500,\"type\":\"adjustmentIn\",\"deviceId\":\"device-1\","
            "\"userId\":\"user-1\",\"reason\":\"Entrada manual · lote\",\"createdAt\":\"2025-03-01T10:15:30.123Z\"}");
        const auto outbox = shop.db->selectRows(shop.db->syncOperations());
        QCOMPARE(outbox.size(), size_t(1));
        QCOMPARE(outbox[0].operationId, CountingUuids::id(2));
        QCOMPARE(outbox[0].entityType, QStringLiteral("inventory_movement"));
        // The operation and the audit entry both point at the movement by its id, which ties the
        // three rows together.
        QCOMPARE(outbox[0].entityId, m.id);
        QCOMPARE(outbox[0].operation, QStringLiteral("CREATE"));
        QCOMPARE(outbox[0].version, qint64(1));
        QCOMPARE(outbox[0].payloadJson, golden);
        QCOMPARE(outbox[0].checksum, QStringLiteral("6b2bc5e0dacbe5325fa95f85488015d07f44c09efbb265da47f3ca80c59b7372"));

        const auto audit = shop.db->selectRows(shop.db->auditLogs());
        QCOMPARE(audit.size(), size_t(1));
        QCOMPARE(audit[0].id, CountingUuids::id(3));
        QCOMPARE(audit[0].action, QStringLiteral("inventory.move"));
        QCOMPARE(audit[0].entityType, QStringLiteral("inventory_movement"));
        QCOMPARE(audit[0].entityId, m.id);
        // The audit entry holds the same text as the outbox. There is no state before it, because
        // a movement is a new row.
        QCOMPARE(audit[0].afterJson, std::optional<QString>(golden));
        QVERIFY(!audit[0].beforeJson);
        QCOMPARE(audit[0].userId, std::optional<QString>(shop.userId));
    }

    // What counts is the balance the move ends at, not its direction. Below zero is refused unless
    // the move allows it; exactly zero is accepted.
    void balanceMayEndAtZeroButNotBelow_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<bool>("allowNegative");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("balanceAfter");
        QTest::newRow("down to exactly zero") << qint64(3000) << qint64(-3000) << false << true << qint64(0);
        QTest::newRow("one below zero") << qint64(0) << qint64(-1) << false << false << qint64(0);
        QTest::newRow("one below zero, allowed") << qint64(0) << qint64(-1) << true << true << qint64(-1);
        // An entry is held to the same rule: -10000 + 3000 = -7000 is better than before but still
        // below zero, so it is refused and the balance stays.
        QTest::newRow("still negative after entry") << qint64(-10000) << qint64(3000) << false << false << qint64(-10000);
        QTest::newRow("entry lifts negative to zero") << qint64(-10000) << qint64(10000) << false << true << qint64(0);
    }
    void balanceMayEndAtZeroButNotBelow()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, quantity);
        QFETCH(bool, allowNegative);
        QFETCH(bool, accepted);
        QFETCH(qint64, balanceAfter);

        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // Written directly, since the ledger itself would refuse to create the negative starting
        // balances.
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, start);
        NotifyingRefresher alerts(*shop.db);
        InventoryLedger ledger(*shop.db, alerts, shop.uuids, shop.clock);
        const auto result = ledger.move(moveOf(shop, quantity, QStringLiteral("Ajuste"), allowNegative));
        QCOMPARE(result.isSuccess(), accepted);
        // Checked for refused moves as well, where the expected value equals the start.
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(balanceAfter));
        if (accepted) {
            QCOMPARE(result.value(), balanceAfter);
            QCOMPARE(alerts.calls, 1);
        } else {
            QVERIFY(result.failure().isValidation());
            QCOMPARE(result.failure().message(), InventoryLedger::kInsufficientMessage);
            // The tables are counted one by one here because the balance set up above is a row of
            // its own.
            QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(0));
            QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));
            QCOMPARE(shop.count(QStringLiteral("audit_logs")), qint64(0));
            QCOMPARE(alerts.calls, 0); // a refused move does not refresh
        }
    }

    // Both rules are checked with one message. A reason of only spaces and tabs is as good as
    // none, as it is trimmed first.
    void refusesZeroQuantityOrBlankReason_data()
    {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("reason");
        QTest::newRow("zero") << qint64(0) << "Ajuste";
        QTest::newRow("blank reason") << qint64(1000) << "   \t";
        QTest::newRow("empty reason") << qint64(-1000) << "";
    }
    void refusesZeroQuantityOrBlankReason()
    {
        QFETCH(qint64, quantity);
        QFETCH(QString, reason);
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        // Negative balances are allowed here, so the row with -1000 can fail only for its empty
        // reason and not for lack of stock.
        const auto result = ledger.move(moveOf(shop, quantity, reason, true));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), InventoryLedger::kInvalidMessage);
        QCOMPARE(rowsOfAMove(shop), qint64(0));
    }

    // Adding 10 to a balance 5 below the largest qint64 would pass the limit by 5. Signed overflow
    // is undefined in C++, so the ledger has to notice before it adds.
    void quantityThatWouldOverflowIsRefused()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, std::numeric_limits<qint64>::max() - 5);
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        const auto result = ledger.move(moveOf(shop, 10));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(0));
    }

    // The request is well formed and the failure comes only from writing it. The user gets the
    // general storage message, while the underlying error is kept as the cause.
    void unknownWarehouseIsAStorageFailure()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        auto move = moveOf(shop, 1000);
        move.warehouseId = QStringLiteral("nowhere");
        const auto result = ledger.move(move);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), InventoryLedger::kStorageMessage);
        QVERIFY(result.failure().hasCause());
        // Rows written before the error must be undone too, not just the one that failed.
        QCOMPARE(rowsOfAMove(shop), qint64(0));
    }

    // A move joins a transaction the caller already has open and must not commit by itself, or the
    // caller could no longer take it back.
    void callerRollbackUndoesMoveAndItsAlerts()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        NotifyingRefresher alerts(*shop.db);
        InventoryLedger ledger(*shop.db, alerts, shop.uuids, shop.clock);
        try {
            shop.db->transaction([&] {
                QVERIFY(ledger.move(moveOf(shop, 1000)).isSuccess());
                QVERIFY(ledger.move(moveOf(shop, 500)).isSuccess());
                // The second move builds on the uncommitted first one: 1000 + 500 = 1500.
                QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(1500));
                throw std::runtime_error("caller failed later");
            });
        } catch (const std::runtime_error &) {
        }
        // Both refreshes ran inside the caller's transaction, which is why their notifications
        // disappear with the moves.
        QCOMPARE(alerts.calls, 2);
        QCOMPARE(rowsOfAMove(shop), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("notifications")), qint64(0));
    }

    // A failing refresh must cost neither the move nor the caller's work: it
    // runs in a savepoint of its own and only its writes are undone.
    void failingRefreshNeverUndoesTheMove_data()
    {
        // The ledger either opens the transaction itself or finds one open. The savepoint around
        // the refresh has to work in both cases.
        QTest::addColumn<bool>("insideCaller");
        QTest::newRow("own transaction") << false;
        QTest::newRow("inside caller's transaction") << true;
    }
    void failingRefreshNeverUndoesTheMove()
    {
        QFETCH(bool, insideCaller);
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        NotifyingRefresher alerts(*shop.db);
        alerts.failAfterWriting = true;
        InventoryLedger ledger(*shop.db, alerts, shop.uuids, shop.clock);

        // Starts as a failure, so the test cannot pass if the move is not reached.
        Result<qint64> result = ValidationFailure(QStringLiteral("not run"));
        // Must exist before the move, as the warning is logged while the move runs.
        test::LogCapture log;
        if (insideCaller) {
            shop.db->transaction([&] {
                result = ledger.move(moveOf(shop, 4000));
                // The caller goes on writing after the failed refresh.
                shop.addCustomer(QStringLiteral("c-after"));
            });
            // The customer was written after the failed refresh, so its being there shows that the
            // caller's transaction stayed open and was committed.
            QCOMPARE(shop.count(QStringLiteral("customers")), qint64(1));
        } else {
            result = ledger.move(moveOf(shop, 4000));
        }
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), qint64(4000));
        QCOMPARE(alerts.calls, 1);
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(4000));
        // The four parts of the move are all kept; compare the notifications below, where the
        // insert made before the error is undone.
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(1));
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(1));
        QCOMPARE(shop.count(QStringLiteral("audit_logs")), qint64(1));
        QCOMPARE(shop.count(QStringLiteral("notifications")), qint64(0)); // the refresh's own write is gone
        // Kept quiet for the user, not for whoever reads the log.
        QVERIFY(log.warned(QStringLiteral("korvane.inventory"), QStringLiteral("alert refresh failed")));
    }

    // Here the savepoint cannot help, because the whole transaction is gone and the move with it.
    // Answering with success would report a balance that was not stored.
    void refreshThatKillsTheTransactionIsNotReportedAsSuccess()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        TransactionKillingRefresher alerts(*shop.db);
        InventoryLedger ledger(*shop.db, alerts, shop.uuids, shop.clock);
        // Starts as a success, the opposite of what is expected, so the failure checked below can
        // only come from the move.
        Result<qint64> result = qint64(0);
        bool callerFailed = false;
        try {
            shop.db->transaction([&] {
                result = ledger.move(moveOf(shop, 1000));
                // The caller stops on the failure, as it should not go on writing once its
                // transaction has ended.
                if (result.isFailure())
                    throw std::runtime_error("stop");
            });
        } catch (const std::exception &) {
            callerFailed = true;
        }
        QVERIFY(callerFailed);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), InventoryLedger::kStorageMessage);
        QCOMPARE(rowsOfAMove(shop), qint64(0));
        // The wrapper must also know that no transaction is open, although it was ended by a raw
        // statement; otherwise the next one would start as if nested.
        QVERIFY(!shop.db->inTransaction());
        // The connection is usable afterwards.
        InventoryLedger plain(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        // A complete move on the same connection, with a refresher that does nothing, shows that
        // no state was left over.
        QVERIFY(plain.move(moveOf(shop, 1000)).isSuccess());
    }
};

// Runs the private slots in the order they are declared; one whose name has a twin ending in _data
// runs once for each row of it.
QTEST_GUILESS_MAIN(TestInventoryLedger)
#include "test_inventory_ledger.moc"
