/*
 * Applies changes of palette, mode and language and announces them. Palette and mode changes end
 * in rebuild(), which makes all colours anew, while a language change is passed to both
 * translators and leaves the colours alone. Setting a value that is already in force does nothing.
 */
#include "core/controls/theme/theme_controller.h"

#include "l10n/localized_text.h"

#include <QGuiApplication>
#include <QPalette>

#include <cstring>

namespace korvane {

QString AppTextTranslator::translate(const char *context, const char *sourceText, const char *, int) const
{
    if (!sourceText)
        return {};
    // The toolkit's own classes have contexts like "QQuickAbstractButton".
    if (context && context[0] == 'Q' && context[1] >= 'A' && context[1] <= 'Z')
        return {};
    // The source texts are Portuguese already, so only English needs a lookup.
    if (language_ != QLatin1String("en"))
        return {};
    const QString source = QString::fromUtf8(sourceText);
    const QString translated = translateAppText(language_, source);
    // An unchanged text is reported as a null string, which tells Qt to try the other installed
    // translators and finally show the source.
    return translated == source ? QString() : translated;
}

ThemeController::ThemeController(AppPalette palette, QObject *parent) : QObject(parent), palette_(palette)
{
    translator_.setLanguage(language_);
    toolkit_.setLanguage(language_);
    rebuild();
}

void ThemeController::setPalette(const AppPalette &palette)
{
    if (palette == palette_)
        return;
    palette_ = palette;
    rebuild();
}

void ThemeController::setPaletteColors(const QColor &primary, const QColor &secondary, const QColor &background)
{
    setPalette(AppPalette(primary.rgba(), secondary.rgba(), background.rgba()));
}

void ThemeController::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    // modeChanged goes out before the rebuild, so its handlers still see the old colours.
    mode_ = mode;
    emit modeChanged();
    rebuild();
}

void ThemeController::setLanguage(const QString &language)
{
    if (language != QLatin1String("pt") && language != QLatin1String("en"))
        return;
    if (language == language_)
        return;
    language_ = language;
    // Both translators switch before the signal, so texts fetched by its handlers are in the new
    // language.
    translator_.setLanguage(language);
    toolkit_.setLanguage(language);
    emit languageChanged();
}

QString ThemeController::translate(const QString &portuguese) const
{
    return translateAppText(language_, portuguese);
}

bool ThemeController::systemPrefersDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as dark.
    return window.lightness() < 128;
}

void ThemeController::rebuild()
{
    const bool dark = mode_ == Dark || (mode_ == System && systemPrefersDark());
    colors_ = dark ? AppTheme::dark(palette_) : AppTheme::light(palette_);
    emit colorsChanged();
}

} // namespace korvane

#include "moc_theme_controller.cpp"
