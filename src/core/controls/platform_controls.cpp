/*
 * Answers questions the common controls share: where the back button leads, what a status code is
 * called and how long a double-click may take. Nothing here keeps state.
 */
#include "core/controls/platform_controls.h"

#include "l10n/status_label.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <utility>

namespace korvane {

QString PlatformControls::parentPathOf(const QString &location)
{
    // The first match wins, so the longer prefix precedes "/inventory/": "/inventory/counts/7"
    // gives "/inventory/counts", while "/inventory/counts" itself gives "/inventory".
    static const std::pair<const char *, const char *> rules[] = {
        {"/products/", "/products"},   {"/inventory/counts/", "/inventory/counts"},
        {"/inventory/", "/inventory"}, {"/purchases/", "/purchases"},
        {"/sales/", "/sales"},         {"/settings/", "/settings"},
    };
    for (const auto &[prefix, target] : rules) {
        if (location.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(target);
    }
    return QStringLiteral("/dashboard");
}

QString PlatformControls::statusLabel(const QString &language, const QString &code) const
{
    return korvane::statusLabel(language, code);
}

int PlatformControls::doubleClickInterval() const
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

} // namespace korvane

#include "moc_platform_controls.cpp"
