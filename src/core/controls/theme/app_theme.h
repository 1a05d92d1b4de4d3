#pragma once

#include "core/controls/app_palette.h"

#include <QColor>

namespace korvane {

// The colours of one brightness, made from the palette. Roles the palette does
// not fix are derived from the primary colour's hue.
struct ThemeColors {
    bool dark = false;

    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;

    QColor surface;            // scheme surface, cards
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;

    QColor pageBackground;     // also the app bar's background
    QColor card;
    QColor navigationBackground; // bottom bar and rail
    QColor inputFill;
    QColor divider;
};

class AppTheme {
public:
    static ThemeColors light(const AppPalette &palette) { return build(false, palette); }
    static ThemeColors dark(const AppPalette &palette) { return build(true, palette); }

private:
    static ThemeColors build(bool dark, const AppPalette &palette);
};

} // namespace korvane
