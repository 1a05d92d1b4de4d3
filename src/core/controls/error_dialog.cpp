#include "core/controls/error_dialog.h"

#include "app/theme/theme_controller.h"
#include "l10n/localized_text.h"

namespace korvane {

AppAlerts::AppAlerts(const ThemeController *theme, QObject *parent) : QObject(parent), theme_(theme) {}

AppAlerts::~AppAlerts()
{
    for (auto &[id, promise] : pending_)
        promise->finish();
}

QString AppAlerts::defaultTitle(Kind kind)
{
    switch (kind) {
    case Success: return QStringLiteral("Operação concluída");
    case Info: return QStringLiteral("Informação");
    case Error: return QStringLiteral("Operação não concluída");
    }
    return {};
}

QColor AppAlerts::colour(Kind kind)
{
    switch (kind) {
    case Success: return QColor::fromRgba(0xFF34C759);
    case Info: return QColor::fromRgba(0xFFFF9500);
    case Error: return QColor::fromRgba(0xFFFF3B30);
    }
    return {};
}

QString AppAlerts::iconName(Kind kind)
{
    switch (kind) {
    case Success: return QStringLiteral("check");
    case Info: return QStringLiteral("priority_high");
    case Error: return QStringLiteral("close");
    }
    return {};
}

QString AppAlerts::errorText(const QString &message, const QString &details)
{
    return details.isEmpty() ? message : message + QStringLiteral("\n\n") + details;
}

QString AppAlerts::failureDetails(const AppFailure &failure)
{
    if (failure.isStorage() && failure.hasCause())
        return failure.causeText();
    return {};
}

QFuture<void> AppAlerts::showAppAlert(const QObject *context, const QString &message, const QString &title,
                                      Kind kind)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (!context) {
        promise->finish();
        return future;
    }
    const QString language = theme_ ? theme_->language() : QStringLiteral("pt");
    const QString chosenTitle = title.isEmpty() ? defaultTitle(kind) : title;
    const int id = nextId_++;
    pending_.emplace(id, promise);
    emit openCountChanged();
    emit requested(id, kind, translateAppText(language, chosenTitle), translateAppText(language, message));
    return future;
}

QFuture<void> AppAlerts::showAppError(const QObject *context, const QString &message, const QString &details)
{
    return showAppAlert(context, errorText(message, details), QStringLiteral("Operação não concluída"), Error);
}

QFuture<void> AppAlerts::showAppFailure(const QObject *context, const AppFailure &failure)
{
    // A coded failure is translated by its template, not by matching its finished sentence.
    const QString language = theme_ ? theme_->language() : QStringLiteral("pt");
    return showAppError(context, translateFailure(language, failure), failureDetails(failure));
}

QFuture<void> AppAlerts::showAppInfo(const QObject *context)
{
    return showAppAlert(context, QStringLiteral("Já tem a versão mais recente do Korvane."),
                        QStringLiteral("Sem atualizações"), Info);
}

void AppAlerts::alert(const QString &message, const QString &title, int kind)
{
    showAppAlert(this, message, title, static_cast<Kind>(kind));
}

void AppAlerts::error(const QString &message, const QString &details)
{
    showAppError(this, message, details);
}

void AppAlerts::finished(int id)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    const auto promise = it->second;
    pending_.erase(it);
    promise->finish();
    emit openCountChanged();
}

} // namespace korvane
