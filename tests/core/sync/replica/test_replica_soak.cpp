// Two computers of one shop selling, editing products and taking payments on
// shared customers, each synchronising after a few operations, for a long
// stretch with a fixed seed: about 450 synchronisations, under a minute.

#include "core/database/document_number_service.h"
#include "features/sales/domain/complete_sale.h"
#include "soak_shop.h"

#include <QElapsedTimer>
#include <QtTest>

#include <random>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int kProducts = 12;
constexpr int kCustomers = 5;

// Per computer.
struct Plan {
    int sales = 500;
    int edits = 50;
    int payments = 50;
};

// One computer's work: its operations in a shuffled order and what it has done.
struct Seller {
    Computer *computer;
    QString deviceId; // its companies row's, which its document numbers carry
    std::vector<char> ops; // 's'ale, 'e'dit, 'p'ayment
    size_t next = 0;
    bool editsNames = false;
    int paid = 0;

    bool done() const { return next >= ops.size(); }
};

void sell(Seller &s, std::mt19937 &random)
{
    AppDatabase &db = *s.computer->db;
    InventoryLedger ledger(db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    CompleteSaleInput in;
    in.companyId = kReplicaCompany;
    in.deviceId = s.deviceId;
    in.documentNumber =
        DocumentNumberService(db, Clock::system()).next(kReplicaCompany, s.deviceId, QStringLiteral("VEN"), QStringLiteral("sale"));
    in.userId = ShopSeed::kUser;
    in.warehouseId = ShopSeed::kWarehouse;
    const int lines = 1 + int(random() % 3);
    qint64 total = 0;
    for (int i = 0; i < lines; ++i) {
        const int product = 1 + int(random() % kProducts);
        SaleLineInput line;
        line.productId = ShopSeed::product(product);
        line.description = QStringLiteral("Produto %1").arg(product);
        line.quantityMilli = 1000 * (1 + qint64(random() % 4));
        line.unitPriceMinor = 500 + 250 * qint64(random() % 8);
        total += line.quantityMilli * line.unitPriceMinor / 1000;
        in.lines.push_back(line);
    }
    // Every third sale is on credit to one of the shared customers.
    if (random() % 3 == 0) {
        in.customerId = soakCustomer(int(random() % kCustomers));
        in.creditDueAt = Timestamp::fromSeconds(1767225600);
        in.payments.push_back(PaymentInput{QStringLiteral("credit"), total, std::nullopt});
    } else {
        in.payments.push_back(PaymentInput{QStringLiteral("cash"), total, std::nullopt});
    }
    const Result<QString> sale = CompleteSale(db, UuidGenerator::instance(), ledger, Clock::system()).call(in);
    if (!sale.isSuccess())
        qFatal("sale failed: %s", qPrintable(sale.failure().message()));
}

// One computer edits product names, the other their prices: never the same
// column, so no edit of one user meets an edit of the other.
void editProduct(Seller &s, std::mt19937 &random)
{
    const QString id = ShopSeed::product(1 + int(random() % kProducts));
    const qint64 now = Timestamp::nowUtc().sqlSeconds();
    if (s.editsNames) {
        s.computer->db->execute(QStringLiteral("UPDATE products SET name = ?, updated_at = ?, version = version + 1 WHERE id = ?"),
                                {QStringLiteral("Nome %1").arg(random() % 1000), now, id});
    } else {
        s.computer->db->execute(QStringLiteral("UPDATE products SET sale_minor = ?, updated_at = ?, version = version + 1 WHERE id = ?"),
                                {qint64(100 + random() % 5000), now, id});
    }
}

// A payment on an open debt of a shared customer, as this computer sees it.
void pay(Seller &s, std::mt19937 &random)
{
    const std::optional<Result<void>> paid = payAnOpenDebt(*s.computer->db, random, s.deviceId);
    if (!paid)
        return;
    if (!paid->isSuccess())
        qFatal("payment failed: %s", qPrintable(paid->failure().message()));
    ++s.paid;
}

qint64 count(Computer &c, const QString &sql) { return c.count(sql); }

} // namespace

class TestReplicaSoak : public QObject {
    Q_OBJECT

private slots:
    void twoComputersSellEditAndTakePaymentsAndEndEqual()
    {
        const Plan plan;
        std::mt19937 random(27);

        ReplicaCloud cloud;
        Computer a(cloud), b(cloud);
        seedSoakShop(*a.db, kProducts, kCustomers);
        a.sync();
        b.sync();

        auto deviceOf = [](Computer &c) {
            return c.db->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText();
        };
        Seller sellers[2] = {{&a, deviceOf(a), {}}, {&b, deviceOf(b), {}}};
        sellers[1].editsNames = true;
        QVERIFY(DocumentNumberService::devicePiece(sellers[0].deviceId) != DocumentNumberService::devicePiece(sellers[1].deviceId));
        for (Seller &s : sellers) {
            s.ops.insert(s.ops.end(), size_t(plan.sales), 's');
            s.ops.insert(s.ops.end(), size_t(plan.edits), 'e');
            s.ops.insert(s.ops.end(), size_t(plan.payments), 'p');
            // Payments come after the first few sales, so there is something to pay.
            std::shuffle(s.ops.begin() + 5, s.ops.end(), random);
        }

        QElapsedTimer timer;
        timer.start();
        int syncs = 0;
        while (!sellers[0].done() || !sellers[1].done()) {
            Seller &s = sellers[random() % 2];
            const int burst = 1 + int(random() % 5);
            for (int i = 0; i < burst && !s.done(); ++i) {
                switch (s.ops[s.next++]) {
                case 's': sell(s, random); break;
                case 'e': editProduct(s, random); break;
                default: pay(s, random); break;
                }
            }
            s.computer->sync();
            ++syncs;
        }
        for (int round = 0; round < 2; ++round) {
            a.sync();
            b.sync();
        }
        qInfo("%d synchronisations, %d and %d payments, in %lld ms", syncs, sellers[0].paid, sellers[1].paid,
              timer.elapsed());

        QCOMPARE(a.contents(), b.contents());
        for (Computer *c : {&a, &b}) {
            QCOMPARE(count(*c, QStringLiteral("SELECT COUNT(*) FROM sales")), qint64(2 * plan.sales));
            QCOMPARE(count(*c, QStringLiteral("SELECT COUNT(*) FROM (SELECT document_number FROM sales "
                                              "GROUP BY document_number HAVING COUNT(*) > 1)")),
                     qint64(0));
            // Nothing either user did met an edit of the other, and no row waits.
            QCOMPARE(count(*c, QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), qint64(0));
            // Every balance is what its movements add up to, every credit
            // sale's paid amount its total less what is still owed, every
            // stock balance the sum of its moves.
            QCOMPARE(count(*c, kBalancesNotAddingUp), qint64(0));
            QCOMPARE(count(*c, QStringLiteral("SELECT COUNT(*) FROM sales s JOIN (SELECT sale_id, SUM(amount_minor) AS owed "
                                              "FROM customer_account_movements WHERE deleted_at IS NULL GROUP BY sale_id) m "
                                              "ON m.sale_id = s.id WHERE s.paid_minor IS NOT "
                                              "MIN(MAX(s.total_minor - m.owed, 0), s.total_minor)")),
                     qint64(0));
            QCOMPARE(count(*c, kStockNotAddingUp), qint64(0));
        }
        QVERIFY(sellers[0].paid > 0 && sellers[1].paid > 0);
    }
};

QTEST_GUILESS_MAIN(TestReplicaSoak)
#include "test_replica_soak.moc"
