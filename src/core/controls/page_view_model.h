#pragma once

#include "core/errors/future_result.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/controls/shell_services.h"
#include "core/database/app_database.h"
#include "core/security/services/session_providers.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// What a page's view model is handed by its page: the database, the alerts,
// the viewer's permissions and the language texts are shown in. A model
// starts its reads when the database arrives (databaseReady). A model that
// needs more of the shell (moving to a page, restarting, the palette) is
// handed it too (services: App), and a test hands one of its own.
class PageViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(korvane::DatabaseHandle *database READ database WRITE setDatabase NOTIFY servicesChanged)
    Q_PROPERTY(korvane::AppAlerts *alerts READ alerts WRITE setAlerts NOTIFY servicesChanged)
    Q_PROPERTY(korvane::ActivePermissionsState *permissions READ permissions WRITE setPermissions
                   NOTIFY servicesChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(korvane::ShellServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit PageViewModel(QObject *parent = nullptr) : QObject(parent) {}

    DatabaseHandle *database() const { return database_; }
    void setDatabase(DatabaseHandle *database);
    AppAlerts *alerts() const { return alerts_; }
    void setAlerts(AppAlerts *alerts);
    ActivePermissionsState *permissions() const { return permissions_; }
    void setPermissions(ActivePermissionsState *permissions);
    QString language() const { return language_; }
    void setLanguage(const QString &language);
    ShellServices *services() const { return services_; }
    void setServices(ShellServices *services);
    bool busy() const { return busy_; }

    // Why a typed amount cannot be taken, in the page's language; empty when
    // it reads. A dialog shows it under its field instead of doing nothing.
    Q_INVOKABLE QString amountRefusal(const QString &typed) const;

signals:
    void servicesChanged();
    void languageChanged();
    void busyChanged();
    // The answer to a form that stays open while what it sent is written:
    // why it was refused (the form keeps what was typed), or done.
    void formRefused(const QString &message);
    void formDone();

protected:
    AppDatabase *db() const { return database_ ? database_->pointer().get() : nullptr; }
    // The clock and the ids the shop's rows are written with, from the
    // database the model was handed (or its shell's): only once there is one.
    const Clock &clock() const { return handle()->clock(); }
    UuidGenerator &uuids() const { return handle()->uuids(); }
    DatabaseHandle *handle() const { return database_ ? database_.data() : services_ ? services_->databaseHandle() : nullptr; }
    // The shop's time zone, in which every moment is written (formatDateTime).
    QTimeZone shopZone() const { return shopZoneOf(database_); }
    // Called once a database is set.
    virtual void databaseReady() {}
    // Called when the shell's services change (previous may be null).
    virtual void servicesSet(ShellServices *previous) { Q_UNUSED(previous) }
    // The last check of an action that changes data.
    bool allow(const QString &code);
    void setBusy(bool busy);
    // A Portuguese text in the page's language.
    QString translated(const QString &text) const;
    // A job's failure (a thrown error included), shown over the page.
    void showFailure(const AppFailure &failure);
    // A failure of what a form sent. A refusal goes back to the form when
    // the page listens (formRefused); any other failure, or one no form
    // waits for, is an alert and the form is done.
    void failForm(const AppFailure &failure);
    // A read that threw: the generic message with what the database said.
    void showReadError(const std::exception &e);

    // The job's result, or storageMessage with the cause when it threw.
    template <typename T>
    static Result<T> resultOf(QFuture<Result<T>> &done, const QString &storageMessage)
    {
        return futureResult(done, storageMessage);
    }

private:
    QPointer<DatabaseHandle> database_;
    QPointer<AppAlerts> alerts_;
    QPointer<ActivePermissionsState> permissions_;
    QPointer<ShellServices> services_;
    QString language_ = QStringLiteral("pt");
    bool busy_ = false;
};

} // namespace korvane
