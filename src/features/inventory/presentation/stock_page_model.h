#pragma once

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/errors/result.h"
#include "core/network/async.h"
#include "core/security/services/session_providers.h"
#include "features/warehouses/domain/warehouse_service.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <vector>

namespace korvane {

// What the view model of each stock page is handed by its page: the
// database, the alerts, the session's permissions and its user id
// (`userId: App.session.sessionUserIdProvider.userId`). Once it has the
// database it reads the shop's company and then calls started(); pages show
// their loading state until then.
class StockPageModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(korvane::DatabaseHandle *database READ database WRITE setDatabase NOTIFY servicesChanged)
    Q_PROPERTY(korvane::AppAlerts *alerts READ alerts WRITE setAlerts NOTIFY servicesChanged)
    Q_PROPERTY(korvane::ActivePermissionsState *permissions READ permissions WRITE setPermissions
                   NOTIFY servicesChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY servicesChanged)
    // The shop's company is known (a shop before onboarding has none).
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // A change is being written: the page's buttons wait.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit StockPageModel(QObject *parent = nullptr);
    ~StockPageModel() override;

    DatabaseHandle *database() const { return database_; }
    void setDatabase(DatabaseHandle *database);
    AppAlerts *alerts() const { return alerts_; }
    void setAlerts(AppAlerts *alerts) { alerts_ = alerts; emit servicesChanged(); }
    ActivePermissionsState *permissions() const { return permissions_; }
    void setPermissions(ActivePermissionsState *permissions) { permissions_ = permissions; emit servicesChanged(); }
    QString userId() const { return userId_; }
    void setUserId(const QString &userId) { userId_ = userId; emit servicesChanged(); }

    bool ready() const { return !companyId_.isEmpty(); }
    bool busy() const { return busy_; }
    QString companyId() const { return companyId_; }
    QString companyDeviceId() const { return companyDeviceId_; }

    static constexpr const char *kAdjust = "inventory.adjust";

    // The signed-in user: the session's id, else the stored session's user
    // (throws when no user is active). Call on the worker.
    static QString signedInUser(AppDatabase &db, const QString &sessionUserId);
    // A typed quantity in thousandths (up to three decimals), or the refusal.
    static Result<qint64> readQuantity(const QString &typed);

signals:
    void servicesChanged();
    void readyChanged();
    void busyChanged();

protected:
    AppDatabase *db() const;
    // The company is known: start following the page's data.
    virtual void started() {}
    // The refusal alert and false when the session lacks the permission.
    bool allow(const QString &code);
    void showFailure(const AppFailure &failure);
    void showSuccess(const QString &message);
    void showError(const QString &message);

    // Runs a change on the worker while busy, then hands its result to done
    // on this thread; an exception becomes the StorageFailure failedMessage.
    // Nothing starts while another change is being written.
    template <typename R>
    void write(std::function<Result<R>(AppDatabase &)> job, const QString &failedMessage,
               std::function<void(const Result<R> &)> done);

    // What a new document's dialog offers: the warehouses (warehouseId, name)
    // that choose picks on the worker, and whether the company has a product.
    struct Choices {
        std::vector<ResultRow> warehouses;
        bool hasProduct = false;
    };
    void readChoices(std::function<std::vector<Warehouse>(AppDatabase &, const QString &companyId)> choose,
                     std::function<void(const Choices &)> done);

private:
    void setBusy(bool busy);

    QPointer<DatabaseHandle> database_;
    QPointer<AppAlerts> alerts_;
    QPointer<ActivePermissionsState> permissions_;
    QString userId_;
    QString companyId_;
    QString companyDeviceId_;
    bool busy_ = false;
};

template <typename R>
void StockPageModel::write(std::function<Result<R>(AppDatabase &)> job, const QString &failedMessage,
                           std::function<void(const Result<R> &)> done)
{
    if (!db() || busy_)
        return;
    setBusy(true);
    async::onOwner(db()->run([job = std::move(job), failedMessage](AppDatabase &d) -> Result<R> {
            try {
                return job(d);
            } catch (...) {
                return StorageFailure(failedMessage, std::current_exception());
            }
        }),
        this, [this, done = std::move(done)](const Result<R> &result) {
            setBusy(false);
            done(result);
        });
}

} // namespace korvane
