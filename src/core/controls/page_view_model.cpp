/*
 * Starts a page's view model and gives it common ways to report failures. The services and QML's
 * completion of the object can arrive in either order; both paths end in startWhenReady(), which
 * runs servicesReady() once both conditions hold. Failures go to the shell's alerts or, for a
 * refused form, back to the form.
 */
#include "core/controls/page_view_model.h"

#include "core/controls/permission_gate.h"
#include "core/controls/property_setter.h"
#include "core/utils/log_categories.h"
#include "core/utils/typed_amount.h"
#include "l10n/localized_text.h"

#include <QMetaMethod>

#include <stdexcept>

namespace korvane {

void PageViewModel::setServices(ShellServices *services)
{
    if (services == services_)
        return;
    // Once started, a different pointer is refused, null included, and the model keeps the
    // services it has.
    if (started_) {
        qCWarning(lcStartup) << "a page's services are handed once:" << metaObject()->className();
        return;
    }
    if (services_)
        disconnect(services_, &ShellServices::languageChanged, this, &PageViewModel::languageChanged);
    // Read before the swap: without services language() is "pt", so handing over an English shell
    // emits languageChanged and a Portuguese one does not.
    const QString before = language();
    services_ = services;
    if (services_)
        connect(services_, &ShellServices::languageChanged, this, &PageViewModel::languageChanged);
    emit servicesChanged();
    if (language() != before)
        emit languageChanged();
    startWhenReady();
}

void PageViewModel::componentComplete()
{
    building_ = false;
    startWhenReady();
}

void PageViewModel::startWhenReady()
{
    if (started_ || building_ || !services_)
        return;
    // Set before the call, so that a re-entrant call from servicesReady() cannot start the model
    // twice.
    started_ = true;
    servicesReady();
}

QString PageViewModel::amountRefusal(const QString &typed) const
{
    const Result<qint64> amount = readTypedMoney(typed);
    return amount.isFailure() ? translateFailure(language(), amount.failure()) : QString();
}

bool PageViewModel::allow(const QString &code)
{
    return allowAction(permissions(), alerts(), this, code);
}

void PageViewModel::setBusy(bool busy)
{
    assignAndNotify(this, &PageViewModel::busyChanged, busy_, busy);
}

QString PageViewModel::translated(const QString &text) const
{
    return translateAppText(language(), text);
}

void PageViewModel::showFailure(const AppFailure &failure)
{
    if (AppAlerts *shown = alerts())
        shown->showAppFailure(this, failure);
}

void PageViewModel::failForm(const AppFailure &failure)
{
    // With no listener the refusal would be lost, so it then takes the alert path below.
    if (failure.isValidation() && isSignalConnected(QMetaMethod::fromSignal(&PageViewModel::formRefused))) {
        emit formRefused(translateFailure(language(), failure));
        return;
    }
    emit formDone();
    showFailure(failure);
}

void PageViewModel::showReadError(const std::exception &e)
{
    // Called inside the handler: the error itself is the cause.
    std::exception_ptr cause = std::current_exception();
    // Outside a handler there is no current exception, so one is built from the message alone.
    if (!cause)
        cause = std::make_exception_ptr(std::runtime_error(e.what()));
    showFailure(StorageFailure(QStringLiteral("app.read_failed"), QStringLiteral("Não foi possível carregar os dados."), {},
                               cause));
}

} // namespace korvane

#include "moc_page_view_model.cpp"
