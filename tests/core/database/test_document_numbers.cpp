#include "core/database/app_database.h"
#include "core/database/document_number_service.h"
#include "core/utils/clock.h"
#include "support/fixtures.h"

#include <QTest>

using namespace korvane;
using korvane::test::TempFolder;

namespace {
Timestamp utc(int y, int mo, int d, int h, int mi, int s)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
}
} // namespace

class TestDocumentNumbers : public QObject {
    Q_OBJECT

    TempFolder tmp_;
    std::shared_ptr<AppDatabase> db_;

private slots:
    void init()
    {
        tmp_ = TempFolder();
        db_ = AppDatabase::openFile(tmp_.file(QStringLiteral("n.sqlite")));
        db_->insert(db_->companies(), CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(1),
                                                                 Timestamp::fromSeconds(1), QStringLiteral("d"),
                                                                 QStringLiteral("Loja")));
    }

    void firstNumberOfTheYearStartsAtOne()
    {
        FixedClock clock(utc(2026, 3, 4, 10, 0, 0));
        DocumentNumberService numbers(*db_, clock);
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("0f3a9c2e-1111-4222-8333-444455556666"),
                              QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2026-000001-0F3A"));
        const auto row = db_->selectRow(db_->documentSequences());
        QVERIFY(row);
        QCOMPARE(row->nextValue, qint64(2));
        QCOMPARE(row->year, qint64(2026));
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("0f3a"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2026-000002-0F3A"));
    }

    void seriesAreKeyedByDocumentType()
    {
        FixedClock clock(utc(2026, 3, 4, 10, 0, 0));
        DocumentNumberService numbers(*db_, clock);
        numbers.next(QStringLiteral("c1"), QStringLiteral("ab"), QStringLiteral("COT"), QStringLiteral("quote"));
        numbers.next(QStringLiteral("c1"), QStringLiteral("ab"), QStringLiteral("COT"), QStringLiteral("quote"));
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("ab"), QStringLiteral("ORC"), QStringLiteral("budget")),
                 QStringLiteral("ORC-2026-000001-AB00"));
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("ab"), QStringLiteral("COT"), QStringLiteral("quote")),
                 QStringLiteral("COT-2026-000003-AB00"));
    }

    void devicePiece_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("piece");
        QTest::newRow("uuid") << QStringLiteral("0f3a9c2e-aaaa") << QStringLiteral("0F3A");
        QTest::newRow("hyphen early") << QStringLiteral("a-b-c-d-e") << QStringLiteral("ABCD");
        QTest::newRow("short") << QStringLiteral("ab") << QStringLiteral("AB00");
        QTest::newRow("empty") << QString() << QStringLiteral("0000");
    }

    void devicePiece()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, piece);
        QCOMPARE(DocumentNumberService::devicePiece(deviceId), piece);
    }

    void largeCountersAreNeverCut()
    {
        FixedClock clock(utc(2026, 1, 1, 0, 0, 0));
        db_->execute(QStringLiteral("INSERT INTO document_sequences (company_id, document_type, year, next_value) "
                                    "VALUES ('c1', 'sale', 2026, 1234567)"));
        DocumentNumberService numbers(*db_, clock);
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("dddd"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2026-1234567-DDDD"));
    }

    void yearFollowsUtcNotLocalTime()
    {
        // 23:30 UTC on 31 December is already 1 January in Maputo (UTC+2).
        FixedClock clock(utc(2026, 12, 31, 23, 30, 0));
        DocumentNumberService numbers(*db_, clock);
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("d"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2026-000001-D000"));
        clock.set(utc(2027, 1, 1, 0, 0, 1));
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("d"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2027-000001-D000"));
        QCOMPARE(db_->select(QStringLiteral("SELECT * FROM document_sequences")).size(), size_t(2));
    }

    void rolledBackCallerDoesNotAdvanceTheCounter()
    {
        FixedClock clock(utc(2026, 5, 5, 5, 5, 5));
        DocumentNumberService numbers(*db_, clock);
        try {
            db_->transaction([&] {
                numbers.next(QStringLiteral("c1"), QStringLiteral("d"), QStringLiteral("VEN"), QStringLiteral("sale"));
                throw std::runtime_error("sale failed");
            });
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("d"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2026-000001-D000"));
    }

    void unknownCompanyIsRefused()
    {
        FixedClock clock(utc(2026, 5, 5, 5, 5, 5));
        DocumentNumberService numbers(*db_, clock);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, numbers.next(QStringLiteral("nope"), QStringLiteral("d"),
                                                              QStringLiteral("VEN"), QStringLiteral("sale")));
        QCOMPARE(db_->select(QStringLiteral("SELECT * FROM document_sequences")).size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestDocumentNumbers)
#include "test_document_numbers.moc"
