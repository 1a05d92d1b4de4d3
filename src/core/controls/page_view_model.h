#pragma once

#include "core/errors/future_result.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/controls/shell_services.h"
#include "core/database/app_database.h"
#include "core/security/services/session_providers.h"

#include <QFuture>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// What a page's view model is handed by its page: the shell's services
// (`services: App`), from which it takes the database with its clock and
// ids, the alerts, the viewer's permissions, the language texts are shown
// in, the file dialogs and the document output. A test hands one of its own.
// The base calls servicesReady() once, when the model has its services and
// QML has set every other property of it; a model made in C++ starts as
// soon as it is handed its services.
class PageViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(korvane::ShellServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit PageViewModel(QObject *parent = nullptr) : QObject(parent) {}

    ShellServices *services() const { return services_; }
    // Handed once; a later, other services object is refused.
    void setServices(ShellServices *services);
    bool busy() const { return busy_; }

    AppAlerts *alerts() const { return services_ ? services_->alerts() : nullptr; }
    ActivePermissionsState *permissions() const { return services_ ? services_->permissions() : nullptr; }
    QString language() const { return services_ ? services_->language() : QStringLiteral("pt"); }
    FileDialogs *files() const { return services_ ? services_->files() : nullptr; }
    DocumentOutput *documents() const { return services_ ? services_->documents() : nullptr; }

    void classBegin() override { building_ = true; }
    void componentComplete() override;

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
    // The shop's database; null before the services or in a shop not made yet.
    AppDatabase *db() const { return handle() ? handle()->pointer().get() : nullptr; }
    // The same, shared: what a job that may outlive the page holds on to.
    std::shared_ptr<AppDatabase> databasePointer() const { return handle() ? handle()->pointer() : nullptr; }
    // The clock and the ids the shop's rows are written with, from the
    // database the model was handed: only once there is one.
    const Clock &clock() const { return handle()->clock(); }
    UuidGenerator &uuids() const { return handle()->uuids(); }
    DatabaseHandle *handle() const { return services_ ? services_->databaseHandle() : nullptr; }
    // The shop's time zone, in which every moment is written (formatDateTime).
    QTimeZone shopZone() const { return shopZoneOf(handle()); }
    // Called once, when the model has its services and QML has set every
    // property: start following the page's data (db() may be null before
    // the shop is made).
    virtual void servicesReady() {}
    // servicesReady() has run: a changed input is read again from here on.
    bool isStarted() const { return started_; }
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
    void startWhenReady();

    QPointer<ShellServices> services_;
    bool building_ = false;
    bool started_ = false;
    bool busy_ = false;
};

} // namespace korvane
