/*
 * Checks how DocumentNumberService builds and advances document numbers of the form prefix, year,
 * counter and device piece, such as VEN-2026-000001-0F3A. Each test gets a fresh database holding
 * company c1, and a FixedClock decides the year. The counter lives in document_sequences, where
 * next_value is the number to try next, so tests either read that table or plant rows in it.
 * Others plant documents that already carry numbers and expect next() to step over them.
 */
#include "core/database/app_database.h"
#include "core/database/document_number_service.h"
#include "core/utils/clock.h"
#include "support/fixtures.h"

#include <QTest>

using namespace korvane;
using korvane::test::TempFolder;

namespace {
// Built in UTC so that the expected year does not depend on the time zone of the machine running
// the tests.
Timestamp utc(int y, int mo, int d, int h, int mi, int s)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
}
} // namespace

class TestDocumentNumbers : public QObject {
    Q_OBJECT

    TempFolder tmp_;
    // Declared after tmp_, so on destruction the database handle is released before the folder
    // that holds its file.
    std::shared_ptr<AppDatabase> db_;

private slots:
    // Qt Test calls this before every test function and every data row, so no counter carries over
    // from one case to the next. Company c1 has to exist, because next() throws for an unknown
    // company.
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
        // After number 1 is given the stored value is 2: the row holds the number to hand out
        // next, not the last one used.
        const auto row = db_->selectRow(db_->documentSequences());
        QVERIFY(row);
        QCOMPARE(row->nextValue, qint64(2));
        QCOMPARE(row->year, qint64(2026));
        // The shorter id yields the same piece, 0F3A, and the same company, type and year continue
        // the same counter.
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("0f3a"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2026-000002-0F3A"));
    }

    void seriesAreKeyedByDocumentType()
    {
        FixedClock clock(utc(2026, 3, 4, 10, 0, 0));
        DocumentNumberService numbers(*db_, clock);
        // Uses up quote numbers 1 and 2. The budget that follows must start at 1, and the next
        // quote must then get 3, untouched by the budget in between.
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
        // Hyphens are dropped before the first four characters are taken: a-b-c-d-e becomes abcde,
        // then ABCD. Cutting first would leave only two letters.
        QTest::newRow("hyphen early") << QStringLiteral("a-b-c-d-e") << QStringLiteral("ABCD");
        // Ids with fewer than four characters are filled with zeros on the right, so the piece
        // keeps its width; an empty id gives four zeros.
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
        // Plants the counter directly instead of drawing over a million numbers. Company, type and
        // year must match the call below for the row to be picked up. Six digits is a minimum
        // width, so the seven digits of 1234567 come out whole.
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
        // The same service object sees the new time, so the year is taken at each call. The new
        // year opens its own series at 1 instead of continuing with 2.
        clock.set(utc(2027, 1, 1, 0, 0, 1));
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("d"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2027-000001-D000"));
        // One row per year: starting 2027 leaves the 2026 counter in place.
        QCOMPARE(db_->select(QStringLiteral("SELECT * FROM document_sequences")).size(), size_t(2));
    }

    void rolledBackCallerDoesNotAdvanceTheCounter()
    {
        FixedClock clock(utc(2026, 5, 5, 5, 5, 5));
        DocumentNumberService numbers(*db_, clock);
        try {
            // The number is drawn inside the caller's transaction, so the exception undoes the
            // counter together with the rest of the caller's work. The next call gives 1 again,
            // and a failed sale leaves no gap.
            db_->transaction([&] {
                numbers.next(QStringLiteral("c1"), QStringLiteral("d"), QStringLiteral("VEN"), QStringLiteral("sale"));
                throw std::runtime_error("sale failed");
            });
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("d"), QStringLiteral("VEN"), QStringLiteral("sale")),
                 QStringLiteral("VEN-2026-000001-D000"));
    }

    // Every numbered document: the numbers this computer would give next are
    // already carried by documents (another computer's that arrived, a copy of
    // the file restored elsewhere, an archived one); the next free number is
    // given and the counter moves past it.
    void takenNumbersAreSkipped_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("insert"); // ? = id, document number
        const QString common = QStringLiteral("id, created_at, updated_at, device_id, company_id, document_number, ");
        const auto row = [&](const char *table, const char *columns, const char *values) {
            // The common columns end with document_number, which lines up with the second
            // placeholder; %3 and %4 add the further columns a table needs and their values, in
            // matching order.
            return QStringLiteral("INSERT INTO %1 (%2%3) VALUES (?, 1, 1, 'd', 'c1', ?, %4)")
                .arg(QLatin1String(table), common, QLatin1String(columns), QLatin1String(values));
        };
        QTest::newRow("sale") << "VEN" << "sale"
                              << row("sales", "warehouse_id, subtotal_minor, total_minor, cost_minor, created_by",
                                     "'w', 0, 0, 0, 'u'");
        // Cancellations are planted in the sales table under their own prefix and type, just as
        // budgets are planted in quotes. The search for taken numbers has to look in the right
        // table for each type, not assume one table per type.
        QTest::newRow("sale cancellation") << "CAN" << "sale_cancellation"
                                           << row("sales", "warehouse_id, subtotal_minor, total_minor, cost_minor, created_by",
                                                  "'w', 0, 0, 0, 'u'");
        QTest::newRow("sale return") << "DEV" << "sale_return"
                                     << row("sale_returns", "sale_id, total_minor, reason, created_by", "'s', 0, 'r', 'u'");
        QTest::newRow("quote") << "COT" << "quote" << row("quotes", "warehouse_id, total_minor, created_by", "'w', 0, 'u'");
        QTest::newRow("budget") << "ORC" << "budget" << row("quotes", "warehouse_id, total_minor, created_by", "'w', 0, 'u'");
        QTest::newRow("transfer") << "TRF" << "transfer"
                                  << row("stock_transfers", "source_warehouse_id, destination_warehouse_id, created_by",
                                         "'w', 'v', 'u'");
        QTest::newRow("stock count") << "INV" << "stock_count" << row("stock_counts", "warehouse_id, created_by", "'w', 'u'");
        QTest::newRow("purchase order") << "PC" << "purchase_order"
                                        << row("purchase_orders", "supplier_id, created_by", "'s', 'u'");
        QTest::newRow("goods receipt") << "COM" << "purchase"
                                       << row("purchases", "supplier_id, warehouse_id, subtotal_minor, total_minor, created_by",
                                              "'s', 'w', 0, 0, 'u'");
    }

    void takenNumbersAreSkipped()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, type);
        QFETCH(QString, insert);
        FixedClock clock(utc(2026, 3, 4, 10, 0, 0));
        db_->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        const QString device = QStringLiteral("bbbb1234-0000");
        // Pads the counter to six digits with zeros, so numbered(3) for VEN gives
        // VEN-2026-000003-BBBB. BBBB is the piece made from the device id above.
        const auto numbered = [&](int counter) {
            return QStringLiteral("%1-2026-%2-BBBB").arg(prefix).arg(counter, 6, 10, QLatin1Char('0'));
        };
        // 1 and 2 taken, 4 taken by an archived document; 3 is free.
        db_->execute(insert, {QStringLiteral("doc-1"), numbered(1)});
        db_->execute(insert, {QStringLiteral("doc-2"), numbered(2)});
        db_->execute(insert, {QStringLiteral("doc-4"), numbered(4)});
        // Takes the third space-separated word of the statement, so "INSERT INTO sales (" gives
        // sales. This relies on the single spaces in the template that builds it.
        const QString table = insert.section(QLatin1Char(' '), 2, 2);
        db_->execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET deleted_at = 5 WHERE id = 'doc-4'"));
        DocumentNumberService numbers(*db_, clock);
        // No counter row exists yet, so the search starts at 1, passes 1 and 2 and gives 3. The
        // second call starts at 4, finds it on the archived document and gives 5, which leaves
        // next_value at 6.
        QCOMPARE(numbers.next(QStringLiteral("c1"), device, prefix, type), numbered(3));
        QCOMPARE(numbers.next(QStringLiteral("c1"), device, prefix, type), numbered(5));
        QCOMPARE(db_->selectSingle(QStringLiteral("SELECT next_value FROM document_sequences WHERE document_type = ?"), {type})
                     .at(0)
                     .toInteger(),
                 qint64(6));
        // Another device's numbers of the same counter are not this one's.
        QCOMPARE(numbers.next(QStringLiteral("c1"), QStringLiteral("aaaa"), prefix, type),
                 QStringLiteral("%1-2026-000006-AAAA").arg(prefix));
    }

    void unknownCompanyIsRefused()
    {
        FixedClock clock(utc(2026, 5, 5, 5, 5, 5));
        DocumentNumberService numbers(*db_, clock);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, numbers.next(QStringLiteral("nope"), QStringLiteral("d"),
                                                              QStringLiteral("VEN"), QStringLiteral("sale")));
        // The refused call must leave nothing behind, not even a counter row for the unknown
        // company.
        QCOMPARE(db_->select(QStringLiteral("SELECT * FROM document_sequences")).size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestDocumentNumbers)
#include "test_document_numbers.moc"
