/*
 * Runs an update check from the search to the installation, one at a time. A found release moves
 * the phase to Asking, or is held back while the gate is closed; the answer then starts the
 * download or ends the check. The paths that finish a check meet in end(), which resets the state
 * and completes the caller's future. Replies arrive later, so each callback first looks at a
 * shared flag that the destructor clears.
 */
#include "core/update/app_update_prompt.h"

#include "core/controls/error_dialog.h"
#include "core/network/async.h"
#include "core/security/services/installation_settings.h"
#include "core/utils/log_categories.h"

#include <QPromise>

namespace korvane {

namespace {

// Reads the settings file on each call, so a changed service address counts from the next check.
AppUpdateService::Options installationOptions()
{
    AppUpdateService::Options options;
    options.serviceUrl = InstallationSettings::load(InstallationSettings::defaultFilePath()).updateServiceUrl();
    return options;
}

} // namespace

AppUpdatePrompt::AppUpdatePrompt(AppAlerts &alerts, OptionsSource options, QObject *parent)
    : QObject(parent), alerts_(alerts), options_(options ? std::move(options) : OptionsSource(installationOptions)),
      installed_(InstalledVersion::current())
{
}

AppUpdatePrompt::~AppUpdatePrompt()
{
    // Replies still running settle while the members go; they must find no one.
    *alive_ = false;
}

void AppUpdatePrompt::setPhase(Phase phase)
{
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void AppUpdatePrompt::setProgress(double progress)
{
    // qFuzzyCompare is relative and works poorly around zero. Adding 2 moves the range from -1 to
    // 1 up to 1 to 3.
    if (qFuzzyCompare(progress_ + 2, progress + 2))
        return;
    progress_ = progress;
    emit progressChanged();
}

// declined_ is left alone on purpose: it has to outlast the check.
void AppUpdatePrompt::end()
{
    waiting_ = false;
    setPhase(Idle);
    setProgress(-1);
    release_.reset();
    service_.reset();
    context_.clear();
    if (running_) {
        running_ = false;
        emit runningChanged();
    }
    // done_ is emptied before the future completes, so code waiting on it finds no check under way
    // and can start another.
    if (std::shared_ptr<QPromise<void>> done = std::exchange(done_, nullptr))
        done->finish();
}

QFuture<void> AppUpdatePrompt::showError(const QString &message, const QString &details)
{
    // Each part on its own: the details are a sentence of their own.
    return alerts_.showTranslatedAlert(context_,
                                       AppAlerts::errorText(alerts_.translated(message), alerts_.translated(details)),
                                       QStringLiteral("Operação não concluída"), AppAlerts::Error);
}

// The check still counts as running while the alert is open; end() waits for the alert's future.
void AppUpdatePrompt::endAfter(QFuture<void> alert)
{
    async::whenFinished(alert, [self = this, alive = alive_](QFuture<void>) {
        if (*alive)
            self->end();
    });
}

void AppUpdatePrompt::offerGateChanged()
{
    // A check made by hand ignores the gate, and without a release there is no question to hold
    // back or show.
    if (manual_ || !release_)
        return;
    const bool open = mayOffer();
    if (waiting_ && open) {
        // The window that asked is gone, so nobody is left to answer.
        if (!context_)
            return end();
        waiting_ = false;
        setPhase(Asking);
    } else if (phase_ == Asking && !open) {
        // Signed out, or a sale started: the question waits for the next
        // user who may answer it.
        waiting_ = true;
        setPhase(Idle);
    }
}

QFuture<void> AppUpdatePrompt::checkForAppUpdate(QObject *context, bool manual)
{
    if (running_) {
        // An automatic caller gets a finished future at once and doesn't wait for the check
        // already running.
        if (!manual)
            return QtFuture::makeReadyFuture();
        if (waiting_ && context) {
            // Asked for by hand: the release held back is asked about now.
            manual_ = true;
            waiting_ = false;
            context_ = context;
            // With manual_ now set, a gate that closes later no longer withdraws the question.
            setPhase(Asking);
        } else if (phase_ == Idle) {
            // Only in Idle, since in the other phases the question or the download is already on
            // show.
            alerts_.showAppAlert(context, QStringLiteral("A procura de atualizações já está em curso."),
                                 QString(), AppAlerts::Info);
        }
        return done_ ? done_->future() : QtFuture::makeReadyFuture();
    }
    running_ = true;
    emit runningChanged();
    done_ = std::make_shared<QPromise<void>>();
    done_->start();
    // Taken now because end() may empty done_ before this function returns.
    const QFuture<void> finished = done_->future();
    manual_ = manual;
    context_ = context;

    AppUpdateService::Options options = options_();
    // Overrides whatever version the options source filled in.
    options.installed = installed_;
    if (!manual && options.serviceUrl.isEmpty()) {
        // An installation that names no download service is not asked about.
        end();
        return finished;
    }
    service_ = std::make_shared<AppUpdateService>(client_, std::move(options));
    async::whenFinished(service_->available(), [self = this, alive = alive_](QFuture<std::optional<AppRelease>> done) {
        if (!*alive)
            return;
        std::optional<AppRelease> release;
        try {
            // result() rethrows what the search threw, so network and service failures land in the
            // catch below.
            release = done.result();
        } catch (...) {
            const QString message = errorMessage(std::current_exception());
            qCWarning(lcAppUpdate).noquote() << "Verificação falhou:" << message;
            // An automatic check that fails is only logged; the user didn't ask and isn't
            // disturbed.
            if (self->manual_ && self->context_) {
                self->endAfter(self->showError(QStringLiteral("Não foi possível procurar atualizações."), message));
            } else {
                self->end();
            }
            return;
        }
        if (!self->context_) {
            self->end();
            return;
        }
        if (!release) {
            if (self->manual_)
                self->endAfter(self->alerts_.showAppInfo(self->context_));
            else
                self->end();
            return;
        }
        // Compares the whole label: after declining "1.4.2 (57)", a release "1.4.3 (58)" is still
        // offered.
        if (!self->manual_ && release->label() == self->declined_) {
            self->end();
            return;
        }
        self->release_ = std::move(release);
        if (self->manual_ || self->mayOffer())
            self->setPhase(Asking);
        else
            self->waiting_ = true;
    });
    return finished;
}

void AppUpdatePrompt::answer(bool update)
{
    // Also drops a second click: after the first answer the phase is no longer Asking.
    if (phase_ != Asking || !release_)
        return;
    if (!update) {
        // Remembered for a check made by hand too, so later automatic checks skip this release.
        declined_ = release_->label();
        end();
        return;
    }
    if (!context_) {
        end();
        return;
    }
    // Cleared before the phase changes, so the download doesn't open with an old fraction.
    setProgress(-1);
    setPhase(Downloading);
    async::whenFinished(service_->install(*release_, [self = this, alive = alive_](double fraction) {
        if (*alive)
            self->setProgress(fraction);
    }), [self = this, alive = alive_](QFuture<void> done) {
        if (!*alive)
            return;
        try {
            // Used for its rethrow: the future is already finished, and a failed installation
            // throws here.
            done.waitForFinished();
        } catch (...) {
            const QString message = errorMessage(std::current_exception());
            // The download dialog goes first, then the error.
            self->setPhase(Idle);
            if (self->context_) {
                self->endAfter(self->showError(QStringLiteral("Não foi possível instalar a atualização."), message));
            } else {
                self->end();
            }
            return;
        }
        self->end();
    });
}

void AppUpdateCheck::setUpdates(AppUpdatePrompt *updates)
{
    if (updates_ == updates)
        return;
    // Otherwise the former prompt would go on triggering this object's signal.
    if (updates_)
        disconnect(updates_, nullptr, this, nullptr);
    updates_ = updates;
    if (updates_)
        connect(updates_, &AppUpdatePrompt::runningChanged, this, &AppUpdateCheck::runningChanged);
    emit updatesChanged();
    // running is read from the prompt, so it may differ as soon as the prompt is swapped.
    emit runningChanged();
}

void AppUpdateCheck::check()
{
    // Passes itself as the context: if this object is destroyed, the check ends without a message.
    if (updates_)
        updates_->check(this, true);
}

} // namespace korvane

#include "moc_app_update_prompt.cpp"
