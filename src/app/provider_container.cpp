/*
 * Builds the run's shared services from the overrides and wires them together. With a database it
 * also makes the session, branding and database handle; without one these stay null and database()
 * throws. Changes of route, user, lock, permissions or sale activity all lead to
 * updates_.offerGateChanged(), and mayOfferUpdates() gives the answer from the state at that
 * moment. A restart sets a process-wide flag and ends the event loop, after which the flag can be
 * read through restartRequested().
 */
#include "app/provider_container.h"

#include "core/controls/permission_gate.h"
#include "core/database/app_database.h"
#include "core/network/google_drive_auth_service.h"
#include "core/notifications/local_notification_service.h"

#include <QCoreApplication>
#include <QPointer>

#include <stdexcept>

namespace korvane {

namespace {
// A QPointer, so current() gives null once the newest container is destroyed; an older one still
// alive does not take its place.
QPointer<ProviderContainer> &currentContainer()
{
    static QPointer<ProviderContainer> container;
    return container;
}
} // namespace

namespace {
bool &restartFlag()
{
    static bool requested = false;
    return requested;
}
} // namespace

bool ProviderContainer::restartRequested()
{
    return restartFlag();
}

ProviderContainer::ProviderContainer(Overrides overrides, QObject *parent)
    : AppServices(parent),
      database_(std::move(overrides.database)),
      background_(overrides.background ? std::move(overrides.background) : std::make_shared<BackgroundServices>()),
      googleAuth_(overrides.googleAuth ? *overrides.googleAuth : GoogleDriveAuthService::instance()),
      notifications_(overrides.notifications ? *overrides.notifications : LocalNotificationService::instance()),
      theme_(overrides.palette.value_or(AppPalette())),
      alerts_([this] { return theme_.language(); }),
      updates_(alerts_)
{
    connect(&theme_, &ThemeController::languageChanged, this, &ShellServices::languageChanged);
    connect(&theme_, &ThemeController::colorsChanged, this, &ShellServices::colorsChanged);
    // The flag is set before the loop is told to exit, so it is there when exec returns. A handler
    // given to setRestartHandler replaces both steps, and the flag then stays false.
    restart_ = [] {
        restartFlag() = true;
        QCoreApplication::exit(0);
    };
    if (database_) {
        databaseHandle_ = std::make_unique<DatabaseHandle>(database_, overrides.clock ? *overrides.clock : Clock::system(),
                                                           overrides.uuids ? *overrides.uuids : UuidGenerator::instance());
        session_ = std::make_unique<SessionState>(*database_);
        // A user switched off or removed while signed in is signed out.
        connect(session_.get(), &SessionState::sessionEnded, this, &ProviderContainer::signOut);
        branding_ = std::make_unique<CompanyBranding>(database_);
    }
    updates_.setOfferGate([this] { return mayOfferUpdates(); });
    const auto gateMoved = [this] { updates_.offerGateChanged(); };
    connect(&router_, &AppRouter::locationChanged, this, gateMoved);
    if (session_) {
        connect(&session_->sessionUserIdProvider(), &SessionUserIdState::changed, this, gateMoved);
        connect(&session_->sessionLockedProvider(), &SessionLockedState::changed, this, gateMoved);
        connect(&session_->activePermissionsProvider(), &ActivePermissionsState::changed, this, gateMoved);
    }
    currentContainer() = this;
}

// Keeps the set of tills with a sale open. Repeating true for a till already in the set adds no
// second destroyed connection; a null till is ignored.
void ProviderContainer::setSaleInProgress(QObject *till, bool inProgress)
{
    if (!till)
        return;
    if (inProgress && !tillsSelling_.contains(till)) {
        tillsSelling_.insert(till);
        // By now the till's derived parts are gone, so the pointer serves as a key and is not used
        // to call the till.
        connect(till, &QObject::destroyed, this, [this](QObject *gone) {
            tillsSelling_.remove(gone);
            saleActivityChanged();
        });
    } else if (!inProgress) {
        tillsSelling_.remove(till);
    }
    saleActivityChanged();
}

// Reports only the move between no till selling and some. With two tills selling, the end of one
// sale changes nothing; the end of the second reopens the gate.
void ProviderContainer::saleActivityChanged()
{
    const bool selling = !tillsSelling_.isEmpty();
    if (selling == selling_)
        return;
    selling_ = selling;
    updates_.offerGateChanged();
}

bool ProviderContainer::saleInProgress() const
{
    return selling_;
}

bool ProviderContainer::mayOfferUpdates() const
{
    if (!session_ || saleInProgress())
        return false;
    // The start page and the first-run set-up are not the main window: the
    // question would reach whoever stands at the counter.
    const QString location = router_.location();
    // "/" is compared whole, since every route starts with it; "/onboarding" is a prefix, so its
    // sub-routes are refused too.
    if (location == QLatin1String("/") || location.startsWith(QLatin1String("/onboarding")))
        return false;
    // Permissions count only once their status is Ready; until then the answer is no, and their
    // changed signal has the gate asked again.
    const ActivePermissionsState &permissions = session_->activePermissionsProvider();
    return session_->sessionUserIdProvider().hasUser() && !session_->sessionLockedProvider().value() &&
           permissions.status() == ActivePermissionsState::Status::Ready &&
           permissions.holds(QStringLiteral("settings.manage"));
}

ProviderContainer::~ProviderContainer() = default;

AppDatabase &ProviderContainer::database() const
{
    if (!database_)
        throw std::logic_error("Database provider requires a bootstrap override");
    return *database_;
}

ActivePermissionsState *ProviderContainer::permissions() const
{
    return session_ ? &session_->activePermissionsProvider() : nullptr;
}

// Reparenting makes the container delete the timer with itself; timer must not be null.
void ProviderContainer::adoptTimer(QTimer *timer)
{
    timer->setParent(this);
}

bool ProviderContainer::allow(const QString &code)
{
    return allowAction(permissions(), &alerts_, this, code);
}

// Also runs when the session ends by itself, through sessionEnded. The session is ended before the
// route changes, so the start page opens with the user already signed out.
void ProviderContainer::signOut()
{
    if (session_)
        session_->signOut();
    router_.go(QStringLiteral("/"));
}

ProviderContainer *ProviderContainer::current()
{
    return currentContainer().data();
}

} // namespace korvane

#include "moc_provider_container.cpp"
