#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

namespace korvane {

// The users and roles screen: a live list of every user with the role's name,
// and the four changes of UserAdminService, each checked against the viewer's
// permissions before the service runs. The page hands it the database, the
// alerts and the viewer's permissions.
class UsersPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each user: userId, name, username, active, roleName, roleCodes, initial,
    // and what the viewer may do to that user: pinChangeable, switchable.
    Q_PROPERTY(korvane::StreamListModel *users READ users CONSTANT)
    // Each role: id, name.
    Q_PROPERTY(korvane::StreamListModel *roles READ roles CONSTANT)
    // Each permission: code, description (what it allows, in Portuguese words).
    Q_PROPERTY(korvane::StreamListModel *permissionRows READ permissionRows CONSTANT)

public:
    explicit UsersPageModel(QObject *parent = nullptr);
    ~UsersPageModel() override;

    StreamListModel *users() { return &users_; }
    StreamListModel *roles() { return &roles_; }
    StreamListModel *permissionRows() { return &permissionRows_; }

    // Whether the viewer may change the PIN of a user of this role: every
    // user with "users.manage", only users of an administrator role with
    // "users.reset_admin_pin" alone; never a user holding a right the viewer
    // lacks (the new PIN would open it to him).
    bool canChangePin(const QString &roleName, const QStringList &roleCodes) const;
    // Whether the viewer may switch a user of this role on or off.
    bool canSwitch(const QStringList &roleCodes) const;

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
    void rolesReady();
    void permissionsReady();
    // setActive was refused or failed: the user's switch shows the stored value again.
    void activeRefused(const QString &userId);

protected:
    void servicesReady() override;

private:
    void readFailed(const char *what, const std::exception &e);
    QSet<QString> viewerCodes() const;

    StreamListModel users_;
    StreamListModel roles_;
    StreamListModel permissionRows_;
    QPointer<ActivePermissionsState> watchedPermissions_;
};

} // namespace korvane
