/*
 * Holds the appearance and language of the running program and offers them to QML as properties.
 * The palette and the mode are the inputs from which the theme colours are derived, and the colour
 * getters read that derived set or the palette itself. The language is kept here and copied into
 * two translators, one for the program's texts and one for Qt's own. Type sizes and spacing are
 * constants that take no part in any change.
 */
#pragma once

#include "core/controls/app_palette.h"
#include "core/controls/theme/app_theme.h"
#include "core/controls/theme/toolkit_translations.h"

#include <QColor>
#include <QObject>
#include <QTranslator>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// Turns the program's Portuguese source texts into the chosen language.
// Texts of the toolkit itself (contexts like "QQuickControl") pass untouched.
class AppTextTranslator : public QTranslator {
public:
    explicit AppTextTranslator(QObject *parent = nullptr) : QTranslator(parent) {}
    // Only stores the code, which the next translate() call uses; texts already on screen do not
    // change by this alone.
    void setLanguage(const QString &language) { language_ = language; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    // No translation file is loaded, so the base class would call this translator empty, and Qt
    // announces no language change when an empty one is installed.
    bool isEmpty() const override { return false; }

private:
    QString language_ = QStringLiteral("pt");
};

// The shared states of appearance and language: the palette, the theme mode
// and the locale. None of them is stored here; every run starts in Portuguese
// following the system's light or dark mode.
class ThemeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY colorsChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)

    Q_PROPERTY(QColor palettePrimary READ palettePrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor paletteSecondary READ paletteSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor paletteBackground READ paletteBackground NOTIFY colorsChanged)

    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY colorsChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor card READ card NOTIFY colorsChanged)
    Q_PROPERTY(QColor navigationBackground READ navigationBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor inputFill READ inputFill NOTIFY colorsChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY colorsChanged)

    // Type sizes and spacing shared by every page: one step of the scale
    // each, so that pages stay alike when one changes.
    Q_PROPERTY(int fontCaption MEMBER fontCaption_ CONSTANT)
    Q_PROPERTY(int fontSmall MEMBER fontSmall_ CONSTANT)
    Q_PROPERTY(int fontBody MEMBER fontBody_ CONSTANT)
    Q_PROPERTY(int fontEmphasis MEMBER fontEmphasis_ CONSTANT)
    Q_PROPERTY(int fontSubtitle MEMBER fontSubtitle_ CONSTANT)
    Q_PROPERTY(int fontTitle MEMBER fontTitle_ CONSTANT)
    Q_PROPERTY(int fontHeadline MEMBER fontHeadline_ CONSTANT)
    Q_PROPERTY(int spacingTight MEMBER spacingTight_ CONSTANT)
    Q_PROPERTY(int spacingSmall MEMBER spacingSmall_ CONSTANT)
    Q_PROPERTY(int spacingMedium MEMBER spacingMedium_ CONSTANT)
    Q_PROPERTY(int spacingLarge MEMBER spacingLarge_ CONSTANT)
    Q_PROPERTY(int spacingWide MEMBER spacingWide_ CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER cardRadius_ CONSTANT)

public:
    // System is settled to light or dark at each rebuild; the other two ignore the desktop's
    // colours.
    enum Mode { System, Light, Dark };
    Q_ENUM(Mode)

    explicit ThemeController(AppPalette palette = AppPalette(), QObject *parent = nullptr);

    const AppPalette &palette() const { return palette_; }
    // An equal palette is ignored, so colorsChanged is not emitted for it.
    void setPalette(const AppPalette &palette);
    // Lets QML hand over plain colours; they are packed into an AppPalette and take the same path
    // as setPalette().
    Q_INVOKABLE void setPaletteColors(const QColor &primary, const QColor &secondary, const QColor &background);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    // Tells what the last rebuild settled on, not the mode: with System it may be either.
    bool isDark() const { return colors_.dark; }

    // "pt" or "en"; anything else is refused.
    QString language() const { return language_; }
    // Emits languageChanged only on a real change, after both translators have switched.
    void setLanguage(const QString &language);
    // The program's text in the current language.
    Q_INVOKABLE QString translate(const QString &portuguese) const;
    // The controller owns the translator, so the reference must not be used after the controller
    // is gone.
    QTranslator &translator() { return translator_; }
    // Qt's own texts in the same language; the window's scope installs them.
    ToolkitTranslations &toolkitTranslations() { return toolkit_; }

    const ThemeColors &colors() const { return colors_; }

    // These three give the palette's own colours, unaffected by light or dark.
    QColor palettePrimary() const { return QColor::fromRgba(palette_.primary()); }
    QColor paletteSecondary() const { return QColor::fromRgba(palette_.secondary()); }
    QColor paletteBackground() const { return QColor::fromRgba(palette_.background()); }
    // The getters from here on read colors_, which a rebuild replaces as a whole; that is why they
    // share one notify signal.
    QColor primary() const { return colors_.primary; }
    QColor onPrimary() const { return colors_.onPrimary; }
    QColor secondary() const { return colors_.secondary; }
    QColor error() const { return colors_.error; }
    QColor surface() const { return colors_.surface; }
    QColor onSurface() const { return colors_.onSurface; }
    QColor onSurfaceVariant() const { return colors_.onSurfaceVariant; }
    QColor surfaceContainerHighest() const { return colors_.surfaceContainerHighest; }
    QColor outline() const { return colors_.outline; }
    QColor outlineVariant() const { return colors_.outlineVariant; }
    QColor pageBackground() const { return colors_.pageBackground; }
    QColor card() const { return colors_.card; }
    QColor navigationBackground() const { return colors_.navigationBackground; }
    QColor inputFill() const { return colors_.inputFill; }
    QColor divider() const { return colors_.divider; }

    // Whether the system asks for dark colours.
    static bool systemPrefersDark();

signals:
    void modeChanged();
    // Emitted by each rebuild, even when the colours come out the same, as when going from Light
    // to System on a light desktop.
    void colorsChanged();
    void languageChanged();

private:
    // Reads palette_ and mode_, so a setter must store its new value before calling it.
    void rebuild();

    // The sizes and spacings are exposed as CONSTANT: QML bindings are never told of a change, so
    // the values must stay fixed after construction.
    int fontCaption_ = 12;
    int fontSmall_ = 13;
    int fontBody_ = 14;
    int fontEmphasis_ = 15;
    int fontSubtitle_ = 16;
    int fontTitle_ = 19;
    int fontHeadline_ = 22;
    // Spacing grows in steps of four, from 4 to 20.
    int spacingTight_ = 4;
    int spacingSmall_ = 8;
    int spacingMedium_ = 12;
    int spacingLarge_ = 16;
    int spacingWide_ = 20;
    int cardRadius_ = 12;

    AppPalette palette_;
    Mode mode_ = System;
    // The constructor copies this into both translators, so this default decides the starting
    // language for all three.
    QString language_ = QStringLiteral("pt");
    // Derived from palette_ and mode_; the constructor fills it, so the getters give real colours
    // from the start.
    ThemeColors colors_;
    AppTextTranslator translator_;
    ToolkitTranslations toolkit_;
};

} // namespace korvane
