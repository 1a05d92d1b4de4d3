/*
 * Recolours design colours from the shop's background and converts palettes to and from their
 * stored text. tint() takes a colour apart with HslColor::fromRgb, turns its hue and scales its
 * saturation by how the background compares with the reference blue, then rebuilds it with toRgb.
 * parsePaletteSetting splits the stored text and passes each part to parsePaletteInteger;
 * paletteSettingText writes a form they read back.
 */
#include "core/controls/app_palette.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

double positiveModulo(double value, double divisor)
{
    // std::fmod keeps the sign of its first argument, so a negative remainder is lifted by one
    // divisor: -0.5 modulo 6 becomes 5.5.
    const double r = std::fmod(value, divisor);
    return r < 0 ? r + divisor : r;
}

} // namespace

HslColor HslColor::fromRgb(QRgb colour)
{
    const double red = qRed(colour) / 255.0;
    const double green = qGreen(colour) / 255.0;
    const double blue = qBlue(colour) / 255.0;
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    const double delta = max - min;

    double hue = 0.0;
    // A grey has no spread between its channels, so it keeps hue 0 and delta is not used as a
    // divisor.
    if (max != 0.0 && delta != 0.0) {
        // The strongest channel picks the third of the colour wheel. For 0xFF2F6BFF that is blue:
        // (47 - 107) / 208 + 4 is about 3.71, giving a hue near 222.7.
        if (max == red)
            hue = 60.0 * positiveModulo((green - blue) / delta, 6.0);
        else if (max == green)
            hue = 60.0 * ((blue - red) / delta + 2.0);
        else
            hue = 60.0 * ((red - green) / delta + 4.0);
    }
    const double lightness = (max + min) / 2.0;
    double saturation = 0.0;
    // Black and white would make the divisor zero, so they keep saturation 0.
    if (lightness != 1.0 && lightness != 0.0)
        saturation = std::clamp(delta / (1.0 - std::fabs(2.0 * lightness - 1.0)), 0.0, 1.0);
    return HslColor{qAlpha(colour) / 255.0, hue, saturation, lightness};
}

QRgb HslColor::toRgb() const
{
    const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
    const double h = positiveModulo(hue, 360.0);
    const double secondary = chroma * (1.0 - std::fabs(positiveModulo(h / 60.0, 2.0) - 1.0));
    // The amount added to all three channels to reach the lightness. For 0xFF2F6BFF it is about
    // 0.184, so green, with a secondary of about 0.235, comes back as 107.
    const double match = lightness - chroma / 2.0;
    double r = 0, g = 0, b = 0;
    if (h < 60) {
        r = chroma; g = secondary;
    } else if (h < 120) {
        r = secondary; g = chroma;
    } else if (h < 180) {
        g = chroma; b = secondary;
    } else if (h < 240) {
        g = secondary; b = chroma;
    } else if (h < 300) {
        r = secondary; b = chroma;
    } else {
        r = chroma; b = secondary;
    }
    auto channel = [match](double v) { return std::clamp(static_cast<int>(std::lround((v + match) * 255.0)), 0, 255); };
    return qRgba(channel(r), channel(g), channel(b), std::clamp(static_cast<int>(std::lround(alpha * 255.0)), 0, 255));
}

AppPalette AppPalette::copyWith(std::optional<QRgb> primary, std::optional<QRgb> secondary,
                                std::optional<QRgb> background) const
{
    return AppPalette(primary.value_or(primary_), secondary.value_or(secondary_), background.value_or(background_));
}

QRgb AppPalette::tint(QRgb colour) const
{
    // The default background returns the colour bit for bit, with no rounding through HSL.
    if (background_ == kReferenceBlue)
        return colour;
    const HslColor reference = HslColor::fromRgb(kReferenceBlue);
    const HslColor shop = HslColor::fromRgb(background_);
    HslColor c = HslColor::fromRgb(colour);
    // A pure red background has hue 0, so a colour at hue 200 moves to 200 - 222.7, which wraps to
    // about 337.3.
    c.hue = positiveModulo(c.hue + shop.hue - reference.hue, 360.0);
    // The reference blue is saturated, so the division is safe.
    c.saturation = std::clamp(c.saturation * shop.saturation / reference.saturation, 0.0, 1.0);
    return c.toRgb();
}

size_t qHash(const AppPalette &palette, size_t seed) noexcept
{
    // Hashes the same three colours operator== compares, so equal palettes get equal hashes.
    return qHashMulti(seed, palette.primary(), palette.secondary(), palette.background());
}

std::optional<qint64> parsePaletteInteger(const QString &text)
{
    QStringView s = QStringView(text).trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    // A bare "0x" stays decimal and then fails on its "x".
    if (s.size() > 2 && s.front() == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return std::nullopt;
    // Checked by hand because Qt's conversions accept more, such as blanks or a second sign.
    for (const QChar c : s) {
        const bool ok = base == 10 ? (c >= u'0' && c <= u'9') : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    if (base == 10) {
        // The sign goes back on before converting, so the lowest 64-bit value still fits.
        const qint64 v = (negative ? QString(u'-') + s.toString() : s.toString()).toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    // Hexadecimal up to 64 bits, as the stored numbers are bit patterns.
    const quint64 v = s.toString().toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<qint64>(negative ? 0 - v : v);
}

std::optional<AppPalette> parsePaletteSetting(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    // With only two parts the third colour keeps this default background.
    QRgb colours[3] = {0, 0, AppPalette::kDefaultBackground};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto value = parsePaletteInteger(parts[i]);
        if (!value)
            return std::nullopt;
        // Signed and unsigned spellings meet here: -13669377 and 4281297919 both give 0xFF2F6BFF.
        colours[i] = static_cast<QRgb>(static_cast<quint64>(*value) & 0xFFFFFFFFu);
    }
    return AppPalette(colours[0], colours[1], colours[2]);
}

QString paletteSettingText(const AppPalette &palette)
{
    return QStringLiteral("%1,%2,%3").arg(palette.primary()).arg(palette.secondary()).arg(palette.background());
}

} // namespace korvane
