/*
 * Checks the ids a UuidGenerator hands out: their text form, the version and variant bits, and,
 * for version 7, the embedded time and the ascending order. Small helpers read each field back out
 * of the finished text by character position, so the tests depend on the 36-character layout and
 * not on the generator's internals. Each test that needs a generator makes its own, because a
 * generator carries state from one id to the next. Tests with a FixedClock drive the version 7
 * time by hand; the others run on the system clock.
 */
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;

namespace {

// Lower case and fixed width matter beyond looks: they make comparing two ids as strings the same
// as comparing their bits, which the ordering tests rely on.
const QRegularExpression kTextForm(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// The version digit opens the third group: 8 digits, a hyphen, 4 digits and a hyphen put it at
// index 14.
int versionOf(const QString &uuid)
{
    return uuid.mid(14, 1).toInt(nullptr, 16);
}

// The two top bits of the variant nibble: 0b10 for RFC ids.
int variantOf(const QString &uuid)
{
    // Index 19 opens the fourth group. Shifting out the two low bits maps the digits 8, 9, a and b
    // to 2.
    return uuid.mid(19, 1).toInt(nullptr, 16) >> 2;
}

// The first 48 bits of a version 7 id are Unix milliseconds: 8 digits, then 4 more after the
// hyphen at index 8, which has to be left out for the hex parse to succeed.
qint64 millisOf(const QString &v7)
{
    return QString(v7.left(8) + v7.mid(9, 4)).toLongLong(nullptr, 16);
}

} // namespace

class TestUuid : public QObject {
    Q_OBJECT

private slots:
    void v4Bits()
    {
        UuidGenerator generator(Clock::system());
        const QString a = generator.v4();
        const QString b = generator.v4();
        QVERIFY2(kTextForm.match(a).hasMatch(), qPrintable(a));
        QCOMPARE(versionOf(a), 4);
        QCOMPARE(variantOf(a), 2);
        QVERIFY(a != b);
    }

    // Ids come from random bytes fetched ahead; a forked child (the program
    // starts helpers that way) must not hand out the same ones as its parent.
    void v4DiffersAcrossAFork()
    {
        UuidGenerator generator(Clock::system());
        QSet<QString> seen;
        // Drawing ids before the fork makes the generator hold state that the child inherits; a
        // generator forked unused would prove less.
        for (int i = 0; i < 1000; ++i)
            seen.insert(generator.v4());
        QCOMPARE(seen.size(), 1000);

        int pipeEnds[2];
        QCOMPARE(pipe(pipeEnds), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Two ids of 36 characters make the 72 bytes the parent waits for.
            const QByteArray id = generator.v4().toLatin1() + generator.v7().toLatin1();
            // _exit ends the child without running the exit handlers and destructors copied from
            // the test process, and keeps it from going on with the remaining tests.
            _exit(write(pipeEnds[1], id.constData(), size_t(id.size())) == id.size() ? 0 : 1);
        }
        // The parent gives up its write end so that read reports end of file should the child die
        // early, instead of blocking.
        close(pipeEnds[1]);
        const QString parentV4 = generator.v4();
        const QString parentV7 = generator.v7();
        char buffer[72] = {};
        qsizetype got = 0;
        // A pipe may deliver the bytes in pieces. End of file or an error leaves the loop early,
        // and the length check further down then fails.
        while (got < 72) {
            const ssize_t n = read(pipeEnds[0], buffer + got, size_t(72 - got));
            if (n <= 0)
                break;
            got += n;
        }
        close(pipeEnds[0]);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QCOMPARE(got, qsizetype(72));
        const QString childV4 = QString::fromLatin1(buffer, 36);
        const QString childV7 = QString::fromLatin1(buffer + 36, 36);
        QVERIFY2(kTextForm.match(childV4).hasMatch(), qPrintable(childV4));
        QVERIFY(childV4 != parentV4);
        // The same millisecond and counter may come out on both sides; the
        // random tail must not.
        QVERIFY(childV7.mid(19) != parentV7.mid(19));
    }

    void v5KnownVector()
    {
        const QUuid dns(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        // A version 5 id is a hash of namespace and name, so the same input has to give this exact
        // text on each run.
        QCOMPARE(UuidGenerator::v5(dns, u"www.example.com"), QStringLiteral("2ed6657d-e927-568b-95e1-2665a8aea6a2"));
        QVERIFY(UuidGenerator::v5(dns, u"www.example.org") != UuidGenerator::v5(dns, u"www.example.com"));
    }

    void v7BitsAndTime()
    {
        UuidGenerator generator(Clock::system());
        // The two readings bracket the call. Both bounds are inclusive because all three can fall
        // in the same millisecond.
        const qint64 before = Timestamp::nowUtc().millis();
        const QString id = generator.v7();
        const qint64 after = Timestamp::nowUtc().millis();
        QVERIFY2(kTextForm.match(id).hasMatch(), qPrintable(id));
        QCOMPARE(versionOf(id), 7);
        QCOMPARE(variantOf(id), 2);
        QVERIFY(millisOf(id) >= before);
        QVERIFY(millisOf(id) <= after);
    }

    void v7ConsecutiveValuesAscend()
    {
        UuidGenerator generator(Clock::system());
        QString previous = generator.v7();
        for (int i = 0; i < 10000; ++i) {
            // Many of these ids share a millisecond, so the time alone cannot order them.
            const QString next = generator.v7();
            QVERIFY2(next > previous, qPrintable(previous + QLatin1String(" then ") + next));
            QCOMPARE(versionOf(next), 7);
            QCOMPARE(variantOf(next), 2);
            previous = next;
        }
    }

    void v7AscendsOnAStoppedClock()
    {
        // All in one millisecond: the 12-bit counter runs out and the
        // timestamp moves on by a millisecond instead of wrapping.
        FixedClock clock(Timestamp::fromMillis(1700000000000));
        UuidGenerator generator(clock);
        QString previous = generator.v7();
        QCOMPARE(millisOf(previous), qint64(1700000000000));
        // With the first, 10001 ids at no more than 4096 per millisecond need at least three
        // timestamps, so the last one must lie past the start; the upper bound of 10 keeps the
        // drift small.
        for (int i = 0; i < 10000; ++i) {
            const QString next = generator.v7();
            QVERIFY2(next > previous, qPrintable(previous + QLatin1String(" then ") + next));
            previous = next;
        }
        QVERIFY(millisOf(previous) > 1700000000000);
        QVERIFY(millisOf(previous) <= 1700000000000 + 10);
    }

    void v7AscendsWhenTheClockStepsBack()
    {
        FixedClock clock(Timestamp::fromMillis(1700000000000));
        UuidGenerator generator(clock);
        const QString first = generator.v7();
        clock.advanceMillis(-60000);
        const QString second = generator.v7();
        QVERIFY(second > first);
        // The clock now reads a minute earlier, yet the id keeps the last time used, as an earlier
        // one would sort before the first id.
        QCOMPARE(millisOf(second), qint64(1700000000000));
        clock.advanceMillis(120000);
        const QString third = generator.v7();
        // 1700000000000 - 60000 + 120000: the clock is ahead of the last id again and is followed
        // once more.
        QCOMPARE(millisOf(third), qint64(1700000060000));
    }
};

QTEST_APPLESS_MAIN(TestUuid)
#include "test_uuid.moc"
