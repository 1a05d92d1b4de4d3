#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

#include <QStringList>

namespace korvane {

// The users and roles screen: a live list of every user with the role's name,
// and the four changes of UserAdminService, each checked against the viewer's
// permissions before the service runs. The page hands it the database, the
// alerts and the viewer's permissions.
class UsersPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each user: userId, name, username, active, roleName, initial.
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
    void rolesReady();
    void permissionsReady();
    // setActive was refused or failed: the user's switch shows the stored value again.
    void activeRefused(const QString &userId);

protected:
    void databaseReady() override;

private:
    void readFailed(const char *what, const std::exception &e);

    StreamListModel users_;
    StreamListModel roles_;
    StreamListModel permissionRows_;
};

} // namespace korvane
