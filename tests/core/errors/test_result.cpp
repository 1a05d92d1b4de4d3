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
        QCOMPARE(r.failure().causeText(), QString());
    }

    void storageFailureKeepsTheCaughtError()
    {
        std::exception_ptr caught;
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            caught = std::current_exception();
        }
        const Result<QString> r = StorageFailure(QStringLiteral("Não foi possível finalizar a venda."), caught);
        QVERIFY(r.failure().isStorage());
        QCOMPARE(r.failure().cause(), caught);
        QCOMPARE(r.failure().causeText(), QStringLiteral("disk full"));
    }

    void successWithoutValueIsASuccess()
    {
        const Result<void> ok;
        QVERIFY(ok.isSuccess());
        const Result<void> bad = ValidationFailure(QStringLiteral("x"));
        QVERIFY(bad.isFailure());
        const Result<QString> value = QStringLiteral("VEN-1");
        QVERIFY(value.isSuccess());
        QCOMPARE(value.value(), QStringLiteral("VEN-1"));
    }
};

QTEST_APPLESS_MAIN(TestResult)
#include "test_result.moc"
