/*
 * Runs SetupCompany, which turns a database without a company into a usable shop: company,
 * administrator role with its rights, administrator, units and main warehouse. The tests check
 * three outcomes: bad input is refused before an id is issued, good input produces the full set of
 * rows, and a storage error leaves the tables empty. Where ids matter, CountingUuids hands them
 * out in sequence, so the tests can check both how many were issued and in what order. Each test
 * works on its own fresh database.
 */
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/permission_catalog.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/security/security_fixture.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

class TestSetupCompany : public QObject {
    Q_OBJECT

private:
    // Plain private, not a slot, so Qt Test does not run it as a test. The table name is joined
    // into the text because SQL cannot bind a table name as a parameter; callers pass literals.
    static qint64 rowsIn(AppDatabase &db, const char *table)
    {
        return integer(db, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table));
    }

private slots:
    void refusesBeforeWriting_data()
    {
        QTest::addColumn<QString>("adminName");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("tradeName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("message");
        const QString required = QStringLiteral("Preencha os dados obrigatórios.");
        const QString pinRule = QStringLiteral("O PIN deve conter entre 4 e 12 dígitos.");
        QTest::newRow("blank trade name") << "Ana" << "2468" << "   " << "ana" << required;
        QTest::newRow("blank admin name") << " " << "2468" << "Loja" << "ana" << required;
        // A lone tab counts as blank, just as spaces do.
        QTest::newRow("blank username") << "Ana" << "2468" << "Loja" << "\t" << required;
        // The administrator manages users and settings: a PIN is required.
        QTest::newRow("no PIN") << "Ana" << "" << "Loja" << "ana" << pinRule;
        // Three and thirteen digits lie one step outside each end of the allowed range of 4 to 12.
        QTest::newRow("3 digits") << "Ana" << "123" << "Loja" << "ana" << pinRule;
        QTest::newRow("13 digits") << "Ana" << "1234567890123" << "Loja" << "ana" << pinRule;
        // " 1234" has five characters, an allowed length, so it is refused for the space. The PIN
        // is not trimmed, whereas names are.
        QTest::newRow("space before") << "Ana" << " 1234" << "Loja" << "ana" << pinRule;
        QTest::newRow("space after") << "Ana" << "1234 " << "Loja" << "ana" << pinRule;
    }

    void refusesBeforeWriting()
    {
        QFETCH(QString, adminName);
        QFETCH(QString, pin);
        QFETCH(QString, tradeName);
        QFETCH(QString, username);
        QFETCH(QString, message);
        TempFolder folder;
        auto db = openDatabase(folder);
        CountingUuids uuids;
        // The arguments go in as administrator name, currency, PIN, trade name, username. They are
        // all strings, so a wrong order compiles and shows up only in the results.
        const auto result = SetupCompany(*db, uuids, Clock::system()).call(adminName, QStringLiteral("MZN"), pin, tradeName, username);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(rowsIn(*db, "companies"), 0);
        // Zero issued ids shows that validation comes before any row is prepared, which an empty
        // table alone would not prove, since a rollback would look the same.
        QCOMPARE(uuids.issued(), 0);
    }

    void createsTheWholeShop()
    {
        TempFolder folder;
        auto db = openDatabase(folder);
        // Has to be stored before the call, which takes the device id for the new rows from this
        // setting.
        db->insert(db->appSettings(), AppSettingsCompanion::insert(QStringLiteral("device.id"),
                                                                   QStringLiteral("dev-0001"), Timestamp::nowUtc()));
        CountingUuids uuids;
        FixedClock clock(Timestamp::fromSeconds(1'710'000'000));
        const auto result = SetupCompany(*db, uuids, clock)
                                .call(QStringLiteral("  Ana Admin "), QStringLiteral("USD"), QStringLiteral("2580"),
                                      QStringLiteral(" Loja da Ana "), QStringLiteral(" ana "));
        // failure() is asked for its cause only when the result is a failure, so a success never
        // touches it.
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().causeText() : QString()));
        // The first id issued goes to the company, ending in 1; the role gets 2 and the
        // administrator 3. Changing the order in which SetupCompany asks for ids breaks these
        // checks.
        const QString companyId = QStringLiteral("00000000-0000-7000-8000-000000000001");
        QCOMPARE(result.value(), companyId);

        const Company company = *db->selectRow(db->companies());
        QCOMPARE(company.tradeName, QStringLiteral("Loja da Ana"));
        QCOMPARE(company.currencyCode, QStringLiteral("USD"));
        // Locale and time zone do not follow the currency: the shop was created with USD and still
        // gets the Mozambican values.
        QCOMPARE(company.locale, QStringLiteral("pt_MZ"));
        QCOMPARE(company.timezone, QStringLiteral("Africa/Maputo"));
        QCOMPARE(company.deviceId, QStringLiteral("dev-0001"));
        QCOMPARE(company.createdAt, clock.nowUtc());
        QCOMPARE(company.version, 1);

        const Role role = *db->selectRow(db->roles());
        QCOMPARE(role.id, QStringLiteral("00000000-0000-7000-8000-000000000002"));
        QCOMPARE(role.name, QStringLiteral("Administrador"));
        QVERIFY(role.systemRole);

        // Ordering by rowid gives the grants in the order they were inserted, so the comparison
        // with baseCodes() checks their sequence as well as their content.
        const auto granted = db->select(QStringLiteral("SELECT permission_code FROM role_permissions WHERE role_id = ? "
                                                       "ORDER BY rowid"),
                                        {role.id});
        QStringList codes;
        for (const ResultRow &row : granted)
            codes << row.text(u"permission_code");
        QCOMPARE(codes, permissions::baseCodes());
        QCOMPARE(rowsIn(*db, "permissions"), 16);
        // Each right is described in words, not by its code.
        for (const QString &code : permissions::baseCodes())
            QCOMPARE(db->selectSingle(QStringLiteral("SELECT description FROM permissions WHERE code = ?"), {code})
                         .text(u"description"),
                     permissions::description(code));
        // The loop above takes its expected text from permissions::description, so it would also
        // pass if that function simply returned the code. This count catches that case.
        QCOMPARE(integer(*db, QStringLiteral("SELECT COUNT(*) FROM permissions WHERE description = code")), 0);
        // Spelled out as a literal, so that one description is checked against something other
        // than the catalogue itself.
        QCOMPARE(permissions::description(QStringLiteral("inventory.adjust")),
                 QStringLiteral("Ajustar, contar e transferir stock"));

        const User admin = *db->selectRow(db->users());
        QCOMPARE(admin.id, QStringLiteral("00000000-0000-7000-8000-000000000003"));
        QCOMPARE(admin.name, QStringLiteral("Ana Admin"));
        QCOMPARE(admin.username, QStringLiteral("ana"));
        QCOMPARE(admin.roleId, role.id);
        QVERIFY(admin.active);
        QVERIFY(pinUnlocks(admin, QStringLiteral("2580")));

        const auto units = db->select(QStringLiteral("SELECT code, name, decimal_places, device_id, created_at "
                                                     "FROM units ORDER BY rowid"));
        // Must come before the loop: a wrong size ends the test here, so the indexes 0 to 4 are
        // valid below.
        QCOMPARE(units.size(), size_t(5));
        const QStringList unitCodes{"UN", "KG", "L", "CX", "PCT"};
        const QStringList unitNames{"Unidade", "Quilograma", "Litro", "Caixa", "Pacote"};
        // Read in step with the two lists above: index 1 is KG, "Quilograma", with 3 decimal
        // places, while index 0 is UN with none. A new unit needs an entry in each list, and the
        // size and loop bound raised.
        const QList<qint64> places{0, 3, 3, 0, 0};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(units[size_t(i)].text(u"code"), unitCodes[i]);
            QCOMPARE(units[size_t(i)].text(u"name"), unitNames[i]);
            QCOMPARE(units[size_t(i)].integer(u"decimal_places"), places[i]);
            QCOMPARE(units[size_t(i)].text(u"device_id"), QStringLiteral("dev-0001"));
            QCOMPARE(units[size_t(i)].integer(u"created_at"), clock.nowUtc().sqlSeconds());
        }

        const Warehouse warehouse = *db->selectRow(db->warehouses());
        QCOMPARE(warehouse.code, QStringLiteral("MAIN"));
        QCOMPARE(warehouse.name, QStringLiteral("Loja Principal"));
        QVERIFY(warehouse.active);
        QCOMPARE(warehouse.companyId, companyId);
        // Three ids first, then five units and the warehouse.
        QCOMPARE(uuids.issued(), 3 + 5 + 1);
    }

    // CountingUuids marks random ids with a 4 at the start of the third group, where the others
    // have a 7. The fourth id therefore shows both that the device id is of the random kind and
    // that it is made after the company, role and administrator ids.
    void noDeviceSetting()
    {
        TempFolder folder;
        auto db = openDatabase(folder);
        CountingUuids uuids;
        const auto result = SetupCompany(*db, uuids, Clock::system()).call(QStringLiteral("Ana"), QStringLiteral("MZN"),
                                                          QStringLiteral("2468"), QStringLiteral("Loja"),
                                                          QStringLiteral("ana"));
        QVERIFY(result.isSuccess());
        // Without "device.id" the device is a fresh random id, the fourth id made.
        QCOMPARE(db->selectRow(db->companies())->deviceId, QStringLiteral("00000000-0000-4000-8000-000000000004"));
    }

    void storageErrorRollsEverythingBack()
    {
        TempFolder folder;
        auto db = openDatabase(folder);
        // A currency code must be three letters: the company insert is refused.
        const auto result = SetupCompany(*db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana"), QStringLiteral("MZNX"), QStringLiteral("2468"),
                                                   QStringLiteral("Loja"), QStringLiteral("ana"));
        QVERIFY(result.isFailure());
        // A storage failure, not a validation one: SetupCompany does not check the currency
        // itself, and the refusal comes from the insert. The user sees a general message, and the
        // detail is kept as the cause.
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível criar a empresa."));
        QVERIFY(result.failure().hasCause());

        // A username too long fails late, after the company and role went in.
        const auto late = SetupCompany(*db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana"), QStringLiteral("MZN"), QStringLiteral("2468"),
                                                 QStringLiteral("Loja"), QString(81, QLatin1Char('a')));
        QVERIFY(late.isFailure());
        QCOMPARE(late.failure().message(), QStringLiteral("Não foi possível criar a empresa."));
        // Checked once after both attempts, so rows left behind by either would show. The company
        // and role tables matter most, as the second attempt had already written to them when it
        // failed.
        for (const char *table : {"companies", "roles", "permissions", "role_permissions", "users", "units",
                                  "warehouses"})
            QCOMPARE(rowsIn(*db, table), 0);
    }
};

// The test needs no window system, so the application object is a QCoreApplication.
QTEST_GUILESS_MAIN(TestSetupCompany)
#include "test_setup_company.moc"
