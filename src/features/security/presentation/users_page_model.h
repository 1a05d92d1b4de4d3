#pragma once

#include "core/database/app_database.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvane {

class ProviderContainer;

// The users and roles screen: a live list of every user with the role's name,
// and the four changes of UserAdminService, each checked against the viewer's
// permissions before the service runs.
class UsersPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QVariantList users READ users NOTIFY usersChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY usersChanged)
    Q_PROPERTY(QVariantList roles READ roles NOTIFY rolesChanged)
    Q_PROPERTY(QVariantList permissionRows READ permissionRows NOTIFY permissionRowsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit UsersPageModel(QObject *parent = nullptr);
    ~UsersPageModel() override;

    // Each user: id, name, username, initial, roleName, active, adminRole.
    QVariantList users() const { return users_; }
    bool loaded() const { return loaded_; }
    // Each role: id, name.
    QVariantList roles() const { return roles_; }
    // Each permission: code, description.
    QVariantList permissionRows() const { return permissionRows_; }
    bool busy() const { return busy_; }

    // Whether the viewer may change this user's PIN: every user with
    // "users.manage", only users of an administrator role with
    // "users.reset_admin_pin" alone.
    bool canChangePin(const QString &roleName) const;

    // Reads the roles, then emits rolesReady when there is at least one.
    Q_INVOKABLE void prepareNewUser();
    // Reads the permission rows, then emits permissionsReady.
    Q_INVOKABLE void prepareNewRole();

    Q_INVOKABLE void createUser(const QString &name, const QString &username, const QString &roleId,
                                const QString &pin);
    Q_INVOKABLE void setActive(const QString &userId, bool active);
    Q_INVOKABLE void changePin(const QString &userId, const QString &pin, const QString &confirmation);
    Q_INVOKABLE void createRole(const QString &name, const QStringList &codes);

signals:
    void usersChanged();
    void rolesChanged();
    void permissionRowsChanged();
    void busyChanged();
    void rolesReady();
    void permissionsReady();
    // setActive was refused or failed: the user's switch shows the stored value again.
    void activeRefused(const QString &userId);

private:
    void setBusy(bool busy);
    void applyRows(const std::vector<ResultRow> &rows);
    QVariantMap userById(const QString &userId) const;

    ProviderContainer *container_ = nullptr;
    std::shared_ptr<AppDatabase> db_;
    StreamHandle stream_;
    QVariantList users_;
    QVariantList roles_;
    QVariantList permissionRows_;
    bool loaded_ = false;
    bool busy_ = false;
};

} // namespace korvane
