#pragma once

#include <QColor>
#include <QRgb>
#include <QString>

#include <optional>

namespace korvane {

// Hue in degrees [0, 360), saturation and lightness in [0, 1], alpha in [0, 1].
struct HslColor {
    double alpha = 1.0;
    double hue = 0.0;
    double saturation = 0.0;
    double lightness = 0.0;

    static HslColor fromRgb(QRgb colour);
    QRgb toRgb() const;
};

// The shop's three colours. The default background is also the reference blue
// from which tint() measures how far the shop moved its background.
class AppPalette {
public:
    static constexpr QRgb kDefaultPrimary = 0xFF2F6BFF;
    static constexpr QRgb kDefaultSecondary = 0xFF1AC6D9;
    static constexpr QRgb kDefaultBackground = 0xFF2F6BFF;
    static constexpr QRgb kReferenceBlue = kDefaultBackground;

    constexpr AppPalette() = default;
    constexpr AppPalette(QRgb primary, QRgb secondary, QRgb background)
        : primary_(primary), secondary_(secondary), background_(background)
    {
    }

    constexpr QRgb primary() const { return primary_; }
    constexpr QRgb secondary() const { return secondary_; }
    constexpr QRgb background() const { return background_; }

    AppPalette copyWith(std::optional<QRgb> primary = std::nullopt, std::optional<QRgb> secondary = std::nullopt,
                        std::optional<QRgb> background = std::nullopt) const;

    // Moves a design colour by the hue and saturation the shop's background
    // differs from the reference blue; lightness and alpha stay.
    QRgb tint(QRgb colour) const;
    QColor tintColor(QRgb colour) const { return QColor::fromRgba(tint(colour)); }

    friend constexpr bool operator==(const AppPalette &a, const AppPalette &b)
    {
        return a.primary_ == b.primary_ && a.secondary_ == b.secondary_ && a.background_ == b.background_;
    }

private:
    QRgb primary_ = kDefaultPrimary;
    QRgb secondary_ = kDefaultSecondary;
    QRgb background_ = kDefaultBackground;
};

size_t qHash(const AppPalette &palette, size_t seed = 0) noexcept;

// Reads an integer the way the stored palette is written: optional sign,
// decimal digits or "0x" and hexadecimal digits, blanks around ignored.
// Nothing on a format error or a value outside 64 bits.
std::optional<qint64> parsePaletteInteger(const QString &text);

// The palette held in the "appearance.palette" text: two or three integers
// (ARGB, low 32 bits) separated by commas. Nothing when the text is malformed.
std::optional<AppPalette> parsePaletteSetting(const QString &text);

// The "appearance.palette" text of a palette: the three ARGB values as
// unsigned decimals joined by "," ("4281297919,4279944921,4281297919").
QString paletteSettingText(const AppPalette &palette);

} // namespace korvane
