// The palette, its stored form, the tint and the two themes made from it.
#include "app/bootstrap/bootstrap.h"
#include "core/controls/app_palette.h"
#include "core/controls/theme/app_theme.h"
#include "core/controls/theme/theme_controller.h"
#include "core/database/app_database.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;

// Lets std::optional<qint64> travel through QVariant, which addColumn() and QFETCH use for the
// expected values below.
Q_DECLARE_METATYPE(std::optional<qint64>)

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data twin by name: the twin fills the table first, then the
    // slot runs once per row. Renaming one without the other breaks the pair.
    void parsesStoredIntegers_data();
    void parsesStoredIntegers();
    void parsesThePaletteSetting_data();
    void parsesThePaletteSetting();
    void loadsThePaletteFromTheDatabase_data();
    void loadsThePaletteFromTheDatabase();
    void defaultPaletteLeavesDesignColoursAlone();
    void tintShiftsHueAndWrapsPast360();
    void greyBackgroundGivesGreyTints();
    void paletteValueSemantics();
    void themesUseThePaletteAndTheSurfaceTable();
    void controllerKeepsModeAndLanguageInMemory();
    void translatorLeavesToolkitTextsAlone();
};

void ThemeTest::parsesStoredIntegers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("value");
    // 4281297919 is 0xFF2F6BFF in decimal, so this row and the hex row expect the same number from
    // two notations.
    QTest::newRow("decimal") << "4281297919" << std::optional<qint64>(4281297919LL);
    QTest::newRow("blanks around") << " 4281297919 " << std::optional<qint64>(4281297919LL);
    QTest::newRow("sign") << "-1" << std::optional<qint64>(-1);
    QTest::newRow("plus") << "+12" << std::optional<qint64>(12);
    QTest::newRow("hex") << "0xFF2F6BFF" << std::optional<qint64>(0xFF2F6BFFLL);
    // From here on the expected value is an empty optional: text that isn't wholly a number must
    // give no value, not 0.
    QTest::newRow("letters") << "blue" << std::optional<qint64>();
    QTest::newRow("empty") << "" << std::optional<qint64>();
    QTest::newRow("blank inside") << "42 1" << std::optional<qint64>();
    QTest::newRow("bare prefix") << "0x" << std::optional<qint64>();
    // About 1e20, above the signed 64-bit limit of roughly 9.2e18. Overflow must count as
    // unparsable, not be clamped or wrapped.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << std::optional<qint64>();
}

void ThemeTest::parsesStoredIntegers()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, value);
    QCOMPARE(parsePaletteInteger(text), value);
}

void ThemeTest::parsesThePaletteSetting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("primary");
    QTest::addColumn<uint>("secondary");
    QTest::addColumn<uint>("background");

    QTest::newRow("three") << "4281297919,4279944921,4278190335" << true << 0xFF2F6BFFu << 0xFF1AC6D9u << 0xFF0000FFu;
    QTest::newRow("two keeps the default background") << "4281297919,4279944921" << true << 0xFF2F6BFFu
                                                       << 0xFF1AC6D9u << 0xFF2F6BFFu;
    // 8576265215 is 4294967296 + 4281297919, so dropping everything above 32 bits leaves
    // 0xFF2F6BFF. In the same way -1 becomes 0xFFFFFFFF.
    QTest::newRow("low 32 bits count") << "8576265215,-1" << true << 0xFF2F6BFFu << 0xFFFFFFFFu << 0xFF2F6BFFu;
    // The zeros in the invalid rows are placeholders; the colour comparison is skipped when valid
    // is false.
    QTest::newRow("one part") << "4281297919" << false << 0u << 0u << 0u;
    QTest::newRow("four parts") << "1,2,3,4" << false << 0u << 0u << 0u;
    QTest::newRow("letters") << "abc,4279944921" << false << 0u << 0u << 0u;
}

void ThemeTest::parsesThePaletteSetting()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, primary);
    QFETCH(uint, secondary);
    QFETCH(uint, background);

    const auto palette = parsePaletteSetting(text);
    QCOMPARE(palette.has_value(), valid);
    if (valid)
        QCOMPARE(*palette, AppPalette(primary, secondary, background));
}

void ThemeTest::loadsThePaletteFromTheDatabase_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<uint>("primary");
    QTest::addColumn<uint>("background");

    // A null QString, unlike an empty one, tells the test to insert no row at all, so the defaults
    // must come from a database without the setting.
    QTest::newRow("no row") << QString() << AppPalette::kDefaultPrimary << AppPalette::kDefaultBackground;
    QTest::newRow("two numbers") << "4294901760,4279944921" << 0xFFFF0000u << AppPalette::kDefaultBackground;
    QTest::newRow("three numbers") << "4294901760,4279944921,4278255360" << 0xFFFF0000u << 0xFF00FF00u;
    QTest::newRow("blanks") << " 4294901760 ,4279944921" << 0xFFFF0000u << AppPalette::kDefaultBackground;
    // Where parsePaletteSetting() reports no value, loading falls back to the default colours, so
    // a bad setting doesn't stop the palette from loading.
    QTest::newRow("malformed") << "red,green" << AppPalette::kDefaultPrimary << AppPalette::kDefaultBackground;
    QTest::newRow("four parts") << "1,2,3,4" << AppPalette::kDefaultPrimary << AppPalette::kDefaultBackground;
}

void ThemeTest::loadsThePaletteFromTheDatabase()
{
    QFETCH(QString, stored);
    QFETCH(uint, primary);
    QFETCH(uint, background);

    // Declared before db because locals are destroyed in reverse order: db goes first, then the
    // folder holding its file.
    test::TempFolder folder;
    auto db = AppDatabase::openFile(folder.file(QStringLiteral("db.sqlite")));
    if (!stored.isNull()) {
        // The value is stored as bare comma-separated text, without JSON quotes, under the key
        // that loadPalette() is expected to read.
        db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, 0)"),
                    {QStringLiteral("appearance.palette"), stored});
    }
    const AppPalette palette = loadPalette(*db);
    QCOMPARE(palette.primary(), QRgb(primary));
    QCOMPARE(palette.background(), QRgb(background));
}

void ThemeTest::defaultPaletteLeavesDesignColoursAlone()
{
    const AppPalette palette;
    // With the default background tint() must be an exact identity, with no rounding drift from a
    // trip through HSL. The last colour has alpha 0x80, so translucent colours are covered too.
    for (QRgb c : {0xFFF4F6F8u, 0xFF09131Bu, 0xFF121F29u, 0xFF33424Du, 0x80123456u})
        QCOMPARE(palette.tint(c), c);
    const ThemeColors light = AppTheme::light(palette);
    QCOMPARE(light.pageBackground.rgba(), 0xFFF4F6F8u);
    QCOMPARE(light.outline.rgba(), 0xFFD5DCE3u);
    QCOMPARE(light.outlineVariant.rgba(), 0xFFE5E9EDu);
    const ThemeColors dark = AppTheme::dark(palette);
    QCOMPARE(dark.pageBackground.rgba(), 0xFF09131Bu);
    QCOMPARE(dark.surface.rgba(), 0xFF121F29u);
    QCOMPARE(dark.navigationBackground.rgba(), 0xFF0D1821u);
    QCOMPARE(dark.inputFill.rgba(), 0xFF172630u);
}

void ThemeTest::tintShiftsHueAndWrapsPast360()
{
    const HslColor reference = HslColor::fromRgb(AppPalette::kReferenceBlue);
    // A background 100 degrees further round the circle than the reference.
    HslColor shop = reference;
    // fmod keeps the hue below 360 whatever the reference hue is. Saturation and lightness stay
    // those of the reference, so only the hue shift is under test.
    shop.hue = std::fmod(reference.hue + 100.0, 360.0);
    // The two nullopt arguments keep primary and secondary; only the background is replaced, and
    // that is what steers the tint.
    const AppPalette palette = AppPalette().copyWith(std::nullopt, std::nullopt, shop.toRgb());

    // Channels 153, 51, 153 also give saturation 0.5 and lightness 0.4, the starting point for the
    // checks below.
    const QRgb design = 0xFF993399; // hue 300
    const HslColor before = HslColor::fromRgb(design);
    const HslColor after = HslColor::fromRgb(palette.tint(design));
    // 300 + 100 goes past 360 and comes back at 40.
    QVERIFY2(std::fabs(after.hue - 40.0) < 1.5, qPrintable(QString::number(after.hue)));
    // The tolerances here absorb the rounding to 8 bits per channel when a colour is turned back
    // into RGB.
    QVERIFY(std::fabs(after.lightness - before.lightness) < 0.01);
    QCOMPARE(qAlpha(palette.tint(0x80336699)), 0x80);

    // Saturation scales with the background's saturation against the reference.
    HslColor paler = reference;
    paler.saturation = reference.saturation / 2;
    const AppPalette pale = AppPalette().copyWith(std::nullopt, std::nullopt, paler.toRgb());
    const HslColor halved = HslColor::fromRgb(pale.tint(design));
    // Half the reference saturation gives a factor of 0.5, so the design colour's 0.5 should come
    // out near 0.25.
    QVERIFY(std::fabs(halved.saturation - before.saturation / 2) < 0.02);
}

void ThemeTest::greyBackgroundGivesGreyTints()
{
    // A grey has saturation 0, so the scaling factor is 0 and each tinted colour must end with
    // equal red, green and blue.
    const AppPalette palette = AppPalette().copyWith(std::nullopt, std::nullopt, 0xFF808080);
    for (QRgb c : {0xFFF4F6F8u, 0xFF33424Du, 0xFF2F6BFFu}) {
        const QRgb tinted = palette.tint(c);
        QCOMPARE(qRed(tinted), qGreen(tinted));
        QCOMPARE(qGreen(tinted), qBlue(tinted));
    }
    // White is never tinted.
    QCOMPARE(AppTheme::light(palette).surface.rgba(), 0xFFFFFFFFu);
}

void ThemeTest::paletteValueSemantics()
{
    const AppPalette a(0xFF112233, 0xFF445566, 0xFF778899);
    const AppPalette b(0xFF112233, 0xFF445566, 0xFF778899);
    QCOMPARE(a, b);
    // Equal palettes must hash alike, or a QHash or QSet keyed by them would miss existing
    // entries.
    QCOMPARE(qHash(a), qHash(b));
    const AppPalette c = a.copyWith(std::nullopt, std::nullopt, 0xFF000000);
    QCOMPARE(c.primary(), a.primary());
    QCOMPARE(c.secondary(), a.secondary());
    QCOMPARE(c.background(), QRgb(0xFF000000));
    QVERIFY(!(c == a));
}

void ThemeTest::themesUseThePaletteAndTheSurfaceTable()
{
    // Primary and secondary differ from the defaults, while the default background keeps the tint
    // neutral. A colour that changes here therefore comes from the palette, not from tinting.
    const AppPalette palette(0xFFE91E63, 0xFF009688, AppPalette::kDefaultBackground);
    const ThemeColors light = AppTheme::light(palette);
    QCOMPARE(light.primary.rgba(), 0xFFE91E63u);
    QCOMPARE(light.secondary.rgba(), 0xFF009688u);
    QCOMPARE(light.card.rgba(), 0xFFFFFFFFu);
    QCOMPARE(light.navigationBackground.rgba(), 0xFFFFFFFFu);
    QCOMPARE(light.inputFill.rgba(), 0xFFFFFFFFu);
    QCOMPARE(light.divider, light.outlineVariant);
    QVERIFY(!light.dark);
    const ThemeColors dark = AppTheme::dark(palette);
    QVERIFY(dark.dark);
    // In the dark theme the card follows the surface colour, whereas the light theme's card is
    // pinned to white above.
    QCOMPARE(dark.card, dark.surface);
    // Text stays readable on each brightness.
    QVERIFY(light.onSurface.lightness() < 80);
    // QColor::lightness() runs from 0 to 255, so text must be clearly dark on light and clearly
    // light on dark.
    QVERIFY(dark.onSurface.lightness() > 180);
}

void ThemeTest::controllerKeepsModeAndLanguageInMemory()
{
    ThemeController theme;
    QCOMPARE(theme.language(), QStringLiteral("pt"));
    QCOMPARE(theme.mode(), ThemeController::System);
    // The spy is attached after construction, so it counts only what the two setMode() calls emit:
    // one signal for Dark and one for Light.
    QSignalSpy colours(&theme, &ThemeController::colorsChanged);
    theme.setMode(ThemeController::Dark);
    QVERIFY(theme.isDark());
    // The same value as the dark page background under the default palette, so the controller
    // starts from default colours.
    QCOMPARE(theme.pageBackground().rgba(), 0xFF09131Bu);
    theme.setMode(ThemeController::Light);
    QVERIFY(!theme.isDark());
    QCOMPARE(colours.size(), 2);

    theme.setLanguage(QStringLiteral("en"));
    QCOMPARE(theme.translate(QStringLiteral("Terminar sessão")), QStringLiteral("Sign out"));
    // An unsupported language is ignored and the previous one, "en", stays in force.
    theme.setLanguage(QStringLiteral("fr"));
    QCOMPARE(theme.language(), QStringLiteral("en"));

    // A new run starts again in Portuguese following the system.
    ThemeController next;
    // The second controller is built while the first still holds "en" and Light, so neither value
    // may be shared between instances or saved.
    QCOMPARE(next.language(), QStringLiteral("pt"));
    QCOMPARE(next.mode(), ThemeController::System);

    // fromRgba() takes the alpha from the number, while QColor's QRgb constructor would ignore it.
    theme.setPaletteColors(QColor(0xFF, 0, 0), QColor(0, 0xFF, 0), QColor::fromRgba(AppPalette::kDefaultBackground));
    QCOMPARE(theme.primary().rgba(), 0xFFFF0000u);
}

void ThemeTest::translatorLeavesToolkitTextsAlone()
{
    AppTextTranslator translator;
    translator.setLanguage(QStringLiteral("en"));
    QCOMPARE(translator.translate("DeniedPage", "Acesso restrito"), QStringLiteral("Restricted access"));
    QCOMPARE(translator.translate("QuotesPage", "Voltar"), QStringLiteral("Back"));
    // The same source text gives "Back" for QuotesPage but nothing for a toolkit context. An empty
    // result makes Qt go on to other translators and finally the source text.
    QVERIFY(translator.translate("QQuickDialogButtonBox", "Voltar").isEmpty());
    translator.setLanguage(QStringLiteral("pt"));
    // The source texts are already Portuguese, so for "pt" the translator returns nothing and the
    // original wording is shown.
    QVERIFY(translator.translate("DeniedPage", "Acesso restrito").isEmpty());
}

// A QCoreApplication is enough here, since QColor and QRgb work without a GUI application; the
// tests can run with no display.
QTEST_GUILESS_MAIN(ThemeTest)
#include "test_theme.moc"
