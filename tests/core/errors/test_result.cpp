/*
 * Checks how an outcome is carried as either a value or a failure. A Result is built straight from
 * a value or a failure object, and a failure keeps its message, an optional caught exception, and
 * optionally a code with a template and its arguments. The cases read these back through the
 * accessors, with most of the detail in how numbered markers are filled.
 */
#include "core/errors/result.h"

#include <QTest>

#include <stdexcept>

using namespace korvane;

class TestResult : public QObject {
    Q_OBJECT

private slots:
    void validationFailureHasNoCause()
    {
        const Result<int> r = ValidationFailure(QStringLiteral("Informe um valor positivo."));
        QVERIFY(r.isFailure());
        QVERIFY(r.failure().isValidation());
        QVERIFY(!r.failure().hasCause());
        QCOMPARE(r.failure().message(), QStringLiteral("Informe um valor positivo."));
        // With no cause the text is simply empty, so it can be read without asking hasCause first.
        QCOMPARE(r.failure().causeText(), QString());
    }

    void storageFailureKeepsTheCaughtError()
    {
        // Declared outside the try block: an exception_ptr keeps the exception alive after the
        // handler has ended.
        std::exception_ptr caught;
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            caught = std::current_exception();
        }
        const Result<QString> r = StorageFailure(QStringLiteral("Não foi possível finalizar a venda."), caught);
        QVERIFY(r.failure().isStorage());
        // Two exception_ptr values are equal only when they refer to the same exception object, so
        // this shows the caught one was kept.
        QCOMPARE(r.failure().cause(), caught);
        QCOMPARE(r.failure().causeText(), QStringLiteral("disk full"));
    }

    void codedFailureFillsItsValuesOnce_data()
    {
        QTest::addColumn<QString>("messageTemplate");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("two values") << QStringLiteral("Stock insuficiente para %1. Disponível: %2.")
                                    << QStringList{QStringLiteral("Arroz"), QStringLiteral("3")}
                                    << QStringLiteral("Stock insuficiente para Arroz. Disponível: 3.");
        // A value is never read again for markers.
        QTest::newRow("value holding a marker") << QStringLiteral("%1 e %2")
                                                << QStringList{QStringLiteral("50%2"), QStringLiteral("x")}
                                                << QStringLiteral("50%2 e x");
        // The number picks the value, not the place in the text: %2 takes "b" although it comes
        // first.
        QTest::newRow("out of order") << QStringLiteral("%2 antes de %1")
                                      << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                      << QStringLiteral("b antes de a");
        // One value is given, so only %1 is filled. %3 has no value and the percent before the
        // bracket has no digit, and both stay as written.
        QTest::newRow("marker without value and a lone percent")
            << QStringLiteral("%1 de %3 (100%)") << QStringList{QStringLiteral("7")} << QStringLiteral("7 de %3 (100%)");
        // %10 must be read as the tenth marker, giving "j". Read as %1 followed by a zero it would
        // give "a0".
        QTest::newRow("two digits") << QStringLiteral("%10|%1")
                                    << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}
                                    << QStringLiteral("j|a");
    }

    void codedFailureFillsItsValuesOnce()
    {
        QFETCH(QString, messageTemplate);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const ValidationFailure failure(QStringLiteral("test.code"), messageTemplate, args);
        QCOMPARE(failure.message(), message);
        QCOMPARE(failure.code(), QStringLiteral("test.code"));
        // Template and arguments stay as they were given, next to the filled message.
        QCOMPARE(failure.messageTemplate(), messageTemplate);
        QCOMPARE(failure.args(), args);
    }

    void plainFailureIsItsOwnTemplate()
    {
        // A message given alone has no code or arguments, and its percent sign comes through
        // untouched.
        const ValidationFailure failure(QStringLiteral("Informe 100% do valor."));
        QVERIFY(failure.code().isEmpty());
        QCOMPARE(failure.messageTemplate(), failure.message());
        QVERIFY(failure.args().isEmpty());
    }

    void successWithoutValueIsASuccess()
    {
        // There is no value to pass, so default construction stands for success.
        const Result<void> ok;
        QVERIFY(ok.isSuccess());
        const Result<void> bad = ValidationFailure(QStringLiteral("x"));
        QVERIFY(bad.isFailure());
        const Result<QString> value = QStringLiteral("VEN-1");
        QVERIFY(value.isSuccess());
        QCOMPARE(value.value(), QStringLiteral("VEN-1"));
    }
};

// Runs without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestResult)
#include "test_result.moc"
