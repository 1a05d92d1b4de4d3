/*
 * Creates, edits, archives, converts and lists quotations and budgets in a shop database, then
 * checks the stored rows, the outbox payloads and the refusals. QuoteShop hands out a new service
 * on each call, so state lives in the database, the id counter and the clock that the tests can
 * move. A document starts at version 1 and each accepted change raises it, so a copy read earlier
 * is refused and tests read the document again between steps. Conversion turns the document into a
 * sale, and refused calls must leave the footprint taken before them unchanged.
 */
#include "features/quotes/domain/quote_service.h"
#include "core/shop/shop_context.h"
#include "core/utils/money.h"
#include "features/sales/sales_fixture.h"

#include <QtTest>

#include <thread>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::kAcucar;
using korvane::test::kArroz;
using korvane::test::kEntrega;
using korvane::test::SalesShop;

namespace {

// 2026-03-05T14:07:09.123456Z and 1.376544 s later.
constexpr Timestamp kEditTime = Timestamp::fromMicros(1772719629123456);
// The fraction here is a whole number of milliseconds, so the payload prints it as .500Z, while
// the edit time needs all six digits. Together the two constants cover both forms of the timestamp
// text.
constexpr Timestamp kArchiveTime = Timestamp::fromMicros(1772719630500000);

// Without a description the product id is used, so a line has some text even in tests that do not
// look at it.
QuoteLineInput quoteLine(const QString &product, qint64 quantityMilli, qint64 priceMinor,
                         const QString &description = {})
{
    return {product, description.isEmpty() ? product : description, quantityMilli, priceMinor};
}

// One cash payment and nothing else. The amount is what the customer hands over and may exceed the
// total, in which case the sale gives change.
PosPaymentRecord cash(qint64 amountMinor)
{
    PosPaymentRecord record;
    record.payments.push_back({QStringLiteral("cash"), amountMinor, std::nullopt});
    return record;
}

struct QuoteShop : SalesShop {
    // A new service on the same database, id source and clock. Ids keep counting across calls,
    // which is why tests can name the exact id a later row receives.
    QuoteService service() { return QuoteService(*db, uuids, clock); }

    // Creates a document that a test needs as its starting point and returns its id. A failure
    // here ends the whole program: the Qt check macros return without a value on failure, so they
    // cannot be used in a function that returns a string.
    QString make(const QString &kind, std::vector<QuoteLineInput> lines)
    {
        const auto made = service().create(companyId, deviceId, kind, lines, userId, warehouseId);
        if (made.isFailure())
            qFatal("%s", qPrintable(made.failure().message()));
        return made.value();
    }

    // The result is dereferenced unchecked, so the id must exist. Archived documents are found
    // too, since the query does not look at the deletion time.
    Quote quote(const QString &id) { return *db->selectRow(db->quotes(), QStringLiteral("WHERE id = ?"), {id}); }

    // The outbox rows of quotes in the order they were written; other entity types are left out,
    // so a test can count what the document alone produced.
    std::vector<SyncOperation> outbox()
    {
        return db->selectRows(db->syncOperations(), QStringLiteral("WHERE entity_type = 'quote' ORDER BY rowid"));
    }

    // One text per line in stored order, such as "p-arroz 1500 x 333 = 499", so a test can compare
    // product, quantity, price and total at once.
    QStringList items(const QString &quoteId)
    {
        return column(QStringLiteral("SELECT product_id || ' ' || quantity_milli || ' x ' || unit_price_minor || ' = ' "
                                     "|| total_minor FROM quote_items WHERE quote_id = ? ORDER BY rowid"),
                      {quoteId});
    }

    // Everything a conversion may write, to prove a refused one left nothing.
    QString quoteFootprint()
    {
        // COALESCE is needed because joining text with NULL gives NULL in SQL, and a document that
        // was not converted would then lose its status and version from the footprint as well.
        return footprint() + QLatin1Char(' ')
               + column(QStringLiteral("SELECT status || ':' || version || ':' || COALESCE(converted_sale_id, '-') "
                                       "FROM quotes ORDER BY rowid"))
                     .join(QLatin1Char(' '));
    }
};

} // namespace

class TestQuoteService : public QObject {
    Q_OBJECT

private slots:
    void createWritesTheDocumentAndItsLinesOnly()
    {
        QuoteShop shop;
        const QString id = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1500, 333, QStringLiteral("Arroz"))});
        // The document takes its id before its lines do, so it gets the first one from the
        // counter. Later tests build on this order when they expect ids 3, 4 and 5.
        QCOMPARE(id, CountingUuids::id(1));

        const Quote quote = shop.quote(id);
        QCOMPARE(quote.documentNumber, QStringLiteral("COT-2025-000001-DEVI"));
        QCOMPARE(quote.kind, QStringLiteral("quote"));
        QCOMPARE(quote.status, QStringLiteral("draft"));
        QCOMPARE(quote.totalMinor, qint64(499)); // 499.5 truncated
        QCOMPARE(quote.version, qint64(1));
        QCOMPARE(quote.createdBy, shop.userId);
        QCOMPARE(quote.deviceId, shop.deviceId);
        QCOMPARE(quote.warehouseId, shop.warehouseId);
        // The shop's clock also has a fraction of a second, so times are compared by their whole
        // seconds.
        QCOMPARE(quote.createdAt.sqlSeconds(), qint64(1740824130));
        QCOMPARE(quote.updatedAt, quote.createdAt);
        QVERIFY(!quote.customerId && !quote.validUntil && !quote.convertedSaleId && !quote.deletedAt);
        QCOMPARE(shop.items(id), QStringList{QStringLiteral("p-arroz 1500 x 333 = 499")});

        // Creation alone leaves nothing for the outbox.
        QVERIFY(shop.outbox().empty());
    }

    // The edit and the archive of one document, each with its outbox row.
    void editAndArchiveWriteGoldenPayloads()
    {
        QuoteShop shop;
        const QString id = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 1000)});

        // The clock is moved before the edit and again before the archive, so that each stored
        // time and payload can be traced to its own step.
        shop.clock.set(kEditTime);
        QVERIFY(shop.service()
                    .update(shop.quote(id), QStringLiteral("budget"),
                            {quoteLine(kAcucar, 2500, 1000, QStringLiteral("Açúcar"))})
                    .isSuccess());
        // Read again on purpose: archiving compares the version in the copy with the stored one,
        // so the copy passed below must already be at version 2.
        Quote quote = shop.quote(id);
        QCOMPARE(quote.kind, QStringLiteral("budget"));
        QCOMPARE(quote.documentNumber, QStringLiteral("COT-2025-000001-DEVI")); // the number is not re-issued
        QCOMPARE(quote.totalMinor, qint64(2500));
        QCOMPARE(quote.version, qint64(2));
        QCOMPARE(quote.updatedAt.sqlSeconds(), kEditTime.sqlSeconds());
        QCOMPARE(quote.createdAt.sqlSeconds(), qint64(1740824130));
        // The edit replaces the lines. The sugar line stands alone and the rice line from creation
        // is gone.
        QCOMPARE(shop.items(id), QStringList{QStringLiteral("p-acucar 2500 x 1000 = 2500")});

        shop.clock.set(kArchiveTime);
        QVERIFY(shop.service().archive(quote).isSuccess());
        quote = shop.quote(id);
        QCOMPARE(quote.deletedAt->sqlSeconds(), kArchiveTime.sqlSeconds());
        QCOMPARE(quote.version, qint64(3));
        QCOMPARE(shop.items(id).size(), qsizetype(1)); // the lines stay

        const auto outbox = shop.outbox();
        QCOMPARE(outbox.size(), size_t(2));
        struct Golden {
            const char *operation;
            qint64 version;
            QString payload;
            const char *checksum;
        };
        // Payloads are compared as whole text, so key order, spacing and the unescaped accented
        // letters all count. An edit sends the full set of lines, while an archive sends just the
        // two times.
        const Golden goldens[] = {
            {"UPDATE", 2,
             QStringLiteral("{\"kind\":\"budget\",\"totalMinor\":2500,\"lines\":[{\"productId\":\"p-acucar\","
                            "\"description\":\"Açúcar\",\"quantityMilli\":2500,\"unitPriceMinor\":1000}],"
                            "\"updatedAt\":\"2026-03-05T14:07:09.123456Z\"}"),
             "b6c4086a981b827ef32dc19acb49bcc02f882dcaa4419cb36a14ddef2303fb27"},
            {"DELETE", 3,
             QStringLiteral("{\"deletedAt\":\"2026-03-05T14:07:10.500Z\",\"updatedAt\":\"2026-03-05T14:07:10.500Z\"}"),
             "3d6b6c1794fd9822a9380155d8e0d354778ad2e8230f74583eaed1c84af95604"},
        };
        for (size_t i = 0; i < 2; ++i) {
            const SyncOperation &row = outbox[i];
            QCOMPARE(row.operation, QString::fromLatin1(goldens[i].operation));
            QCOMPARE(row.version, goldens[i].version);
            QCOMPARE(row.entityId, id);
            QCOMPARE(row.payloadJson, goldens[i].payload);
            QCOMPARE(row.checksum, QString::fromLatin1(goldens[i].checksum));
        }
        // Ids in the order taken: document, its line, the edit's line, then the outbox rows.
        QCOMPARE(outbox[0].operationId, CountingUuids::id(4));
        QCOMPARE(outbox[1].operationId, CountingUuids::id(5));
        QCOMPARE(outbox[0].deviceId, shop.deviceId);
        QCOMPARE(outbox[0].status, QStringLiteral("pending"));
        QCOMPARE(outbox[0].createdAt.sqlSeconds(), kEditTime.sqlSeconds());
        QCOMPARE(outbox[1].createdAt.sqlSeconds(), kArchiveTime.sqlSeconds());
    }

    // Each kind has a counter of its own, so the budget made between two quotations gets number 1
    // and does not make them skip one. The table stores the next number to give out: 3 after two
    // quotations, 2 after one budget.
    void quotationsAndBudgetsAreNumberedApart()
    {
        QuoteShop shop;
        const QString q1 = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 100)});
        const QString b1 = shop.make(QStringLiteral("budget"), {quoteLine(kArroz, 1000, 100)});
        const QString q2 = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 100)});
        QCOMPARE(shop.quote(q1).documentNumber, QStringLiteral("COT-2025-000001-DEVI"));
        QCOMPARE(shop.quote(b1).documentNumber, QStringLiteral("ORC-2025-000001-DEVI"));
        QCOMPARE(shop.quote(q2).documentNumber, QStringLiteral("COT-2025-000002-DEVI"));
        QCOMPARE(shop.column(QStringLiteral("SELECT document_type || ' ' || next_value FROM document_sequences "
                                            "ORDER BY document_type")),
                 (QStringList{"budget 2", "quote 3"}));
    }

    void refusedInput_data()
    {
        QTest::addColumn<bool>("creating");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<bool>("noLines");
        QTest::addColumn<QString>("message");
        const QString kind = QuoteService::kKindMessage;
        const QString lines = QuoteService::kLinesMessage;
        // Kinds are matched by case, so a capital letter makes the kind unknown. Creation answers
        // with the kind's sentence, while the same mistake in an update, further down, gets the
        // sentence about lines.
        QTest::newRow("create capital Q") << true << "Quote" << qint64(1000) << qint64(100) << false << kind;
        QTest::newRow("create no lines") << true << "quote" << qint64(1000) << qint64(100) << true << lines;
        QTest::newRow("create zero quantity") << true << "budget" << qint64(0) << qint64(100) << false << lines;
        QTest::newRow("create negative price") << true << "quote" << qint64(1000) << qint64(-1) << false << lines;
        // The largest qint64 times 2000, divided by 1000, is about twice what fits, and it is
        // refused as a bad line.
        QTest::newRow("create total beyond 64 bits")
            << true << "quote" << std::numeric_limits<qint64>::max() << qint64(2000) << false << lines;
        QTest::newRow("update capital Q") << false << "Quote" << qint64(1000) << qint64(100) << false << lines;
        QTest::newRow("update no lines") << false << "quote" << qint64(1000) << qint64(100) << true << lines;
        QTest::newRow("update zero quantity") << false << "quote" << qint64(0) << qint64(100) << false << lines;
    }

    void refusedInput()
    {
        QFETCH(bool, creating);
        QFETCH(QString, kind);
        QFETCH(qint64, quantity);
        QFETCH(qint64, price);
        QFETCH(bool, noLines);
        QFETCH(QString, message);
        QuoteShop shop;
        // A good document is made first so that the update rows have something to edit. It is also
        // why the count at the end must be 1 and not 0.
        const QString id = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 100)});
        const QString before = shop.quoteFootprint();
        std::vector<QuoteLineInput> lines;
        if (!noLines)
            lines.push_back(quoteLine(kArroz, quantity, price));
        // Both calls go straight to failure(), so a data row that the service accepts does not
        // belong in this table.
        const AppFailure failure =
            creating ? shop.service().create(shop.companyId, shop.deviceId, kind, lines, shop.userId, shop.warehouseId).failure()
                     : shop.service().update(shop.quote(id), kind, lines).failure();
        QVERIFY(failure.isValidation());
        QCOMPARE(failure.message(), message);
        QCOMPARE(shop.quoteFootprint(), before);
        QCOMPARE(shop.count(QStringLiteral("quotes")), qint64(1));
    }

    void failedCreationKeepsNothingAndGivesTheNumberBack()
    {
        QuoteShop shop;
        // The first line is good and the second names a product that does not exist. That is not
        // caught as bad input; it fails in storage, after which the document, the good line and
        // the number must all be gone.
        const auto made = shop.service().create(shop.companyId, shop.deviceId, QStringLiteral("quote"),
                                                {quoteLine(kArroz, 1000, 100), quoteLine(QStringLiteral("gone"), 1000, 1)},
                                                shop.userId, shop.warehouseId);
        QVERIFY(made.isFailure());
        QVERIFY(made.failure().isStorage());
        QCOMPARE(made.failure().message(), QuoteService::kCreateFailed);
        QCOMPARE(shop.count(QStringLiteral("quotes")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("quote_items")), qint64(0));
        // The counter's row was to be created by this very call. Its absence shows that the number
        // is taken in the same transaction as the document, so a failed creation leaves no gap in
        // the numbering.
        QCOMPARE(shop.count(QStringLiteral("document_sequences")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));
    }

    // A copy read before another edit must not overwrite that edit: the
    // stored version is compared inside the write transaction.
    void staleEditIsRefused()
    {
        QuoteShop shop;
        const QString id = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 100)});
        // This copy stays at version 1 for the whole test. The edit through the other connection
        // moves the stored document to version 2.
        const Quote copy = shop.quote(id);
        // Another computer's edit, through its own connection to the file.
        auto other = AppDatabase::openFile(shop.db->path());
        QVERIFY(QuoteService(*other, shop.uuids, shop.clock)
                    .update(copy, QStringLiteral("quote"), {quoteLine(kAcucar, 3000, 100)})
                    .isSuccess());
        const QString before = shop.quoteFootprint();

        // The refused edit would change both the kind and the line. Both are checked afterwards,
        // so a partly applied edit would be noticed.
        const auto stale = shop.service().update(copy, QStringLiteral("budget"), {quoteLine(kArroz, 9000, 100)});
        QVERIFY(stale.isFailure());
        QCOMPARE(stale.failure().code(), QStringLiteral("quotes.stale"));
        QCOMPARE(stale.failure().message(), QuoteService::kStaleMessage);
        QCOMPARE(shop.quoteFootprint(), before);
        QCOMPARE(shop.quote(id).kind, QStringLiteral("quote"));
        QCOMPARE(shop.items(id), QStringList{QStringLiteral("p-acucar 3000 x 100 = 300")});

        // Archiving from the old copy is refused the same way; a fresh copy works.
        const auto archived = shop.service().archive(copy);
        QVERIFY(archived.isFailure());
        QCOMPARE(archived.failure().code(), QStringLiteral("quotes.stale"));
        // Reading the document again gives version 2, the edit is accepted and the version becomes
        // 3. The two refusals in between did not raise it.
        QVERIFY(shop.service().update(shop.quote(id), QStringLiteral("budget"), {quoteLine(kArroz, 9000, 100)}).isSuccess());
        QCOMPARE(shop.quote(id).version, qint64(3));
    }

    // An archived document can be archived again. The second call is not a silent no-op: it moves
    // the deletion time, raises the version from 2 to 3 and writes a second DELETE row.
    void archivingAgainWritesAnotherDelete()
    {
        QuoteShop shop;
        const QString id = shop.make(QStringLiteral("budget"), {quoteLine(kArroz, 1000, 100)});
        QVERIFY(shop.service().archive(shop.quote(id)).isSuccess());
        shop.clock.set(kArchiveTime);
        QVERIFY(shop.service().archive(shop.quote(id)).isSuccess());
        const Quote quote = shop.quote(id);
        QCOMPARE(quote.version, qint64(3));
        QCOMPARE(quote.deletedAt->sqlSeconds(), kArchiveTime.sqlSeconds());
        QCOMPARE(shop.column(QStringLiteral("SELECT operation || ' ' || version FROM sync_operations "
                                            "WHERE entity_type = 'quote' ORDER BY rowid")),
                 (QStringList{"DELETE 2", "DELETE 3"}));

        // A shop without documents, given a copy whose id has no row. The answer must be that the
        // document was not found, which is a different code from a copy that is merely old.
        QuoteShop empty;
        Quote missing = quote;
        missing.id = QStringLiteral("no-such-quote");
        QCOMPARE(empty.service().archive(missing).failure().code(), QStringLiteral("quotes.not_found"));
    }

    // The row keeps the computer that made the document; its outbox rows say so.
    void editOfAnotherComputersDocumentKeepsItsDevice()
    {
        QuoteShop shop;
        const auto made = shop.service().create(shop.companyId, QStringLiteral("device-2"), QStringLiteral("quote"),
                                                {quoteLine(kArroz, 1000, 100)}, shop.userId, shop.warehouseId);
        QVERIFY(shop.service().update(shop.quote(made.value()), QStringLiteral("quote"), {quoteLine(kArroz, 2000, 100)})
                    .isSuccess());
        QCOMPARE(shop.quote(made.value()).deviceId, QStringLiteral("device-2"));
        QCOMPARE(shop.column(QStringLiteral("SELECT device_id FROM sync_operations WHERE entity_type = 'quote'")),
                 QStringList{"device-2"});
    }

    // Sells 2000 thousandths at 1500, so the total is 3000, and 5000 in cash gives 2000 back. It
    // checks the sale, the document and its outbox row, then tries to use the document again.
    void convertSellsAtTheQuotedPriceOnce()
    {
        QuoteShop shop;
        shop.openTill();
        const QString id = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 2000, 1500, QStringLiteral("Arroz"))});
        const auto sold = shop.service().convert(shop.quote(id), cash(5000), std::nullopt, shop.userId, AlertRefresher::none());
        QVERIFY2(sold.isSuccess(), qPrintable(sold.isFailure() ? sold.failure().message() : QString()));
        // Ids 1 and 2 went to the document and its line, so the sale gets the third. The same id
        // must appear in the payload as convertedSaleId.
        QCOMPARE(sold.value().saleId, CountingUuids::id(3));
        QCOMPARE(sold.value().documentNumber, QStringLiteral("VEN-2025-000001-DEVI"));
        QCOMPARE(sold.value().changeMinor, qint64(2000));

        const auto sale = shop.db->selectRow(shop.db->sales());
        QCOMPARE(sale->totalMinor, qint64(3000));
        QCOMPARE(sale->status, QStringLiteral("paid"));
        QCOMPARE(sale->warehouseId, shop.warehouseId);
        QCOMPARE(shop.column(QStringLiteral("SELECT description || ' ' || unit_price_minor FROM sale_items")),
                 QStringList{QStringLiteral("Arroz 1500")}); // the quoted price, not today's 1000
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock - 2000));
        // The change is booked as a negative payment beside the full amount handed over. The two
        // add up to 5000 - 2000 = 3000, the sale's total, and the till's movements show the same
        // pair.
        QCOMPARE(shop.payments(sale->id), (QStringList{"change:cash -2000", "cash 5000"}));
        QCOMPARE(shop.cashMovements(), (QStringList{"change -2000", "sale 5000"}));

        const Quote quote = shop.quote(id);
        QCOMPARE(quote.status, QStringLiteral("converted"));
        QCOMPARE(quote.convertedSaleId, std::optional<QString>(sale->id));
        QCOMPARE(quote.version, qint64(2));
        const auto outbox = shop.outbox();
        // The document's status change and its link to the sale go out in one row, at version 2.
        // The payload repeats the kind, total and lines and places the two new keys before the
        // time.
        QCOMPARE(outbox.size(), size_t(1));
        QCOMPARE(outbox[0].operation, QStringLiteral("UPDATE"));
        QCOMPARE(outbox[0].version, qint64(2));
        QCOMPARE(outbox[0].payloadJson,
                 QStringLiteral("{\"kind\":\"quote\",\"totalMinor\":3000,\"lines\":[{\"productId\":\"p-arroz\","
                                "\"description\":\"Arroz\",\"quantityMilli\":2000,\"unitPriceMinor\":1500}],"
                                "\"status\":\"converted\",\"convertedSaleId\":\"00000000-0000-7000-8000-000000000003\","
                                "\"updatedAt\":\"2025-03-01T10:15:30.123Z\"}"));
        QCOMPARE(outbox[0].checksum, QStringLiteral("1678c3a62424dbe9f1c832e783355580fc5e53ab0bbc1d91763121946ba5cf60"));

        // A second click with the page's copy, a fresh copy, or an edit: refused.
        const QString before = shop.quoteFootprint();
        for (const Quote &copy : {shop.quote(id), quote}) {
            const auto again = shop.service().convert(copy, cash(5000), std::nullopt, shop.userId, AlertRefresher::none());
            QVERIFY(again.isFailure());
            QCOMPARE(again.failure().code(), QStringLiteral("quotes.converted"));
            QCOMPARE(again.failure().message(), QuoteService::kConvertedMessage);
        }
        // The copy is fresh, so its version matches. The edit is refused only because the document
        // has become a sale, and its lines have to stay as they were sold.
        const auto edited = shop.service().update(shop.quote(id), QStringLiteral("quote"), {quoteLine(kArroz, 1000, 1)});
        QVERIFY(edited.isFailure());
        QCOMPARE(edited.failure().code(), QStringLiteral("quotes.converted"));
        QCOMPARE(shop.quoteFootprint(), before);
    }

    // The detail page's read: the lines in stored order, the sale number once
    // converted, an archived document still found, an unknown one not.
    void detailReadsLinesInOrderAndTheSale()
    {
        QuoteShop shop;
        shop.openTill();
        // Both lines name the same product, so only their text, quantity and price tell them
        // apart. That makes the check on their order meaningful and shows that equal products are
        // not merged.
        const QString id = shop.make(QStringLiteral("budget"), {quoteLine(kArroz, 2000, 1500, QStringLiteral("Arroz")),
                                                               quoteLine(kArroz, 500, 100, QStringLiteral("Arroz solto"))});
        // Turns each row into text such as "Arroz p-arroz 2000x1500=3000". The first two texts go
        // through one arg() call, which replaces both markers in a single pass, so a percent sign
        // in a description could not be taken for a marker.
        const auto lines = [](const QuoteDetail &detail) {
            QStringList seen;
            for (const ResultRow &row : detail.items)
                seen << QStringLiteral("%1 %2 %3x%4=%5")
                            .arg(row.text(u"description"), row.text(u"productId"))
                            .arg(row.integer(u"quantityMilli"))
                            .arg(row.integer(u"unitPriceMinor"))
                            .arg(row.integer(u"totalMinor"));
            return seen;
        };
        auto detail = shop.service().detail(id);
        QVERIFY(detail);
        QCOMPARE(detail->quote.id, id);
        QCOMPARE(detail->quote.kind, QStringLiteral("budget"));
        // The sale number is an empty text before conversion, so the page can ask for it whatever
        // the document's status.
        QCOMPARE(detail->saleNumber, QString());
        QCOMPARE(lines(*detail), (QStringList{"Arroz p-arroz 2000x1500=3000", "Arroz solto p-arroz 500x100=50"}));

        // The two lines come to 3000 + 50, so 5000 in cash covers them.
        QVERIFY(shop.service().convert(shop.quote(id), cash(5000), std::nullopt, shop.userId, AlertRefresher::none()).isSuccess());
        detail = shop.service().detail(id);
        QCOMPARE(detail->saleNumber, QStringLiteral("VEN-2025-000001-DEVI"));
        QCOMPARE(detail->items.size(), size_t(2));

        const QString other = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 1)});
        QVERIFY(shop.service().archive(shop.quote(other)).isSuccess());
        QVERIFY(shop.service().detail(other));
        QVERIFY(!shop.service().detail(QStringLiteral("nobody")));
    }

    // Two computers' database objects on one file, converting at once: one sale.
    void twoConnectionsConvertOnce()
    {
        QuoteShop shop;
        const QString id = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 1000)});
        // Both threads convert from this one copy at version 1, as two screens opened before the
        // sale would. Neither can tell from its copy that the other is at work.
        const Quote copy = shop.quote(id);
        auto other = AppDatabase::openFile(shop.db->path());
        // The threads fill these and the test reads them after both joins. The lambdas capture
        // local variables by reference, so the joins must also come before the function can
        // return.
        std::optional<Result<QuoteSale>> first;
        std::optional<Result<QuoteSale>> second;
        std::thread a([&] { first = QuoteService(*shop.db, shop.uuids, shop.clock).convert(copy, cash(1000), std::nullopt, shop.userId, AlertRefresher::none()); });
        std::thread b([&] { second = QuoteService(*other, shop.uuids, shop.clock).convert(copy, cash(1000), std::nullopt, shop.userId, AlertRefresher::none()); });
        a.join();
        b.join();
        // Either thread may win, so the test counts successes and then picks the loser, whichever
        // it is.
        QCOMPARE(int(first->isSuccess()) + int(second->isSuccess()), 1);
        const auto &refused = first->isSuccess() ? *second : *first;
        QVERIFY(refused.isFailure());
        // The loser's copy is at version 1 and the stored document at version 2, yet the answer is
        // that it was converted and not that the copy is old. The check for a finished conversion
        // therefore comes before the version check.
        QCOMPARE(refused.failure().code(), QStringLiteral("quotes.converted"));
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(1));
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock - 1000));
        QCOMPARE(shop.count(QStringLiteral("document_sequences"), QStringLiteral("document_type = 'sale'")), qint64(1));
    }

    // Each refusal word selects one change to an otherwise good conversion in the test below. The
    // message tells which rule answered, since most of these cases would look alike by failure
    // alone.
    void refusedConversionLeavesNothing_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("message");
        QTest::newRow("not enough stock") << "stock" << PosCheckout::kNoCoveringWarehouseMessage;
        QTest::newRow("payment short") << "short" << CompleteSale::kPaymentMessage;
        QTest::newRow("credit without customer") << "credit" << CompleteSale::kPaymentMessage;
        QTest::newRow("archived") << "archived" << QuoteService::kArchivedMessage;
        QTest::newRow("edited meanwhile") << "stale" << QuoteService::kStaleMessage;
        QTest::newRow("two active, none chosen") << "primary" << ShopContext::kChoosePrimaryMessage;
    }

    void refusedConversionLeavesNothing()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, message);
        QuoteShop shop;
        shop.openTill();
        // Only a service sold, from a shop with a second warehouse active.
        if (refusal == u"primary")
            shop.db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, "
                                            "name, code) VALUES ('wh-2', 1, 1, ?, ?, 'Depósito', 'DEP')"),
                             {shop.deviceId, shop.companyId});
        // The usual lines are 1000 for the rice and 500 for the delivery, 1500 together. The case
        // with two warehouses quotes only the delivery, 3000 x 500 / 1000, which is 1500 again.
        // The stock case asks for one thousandth more rice than there is.
        const QString id = shop.make(
            QStringLiteral("quote"),
            refusal == u"primary"
                ? std::vector<QuoteLineInput>{quoteLine(kEntrega, 3000, 500)}
                : std::vector<QuoteLineInput>{quoteLine(kArroz, refusal == u"stock" ? SalesShop::kStock + 1 : 1000, 1000),
                                              quoteLine(kEntrega, 1000, 500)});
        Quote copy = shop.quote(id);
        // One minor unit too little is enough to be refused; 1500 pays the usual lines exactly.
        PosPaymentRecord payment = cash(refusal == u"short" ? 1499 : 1500);
        // The amount is right, but the conversion below passes no customer, so there is nobody who
        // could owe it.
        if (refusal == u"credit")
            payment.payments = {{QStringLiteral("credit"), 1500, std::nullopt}};
        // The copy is read again after archiving so that its version is current. With the old copy
        // the refusal could come from the version and not from the archived state.
        if (refusal == u"archived") {
            QVERIFY(shop.service().archive(copy).isSuccess());
            copy = shop.quote(id);
        }
        // Here the copy is deliberately not read again: it stays at version 1 while the stored
        // document is at version 2.
        if (refusal == u"stale")
            QVERIFY(shop.service().update(copy, QStringLiteral("quote"), {quoteLine(kArroz, 1000, 1000)}).isSuccess());
        // Taken after the archive or edit above, because those steps change the document
        // themselves and only the conversion must leave nothing.
        const QString before = shop.quoteFootprint();

        const auto sold = shop.service().convert(copy, payment, std::nullopt, shop.userId, AlertRefresher::none());
        QVERIFY(sold.isFailure());
        QCOMPARE(sold.failure().message(), message);
        QCOMPARE(shop.quoteFootprint(), before);
        // No counter for sales may exist, so a refused conversion does not use up a sale number.
        QCOMPARE(shop.count(QStringLiteral("document_sequences"), QStringLiteral("document_type = 'sale'")), qint64(0));
    }

    // The line is 1500 x 2000 / 1000 = 3000, of which 1000 is paid now and 2000 goes on the
    // customer's account. The sale is therefore partially paid, while the document counts as fully
    // converted.
    void creditConversionOwesTheRest()
    {
        QuoteShop shop;
        const QString id = shop.make(QStringLiteral("budget"), {quoteLine(kAcucar, 1500, 2000)});
        PosPaymentRecord payment;
        payment.payments = {{QStringLiteral("mpesa"), 1000, std::nullopt}, {QStringLiteral("credit"), 2000, std::nullopt}};
        payment.creditDueAt = Timestamp::fromSeconds(1743379200);
        // Delivery is put off, so the sold line must show a delivered quantity of 0.
        payment.deliverNow = false;
        const auto sold = shop.service().convert(shop.quote(id), payment, QStringLiteral("cust-1"), shop.userId, AlertRefresher::none());
        QVERIFY(sold.isSuccess());
        QCOMPARE(shop.status(sold.value().saleId), QStringLiteral("partially_paid"));
        QCOMPARE(shop.customerBalance(), qint64(1000 + 2000));
        QCOMPARE(shop.column(QStringLiteral("SELECT delivered_quantity_milli FROM sale_items")), QStringList{"0"});
        QCOMPARE(shop.quote(id).status, QStringLiteral("converted"));
    }

    // The quantity of a document follows its unit, as the point of sale does:
    // what cannot be sold is not quoted.
    void screenQuantities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<qint64>("milli");    // when read
        QTest::addColumn<QString>("message"); // when refused
        // An empty message marks a row that must be read. In refused rows the quantity is 0 only
        // to fill the column and is not compared.
        QTest::newRow("one") << "1" << 0 << qint64(1000) << QString();
        QTest::newRow("weighed") << "2,5" << 3 << qint64(2500) << QString();
        QTest::newRow("weighed with a point") << "0.75" << 3 << qint64(750) << QString();
        // The value is whole, but a unit without decimals refuses the decimal part itself, even
        // when it is zero.
        QTest::newRow("point zero") << "2.0" << 0 << qint64(0) << "Esta unidade aceita apenas quantidades inteiras.";
        QTest::newRow("half of a whole unit") << "2,5" << 0 << qint64(0)
                                              << "Esta unidade aceita apenas quantidades inteiras.";
        QTest::newRow("a fourth decimal") << "0,0005" << 3 << qint64(0) << "Informe até 3 casas decimais.";
        // A point followed by three digits could separate thousands or decimals, so it is refused
        // and not guessed. The comma in "0,000" below raises no such doubt: it is read as zero and
        // refused for that.
        QTest::newRow("a thousand or one and a half") << "1.500" << 3 << qint64(0)
                                                      << QString::fromUtf8(kAmbiguousQuantityMessage);
        // Zero is readable but not sellable, so it gets a different sentence from text that is
        // negative, empty or no number at all.
        QTest::newRow("zero") << "0" << 0 << qint64(0) << "Informe uma quantidade válida.";
        QTest::newRow("zero weighed") << "0,000" << 3 << qint64(0) << "Informe uma quantidade válida.";
        QTest::newRow("negative") << "-2" << 3 << qint64(0) << "Quantidade inválida.";
        QTest::newRow("words") << "dois" << 3 << qint64(0) << "Quantidade inválida.";
        QTest::newRow("empty") << "" << 0 << qint64(0) << "Quantidade inválida.";
    }

    void screenQuantities()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(qint64, milli);
        QFETCH(QString, message);
        const Result<qint64> read = QuoteService::readQuantity(text, decimals);
        if (message.isEmpty()) {
            QVERIFY2(read.isSuccess(), qPrintable(read.isFailure() ? read.failure().message() : QString()));
            QCOMPARE(read.value(), milli);
        } else {
            QVERIFY(read.isFailure());
            QCOMPARE(read.failure().message(), message);
        }
    }

    // A screen's line reads the quantity by the chosen product's own unit and
    // prices it from the product; a product no longer sold is not named.
    void lineFollowsTheChosenProduct_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("change"); // made to the product first
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("milli");    // when taken
        QTest::addColumn<QString>("refusal"); // the quantity's sentence or, for the product, its code
        const QString whole = QStringLiteral("Esta unidade aceita apenas quantidades inteiras.");
        // For a missing product the column holds the failure's code, and for a quantity it holds
        // the sentence. The test tells the two kinds apart by comparing with this code.
        const QString gone = QuoteService::kNoProductCode;
        QTest::newRow("kilograms take decimals") << kAcucar << "" << "2,5" << qint64(2500) << "";
        QTest::newRow("whole units refuse them") << kArroz << "" << "2,5" << qint64(0) << whole;
        QTest::newRow("whole units") << kArroz << "" << "3" << qint64(3000) << "";
        // The delivery service has no unit, and that is treated as a unit without decimals.
        QTest::newRow("no unit is whole") << kEntrega << "" << "2,5" << qint64(0) << whole;
        QTest::newRow("archived") << kArroz << "UPDATE products SET deleted_at = 1, active = 0 WHERE id = ?" << "1"
                                  << qint64(0) << gone;
        // Being inactive is enough for refusal, without a deletion time. The archived row above
        // sets both.
        QTest::newRow("made inactive") << kAcucar << "UPDATE products SET active = 0 WHERE id = ?" << "1"
                                       << qint64(0) << gone;
        QTest::newRow("unknown") << "p-none" << "" << "1" << qint64(0) << gone;
        QTest::newRow("none chosen") << "" << "" << "1" << qint64(0) << gone;
    }

    void lineFollowsTheChosenProduct()
    {
        QFETCH(QString, product);
        QFETCH(QString, change);
        QFETCH(QString, typed);
        QFETCH(qint64, milli);
        QFETCH(QString, refusal);
        QuoteShop shop;
        // Gives the product a price that no other test uses, so finding 4250 in the line shows
        // that it was read from the product. For the unknown and empty ids the statement matches
        // no row and changes nothing.
        shop.db->execute(QStringLiteral("UPDATE products SET sale_minor = 4250 WHERE id = ?"), {product});
        if (!change.isEmpty())
            shop.db->execute(change, {product});
        const Result<QuoteLineInput> line = shop.service().line(product, typed);
        if (refusal.isEmpty()) {
            QVERIFY2(line.isSuccess(), qPrintable(line.isFailure() ? line.failure().message() : QString()));
            QCOMPARE(line.value().productId, product);
            // The description is the product's name, taken by the service. Two names are enough
            // here because just the sugar and rice rows of the table succeed.
            QCOMPARE(line.value().description, product == kAcucar ? QStringLiteral("Açúcar") : QStringLiteral("Arroz"));
            QCOMPARE(line.value().quantityMilli, milli);
            QCOMPARE(line.value().unitPriceMinor, qint64(4250));
        } else {
            QVERIFY(line.isFailure());
            if (refusal == QuoteService::kNoProductCode) {
                QCOMPARE(line.failure().code(), refusal);
            } else {
                // The form tells a quantity's refusal by its code.
                QCOMPARE(line.failure().message(), refusal);
                QCOMPARE(line.failure().code(), QuoteService::kQuantityCode);
            }
        }
    }

    // Rice is only made inactive and the others are archived too, so after both statements
    // products still exist in the table but none can be sold, and the answer must turn to no.
    void anyProductCountsOnlyTheOnesStillSold()
    {
        QuoteShop shop;
        QVERIFY(shop.service().anyProduct());
        shop.db->execute(QStringLiteral("UPDATE products SET active = 0 WHERE id = ?"), {kArroz});
        shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1, active = 0 WHERE id <> ?"), {kArroz});
        QVERIFY(!shop.service().anyProduct());
    }

    // Newest first, ties by id, archived ones left out; read through the
    // index on the creation time, so a long history is not sorted whole
    // for each page.
    void listIsNewestFirstThroughItsIndex()
    {
        QuoteShop shop;
        const QString older = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 5000)});
        const QString tieA = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 5000)});
        const QString tieB = shop.make(QStringLiteral("budget"), {quoteLine(kAcucar, 1000, 5000)});
        const QString archived = shop.make(QStringLiteral("quote"), {quoteLine(kArroz, 1000, 5000)});
        // The documents are all made at the same clock time, so creation times are set directly:
        // one at 100 and three at 200.
        shop.db->execute(QStringLiteral("UPDATE quotes SET created_at = 100 WHERE id = ?"), {older});
        shop.db->execute(QStringLiteral("UPDATE quotes SET created_at = 200 WHERE id IN (?, ?, ?)"), {tieA, tieB, archived});
        // The archived document has one of the newest times, so it would appear near the top if
        // the list did not leave it out.
        shop.db->execute(QStringLiteral("UPDATE quotes SET deleted_at = 300 WHERE id = ?"), {archived});
        QStringList listed;
        for (const ResultRow &row : shop.db->select(QuoteService::kListSql + QStringLiteral(" LIMIT 51")))
            listed << row.text(u"quoteId");
        // Within the tie the greater id comes first, hence max before min. This avoids relying on
        // which of the two was made first.
        QCOMPARE(listed, (QStringList{std::max(tieA, tieB), std::min(tieA, tieB), older}));

        // Asks SQLite how it would run the same statement, with the same limit, and gathers the
        // steps into one text. The plan is printed if a check below fails.
        QString plan;
        for (const ResultRow &row : shop.db->select(QStringLiteral("EXPLAIN QUERY PLAN ") + QuoteService::kListSql
                                                    + QStringLiteral(" LIMIT 51")))
            plan += row.text(u"detail") + u'\n';
        QVERIFY2(plan.contains(QLatin1String("idx_quotes_created")), qPrintable(plan));
        // SQLite names a temporary B-tree in the plan when it has to sort rows itself. Using the
        // index is not enough: its order must also cover the tie by id, or this step would appear.
        QVERIFY2(!plan.contains(QLatin1String("TEMP B-TREE")), qPrintable(plan));
    }

    // Thousandths become text with a decimal point, without trailing zeros but with at least one
    // decimal: 1000 gives 1.0, not 1 or 1.000, and 10 gives 0.01. This is not the form that
    // readQuantity() takes for whole units, which refuses "2.0".
    void quantityText()
    {
        QCOMPARE(QuoteService::quantityText(1000), QStringLiteral("1.0"));
        QCOMPARE(QuoteService::quantityText(2500), QStringLiteral("2.5"));
        QCOMPARE(QuoteService::quantityText(125), QStringLiteral("0.125"));
        QCOMPARE(QuoteService::quantityText(10), QStringLiteral("0.01"));
        QCOMPARE(QuoteService::quantityText(12000), QStringLiteral("12.0"));
    }
};

// Runs under a core application, so no display is needed. The moc include must follow the class,
// as its generated code uses the full definition of TestQuoteService.
QTEST_GUILESS_MAIN(TestQuoteService)
#include "test_quote_service.moc"
