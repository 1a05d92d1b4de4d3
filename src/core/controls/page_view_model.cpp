#include "core/controls/page_view_model.h"

#include "core/controls/permission_gate.h"
#include "l10n/localized_text.h"

namespace korvane {

void PageViewModel::setDatabase(DatabaseHandle *database)
{
    if (database == database_)
        return;
    database_ = database;
    emit servicesChanged();
    if (db())
        databaseReady();
}

void PageViewModel::setAlerts(AppAlerts *alerts)
{
    if (alerts == alerts_)
        return;
    alerts_ = alerts;
    emit servicesChanged();
}

void PageViewModel::setPermissions(ActivePermissionsState *permissions)
{
    if (permissions == permissions_)
        return;
    permissions_ = permissions;
    emit servicesChanged();
}

void PageViewModel::setLanguage(const QString &language)
{
    if (language == language_)
        return;
    language_ = language;
    emit languageChanged();
}

bool PageViewModel::allow(const QString &code)
{
    return allowAction(permissions_, alerts_, this, code);
}

void PageViewModel::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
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

void PageViewModel::showReadError(const std::exception &e)
{
    if (alerts_)
        alerts_->showAppError(this, QStringLiteral("Não foi possível carregar os dados."), QString::fromUtf8(e.what()));
}

} // namespace korvane
