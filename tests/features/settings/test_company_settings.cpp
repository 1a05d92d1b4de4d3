// The company form: empty fields stored as NULL, the subtitle's default, the
// version raised once per save, a stale edit refused, the logo copied under
// a lower-case extension and replaced by the next one.
#include "core/database/app_settings_store.h"
#include "features/settings/domain/company_settings.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::kShopTime;
using korvane::test::Shop;
using korvane::test::TempFolder;

// Checks the round trip of the company form and the copying of its logo file.
// CompanySettings::load() gives a pair, the stored company row and the editable form; save() takes
// that row back with the changed form and compares versions, so a caller has to load again after
// each successful save. The subtitle is kept apart from the companies table, in the app settings,
// yet is saved or dropped together with the row. copyLogo() is static and works on files alone, so
// its test uses a temporary folder and no database.
class TestCompanySettings : public QObject {
    Q_OBJECT

private slots:
    void saveStoresTrimmedFieldsAndNulls();
    void staleEditIsRefused();
    void logoCopyTakesLowerCaseExtension();
};

void TestCompanySettings::saveStoresTrimmedFieldsAndNulls()
{
    Shop shop;
    CompanySettings settings(*shop.db);
    auto loaded = settings.load();
    QVERIFY(loaded);
    // Nothing has been saved yet, so load() fills in the default subtitle itself.
    QCOMPARE(loaded->second.subtitle, QStringLiteral("Gestão de Stock"));
    // Kept from before the save to prove below that it leaves both columns as they were.
    const QString timezone = loaded->first.timezone;
    const QString locale = loaded->first.locale;

    CompanyForm form = loaded->second;
    form.tradeName = QStringLiteral("  Mercearia Tembe ");
    form.subtitle = QStringLiteral("   ");
    form.legalName = QStringLiteral("Tembe & Filhos, Lda.");
    // Blanks only here and a null string in the next field: both must end as NULL, not as empty
    // text.
    form.taxId = QStringLiteral("  ");
    form.email = QString();
    form.currencyCode = QStringLiteral("USD");
    // Stored as plain text: save() accepts the path although the test makes no such file.
    form.logoPath = QStringLiteral("/docs/company_branding/logo.png");
    // A minute past kShopTime, so that updated_at can be matched to the time handed to save().
    const Timestamp later = Timestamp::fromSeconds(kShopTime.sqlSeconds() + 60);
    const Result<bool> saved = settings.save(loaded->first, form, later);
    QVERIFY(saved.isSuccess());
    QVERIFY(saved.value());

    const ResultRow row = shop.db->selectSingle(QStringLiteral(
        "SELECT trade_name, legal_name, tax_id, email, currency_code, logo_path, version, updated_at, timezone, "
        "locale FROM companies"));
    QCOMPARE(row.at(0).toText(), QStringLiteral("Mercearia Tembe"));
    QCOMPARE(row.at(1).toText(), QStringLiteral("Tembe & Filhos, Lda."));
    QVERIFY(row.at(2).isNull());
    QVERIFY(row.at(3).isNull());
    QCOMPARE(row.at(4).toText(), QStringLiteral("USD"));
    QCOMPARE(row.at(5).toText(), QStringLiteral("/docs/company_branding/logo.png"));
    // Many fields changed at once, but the version counts saves, not fields.
    QCOMPARE(row.at(6).toInteger(), loaded->first.version + 1);
    QCOMPARE(row.at(7).toInteger(), later.sqlSeconds());
    QCOMPARE(row.at(8).toText(), timezone);
    QCOMPARE(row.at(9).toText(), locale);
    // A cleared subtitle is stored as the default one.
    QCOMPARE(readAppSetting(*shop.db, CompanySettings::kSubtitleKey).value(), QStringLiteral("Gestão de Stock"));

    // A second save from the newly read row raises the version once more.
    auto again = settings.load();
    // Only the subtitle differs this time. Though it lives outside the companies table, the save
    // still raises the version, so another open form notices the change. Reusing the first loaded
    // row here would be refused as stale.
    again->second.subtitle = QStringLiteral("Loja do bairro");
    QVERIFY(settings.save(again->first, again->second, later).isSuccess());
    QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT version FROM companies")).at(0).toInteger(),
             loaded->first.version + 2);
    QCOMPARE(settings.load()->second.subtitle, QStringLiteral("Loja do bairro"));

    // A blank trade name writes nothing.
    auto blank = settings.load();
    blank->second.tradeName = QStringLiteral("  ");
    const Result<bool> ignored = settings.save(blank->first, blank->second, later);
    QVERIFY(ignored.isSuccess());
    // As with a save that has nothing to do elsewhere, the result is a success holding false, not
    // a failure.
    QVERIFY(!ignored.value());
    // Still two above the start: one for each of the two real saves, none for the blank name.
    QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT version FROM companies")).at(0).toInteger(),
             loaded->first.version + 2);
}

// Plays two computers editing the same row, with a direct UPDATE standing for the other one.
void TestCompanySettings::staleEditIsRefused()
{
    Shop shop;
    CompanySettings settings(*shop.db);
    const auto first = settings.load();
    // Another computer's change arrives between the read and the save.
    shop.db->execute(QStringLiteral("UPDATE companies SET trade_name = 'Outra', version = version + 1"));
    CompanyForm form = first->second;
    form.tradeName = QStringLiteral("Minha");
    form.subtitle = QStringLiteral("Novo subtítulo");
    // The row passed in still has the version read before the UPDATE, one lower than the stored
    // one, and that mismatch is what refuses the save.
    const Result<bool> saved = settings.save(first->first, form, kShopTime);
    QVERIFY(saved.isFailure());
    QCOMPARE(saved.failure().message(), CompanySettings::kStaleMessage);
    // The other computer's name must survive; a save that ignored the version would have put
    // "Minha" over it.
    QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT trade_name FROM companies")).at(0).toText(),
             QStringLiteral("Outra"));
    // The subtitle, written in the same transaction, is not kept either.
    QVERIFY(!readAppSetting(*shop.db, CompanySettings::kSubtitleKey));
}

void TestCompanySettings::logoCopyTakesLowerCaseExtension()
{
    TempFolder folder;
    // QVERIFY returns only from this lambda: a failed open marks the test as failed but does not
    // stop it. The file is closed when the lambda ends, before copyLogo() reads it.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.file(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("Logo.PNG"), "first");
    write(QStringLiteral("other.png"), "second");
    // The test creates neither this folder nor company_branding below it; the copy has to work all
    // the same.
    const QString documents = folder.file(QStringLiteral("Documents"));

    // The target name is fixed and only the extension comes from the source, in lower case:
    // Logo.PNG becomes logo.png.
    const Result<QString> copied = CompanySettings::copyLogo(folder.file(QStringLiteral("Logo.PNG")), documents);
    QVERIFY(copied.isSuccess());
    QCOMPARE(copied.value(), documents + QStringLiteral("/company_branding/logo.png"));
    // other.png lands on the same target. QFile::copy() does not overwrite an existing file, so
    // replacing a logo takes more than a plain copy.
    const Result<QString> replaced = CompanySettings::copyLogo(folder.file(QStringLiteral("other.png")), documents);
    QVERIFY(replaced.isSuccess());
    QFile file(replaced.value());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second"));
    // The old logo is replaced in place, with no second or temporary file left beside it.
    QCOMPARE(QDir(documents + QStringLiteral("/company_branding")).entryList(QDir::Files),
             QStringList{QStringLiteral("logo.png")});

    // A source that does not exist comes back as a failure with the logo message, not as an
    // exception.
    const Result<QString> missing = CompanySettings::copyLogo(folder.file(QStringLiteral("none.jpg")), documents);
    QVERIFY(missing.isFailure());
    QCOMPARE(missing.failure().message(), CompanySettings::kLogoMessage);
}

// No GUI application is needed: the form is tested as data and the logo as a file.
QTEST_GUILESS_MAIN(TestCompanySettings)
#include "test_company_settings.moc"
