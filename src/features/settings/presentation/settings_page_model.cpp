/*
 * Serves the settings page: the colour palette, the version texts, the update check, the demo data
 * and the shop's shutdown. Palette changes go to the shell services first and then to the
 * database, and paletteChanged is driven by the services' own signal. The demo data and the
 * shutdown check a permission, hold the busy state and verify the administrator's PIN in a
 * database job before touching anything. The shutdown has two stages, the PIN check and then
 * runShutdown, whose end is followed on the shell services so that it can outlast the page.
 */
#include "features/settings/presentation/settings_page_model.h"

#include "core/controls/shell_services.h"
#include "core/controls/app_palette.h"
#include "core/database/app_settings_store.h"
#include "core/database/database_location.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/clock.h"
#include "features/onboarding/domain/demo_data_seeder.h"
#include "core/shop/shop_context.h"
#include "features/settings/domain/admin_pin_check.h"

#include <iterator>

#include <QCoreApplication>

namespace korvane {

namespace {

// The names in presetColorNames follow this order. The assertion there compares only the two
// lengths, so a moved colour needs its name moved by hand.
constexpr QRgb kPresets[] = {0xFF2F6BFF, 0xFF6750A4, 0xFF00897B, 0xFF2E7D32, 0xFFF57C00, 0xFFD32F2F,
                             0xFFC2185B, 0xFF455A64, 0xFFF9A825, 0xFF689F38, 0xFF00ACC1};

const QString kPaletteKey = settingKeys::palette;
const QString kDemoFailedMessage = QStringLiteral("Não foi possível carregar os dados de demonstração.");

} // namespace

SettingsPageModel::SettingsPageModel(QObject *parent) : PageViewModel(parent) {}

void SettingsPageModel::servicesReady()
{
    connect(services(), &ShellServices::colorsChanged, this, &SettingsPageModel::paletteChanged);
    // Before the services arrive paletteIsDefault answers true, so whatever read it early is told
    // to read again.
    emit paletteChanged();
}

QVariantList SettingsPageModel::presetColors()
{
    QVariantList out;
    for (QRgb rgb : kPresets)
        out << QVariant::fromValue(QColor::fromRgba(rgb));
    return out;
}

QStringList SettingsPageModel::presetColorNames(const QString &language)
{
    static const char *const names[][2] = {
        {"Azul", "Blue"},         {"Roxo", "Purple"},         {"Verde-azulado", "Teal"},
        {"Verde", "Green"},       {"Laranja", "Orange"},      {"Vermelho", "Red"},
        {"Rosa", "Pink"},         {"Cinzento-azulado", "Blue grey"}, {"Amarelo", "Yellow"},
        {"Verde-lima", "Lime green"}, {"Ciano", "Cyan"},
    };
    static_assert(std::size(names) == std::size(kPresets));
    // Every language other than "en" gets the Portuguese names.
    const int english = language == u"en" ? 1 : 0;
    QStringList out;
    for (const auto &name : names)
        out << QString::fromUtf8(name[english]);
    return out;
}

bool SettingsPageModel::isPreset(const QColor &color)
{
    // The alpha takes part in the comparison: 0xFF2F6BFF is a preset, while the same blue as
    // 0x802F6BFF is not.
    const QRgb rgb = color.rgba();
    return std::find(std::begin(kPresets), std::end(kPresets), rgb) != std::end(kPresets);
}

bool SettingsPageModel::paletteIsDefault() const
{
    return !services() || services()->palette() == AppPalette();
}

QString SettingsPageModel::productLine() const
{
    return QStringLiteral("Korvane • schema %1").arg(AppDatabase::schemaVersion);
}

QString SettingsPageModel::installedVersion() const
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        return {};
    // The text after the plus sign is the build, and 1 stands in when there is none: "2.3.0+45"
    // ends as "2.3.0 (45)" and "2.3.0" as "2.3.0 (1)".
    const QStringList parts = version.split(u'+');
    const QString build = parts.size() > 1 ? parts.at(1) : QStringLiteral("1");
    return translated(QStringLiteral("Versão instalada")) + QStringLiteral(": ") + parts.at(0) +
           QStringLiteral(" (") + build + QStringLiteral(")");
}

void SettingsPageModel::setPaletteColor(int slot, const QColor &color)
{
    if (!services() || !color.isValid())
        return;
    const AppPalette current = services()->palette();
    const QRgb rgb = color.rgba();
    // copyWith takes the colours by position, in the order of Slot, and an empty optional stands
    // for a colour that is not being replaced. An unknown slot saves nothing.
    switch (slot) {
    case Primary: savePalette(current.copyWith(rgb)); break;
    case Secondary: savePalette(current.copyWith(std::nullopt, rgb)); break;
    case Background: savePalette(current.copyWith(std::nullopt, std::nullopt, rgb)); break;
    default: break;
    }
}

void SettingsPageModel::resetPalette()
{
    savePalette(AppPalette());
}

void SettingsPageModel::savePalette(const AppPalette &palette)
{
    if (!services())
        return;
    services()->setPalette(palette);
    // Without a database the new colours still reach the window; they are just not stored.
    if (!db())
        return;
    const QString text = paletteSettingText(palette);
    const Timestamp now = clock().nowUtc();
    async::onOwner(db()->run([text, now](AppDatabase &db) { writeAppSetting(db, kPaletteKey, text, now); }),
        this, [this](QFuture<void> done) {
            try {
                // The job has already ended here. The call is made because it rethrows an
                // exception the job left in the future, which is how a failed write is noticed.
                done.waitForFinished();
            } catch (const std::exception &e) {
                // The window keeps the colours; the user learns they were not kept.
                if (alerts())
                    alerts()->showAppError(this, QStringLiteral("Não foi possível guardar a paleta de cores."),
                                           errorMessage(e));
            }
        });
}

void SettingsPageModel::checkForUpdates()
{
    if (services())
        services()->checkForAppUpdate(this);
}

void SettingsPageModel::loadDemoData(const QString &pin)
{
    if (!db() || busy() || !allow(QStringLiteral("settings.manage")))
        return;
    setBusy(true);
    // The PIN is copied into the job, but the clock and the identifier source are references and
    // must outlive it.
    async::onOwner(db()->run([pin, &clock = clock(), &uuids = uuids()](AppDatabase &db) -> Result<void> {
            const Result<void> checked = AdminPinCheck(db, clock).verify(
                pin, QStringLiteral("Defina um PIN para o administrador antes de carregar dados fictícios."));
            // Returned as it is, so a wrong or undefined PIN keeps its own message and nothing is
            // seeded.
            if (checked.isFailure())
                return checked;
            try {
                const Company company = requireCompany(db);
                // Asked before seeding so that a shop without a primary warehouse gets a message
                // that says so, and not the general one from the catch below.
                if (!ShopContext(db).primaryWarehouse(company.id))
                    return ValidationFailure(DemoDataSeeder::kNoPrimaryWarehouseMessage);
                DemoDataSeeder(db, uuids, clock).seed(company);
                return {};
            } catch (...) {
                return StorageFailure(kDemoFailedMessage, std::current_exception());
            }
        }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = resultOf(done, kDemoFailedMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            emit demoDataLoaded();
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Dados de demonstração prontos."));
        });
}

void SettingsPageModel::shutDownShop(const QString &pin)
{
    // It erases the shop from this computer: its backups' right as well. The
    // shell's Google sign-in is signed out with it.
    if (!db() || busy() || (!credentials_ && !services()) || !allow(QStringLiteral("settings.manage"))
        || !allow(QStringLiteral("backup.manage")))
        return;
    // Stays raised across both stages. A failed PIN check lowers it here and a failed shutdown
    // lowers it in runShutdown; after a success it is left up, since the program is about to
    // restart.
    setBusy(true);
    async::onOwner(db()->run([pin, &clock = clock()](AppDatabase &db) { return ShopShutdown(db, clock).verifyAdminPin(pin); }),
        this, [this](QFuture<Result<void>> done) {
            const Result<void> checked = resultOf(done, ShopShutdown::kFailedMessage);
            if (checked.isFailure()) {
                setBusy(false);
                showFailure(checked.failure());
                return;
            }
            runShutdown();
        });
}

void SettingsPageModel::runShutdown()
{
    // Tested again because the services may have gone while the PIN was being verified, and
    // without set credentials the Google sign-in has to come from them.
    if (!credentials_ && !services()) {
        setBusy(false);
        return;
    }
    ShopShutdownSteps steps;
    // The step captures the services and the database pointer but not the page, so it does not
    // depend on the page still being open when it runs.
    if (services())
        steps.stopBackgroundSync = [container = services(), db = databasePointer()] {
            // With the services gone there is no synchronization to stop through them, and a
            // finished future lets the shutdown continue.
            return container ? container->stopSynchronization(*db) : QtFuture::makeReadyFuture();
        };
    // A folder or credentials set on the page take precedence over the platform's folder and the
    // application's own credentials.
    steps.documentsDirectory = documents_.isEmpty() ? DatabaseLocation::platform().documentsDirectory : documents_;
    steps.credentials = credentials_ ? *credentials_ : ShopCredentials::forApplication(services()->googleAuth());
    // Both pointers turn null when their object is destroyed, and the handler below tests each
    // before use.
    QPointer<SettingsPageModel> self(this);
    QPointer<ShellServices> container(services());
    // Followed on the container, not the page: once the database is empty the
    // program must start again even if the user has left the page.
    QObject *context = services() ? static_cast<QObject *>(services()) : this;
    async::onOwner(ShopShutdown::run(databasePointer(), clock(), std::move(steps)), context, [self, container](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            // The page is needed only to show a failure. If it has gone, the failure ends here and
            // the program is not restarted.
            if (self) {
                self->setBusy(false);
                self->showFailure(StorageFailure(ShopShutdown::kFailedMessage, std::current_exception()));
            }
            return;
        }
        if (container)
            container->restartProgram();
    });
}

} // namespace korvane

#include "moc_settings_page_model.cpp"
