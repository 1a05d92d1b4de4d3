/*
 * Feeds the users and roles screen: it streams the user list, works out what the viewer may do to
 * each user, and passes the forms' input on to the service. A change is checked here first, then
 * run through AppDatabase::run, and its outcome is handled by the callback given to
 * async::onOwner. The rights shown beside a user are computed when the row roles are, so they are
 * recomputed whenever the viewer's permissions change. prepareNewUser and prepareNewRole fill the
 * choices of the two creation forms, leaving out what the viewer could not hand out.
 */
#include "features/security/presentation/users_page_model.h"

#include "core/network/async.h"
#include "core/utils/log_categories.h"
#include "features/onboarding/domain/permission_catalog.h"
#include "core/shop/shop_context.h"
#include "features/security/domain/user_admin_service.h"

namespace korvane {

namespace {

const QString kManage = QString::fromLatin1(permissions::kUsersManage);
const QString kResetAdminPin = QString::fromLatin1(permissions::kUsersResetAdminPin);

// Empty parts are skipped so that a role without permissions gives an empty list. A plain split
// would give one empty string, which codesBeyond would then receive as if it were a right.
// "users.manage backup.manage" gives two codes.
QStringList codesOf(const ResultRow &row)
{
    return row.text(u"roleCodes").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

UsersPageModel::UsersPageModel(QObject *parent)
    : PageViewModel(parent),
      users_({QStringLiteral("userId"), QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("active"),
              QStringLiteral("roleName"), QStringLiteral("roleCodes")},
             QStringLiteral("userId")),
      roles_({QStringLiteral("id"), QStringLiteral("name")}),
      permissionRows_({QStringLiteral("code"), QStringLiteral("description")}, QStringLiteral("code"))
{
    users_.addRole("initial", [](const ResultRow &row) { return row.text(u"name").trimmed().left(1).toUpper(); });
    // This role and the next depend on the viewer as well as on the row, so a change of his
    // permissions makes them outdated although no row changed. That is why the constructor also
    // watches the permissions and calls recomputeRoles.
    users_.addRole("pinChangeable",
                   [this](const ResultRow &row) { return canChangePin(row.text(u"roleName"), codesOf(row)); });
    users_.addRole("switchable", [this](const ResultRow &row) { return canSwitch(codesOf(row)); });
    // What the viewer may do to each user follows his rights as they change.
    connect(this, &PageViewModel::servicesChanged, this, [this] {
        // servicesChanged can come without a new permissions object; returning here keeps a second
        // connection to the same object from being made.
        if (permissions() == watchedPermissions_)
            return;
        // The QPointer turns null by itself when the watched object is destroyed, so only a living
        // one is disconnected. Without this, an earlier viewer's object would go on triggering
        // recomputes.
        if (watchedPermissions_)
            disconnect(watchedPermissions_, nullptr, this, nullptr);
        watchedPermissions_ = permissions();
        if (watchedPermissions_)
            connect(watchedPermissions_, &ActivePermissionsState::changed, this, [this] { users_.recomputeRoles(); });
        // The new object may already hold other rights than the last one, and its changed signal
        // reports only later changes. This call also covers the case where there is no permissions
        // object any more.
        users_.recomputeRoles();
    });
}

UsersPageModel::~UsersPageModel() = default;

void UsersPageModel::servicesReady()
{
    if (!db())
        return;
    users_.watch(*db(), UserAdminService::listQuery(50));
}

void UsersPageModel::readFailed(const char *what, const std::exception &e)
{
    qCWarning(lcUsers) << what << e.what();
    showReadError(e);
}

// With no permissions object the set is empty, so canChangePin and canSwitch both answer no.
QSet<QString> UsersPageModel::viewerCodes() const
{
    return permissions() ? permissions()->permissions() : QSet<QString>();
}

// Both conditions must hold: a right to change this kind of user's PIN, and no right in the
// target's role beyond the viewer's. For example, a viewer with only "users.reset_admin_pin"
// passes the first for a role named "Administrador", but is still refused if that role holds
// "backup.manage".
bool UsersPageModel::canChangePin(const QString &roleName, const QStringList &roleCodes) const
{
    const QSet<QString> held = viewerCodes();
    const bool offered = held.contains(kManage) || (held.contains(kResetAdminPin) && isAdministratorRoleName(roleName));
    return offered && codesBeyond(held, roleCodes).isEmpty();
}

// Stricter than canChangePin: "users.reset_admin_pin" gives no way in here, whatever the role's
// name.
bool UsersPageModel::canSwitch(const QStringList &roleCodes) const
{
    const QSet<QString> held = viewerCodes();
    return held.contains(kManage) && codesBeyond(held, roleCodes).isEmpty();
}

// Nothing starts while another operation has the page busy, so a repeated click does not begin a
// second read.
void UsersPageModel::prepareNewUser()
{
    if (!db() || busy() || !allow(kManage))
        return;
    setBusy(true);
    // Only the roles the viewer may hand out: nobody grants a right he lacks.
    const QSet<QString> held = viewerCodes();
    // The viewer's codes are taken before the work is queued and captured by value, so the
    // database job uses its own copy and never touches the page object.
    async::onOwner(db()->run([held](AppDatabase &db) {
            std::vector<ResultRow> rows;
            for (const Role &role : db.selectRows(db.roles(), QStringLiteral("ORDER BY rowid"))) {
                // A role without any grants keeps this list empty, has nothing beyond the viewer's
                // rights, and is therefore offered.
                QStringList codes;
                for (const ResultRow &grant : db.select(QStringLiteral("SELECT permission_code FROM role_permissions "
                                                                       "WHERE role_id = ?"),
                                                        {role.id}))
                    codes << grant.text(u"permission_code");
                if (codesBeyond(held, codes).isEmpty())
                    rows.push_back(
                        ResultRow::fromPairs({{QStringLiteral("id"), role.id}, {QStringLiteral("name"), role.name}}));
            }
            return rows;
        }),
        this, [this](QFuture<std::vector<ResultRow>> done) {
            // Cleared before the result is read, so a failed read also leaves the page usable.
            setBusy(false);
            try {
                // result() rethrows an exception raised in the database job, which is why it is
                // called inside the try. On failure the rows from the previous read stay in place
                // and rolesReady is not emitted.
                roles_.setRows(done.result());
            } catch (const std::exception &e) {
                readFailed("roles not read:", e);
                return;
            }
            // An empty choice would leave a form that cannot be completed, so the viewer gets an
            // alert instead of rolesReady.
            if (roles_.count() > 0)
                emit rolesReady();
            else if (alerts())
                alerts()->showAppError(this, QStringLiteral("Nenhum perfil tem apenas permissões que possui."));
        });
}

void UsersPageModel::prepareNewRole()
{
    if (!db() || busy() || !allow(kManage))
        return;
    setBusy(true);
    const QSet<QString> held = viewerCodes();
    async::onOwner(db()->run([held](AppDatabase &db) {
            std::vector<ResultRow> rows;
            for (const Permission &permission : db.selectRows(db.permissions(), QStringLiteral("ORDER BY rowid"))) {
                // Each permission is tested alone, as a list of one code, so the form offers
                // exactly the codes that codesBeyond lets this viewer hand out.
                if (!codesBeyond(held, {permission.code}).isEmpty())
                    continue;
                // A shop made before rights were described in words keeps
                // their codes as descriptions: the catalogue's words are shown.
                const QString words = permissions::description(permission.code);
                // When the catalogue gives back the code itself it has no words to add, and the
                // stored description is used.
                rows.push_back(ResultRow::fromPairs(
                    {{QStringLiteral("code"), permission.code},
                     {QStringLiteral("description"), words != permission.code ? words : permission.description}}));
            }
            return rows;
        }),
        this, [this](QFuture<std::vector<ResultRow>> done) {
            setBusy(false);
            try {
                permissionRows_.setRows(done.result());
            } catch (const std::exception &e) {
                readFailed("permissions not read:", e);
                return;
            }
            // Emitted even when no row passed the filter, unlike rolesReady.
            emit permissionsReady();
        });
}

void UsersPageModel::createUser(const QString &name, const QString &username, const QString &roleId,
                                const QString &pin)
{
    if (!db() || !allow(kManage))
        return;
    setBusy(true);
    // The form's texts are copied into the job, while the UUID generator and the clock are
    // captured by reference and must outlive it. They are fetched here, before the job is queued,
    // so the job does not need the page.
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            // The company is read inside the job because this is a database read too; its id and
            // device id go into the new user.
            const Company company = requireCompany(db);
            return UserAdminService(db, uuids, clock).create(company.id, company.deviceId, name, pin, roleId, username);
        }),
        this, [this](QFuture<Result<User>> done) {
            setBusy(false);
            const Result<User> result = resultOf(done, QStringLiteral("Não foi possível criar o utilizador."));
            if (result.isFailure()) {
                // formDone is not emitted on this path; it is kept for a user that was really
                // created.
                failForm(result.failure());
                return;
            }
            emit formDone();
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Utilizador criado."));
        });
}

void UsersPageModel::setActive(const QString &userId, bool active)
{
    // The switch on screen may already have moved, so even a refusal before any database work must
    // emit activeRefused to bring it back to the stored value.
    if (!db() || !allow(kManage)) {
        emit activeRefused(userId);
        return;
    }
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return UserAdminService(db, uuids, clock).setActive(userId, active); }),
        this, [this, userId](QFuture<Result<int>> done) {
            // The service returns its refusals but throws storage errors, so the outcome goes
            // through resultOf with a message for this operation.
            const Result<int> result = resultOf(done, QStringLiteral("Não foi possível alterar o utilizador."));
            if (result.isFailure()) {
                // Nothing changed, so the list is not read again.
                emit activeRefused(userId);
                if (alerts())
                    alerts()->showAppFailure(this, result.failure());
            }
        });
}

void UsersPageModel::changePin(const QString &userId, const QString &pin, const QString &confirmation)
{
    if (!db())
        return;
    // The role is looked up in the loaded list by user id, so the caller cannot supply it. An id
    // that is not in the list gives a negative row and stops here. The service applies its own
    // permission check again when it writes.
    const int row = users_.indexOfKey(userId);
    if (row < 0 || !canChangePin(users_.rows()[static_cast<size_t>(row)].text(u"roleName"),
                                 codesOf(users_.rows()[static_cast<size_t>(row)]))) {
        allow(kManage); // the refusal alert
        return;
    }
    // Only this method sees the confirmation, as the service receives a single PIN. The two are
    // compared exactly, without trimming, before the page turns busy, so a mismatch costs no slow
    // hashing.
    if (pin != confirmation) {
        failForm(ValidationFailure(QStringLiteral("Os PINs informados não são iguais.")));
        return;
    }
    setBusy(true);
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return UserAdminService(db, uuids, clock).changePin(pin, userId); }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = resultOf(done, QStringLiteral("Não foi possível alterar o PIN."));
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("PIN alterado com sucesso."));
        });
}

void UsersPageModel::createRole(const QString &name, const QStringList &codes)
{
    if (!db() || !allow(kManage))
        return;
    setBusy(true);
    // Follows the same path as createUser. The service returns the new role's id, but only success
    // or failure matters here.
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            const Company company = requireCompany(db);
            return UserAdminService(db, uuids, clock).createRole(company.id, company.deviceId, name, codes);
        }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = resultOf(done, QStringLiteral("Não foi possível criar o perfil."));
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Perfil criado."));
        });
}

} // namespace korvane

#include "moc_users_page_model.cpp"
