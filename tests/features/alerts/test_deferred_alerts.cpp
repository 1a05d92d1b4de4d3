/*
 * Tests that a stock alert refresh is deferred: it is queued on the database and runs later,
 * outside the caller's transaction. One test makes eight sales through the ledger, which reports
 * to the refresher, and counts notification rows before and after the commit. The other blocks the
 * database worker so that the refresher is destroyed while its job still waits. Both call
 * waitForIdle before checking rows, because the refresh has no result of its own to wait on.
 */
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/support/shop_fixture.h"

#include <QSemaphore>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

class TestDeferredAlerts : public QObject {
    Q_OBJECT

private slots:
    // Many moves in one transaction ask for one refresh, which runs after the
    // commit and sees the committed stock.
    void movesInOneTransactionRefreshOnceAfterCommit()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p1"), QStringLiteral("Arroz"));
        shop.db->execute(QStringLiteral("UPDATE products SET minimum_stock_milli = 5000 WHERE id = 'p1'"));
        shop.setBalance(QStringLiteral("p1"), shop.warehouseId, 10000);

        DeferredAlertRefresher alerts(*shop.db, Clock::system(), UuidGenerator::instance());
        InventoryLedger ledger(*shop.db, alerts, UuidGenerator::instance(), Clock::system());
        // Starts at -1 so that the later comparison with 0 fails if the job never reaches the
        // count.
        int rowsSeenInside = -1;
        bool allMoved = true;
        auto job = shop.db->run([&](AppDatabase &db) {
                  db.transaction([&] {
                      // Eight moves of -1000 take the balance from 10000 to 2000. The sixth
                      // already brings it to 4000, below the minimum of 5000, so several moves
                      // could each have raised an alert.
                      for (int i = 0; i < 8; ++i) {
                          InventoryMove move;
                          move.companyId = shop.companyId;
                          move.deviceId = shop.deviceId;
                          move.productId = QStringLiteral("p1");
                          move.warehouseId = shop.warehouseId;
                          move.userId = shop.userId;
                          move.quantityMilli = -1000;
                          move.reason = QStringLiteral("Venda");
                          move.type = InventoryMovementType::sale;
                          const auto result = ledger.move(move);
                          if (result.isFailure())
                              qWarning("%s / %s", qPrintable(result.failure().message()), qPrintable(result.failure().causeText()));
                          allMoved = allMoved && result.isSuccess();
                      }
                      // Counted after the last move but before the commit, so a refresh run inside
                      // the transaction would show up here.
                      rowsSeenInside = int(shop.count(QStringLiteral("notifications")));
                  });
                  return 0;
              });
        try {
            job.waitForFinished();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QVERIFY(allMoved);
        // The job being finished does not mean the refresh is, since that is separate queued work.
        shop.db->waitForIdle();

        QCOMPARE(rowsSeenInside, 0);
        QCOMPARE(shop.balance(QStringLiteral("p1")), std::optional<qint64>(2000));
        QCOMPARE(shop.count(QStringLiteral("notifications"), QStringLiteral("type = 'low_stock' AND entity_id = 'p1'")),
                 qint64(1));
    }

    // The queued refresh holds what it needs: the refresher may be gone by then.
    void refresherMayGoBeforeItsJobRuns()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p1"), QStringLiteral("Arroz"));
        shop.db->execute(QStringLiteral("UPDATE products SET minimum_stock_milli = 5000 WHERE id = 'p1'"));
        // 1000 is below the minimum of 5000, so the refresh has one row to write.
        shop.setBalance(QStringLiteral("p1"), shop.warehouseId, 1000);
        QSemaphore gate;
        shop.db->post([&gate](AppDatabase &) { gate.acquire(); }); // holds the worker
        {
            // The inner scope destroys the refresher while the worker is still blocked on the
            // gate.
            DeferredAlertRefresher alerts(*shop.db, Clock::system(), UuidGenerator::instance());
            alerts.refresh(shop.companyId, shop.deviceId);
        }
        // Must follow the scope above and precede waitForIdle, which could not return while the
        // worker is held.
        gate.release();
        shop.db->waitForIdle();
        QCOMPARE(shop.count(QStringLiteral("notifications"), QStringLiteral("type = 'low_stock'")), qint64(1));
    }
};

QTEST_GUILESS_MAIN(TestDeferredAlerts)
#include "test_deferred_alerts.moc"
