/*
 * Checks an ESC/POS receipt from its bytes to its delivery over TCP. EscPosEncoder turns a Receipt
 * into a job, NetworkPrinterTransport sends bytes to a host and port, and EscPosReceiptPrinter
 * joins the two and reports success or a failure with a cause. The receipts are riceReceipt() or
 * variations of it. Sender and listener share one thread: the send finishes first, and the system
 * holds the connection and its bytes until receiveOne() collects them.
 */
#include "core/printing/escpos_encoder.h"
#include "core/printing/escpos_receipt_printer.h"
#include "core/printing/network_printer_transport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace korvane;

Q_DECLARE_METATYPE(korvane::Receipt)

namespace {

// Amounts are in hundredths and the quantity in thousandths: 2000, 5000 and 10000 print as 2 x
// 50,00 MT and 100,00 MT.
Receipt riceReceipt()
{
    Receipt r;
    r.title = QStringLiteral("Loja");
    r.number = QStringLiteral("VEN-2026-000001-AB12");
    r.lines = {{QStringLiteral("Arroz"), 2000, 5000, 10000}};
    r.subtotalMinor = 10000;
    r.totalMinor = 10000;
    return r;
}

QByteArray blanks(int n)
{
    return QByteArray(n, ' ');
}

// The bytes one printer connection delivered, read until the sender closed.
QByteArray receiveOne(QTcpServer &server)
{
    // One wait can accept several connections, so a second call may find its own already queued
    // and must not wait for another. The text returned on failure shows up in the caller's
    // comparison.
    if (!server.hasPendingConnections() && !server.waitForNewConnection(5000))
        return "no connection";
    QTcpSocket *peer = server.nextPendingConnection();
    QByteArray bytes;
    while (true) {
        bytes += peer->readAll();
        if (peer->state() == QAbstractSocket::UnconnectedState)
            break;
        // False when the peer closes or after 30 seconds of silence; the readAll() after the loop
        // picks up bytes that came with the close.
        if (!peer->waitForReadyRead(30000))
            break;
    }
    bytes += peer->readAll();
    delete peer;
    return bytes;
}

// A port on this computer where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    // The system picks a free port, which has to be read before close(), since serverPort() is 0
    // afterwards.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestEscPosPrinter : public QObject {
    Q_OBJECT

private slots:
    void sendsTheGoldenJobToTheListener()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        EscPosReceiptPrinter printer(NetworkPrinterTransport(QStringLiteral("127.0.0.1"), server.serverPort()));

        const auto result = printer.print(riceReceipt());
        QVERIFY2(result.isSuccess(), qPrintable(result.isSuccess() ? QString() : result.failure().causeText()));
        QCOMPARE(result.value(), PrintOutcome::printed);

        const QByteArray dashes(42, '-');
        // The item and total rows fill 42 columns: 5 letters, 28 blanks and 9 for the amount. The
        // sequence 1B 61 00 needs its explicit length, because a plain literal would end at the
        // zero byte.
        const QByteArray golden = QByteArray("\x1B\x40\x1B\x61\x01", 5) + "Loja\n" + QByteArray("\x1B\x61\x00", 3) +
                                  dashes + "\n" + "Arroz" + blanks(28) + "100,00 MT\n" + "2 x 50,00 MT" + blanks(30) +
                                  "\n" + dashes + "\n" + "TOTAL" + blanks(28) + "100,00 MT\n" +
                                  "\nVEN-2026-000001-AB12\n\n\n" + QByteArray("\x1D\x56\x01", 3);
        QCOMPARE(receiveOne(server), golden);
    }

    void layoutCases_data()
    {
        QTest::addColumn<Receipt>("receipt");
        QTest::addColumn<QByteArray>("contains");
        QTest::addColumn<QByteArray>("lacks");

        const QByteArray dashes = QByteArray(42, '-') + "\n";
        Receipt empty = riceReceipt();
        empty.lines.clear();
        QTest::newRow("no lines: the separators meet") << empty << dashes + dashes + "TOTAL" << QByteArray();

        Receipt longName = riceReceipt();
        // The amount takes 9 of the 42 columns, which leaves 33 for the name; the lacks value is
        // its first 34 characters, one too many.
        longName.lines[0].description = QStringLiteral("0123456789012345678901234567890123456789");
        longName.lines[0].totalMinor = 99999; // "999,99 MT", 9 characters
        QTest::newRow("long description keeps 33 characters")
            << longName << QByteArray("012345678901234567890123456789012999,99 MT\n") << QByteArray("0123456789012345678901234567890123");

        Receipt untitled = riceReceipt();
        untitled.title.clear();
        QTest::newRow("empty title") << untitled << QByteArray("\x1B\x61\x01\n\x1B\x61\x00", 7) << QByteArray();

        Receipt accents = riceReceipt();
        accents.lines[0].description = QStringLiteral("Açúcar é");
        // The literal is split because c and a are hex digits and would be read as part of the FA
        // escape. C3 would be the first byte of these letters in UTF-8.
        QTest::newRow("Latin-1 letters are one byte")
            << accents << QByteArray("A\xE7\xFA" "car \xE9") << QByteArray("\xC3");

        Receipt negative = riceReceipt();
        negative.totalMinor = -500;
        // The amount has 8 characters, so 42 - 5 - 8 leaves 29 blanks.
        QTest::newRow("negative total") << negative << QByteArray("TOTAL") + blanks(29) + "-5,00 MT\n" << QByteArray();
    }

    // Rows that begin with ESC are let past the width check because control bytes take no column:
    // the first rule of dashes is 3 + 42 = 45 bytes long. An empty lacks value is skipped, since
    // every byte array contains the empty one.
    void layoutCases()
    {
        QFETCH(Receipt, receipt);
        QFETCH(QByteArray, contains);
        QFETCH(QByteArray, lacks);
        const QByteArray job = EscPosEncoder().encode(receipt);
        QVERIFY2(job.contains(contains), job.toHex(' ').constData());
        if (!lacks.isEmpty())
            QVERIFY(!job.contains(lacks));
        // Every row ends at 42 characters.
        for (const QByteArray &row : job.split('\n'))
            QVERIFY(row.size() <= 42 || row.startsWith('\x1B') || row == receipt.title.toLatin1());
    }

    void paymentsTaxIdAndFooterLeaveTheJobAlone()
    {
        Receipt full = riceReceipt();
        full.payments = {{QStringLiteral("cash"), 10000}, {QStringLiteral("cash"), 500}};
        full.taxId = QStringLiteral("400123456");
        full.footer = QStringLiteral("Obrigado");
        // The total is printed as given and not worked out: 77 less 12 would be 65, yet the job
        // has to stay the same.
        full.subtotalMinor = 77;
        full.discountMinor = 12;
        full.date = Timestamp::fromSeconds(1772719629);
        QCOMPARE(EscPosEncoder().encode(full), EscPosEncoder().encode(riceReceipt()));
    }

    void characterOutsideLatin1FailsBeforeConnecting_data()
    {
        QTest::addColumn<Receipt>("receipt");
        QTest::addColumn<QString>("code");
        Receipt euro = riceReceipt();
        euro.title = QStringLiteral("Loja €");
        QTest::newRow("euro in the title") << euro << QStringLiteral("U+20AC");
        Receipt quote = riceReceipt();
        quote.lines[0].description = QStringLiteral("Arroz “Tio”");
        QTest::newRow("curly quote in a description") << quote << QStringLiteral("U+201C");
        // This character is two UTF-16 units in a QString; the cause has to name the whole code
        // point and not half of the pair.
        Receipt emoji = riceReceipt();
        emoji.number = QStringLiteral("VEN-😀");
        QTest::newRow("emoji in the number") << emoji << QStringLiteral("U+1F600");
    }

    void characterOutsideLatin1FailsBeforeConnecting()
    {
        QFETCH(Receipt, receipt);
        QFETCH(QString, code);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        EscPosReceiptPrinter printer(NetworkPrinterTransport(QStringLiteral("127.0.0.1"), server.serverPort()));

        const auto result = printer.print(receipt);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível comunicar com a impressora."));
        QVERIFY2(result.failure().causeText().contains(code), qPrintable(result.failure().causeText()));
        // The listener is open throughout, so an early connection would show up here: the receipt
        // has to be encoded in full before the transport connects.
        QVERIFY(!server.waitForNewConnection(200));
    }

    void refusedConnectionFails()
    {
        EscPosReceiptPrinter printer(NetworkPrinterTransport(QStringLiteral("127.0.0.1"), closedPort()));
        const auto result = printer.print(riceReceipt());
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível comunicar com a impressora."));
        QVERIFY(result.failure().hasCause());
    }

    // A documentation address nobody answers: dropped or unroutable, the
    // print ends within its timeout either way.
    void unreachablePrinterFailsWithinTheTimeout()
    {
        EscPosReceiptPrinter printer(
            NetworkPrinterTransport(QStringLiteral("192.0.2.1"), 9100, std::chrono::milliseconds(400)));
        QElapsedTimer clock;
        clock.start();
        const auto result = printer.print(riceReceipt());
        // Leaves room above the 400 ms given, yet stays well below the transport's default of 5000
        // ms.
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível comunicar com a impressora."));
        QVERIFY(!result.failure().causeText().isEmpty());
    }

    void transportSendsEachTimeOnANewConnection()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const NetworkPrinterTransport transport(QStringLiteral("127.0.0.1"), server.serverPort());
        // Both payloads are sent before either is read. receiveOne() reads until the sender
        // closes, so getting the first alone shows that the transport closed that connection and
        // opened another.
        transport.send("first");
        transport.send("second");
        QCOMPARE(receiveOne(server), QByteArray("first"));
        QCOMPARE(receiveOne(server), QByteArray("second"));
        QCOMPARE(transport.port(), quint16(server.serverPort()));
        QCOMPARE(NetworkPrinterTransport(QStringLiteral("p")).port(), quint16(9100));
        QCOMPARE(NetworkPrinterTransport(QStringLiteral("p")).timeout(), std::chrono::milliseconds(5000));
    }
};

QTEST_MAIN(TestEscPosPrinter)
#include "test_escpos_printer.moc"
