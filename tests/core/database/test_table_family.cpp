// The generated table family on real tables: validation and its error text,
// defaults, partial updates, timestamps, booleans, the two row readers, text
// and JSON forms, equality of records, change sets and descriptors, and what
// SQLite itself enforces.

#include "core/database/app_database.h"
#include "support/fixtures.h"

#include <QTest>

#include <sqlite3.h>

#include <ctime>

using namespace korvane;

namespace {

// 2024-05-01 12:00:00 UTC.
constexpr qint64 kNoon = 1714564800;
// The fixed write time used throughout. It carries the UTC mark, so its text ends in "Z", while
// the same instant read back from the database is local time without it.
const Timestamp T0 = Timestamp::fromSeconds(kNoon);
// One hour after T0, that is 1714568400, so a changed timestamp can't be mistaken for the one
// first written.
const Timestamp T1 = Timestamp::fromSeconds(kNoon + 3600);

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // outside the BMP: two code units
// Marks a data row whose field must stay unset. It can't be the empty string, because an empty
// name is itself one of the tested inputs and has to reach the validator as a present value.
const QString kAbsent = QStringLiteral("<absent>");

// Turns a report into one "field: message" line per failure, in report order and with no newline
// at the end. An empty report gives an empty string, which is what the data rows for valid input
// expect.
QString describe(const ValidationReport &report)
{
    QStringList lines;
    for (const auto &[field, message] : report)
        lines << field + QStringLiteral(": ") + message;
    return lines.join(QLatin1Char('\n'));
}

// Keeps the order in which the object yields its pairs, so a test can check key order as well as
// the set of keys.
QStringList keysOf(const JsonObject &object)
{
    QStringList keys;
    for (const auto &[k, v] : object)
        keys << k;
    return keys;
}

// Collects just the SQL names, in the order of the column list. Values are dropped, so a column
// set to NULL still shows up here while an absent one doesn't.
QStringList namesOf(const ColumnValues &values)
{
    QStringList names;
    for (const auto &v : values)
        names << QString::fromLatin1(v.name);
    return names;
}

// Sets the five required columns and leaves the other ones absent, so the stored row also shows
// what the table's defaults do. T0 serves as both creation and update time. Many tests insert this
// row first because the rows they add next name company "c1".
CompaniesCompanion newCompany(const QString &id = QStringLiteral("c1"))
{
    return CompaniesCompanion::insert(id, T0, T0, QStringLiteral("dev-1"), QStringLiteral("Loja Central"));
}

// Every column of a table aliased as "<prefix>.<column>".
QString prefixedSelect(const TableInfo &t, const QString &prefix)
{
    QStringList cols;
    // With prefix "c", the column trade_name becomes "trade_name" AS "c.trade_name". The
    // two-argument arg() fills both places in a single pass, so %1 can be used twice and text put
    // in for one marker isn't expanded again.
    for (const auto &c : t.columns)
        cols << QStringLiteral("\"%1\" AS \"%2.%1\"").arg(QLatin1String(c.sqlName), prefix);
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM \"") +
           QLatin1String(t.sqlName) + QLatin1Char('"');
}

} // namespace

// Every test function and every data row works on a database file of its own: Qt Test calls init()
// and cleanup() around each of them. Tests can therefore count whole tables and read "the" row
// without a filter. What lasts across tests is the folder, the file counter and the time zone set
// in initTestCase().
class TestTableFamily : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempFolder> tmp_;
    // Declared after tmp_, so on destruction the database is let go before the folder object that
    // its file lives in.
    std::shared_ptr<AppDatabase> db_;
    // Raised before each use, so no two files of a run share a name. descriptorEquality() draws
    // its second database's name from the same counter.
    int files_ = 0;

    // The table name is pasted into the SQL, since SQLite can't bind an identifier as a parameter.
    // Pass plain table names; a double quote inside one would end the quoting early.
    qint64 count(const QString &table)
    {
        return db_->selectSingle(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).at(0).toInteger();
    }

private slots:
    // Runs once, before the first init(), so the folder exists and the zone is set by the time a
    // database is opened.
    void initTestCase()
    {
        // Read-back times are local; pin the zone so their texts are known.
        qputenv("TZ", "Africa/Maputo");
        // Makes the C library take up the changed TZ value; setting the environment variable alone
        // need not affect a zone that was already loaded.
        tzset();
        tmp_ = std::make_unique<test::TempFolder>();
    }

    void init() { db_ = AppDatabase::openFile(tmp_->file(QStringLiteral("family-%1.sqlite").arg(++files_))); }
    void cleanup() { db_.reset(); }

    // ---- validation ----

    void companyValidation_data()
    {
        // The two names are given as plain strings, with kAbsent for "not set". The last column
        // holds the exact text expected from describe(), and an empty one means the change set is
        // valid.
        QTest::addColumn<QString>("tradeName");
        QTest::addColumn<QString>("currencyCode");
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<QString>("report");
        const QString atMost160 = QStringLiteral("tradeName: Must at most be 160 characters long.");
        // 1 and 160 are the two ends of the allowed length, so both pass; 0 and 161 lie just
        // outside and fail. The length rules hold for updates as much as for inserts, which is why
        // both failures appear again with inserting set to false.
        QTest::newRow("name of 1") << "x" << kAbsent << true << "";
        QTest::newRow("name of 160") << QString(160, 'n') << kAbsent << true << "";
        QTest::newRow("name of 161") << QString(161, 'n') << kAbsent << true << atMost160;
        QTest::newRow("name of 161, update") << QString(161, 'n') << kAbsent << false << atMost160;
        QTest::newRow("empty name") << "" << kAbsent << true << "tradeName: Must at least be 1 characters long.";
        QTest::newRow("empty name, update") << "" << kAbsent << false
                                            << "tradeName: Must at least be 1 characters long.";
        // The limit counts UTF-16 code units, not visible characters: 158 + 2 = 160 still fits.
        QTest::newRow("158 and an emoji") << QString(158, 'n') + kEmoji << kAbsent << true << "";
        // 159 + 2 = 161 code units, one too many, although a reader would see 160 characters.
        QTest::newRow("159 and an emoji") << QString(159, 'n') + kEmoji << kAbsent << true << atMost160;
        // A required field may be missing from an update, which then leaves the column alone, but
        // not from an insert. The next row has the same change set and expects no failure.
        QTest::newRow("name missing on insert") << kAbsent << kAbsent << true
                                                << "tradeName: This value was required, but isn't present";
        QTest::newRow("name missing on update") << kAbsent << kAbsent << false << "";
        QTest::newRow("currency of 3") << "x" << "MZN" << true << "";
        QTest::newRow("currency of 2") << "x" << "MT" << true << "currencyCode: Must at least be 3 characters long.";
        QTest::newRow("currency of 4") << "x" << "MZNX" << true << "currencyCode: Must at most be 3 characters long.";
        // 1 + 2 = 3 code units, so two visible characters satisfy the rule of exactly three. The
        // emoji alone has 2 and falls short.
        QTest::newRow("currency M and an emoji") << "x" << "M" + kEmoji << true << "";
        QTest::newRow("currency emoji alone") << "x" << kEmoji << true
                                              << "currencyCode: Must at least be 3 characters long.";
        // Validation goes on after the first failure, and the order of the lines is part of what
        // is compared.
        QTest::newRow("two failures in column order")
            << "" << "MT" << true
            << "tradeName: Must at least be 1 characters long.\ncurrencyCode: Must at least be 3 characters long.";
    }

    void companyValidation()
    {
        QFETCH(QString, tradeName);
        QFETCH(QString, currencyCode);
        QFETCH(bool, inserting);
        QFETCH(QString, report);
        CompaniesCompanion c;
        // The remaining required fields are all filled in, so the report can hold failures of the
        // two fields under test and nothing else.
        c.id = QStringLiteral("c1");
        c.createdAt = T0;
        c.updatedAt = T0;
        c.deviceId = QStringLiteral("dev-1");
        if (tradeName != kAbsent)
            c.tradeName = tradeName;
        if (currencyCode != kAbsent)
            c.currencyCode = currencyCode;
        // Calls the validator directly and writes nothing, so the report can be compared without
        // the exception text around it.
        QCOMPARE(describe(db_->companies().validateIntegrity(c, inserting)), report);
        // Without the flag the check is the update one.
        if (!inserting)
            QCOMPARE(describe(db_->companies().validateIntegrity(c)), report);
    }

    void invalidInsertIsRefusedWithItsReport()
    {
        AppSettingsCompanion c;
        // Just the key is set, so both other required columns must be reported. The rowid is
        // absent too, but it is optional and gets no line in the report.
        c.key = QStringLiteral("pos.favorites");
        try {
            db_->insert(db_->appSettings(), c);
            // QFAIL leaves the test function at once, so an insert that doesn't throw can't slip
            // through to the checks below.
            QFAIL("an incomplete change set was written");
        } catch (const InvalidDataError &e) {
            // The message is built from the text form of the change set, then a bullet line per
            // failure, each closed by a newline. The space after "because:" belongs to the
            // expected text, so keep it when editing.
            QCOMPARE(e.message(),
                     QStringLiteral("Sorry, AppSettingsCompanion(key: Value(pos.favorites), valueJson: Value.absent(), "
                                    "updatedAt: Value.absent(), rowid: Value.absent()) cannot be used for that because: \n"
                                    "• valueJson: This value was required, but isn't present\n"
                                    "• updatedAt: This value was required, but isn't present\n"));
        }
        QCOMPARE(count(QStringLiteral("app_settings")), 0);

        auto company = newCompany();
        company.tradeName = QString(161, 'n');
        company.currencyCode = QStringLiteral("MT");
        // The macro checks the type of the exception but doesn't hand it over, so the insert is
        // repeated below to read the message. That second try needs no QFAIL because this line has
        // already required the throw.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db_->insert(db_->companies(), company));
        try {
            db_->insert(db_->companies(), company);
        } catch (const InvalidDataError &e) {
            QCOMPARE(e.message(), QStringLiteral("Sorry, ") + company.toString() +
                                      QStringLiteral(" cannot be used for that because: \n"
                                                     "• tradeName: Must at most be 160 characters long.\n"
                                                     "• currencyCode: Must at least be 3 characters long.\n"));
        }
        QCOMPARE(count(QStringLiteral("companies")), 0);

        // An audit row without its entity fails under "entityId".
        AuditLogsCompanion audit;
        audit.id = QStringLiteral("a1");
        audit.companyId = QStringLiteral("c1");
        audit.action = QStringLiteral("inventory.move");
        audit.entityType = QStringLiteral("inventory_movement");
        audit.deviceId = QStringLiteral("dev-1");
        audit.createdAt = T0;
        // Asking the validator first pins down the field name, which is the Dart-style "entityId"
        // and not the column's SQL name; the insert after it shows that the same change set is
        // refused on writing.
        QCOMPARE(describe(db_->auditLogs().validateIntegrity(audit, true)),
                 QStringLiteral("entityId: This value was required, but isn't present"));
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db_->insert(db_->auditLogs(), audit));
        QCOMPARE(count(QStringLiteral("audit_logs")), 0);
    }

    void invalidUpdateWritesNothing()
    {
        db_->insert(db_->companies(), newCompany());
        // The supplier belongs to company "c1", so the company is inserted first.
        db_->insert(db_->suppliers(),
                    SuppliersCompanion::insert(QStringLiteral("s1"), T0, T0, QStringLiteral("dev-1"), QStringLiteral("c1"),
                                               QStringLiteral("Fornecedor")));
        SuppliersCompanion change;
        // A valid field next to the invalid one. The row is checked for T0 later, which shows that
        // the good half of a refused change set isn't written either.
        change.updatedAt = T1;
        change.name = QString(161, 's');
        try {
            db_->update(db_->suppliers(), change, QStringLiteral("id = ?"), {QStringLiteral("s1")});
            QFAIL("an over-long name was written");
        } catch (const InvalidDataError &e) {
            // Only the end is compared, since the message starts with the text of the whole change
            // set, including the name of 161 characters.
            QVERIFY(e.message().endsWith(QStringLiteral(" cannot be used for that because: \n"
                                                        "• name: Must at most be 160 characters long.\n")));
        }
        const auto row = db_->selectRow(db_->suppliers());
        QVERIFY(row);
        QCOMPARE(row->name, QStringLiteral("Fornecedor"));
        QCOMPARE(row->updatedAt, T0);

        // The same change set with the name one character shorter goes through and reports one
        // updated row, so the refusal above was due to the length alone.
        change.name = QString(160, 's');
        QCOMPARE(db_->update(db_->suppliers(), change, QStringLiteral("id = ?"), {QStringLiteral("s1")}), 1);
        QCOMPARE(db_->selectRow(db_->suppliers())->name, QString(160, 's'));
    }

    // ---- what an insert and an update write ----

    void insertWithoutDefaultsStoresThem()
    {
        db_->insert(db_->companies(), newCompany());
        // Reads the stored values by column name instead of through the typed reader, so a default
        // filled in while reading couldn't pass for one that was stored.
        const ResultRow raw = db_->selectSingle(QStringLiteral(
            "SELECT currency_code, locale, timezone, version, legal_name, deleted_at FROM companies"));
        QCOMPARE(raw.text(u"currency_code"), QStringLiteral("MZN"));
        QCOMPARE(raw.text(u"locale"), QStringLiteral("pt_MZ"));
        QCOMPARE(raw.text(u"timezone"), QStringLiteral("Africa/Maputo"));
        // Compares with a 64-bit integer value, so the storage type is checked along with the
        // number.
        QCOMPARE(raw.value(u"version"), SqlValue(qint64(1)));
        QVERIFY(raw.value(u"legal_name").isNull());
        QVERIFY(raw.value(u"deleted_at").isNull());

        const Company company = *db_->selectRow(db_->companies());
        QCOMPARE(company.currencyCode, QStringLiteral("MZN"));
        QCOMPARE(company.version, qint64(1));
        QVERIFY(!company.legalName.has_value());

        db_->insert(db_->documentSequences(),
                    DocumentSequencesCompanion::insert(QStringLiteral("c1"), QStringLiteral("sale"), 2024));
        // The change set gave company, document type and year but no next value, so the 1 comes
        // from a default.
        QCOMPARE(db_->selectRow(db_->documentSequences())->nextValue, qint64(1));

        // A device row without revoked or version.
        db_->execute(QStringLiteral("INSERT INTO devices (id, created_at, updated_at, device_id, company_id, name, "
                                    "platform, last_seen_at) VALUES ('d1', 1, 1, 'dev-1', 'c1', 'Caixa', 'linux', 1)"));
        // The row was written with plain SQL and no change set took part, so these two values come
        // from the defaults that SQLite applies itself.
        const Device device = *db_->selectRow(db_->devices());
        QCOMPARE(device.revoked, false);
        QCOMPARE(device.version, qint64(1));
    }

    void updateWritesOnlyPresentFields()
    {
        auto c = newCompany();
        c.legalName = QStringLiteral("Loja Central Lda");
        c.phone = QStringLiteral("840000000");
        db_->insert(db_->companies(), c);
        // The state before the update, with two optional fields filled so that a lost value would
        // show.
        const Company before = *db_->selectRow(db_->companies());

        CompaniesCompanion change;
        change.updatedAt = T1;
        change.version = qint64(2);
        QCOMPARE(db_->update(db_->companies(), change, QStringLiteral("id = ?"), {QStringLiteral("c1")}), 1);
        Company after = *db_->selectRow(db_->companies());
        QCOMPARE(after.updatedAt, T1);
        QCOMPARE(after.version, qint64(2));
        // Putting the two changed fields back makes the records comparable as a whole: if the
        // update touched any other field, the texts differ, and the failure output shows which
        // one.
        after.updatedAt = before.updatedAt;
        after.version = before.version;
        QCOMPARE(after.toString(), before.toString());

        // A present null writes NULL; the other nullable fields stay.
        CompaniesCompanion clear;
        // Assigning std::nullopt makes the field present with a null value. Leaving it unassigned
        // would keep it absent, and the column would stay out of the UPDATE.
        clear.legalName = std::nullopt;
        QCOMPARE(db_->update(db_->companies(), clear, QStringLiteral("id = ?"), {QStringLiteral("c1")}), 1);
        const ResultRow raw = db_->selectSingle(QStringLiteral("SELECT legal_name, phone FROM companies"));
        QVERIFY(raw.value(u"legal_name").isNull());
        QCOMPARE(raw.text(u"phone"), QStringLiteral("840000000"));

        // Nothing present: nothing changes and no row is reported.
        QCOMPARE(db_->update(db_->companies(), CompaniesCompanion{}, QStringLiteral("id = ?"), {QStringLiteral("c1")}), 0);
    }

    void deleteReportsTheRowsItDeleted()
    {
        // One role with two granted permissions; the grants go by cascade.
        db_->insert(db_->companies(), newCompany());
        db_->insert(db_->roles(), RolesCompanion::insert(QStringLiteral("r1"), T0, T0, QStringLiteral("dev-1"),
                                                         QStringLiteral("c1"), QStringLiteral("Caixa")));
        // Each permission is stored before the grant that refers to it, and the role exists
        // already, so both references of the grant can be met.
        for (const char *code : {"sales.create", "stock.view"}) {
            db_->insert(db_->permissions(), PermissionsCompanion::insert(QString::fromLatin1(code), QStringLiteral("-")));
            db_->insert(db_->rolePermissions(),
                        RolePermissionsCompanion::insert(QStringLiteral("r1"), QString::fromLatin1(code)));
        }
        // The result is kept and compared after the grants have been counted. Three rows disappear
        // in all, the role and two grants, but the expected result is 1: SQLite leaves rows
        // removed by a foreign key action out of its change count.
        const int deleted = db_->deleteWhere(db_->roles(), QStringLiteral("id = ?"), {QStringLiteral("r1")});
        QCOMPARE(count(QStringLiteral("role_permissions")), 0);
        QCOMPARE(deleted, 1);
    }

    // ---- timestamps ----

    void timestampsLoseTheirFraction()
    {
        // In milliseconds this is 1714564800750. The column holds whole seconds, so 1714564800 is
        // stored and the 750 ms are gone after a read.
        const Timestamp written = Timestamp::fromMillis(kNoon * 1000 + 750); // 12:00:00.750 UTC
        auto c = newCompany();
        c.createdAt = written;
        db_->insert(db_->companies(), c);

        QCOMPARE(db_->selectSingle(QStringLiteral("SELECT created_at FROM companies")).value(u"created_at"),
                 SqlValue(kNoon));
        const Company read = *db_->selectRow(db_->companies());
        QCOMPARE(read.createdAt.millis(), kNoon * 1000);
        // The column keeps no zone, so the UTC mark of the written value is lost too. The
        // comparison with T0 on the next line still holds because timestamps compare by instant.
        QVERIFY(!read.createdAt.isUtc());
        QCOMPARE(read.createdAt, T0);

        Company inMemory = read;
        inMemory.createdAt = written;
        // Index 1 is createdAt, as the next check confirms. The JSON form has milliseconds, so a
        // record that never went through the database keeps its 750, while the one read back ends
        // in 000.
        QCOMPARE(inMemory.toJson()[1].second.toInteger(), kNoon * 1000 + 750);
        QCOMPARE(read.toJson()[1].first, QStringLiteral("createdAt"));
        QCOMPARE(read.toJson()[1].second.toInteger(), kNoon * 1000);
        QCOMPARE(read.toJson()[1].second.toInteger() % 1000, 0);

        // Local text of the same instant (Maputo is UTC+2), no "Z".
        QCOMPARE(read.createdAt.toText(), QStringLiteral("2024-05-01 14:00:00.000"));
        QCOMPARE(written.toText(), QStringLiteral("2024-05-01 12:00:00.750Z"));
    }

    // Shows which way the cut to whole seconds goes. Times after 1970 can't tell cutting toward
    // zero from rounding down; those before it can.
    void storedSecondsOfATimestamp_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("1970 + 1.5 s") << qint64(1'500'000) << qint64(1);
        // Cut toward zero, -1.5 becomes -1. Rounding down would give -2.
        QTest::newRow("1970 - 1.5 s") << qint64(-1'500'000) << qint64(-1);
        QTest::newRow("1970 - 1 s") << qint64(-1'000'000) << qint64(-1);
        QTest::newRow("1970 - 2.5 s") << qint64(-2'500'000) << qint64(-2);
        // Less than a second before 1970 ends up as 0, the start of 1970 itself, where rounding
        // down would give -1.
        QTest::newRow("1970 - 999 us") << qint64(-999) << qint64(0);
        // Noon plus 999 ms, in microseconds. The result stays at kNoon, so a fraction close to a
        // full second isn't rounded up.
        QTest::newRow("10:15:30.999") << (kNoon * 1000 + 999) * 1000 << kNoon;
    }

    void storedSecondsOfATimestamp()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, seconds);
        db_->insert(db_->companies(), newCompany());
        db_->insert(db_->appSettings(), AppSettingsCompanion::insert(QStringLiteral("k"), QStringLiteral("1"),
                                                                     Timestamp::fromMicros(micros)));
        QCOMPARE(db_->selectSingle(QStringLiteral("SELECT updated_at FROM app_settings")).value(u"updated_at"),
                 SqlValue(seconds));
        const AppSetting read = *db_->selectRow(db_->appSettings());
        // The typed reader has to scale the stored seconds back to milliseconds, also for negative
        // values: -2 must read as -2000.
        QCOMPARE(read.updatedAt.millis(), seconds * 1000);
        // Index 2 is updatedAt, after key and valueJson.
        QCOMPARE(read.toJson()[2].second.toInteger(), seconds * 1000);
    }

    // ---- booleans ----

    void booleanOutsideZeroAndOneIsRejected()
    {
        db_->insert(db_->companies(), newCompany());
        try {
            db_->execute(QStringLiteral("INSERT INTO devices (id, created_at, updated_at, device_id, company_id, name, "
                                        "platform, last_seen_at, revoked) VALUES ('d1', 1, 1, 'dev-1', 'c1', 'Caixa', "
                                        "'linux', 1, 2)"));
            QFAIL("a 2 was stored in a boolean column");
        } catch (const DatabaseError &e) {
            // This is one of SQLite's extended result codes, so it tells a failed CHECK from a
            // foreign key or unique failure, which the plain SQLITE_CONSTRAINT wouldn't.
            QCOMPARE(e.sqliteCode(), SQLITE_CONSTRAINT_CHECK);
        }
        QCOMPARE(count(QStringLiteral("devices")), 0);
    }

    // The CHECK keeps a 2 or a -1 out of the table, so these values come from a SELECT of literals
    // that carries the names of the device columns. What is tested is the reading, not the
    // storing.
    void booleanReadsAnyNonZeroAsTrue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("2") << "2" << true;
        QTest::newRow("-1") << "-1" << true;
    }

    void booleanReadsAnyNonZeroAsTrue()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        // The columns stand in the order of the device record, and none is left out, so the same
        // statement can feed both readers.
        const QString sql = QStringLiteral("SELECT 'd1' AS id, 1 AS created_at, 1 AS updated_at, NULL AS deleted_at, "
                                           "1 AS version, 'dev-1' AS device_id, 'c1' AS company_id, 'Caixa' AS name, "
                                           "'linux' AS platform, 1 AS last_seen_at, %1 AS revoked")
                                .arg(stored);
        // First reader: a generic row is fetched and then mapped by column name. The second,
        // selectMapped(), returns finished records from the SQL, and the two have to agree on
        // every value.
        QCOMPARE(db_->devices().map(db_->selectSingle(sql)).revoked, expected);
        const auto typed = db_->selectMapped(db_->devices(), sql);
        QCOMPARE(typed.size(), size_t(1));
        QCOMPARE(typed[0].revoked, expected);
        // revoked is the last field of a device, hence back(). The JSON holds a real boolean, so a
        // stored 2 comes out as true and not as a number.
        QCOMPARE(typed[0].toJson().back().second.toBool(), expected);
    }

    // ---- the row readers ----

    void mapWithTablePrefix()
    {
        auto c = newCompany();
        c.phone = QStringLiteral("840000000");
        db_->insert(db_->companies(), c);
        const Company typed = *db_->selectRow(db_->companies());

        // The result names are of the form "c.id", so map() finds them only when it is given the
        // prefix "c".
        const ResultRow row = db_->selectSingle(prefixedSelect(schema::kCompanies, QStringLiteral("c")));
        QVERIFY(row.contains(u"c.id"));
        QVERIFY(row.contains(u"c.created_at"));
        const Company mapped = db_->companies().map(row, QStringLiteral("c"));
        // Both checks are needed: the texts would differ if one record were UTC and the other
        // local, while == looks at the instant and would let that pass.
        QCOMPARE(mapped.toString(), typed.toString());
        QVERIFY(mapped == typed);

        // Without the prefix the columns are missing, and id is not nullable.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db_->companies().map(row));
        // A prefix finds nothing in a plain select either.
        const ResultRow plain = db_->selectSingle(QStringLiteral("SELECT * FROM companies"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db_->companies().map(plain, QStringLiteral("c")));
        // Shows that the failure above came from the prefix and not from the row, which maps
        // without trouble when read plainly.
        QCOMPARE(db_->companies().map(plain).toString(), typed.toString());
    }

    // SQLite can hand back a real or a text where an integer is expected, and both readers must
    // turn it into the same number.
    void integerColumnsReadStoredValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("year");
        QTest::newRow("integer") << "2024" << qint64(2024);
        QTest::newRow("real truncated") << "2024.9" << qint64(2024);
        // Cut toward zero, -2.9 becomes -2; rounding down would give -3.
        QTest::newRow("negative real truncated") << "-2.9" << qint64(-2);
        QTest::newRow("text parsed") << "'2025'" << qint64(2025);
    }

    void integerColumnsReadStoredValues()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, year);
        // arg() replaces both occurrences of %1, so year and next_value carry the same literal.
        const QString sql = QStringLiteral("SELECT 'c1' AS company_id, 'sale' AS document_type, %1 AS year, "
                                           "%1 AS next_value").arg(stored);
        const auto typed = db_->selectMapped(db_->documentSequences(), sql);
        QCOMPARE(typed.size(), size_t(1));
        QCOMPARE(typed[0].year, year);
        const DocumentSequence mapped = db_->documentSequences().map(db_->selectSingle(sql));
        QCOMPARE(mapped.year, year);
        QCOMPARE(mapped.nextValue, year);
    }

    void readsThatMustFail_data()
    {
        QTest::addColumn<QString>("sql");
        // Supplies the required audit columns other than id and created_at, so each data row
        // spoils just one of those two. The nullable columns are left out.
        const QString tail = QStringLiteral(", 'c1' AS company_id, 'x' AS action, 'e' AS entity_type, 'e1' AS entity_id, "
                                            "'dev-1' AS device_id");
        QTest::newRow("NULL in a non-null column")
            << QStringLiteral("SELECT NULL AS id, 1 AS created_at") + tail;
        QTest::newRow("non-null column missing") << QStringLiteral("SELECT 1 AS created_at") + tail;
        // 8640000000000 seconds are 100,000,000 days; this value is one second more. The next data
        // row is its negative counterpart.
        QTest::newRow("timestamp beyond range")
            << QStringLiteral("SELECT 'a1' AS id, 8640000000001 AS created_at") + tail;
        QTest::newRow("timestamp below range")
            << QStringLiteral("SELECT 'a1' AS id, -8640000000001 AS created_at") + tail;
        // The first row is fine, so a reader that checked just that one would pass. In a UNION ALL
        // the second SELECT takes its column names from the first and is matched by position, so
        // its leading NULL lands in id.
        QTest::newRow("second row bad") << QStringLiteral("SELECT 'a1' AS id, 1 AS created_at") + tail +
                                               QStringLiteral(" UNION ALL SELECT NULL, 1, 'c1', 'x', 'e', 'e1', 'dev-1'");
    }

    void readsThatMustFail()
    {
        QFETCH(QString, sql);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db_->selectMapped(db_->auditLogs(), sql));
        // The generic reader needs a loop over the rows, so a flag records the exception. It may
        // come from any row, and the check after the loop demands that one did.
        bool failed = false;
        try {
            for (const auto &row : db_->select(sql))
                (void)db_->auditLogs().map(row);
        } catch (const DatabaseError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void nullableNullReadsAsNull()
    {
        db_->insert(db_->companies(), newCompany());
        db_->insert(db_->auditLogs(), AuditLogsCompanion::insert(QStringLiteral("a1"), QStringLiteral("c1"),
                                                                 QStringLiteral("expense.create"), QStringLiteral("expense"),
                                                                 QStringLiteral("e1"), QStringLiteral("dev-1"), T0));
        // Looks at the stored values first, so that the nulls in the record are known to come from
        // the table and not from the reader.
        const ResultRow raw = db_->selectSingle(QStringLiteral("SELECT user_id, before_json, after_json FROM audit_logs"));
        QVERIFY(raw.value(u"user_id").isNull());
        QVERIFY(raw.value(u"before_json").isNull());
        QVERIFY(raw.value(u"after_json").isNull());

        const AuditLog log = *db_->selectRow(db_->auditLogs());
        QVERIFY(!log.userId && !log.beforeJson && !log.afterJson);
        // Null fields keep their key with a null value instead of being left out. createdAt is in
        // milliseconds: 1714564800 * 1000.
        QCOMPARE(JsonValue(log.toJson()).toJsonText(),
                 QStringLiteral(R"({"id":"a1","companyId":"c1","userId":null,"action":"expense.create",)"
                                R"("entityType":"expense","entityId":"e1","beforeJson":null,"afterJson":null,)"
                                R"("deviceId":"dev-1","createdAt":1714564800000})"));
        // The record was read from the database, so its time is printed in the local zone: 12:00
        // UTC becomes 14:00 in Maputo.
        QCOMPARE(log.toString(), QStringLiteral("AuditLog(id: a1, companyId: c1, userId: null, action: expense.create, "
                                                "entityType: expense, entityId: e1, beforeJson: null, afterJson: null, "
                                                "deviceId: dev-1, createdAt: 2024-05-01 14:00:00.000)"));

        // A user id that names no user is accepted: the column has no reference.
        auto other = AuditLogsCompanion::insert(QStringLiteral("a2"), QStringLiteral("c1"), QStringLiteral("inventory.move"),
                                                QStringLiteral("inventory_movement"), QStringLiteral("m1"),
                                                QStringLiteral("dev-1"), T0);
        other.userId = QStringLiteral("no-such-user");
        db_->insert(db_->auditLogs(), other);
        // Two rows show that the insert with the unknown user went through.
        QCOMPARE(count(QStringLiteral("audit_logs")), 2);
    }

    // ---- text and JSON forms ----

    void textForms()
    {
        // The values are matched to the fields by position. Several optional fields in a row
        // accept the same types, so a field added or moved in the record can shift them without a
        // compile error; the full text below would then catch it.
        const Company company{QStringLiteral("c1"),
                              T0,
                              Timestamp::fromMicros(kNoon * 1'000'000 + 123'456),
                              std::nullopt,
                              1,
                              QStringLiteral("dev-1"),
                              QStringLiteral("Loja Central"),
                              std::nullopt,
                              std::nullopt,
                              QStringLiteral("840000000"),
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              QStringLiteral("MZN"),
                              QStringLiteral("pt_MZ"),
                              QStringLiteral("Africa/Maputo")};
        // Three digits of the fraction are printed even when they are zero, and six when there are
        // microseconds, as in .123456. The "Z" appears because this record was built from UTC
        // values and not read back.
        QCOMPARE(company.toString(),
                 QStringLiteral("Company(id: c1, createdAt: 2024-05-01 12:00:00.000Z, "
                                "updatedAt: 2024-05-01 12:00:00.123456Z, deletedAt: null, version: 1, deviceId: dev-1, "
                                "tradeName: Loja Central, legalName: null, taxId: null, phone: 840000000, email: null, "
                                "address: null, logoPath: null, receiptFooter: null, currencyCode: MZN, locale: pt_MZ, "
                                "timezone: Africa/Maputo)"));

        CompaniesCompanion change;
        change.updatedAt = T0;
        change.version = qint64(2);
        change.legalName = std::nullopt;
        change.tradeName = QStringLiteral("Loja");
        // Value(null) and Value.absent() must stay distinct in the text, as the first writes NULL
        // and the second leaves the column alone. rowid comes last, although the company record
        // has no such field.
        QCOMPARE(change.toString(),
                 QStringLiteral("CompaniesCompanion(id: Value.absent(), createdAt: Value.absent(), "
                                "updatedAt: Value(2024-05-01 12:00:00.000Z), deletedAt: Value.absent(), version: Value(2), "
                                "deviceId: Value.absent(), tradeName: Value(Loja), legalName: Value(null), "
                                "taxId: Value.absent(), phone: Value.absent(), email: Value.absent(), "
                                "address: Value.absent(), logoPath: Value.absent(), receiptFooter: Value.absent(), "
                                "currencyCode: Value.absent(), locale: Value.absent(), timezone: Value.absent(), "
                                "rowid: Value.absent())"));
        change.rowid = qint64(7);
        QVERIFY(change.toString().endsWith(QStringLiteral(", rowid: Value(7))")));

        // Device: a boolean and a read-back timestamp.
        db_->insert(db_->companies(), newCompany());
        // The bound numbers are whole seconds, the form in which timestamps are stored, so the
        // printed times can be foreseen.
        db_->execute(QStringLiteral("INSERT INTO devices (id, created_at, updated_at, device_id, company_id, name, "
                                    "platform, last_seen_at) VALUES ('d1', ?, ?, 'dev-1', 'c1', 'Caixa', 'linux', ?)"),
                     {kNoon, kNoon, kNoon});
        QCOMPARE(db_->selectRow(db_->devices())->toString(),
                 QStringLiteral("Device(id: d1, createdAt: 2024-05-01 14:00:00.000, updatedAt: 2024-05-01 14:00:00.000, "
                                "deletedAt: null, version: 1, deviceId: dev-1, companyId: c1, name: Caixa, "
                                "platform: linux, lastSeenAt: 2024-05-01 14:00:00.000, revoked: false)"));
    }

    void jsonKeyOrder()
    {
        db_->insert(db_->companies(), newCompany());
        // Compares whole lists, so a missing, extra or moved key fails. Null fields such as
        // deletedAt are expected too. The parentheses around the QStringList stop the macro from
        // taking the commas inside the braces as separators between its arguments.
        QCOMPARE(keysOf(db_->selectRow(db_->companies())->toJson()),
                 (QStringList{"id", "createdAt", "updatedAt", "deletedAt", "version", "deviceId", "tradeName", "legalName",
                              "taxId", "phone", "email", "address", "logoPath", "receiptFooter", "currencyCode", "locale",
                              "timezone"}));
        db_->insert(db_->documentSequences(),
                    DocumentSequencesCompanion::insert(QStringLiteral("c1"), QStringLiteral("sale"), 2024));
        // Numbers are written without quotes, and nextValue appears with its default of 1.
        QCOMPARE(JsonValue(db_->selectRow(db_->documentSequences())->toJson()).toJsonText(),
                 QStringLiteral(R"({"companyId":"c1","documentType":"sale","year":2024,"nextValue":1})"));
    }

    // ---- equality ----

    void rowRecordsCompareInstants()
    {
        auto c = newCompany();
        db_->insert(db_->companies(), c);
        const Company read = *db_->selectRow(db_->companies());
        const Company built{QStringLiteral("c1"), T0, T0, std::nullopt, 1, QStringLiteral("dev-1"),
                            QStringLiteral("Loja Central"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, QStringLiteral("MZN"), QStringLiteral("pt_MZ"),
                            QStringLiteral("Africa/Maputo")};
        // Makes sure the two records really differ in their UTC mark; without that, the equality
        // below would prove little.
        QVERIFY(read.createdAt.isUtc() != built.createdAt.isUtc());
        QVERIFY(read == built);
        // Equal records must have equal hashes, or a hash container could hold both. So the UTC
        // mark must not enter the hash either.
        QCOMPARE(read.hash(), built.hash());

        Company other = built;
        // An empty string is a value and differs from null.
        other.phone = QStringLiteral("");
        QVERIFY(!(other == built));
        // Undoes the change to phone, so the next comparison depends on updatedAt alone.
        other = built;
        other.updatedAt = T1;
        QVERIFY(!(other == built));
    }

    void changeSetsCompareByColumnMap()
    {
        auto a = CompaniesCompanion::insert(QStringLiteral("c1"), T0, T0, QStringLiteral("dev-1"), QStringLiteral("Loja"));
        // Gets the same five values as a, but assigned in the reverse order. Equality, hash and
        // column list must not depend on the order of assignment.
        CompaniesCompanion b;
        b.tradeName = QStringLiteral("Loja");
        b.deviceId = QStringLiteral("dev-1");
        b.updatedAt = T0;
        b.createdAt = T0;
        b.id = QStringLiteral("c1");
        QVERIFY(a == b);
        QCOMPARE(a.hash(), b.hash());
        // Only present fields are listed, under their SQL names and in table order. The columns
        // with defaults are absent here, so they can be left to SQLite.
        QCOMPARE(namesOf(a.toColumns()),
                 (QStringList{"id", "created_at", "updated_at", "device_id", "trade_name"}));

        b.phone = std::nullopt; // present null differs from absent
        QVERIFY(!(a == b));
        // phone was assigned last and also comes last in the table among the fields set, so back()
        // on the next checks is the phone column with its null.
        QCOMPARE(namesOf(b.toColumns()),
                 (QStringList{"id", "created_at", "updated_at", "device_id", "trade_name", "phone"}));
        QVERIFY(b.toColumns().back().value.isNull());

        // With the same present null on both sides the change sets are equal again, which shows
        // that phone was the one difference.
        a.phone = std::nullopt;
        QVERIFY(a == b);
        // rowid takes part in the comparison like the other columns and is listed after them.
        a.rowid = qint64(3);
        QCOMPARE(namesOf(a.toColumns()).last(), QStringLiteral("rowid"));
        QVERIFY(!(a == b));

        // The same set of columns with one differing value, so comparing the names alone wouldn't
        // be enough.
        auto c = CompaniesCompanion::insert(QStringLiteral("c1"), T0, T0, QStringLiteral("dev-1"), QStringLiteral("Loja 2"));
        QVERIFY(!(c == CompaniesCompanion::insert(QStringLiteral("c1"), T0, T0, QStringLiteral("dev-1"),
                                                  QStringLiteral("Loja"))));
    }

    void descriptorEquality()
    {
        const auto &plain = db_->companies();
        // A separate object on the same database: descriptors are equal by what they describe, not
        // by being the same object.
        const $CompaniesTable second(db_.get());
        QVERIFY(plain == second);
        QCOMPARE(plain.hash(), second.hash());

        // "excluded" is the name under which SQLite's upsert offers the row that couldn't be
        // inserted. The alias changes the name used in SQL, while the table behind it remains
        // companies.
        const auto excluded = plain.createAlias(QStringLiteral("excluded"));
        QVERIFY(!(excluded == plain));
        QCOMPARE(excluded.aliasedName(), QStringLiteral("excluded"));
        QCOMPARE(excluded.actualTableName(), QStringLiteral("companies"));
        QCOMPARE(plain.aliasedName(), QStringLiteral("companies"));
        QCOMPARE(excluded.tradeName().tableName(), QStringLiteral("excluded"));
        QCOMPARE(excluded.tradeName().qualifiedName(), QStringLiteral("\"excluded\".\"trade_name\""));
        QCOMPARE(plain.tradeName().qualifiedName(), QStringLiteral("\"companies\".\"trade_name\""));
        // Each call to createAlias() gives a new descriptor, and two with the same alias compare
        // equal.
        QVERIFY(excluded == plain.createAlias(QStringLiteral("excluded")));
        QCOMPARE(excluded.$columns().size(), plain.$columns().size());

        // Same table, same alias, other database: the descriptor's database is part of its
        // identity.
        auto otherDb = AppDatabase::openFile(tmp_->file(QStringLiteral("other-%1.sqlite").arg(++files_)));
        QVERIFY(!(otherDb->companies() == plain));

        // Keys.
        QCOMPARE(plain.$columns().size(), size_t(17));
        QCOMPARE(plain.$primaryKey().size(), size_t(1));
        QCOMPARE(plain.$primaryKey()[0]->sqlName(), QStringLiteral("id"));
        QVERIFY(plain.uniqueKeys().empty());
        QStringList sequenceKey;
        // fieldName() gives the camel-case name where sqlName() gives the column's name in SQL.
        // The order of the key columns is checked as well.
        for (const Column *col : db_->documentSequences().$primaryKey())
            sequenceKey << col->fieldName();
        QCOMPARE(sequenceKey, (QStringList{"companyId", "documentType", "year"}));
        // The outer list holds one entry per unique key and the inner one its columns, so this is
        // a single key over two columns and not two keys of one.
        const auto warehouseKeys = db_->warehouses().uniqueKeys();
        QCOMPARE(warehouseKeys.size(), size_t(1));
        QCOMPARE(warehouseKeys[0].size(), size_t(2));
        QCOMPARE(warehouseKeys[0][0]->sqlName(), QStringLiteral("company_id"));
        QCOMPARE(warehouseKeys[0][1]->sqlName(), QStringLiteral("code"));
    }

    // ---- what SQLite enforces ----

    void compositePrimaryKey()
    {
        db_->insert(db_->companies(), newCompany());
        db_->insert(db_->documentSequences(),
                    DocumentSequencesCompanion::insert(QStringLiteral("c1"), QStringLiteral("sale"), 2024));
        // Differs from the first row in the year alone, which is enough for a separate key:
        // company and document type may repeat.
        auto next = DocumentSequencesCompanion::insert(QStringLiteral("c1"), QStringLiteral("sale"), 2025);
        next.nextValue = qint64(2);
        db_->insert(db_->documentSequences(), next);
        try {
            db_->insert(db_->documentSequences(),
                        DocumentSequencesCompanion::insert(QStringLiteral("c1"), QStringLiteral("sale"), 2024));
            QFAIL("a duplicate sequence was stored");
        } catch (const DatabaseError &e) {
            // The extended code names the primary key as the constraint that failed, so a clash on
            // some other unique index wouldn't satisfy the test.
            QCOMPARE(e.sqliteCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
        }
        QCOMPARE(count(QStringLiteral("document_sequences")), 2);
    }

    void foreignKeyToAMissingCompany()
    {
        try {
            // The change set itself is complete and passes validation; the missing company is
            // noticed by SQLite. It checks foreign keys only on connections where enforcement is
            // switched on, so this test also fails if that is lost when the file is opened.
            db_->insert(db_->documentSequences(),
                        DocumentSequencesCompanion::insert(QStringLiteral("no-such-company"), QStringLiteral("sale"), 2024));
            QFAIL("a sequence of a missing company was stored");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.sqliteCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
        }
        QCOMPARE(count(QStringLiteral("document_sequences")), 0);
    }

    void settingsReplaceWholeRows()
    {
        // No row has this key yet, so the replacing mode acts as a plain insert. The second call
        // meets the key and swaps the whole row: one row remains, with the new value and the new
        // time.
        db_->insert(db_->appSettings(),
                    AppSettingsCompanion::insert(QStringLiteral("pos.favorites"), QStringLiteral("[]"), T0),
                    InsertMode::InsertOrReplace);
        db_->insert(db_->appSettings(),
                    AppSettingsCompanion::insert(QStringLiteral("pos.favorites"), QStringLiteral("[\"p1\"]"), T1),
                    InsertMode::InsertOrReplace);
        QCOMPARE(count(QStringLiteral("app_settings")), 1);
        const AppSetting s = *db_->selectRow(db_->appSettings());
        QCOMPARE(s.valueJson, QStringLiteral("[\"p1\"]"));
        QCOMPARE(s.updatedAt, T1);

        try {
            // Without a mode given, the insert must fail on a key clash and not replace the row.
            db_->insert(db_->appSettings(),
                        AppSettingsCompanion::insert(QStringLiteral("pos.favorites"), QStringLiteral("[]"), T0));
            QFAIL("a second row with the same key was stored");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.sqliteCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
        }

        // An insert that updates on a key clash.
        db_->upsert(db_->appSettings(),
                    AppSettingsCompanion::insert(QStringLiteral("pos.favorites"), QStringLiteral("[\"p2\"]"), T0));
        QCOMPARE(count(QStringLiteral("app_settings")), 1);
        // The single row now holds the new value, so the upsert changed it in place of adding one.
        QCOMPARE(db_->selectRow(db_->appSettings())->valueJson, QStringLiteral("[\"p2\"]"));

        // A given rowid is written.
        auto withRowid = AppSettingsCompanion::insert(QStringLiteral("branding.subtitle"), QStringLiteral("Loja"), T0);
        // The primary key of this table is a text, so the rowid is a separate integer that SQLite
        // would pick itself if none were given.
        withRowid.rowid = qint64(42);
        db_->insert(db_->appSettings(), withRowid);
        QCOMPARE(db_->selectSingle(QStringLiteral("SELECT key FROM app_settings WHERE rowid = 42")).text(u"key"),
                 QStringLiteral("branding.subtitle"));
    }

    // An upsert on a key already stored changes that row's page only. Setting
    // the key's columns again made SQLite rewrite the key's index entry too: a
    // second page in the log for every stock balance a sale moved. The new
    // value is as long as the old, so the row still fits its page.
    void upsertOfAStoredKeyWritesOnlyItsRow()
    {
        // One transaction means a single commit for 3000 rows. With so many rows, both the table
        // and its key index spread over many pages, so a touched index entry shows up as a page of
        // its own.
        db_->transaction([&] {
            for (int i = 0; i < 3000; ++i)
                db_->insert(db_->appSettings(),
                            AppSettingsCompanion::insert(QStringLiteral("key.%1").arg(i, 5, 10, QLatin1Char('0')),
                                                         QStringLiteral("\"%1\"").arg(i), T0));
        });
        // Empties the log first. The hook is told how many pages the log holds in total, so any
        // left from the inserts would be counted with those of the upsert.
        db_->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Pages the commit wrote to the log.
        int frames = 0;
        // SQLite calls this hook after a commit in write-ahead mode. A connection has one such
        // hook, and its automatic checkpoint uses the same place, so that is switched off for this
        // connection from here on. cleanup() drops the connection after the test.
        sqlite3_wal_hook(
            db_->handle(),
            [](void *out, sqlite3 *, const char *, int pages) {
                *static_cast<int *>(out) = pages;
                // Any other result would be passed on as an error of the statement that caused the
                // commit.
                return SQLITE_OK;
            },
            &frames);
        db_->upsert(db_->appSettings(),
                    AppSettingsCompanion::insert(QStringLiteral("key.01500"), QStringLiteral("\"9999\""), T1));
        // The hook holds a pointer to the local variable frames, so it must be removed before the
        // function returns.
        sqlite3_wal_hook(db_->handle(), nullptr, nullptr);
        // One page is the table page with the row. Two would mean that the index page was written
        // as well, and 0 that the hook wasn't called.
        QCOMPARE(frames, 1);
        const AppSetting s =
            *db_->selectRow(db_->appSettings(), QStringLiteral("WHERE key = ?"), {QStringLiteral("key.01500")});
        QCOMPARE(s.valueJson, QStringLiteral("\"9999\""));
        QCOMPARE(s.updatedAt, T1);
        // Still 3000 rows, so the upsert found the stored key and added nothing.
        QCOMPARE(count(QStringLiteral("app_settings")), 3000);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTableFamily)
#include "test_table_family.moc"
