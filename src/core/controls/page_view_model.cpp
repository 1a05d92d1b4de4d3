#include "core/controls/page_view_model.h"

#include "core/controls/permission_gate.h"
#include "core/controls/property_setter.h"
#include "core/utils/typed_amount.h"
#include "l10n/localized_text.h"

#include <QMetaMethod>

#include <stdexcept>

namespace korvane {

void PageViewModel::setDatabase(DatabaseHandle *database)
{
    if (!assignAndNotify(this, &PageViewModel::servicesChanged, database_, database))
        return;
    if (db())
        databaseReady();
}

void PageViewModel::setAlerts(AppAlerts *alerts)
{
    assignAndNotify(this, &PageViewModel::servicesChanged, alerts_, alerts);
}

void PageViewModel::setPermissions(ActivePermissionsState *permissions)
{
    assignAndNotify(this, &PageViewModel::servicesChanged, permissions_, permissions);
}

void PageViewModel::setLanguage(const QString &language)
{
    assignAndNotify(this, &PageViewModel::languageChanged, language_, language);
}

void PageViewModel::setServices(ShellServices *services)
{
    ShellServices *previous = services_;
    if (assignAndNotify(this, &PageViewModel::servicesChanged, services_, services))
        servicesSet(previous);
}

QString PageViewModel::amountRefusal(const QString &typed) const
{
    const Result<qint64> amount = readTypedMoney(typed);
    return amount.isFailure() ? translateFailure(language_, amount.failure()) : QString();
}

bool PageViewModel::allow(const QString &code)
{
    return allowAction(permissions_, alerts_, this, code);
}

void PageViewModel::setBusy(bool busy)
{
    assignAndNotify(this, &PageViewModel::busyChanged, busy_, busy);
}

QString PageViewModel::translated(const QString &text) const
{
    return translateAppText(language_, text);
}

void PageViewModel::showFailure(const AppFailure &failure)
{
    if (alerts_)
        alerts_->showAppFailure(this, failure);
}

void PageViewModel::failForm(const AppFailure &failure)
{
    if (failure.isValidation() && isSignalConnected(QMetaMethod::fromSignal(&PageViewModel::formRefused))) {
        emit formRefused(translateFailure(language_, failure));
        return;
    }
    emit formDone();
    showFailure(failure);
}

void PageViewModel::showReadError(const std::exception &e)
{
    // Called inside the handler: the error itself is the cause.
    std::exception_ptr cause = std::current_exception();
    if (!cause)
        cause = std::make_exception_ptr(std::runtime_error(e.what()));
    showFailure(StorageFailure(QStringLiteral("app.read_failed"), QStringLiteral("Não foi possível carregar os dados."), {},
                               cause));
}

} // namespace korvane

#include "moc_page_view_model.cpp"
