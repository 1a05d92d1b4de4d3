/*
 * Turns a palette and a brightness into the full set of theme colours. The primary and secondary
 * colours are taken as they are, text colours come from the primary's hue at fixed saturation and
 * lightness, and many backgrounds and outlines are fixed colours passed through the palette's
 * tintColor(). Error colours do not depend on the palette.
 */
#include "core/controls/theme/app_theme.h"

namespace korvane {

namespace {

QColor fromHsl(double hue, double saturation, double lightness)
{
    return QColor::fromRgba(HslColor{1.0, hue, saturation, lightness}.toRgb());
}

// Black or white, whichever reads better on the colour.
QColor readableOn(const QColor &background)
{
    // The channels run from 0 to 1 and the weights add up to 1. Pure green scores 0.7152, above
    // 0.6, and gets the near-black text; pure red scores 0.2126 and gets white.
    const double luminance = 0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
    return luminance > 0.6 ? QColor(0x1A, 0x1C, 0x1E) : QColor(Qt::white);
}

} // namespace

ThemeColors AppTheme::build(bool dark, const AppPalette &palette)
{
    const auto tint = [&palette](QRgb c) { return palette.tintColor(c); };
    const double seedHue = HslColor::fromRgb(palette.primary()).hue;

    ThemeColors t;
    t.dark = dark;
    t.primary = QColor::fromRgba(palette.primary());
    t.onPrimary = readableOn(t.primary);
    t.secondary = QColor::fromRgba(palette.secondary());
    t.onSecondary = readableOn(t.secondary);

    if (dark) {
        t.error = QColor::fromRgba(0xFFFFB4AB);
        t.onError = QColor::fromRgba(0xFF690005);
        t.surface = tint(0xFF121F29);
        t.onSurface = fromHsl(seedHue, 0.12, 0.90);
        t.onSurfaceVariant = fromHsl(seedHue, 0.14, 0.76);
        t.surfaceContainerHighest = fromHsl(seedHue, 0.14, 0.22);
        t.outline = tint(0xFF33424D);
        t.outlineVariant = tint(0xFF263640);
        t.pageBackground = tint(0xFF09131B);
        t.card = tint(0xFF121F29);
        t.navigationBackground = tint(0xFF0D1821);
        t.inputFill = tint(0xFF172630);
    } else {
        t.error = QColor::fromRgba(0xFFBA1A1A);
        t.onError = QColor(Qt::white);
        t.surface = QColor(Qt::white);
        t.onSurface = fromHsl(seedHue, 0.16, 0.11);
        t.onSurfaceVariant = fromHsl(seedHue, 0.12, 0.30);
        t.surfaceContainerHighest = fromHsl(seedHue, 0.18, 0.90);
        t.outline = tint(0xFFD5DCE3);
        t.outlineVariant = tint(0xFFE5E9ED);
        t.pageBackground = tint(0xFFF4F6F8);
        t.card = QColor(Qt::white);
        t.navigationBackground = QColor(Qt::white);
        t.inputFill = QColor(Qt::white);
    }
    // Set after both branches, since it copies the outline variant that either of them chose.
    t.divider = t.outlineVariant;
    return t;
}

} // namespace korvane
