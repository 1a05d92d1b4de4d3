/*
 * Turns messages and failures into translated alerts and gives callers a future that finishes when
 * the alert is over. The show methods prepare the text and end in showTranslatedAlert, which
 * stores a promise under a new id and emits requested() with that id. Calling finished() with the
 * id completes the promise; the death of the context object does the same and also emits
 * dismissed().
 */
#include "core/controls/error_dialog.h"

#include "core/network/drive_errors.h"
#include "core/utils/log_categories.h"
#include "l10n/localized_text.h"

namespace korvane {

AppAlerts::AppAlerts(std::function<QString()> language, QObject *parent)
    : QObject(parent), language_(std::move(language))
{
}

QString AppAlerts::language() const
{
    return language_ ? language_() : QStringLiteral("pt");
}

AppAlerts::~AppAlerts()
{
    // Completes the futures still waiting; a QPromise destroyed unfinished would cancel its future
    // instead.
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

// Gives text only for a storage failure that has a cause; for others the empty result makes
// errorText return the message alone.
QString AppAlerts::failureDetails(const AppFailure &failure)
{
    // The cause in words: an error of the database never shows its own text.
    if (failure.isStorage() && failure.hasCause())
        return userDetails(errorMessage(failure.cause()), failure.message());
    return {};
}

QString AppAlerts::userDetails(const QString &details, const QString &message)
{
    // Text the application knows as its own may be shown. Other details go to the log with their
    // message, and the user sees the message without them.
    if (details.isEmpty() || isAppText(details))
        return details;
    qCInfo(lcAlerts).noquote() << message << "|" << details;
    return {};
}

QFuture<void> AppAlerts::showAppAlert(const QObject *context, const QString &message, const QString &title,
                                      Kind kind)
{
    // Translates the message first, since showTranslatedAlert translates only the title.
    return showTranslatedAlert(context, translateAppText(language(), message), title, kind);
}

QFuture<void> AppAlerts::showTranslatedAlert(const QObject *context, const QString &message, const QString &title,
                                             Kind kind)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // Without a context nothing is requested, and the caller gets a future that is already
    // finished.
    if (!context) {
        promise->finish();
        return future;
    }
    const QString language = this->language();
    const QString chosenTitle = title.isEmpty() ? defaultTitle(kind) : title;
    const int id = nextId_++;
    // Stored before any signal goes out, because a directly connected slot may call finished()
    // with this id during the emit.
    pending_.emplace(id, promise);
    // alert() and error() pass this object as the context; its own end is covered by the
    // destructor.
    if (context != this)
        connect(context, &QObject::destroyed, this, [this, id] {
            // The connection outlasts the alert, so an alert closed earlier must not be dismissed
            // again when its context dies.
            if (!pending_.count(id))
                return;
            finished(id);
            emit dismissed(id);
        });
    emit openCountChanged();
    emit requested(id, kind, translateAppText(language, chosenTitle), message);
    return future;
}

QFuture<void> AppAlerts::showAppError(const QObject *context, const QString &message, const QString &details)
{
    // Each part on its own: the details are a sentence of their own.
    const QString lang = language();
    return showTranslatedAlert(context,
                               errorText(translateAppText(lang, message),
                                         translateAppText(lang, userDetails(details, message))),
                               QStringLiteral("Operação não concluída"), Error);
}

QString AppAlerts::translated(const QString &portuguese) const
{
    return translateAppText(language(), portuguese);
}

QString AppAlerts::translated(const AppFailure &failure) const
{
    return translateFailure(language(), failure);
}

QFuture<void> AppAlerts::showAppFailure(const QObject *context, const AppFailure &failure)
{
    // A coded failure is translated by its template, not by matching its
    // finished sentence; its cause is a phrase of its own.
    return showTranslatedAlert(context, errorText(translated(failure), translated(failureDetails(failure))),
                               QStringLiteral("Operação não concluída"), Error);
}

QFuture<void> AppAlerts::showAppInfo(const QObject *context)
{
    return showAppAlert(context, QStringLiteral("Já tem a versão mais recente do Korvane."),
                        QStringLiteral("Sem atualizações"), Info);
}

void AppAlerts::alert(const QString &message, const QString &title, int kind)
{
    // The future is dropped here; pending_ keeps the promise alive until the alert ends.
    showAppAlert(this, message, title, static_cast<Kind>(kind));
}

void AppAlerts::error(const QString &message, const QString &details)
{
    showAppError(this, message, details);
}

void AppAlerts::finished(int id)
{
    const auto it = pending_.find(id);
    // An unknown or already finished id is ignored, so a repeated call does no harm.
    if (it == pending_.end())
        return;
    // This copy keeps the promise alive past the erase. Erasing comes before finish() because a
    // continuation may run inside it and must find the id gone.
    const auto promise = it->second;
    pending_.erase(it);
    promise->finish();
    emit openCountChanged();
}

} // namespace korvane

#include "moc_error_dialog.cpp"
