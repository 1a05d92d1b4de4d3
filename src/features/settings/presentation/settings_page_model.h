#pragma once

#include "core/controls/page_view_model.h"
#include "features/settings/domain/shop_shutdown.h"

#include <QColor>
#include <QPointer>
#include <QVariantList>

namespace korvane {

class AppPalette;

// The settings hub: the palette (applied to the window at once, then stored),
// the manual update check and the tiles' texts. The theme mode and the
// language live in the container's theme for the running program only.
class SettingsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QVariantList presetColors READ presetColors CONSTANT)
    Q_PROPERTY(bool paletteIsDefault READ paletteIsDefault NOTIFY paletteChanged)
    // "Korvane • schema 15".
    Q_PROPERTY(QString productLine READ productLine CONSTANT)
    // The installed version and build, empty while unknown.
    Q_PROPERTY(QString installedVersion READ installedVersion CONSTANT)

public:
    enum Slot { Primary, Secondary, Background };
    Q_ENUM(Slot)

    explicit SettingsPageModel(QObject *parent = nullptr);

    static QVariantList presetColors();
    bool paletteIsDefault() const;
    QString productLine() const;
    QString installedVersion() const;

    // Whether the colour is one of the presets (alpha included).
    Q_INVOKABLE static bool isPreset(const QColor &color);
    // The names of the preset colours, in their order, for screen readers.
    Q_INVOKABLE static QStringList presetColorNames(const QString &language);
    // Replaces one colour of the palette and saves it.
    Q_INVOKABLE void setPaletteColor(int slot, const QColor &color);
    Q_INVOKABLE void resetPalette();
    Q_INVOKABLE void checkForUpdates();
    // After the administrator's PIN, the demo shop; "Dados de demonstração
    // prontos." when it is in.
    Q_INVOKABLE void loadDemoData(const QString &pin);
    // After the administrator's PIN, erases the shop from this computer and
    // starts the program again; a failure is shown and the program goes on.
    Q_INVOKABLE void shutDownShop(const QString &pin);

    // Tests keep the shutdown inside their own folder and secret store.
    void setDocumentsDirectory(const QString &folder) { documents_ = folder; }
    void setShutdownCredentials(ShopCredentials credentials) { credentials_ = std::move(credentials); }

    // The window follows first; the stored text follows the window.
    void savePalette(const AppPalette &palette);

signals:
    void paletteChanged();
    void demoDataLoaded();

protected:
    void servicesReady() override;

private:
    void runShutdown();

    QString documents_;
    std::optional<ShopCredentials> credentials_;
};

} // namespace korvane
