#include "features/security/presentation/users_page_model.h"

#include "app/provider_container.h"
#include "features/onboarding/domain/permission_catalog.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/security/domain/user_admin_service.h"

#include "core/utils/log_categories.h"

namespace korvane {

namespace {

const QString kManage = QString::fromLatin1(permissions::kUsersManage);
const QString kResetAdminPin = QString::fromLatin1(permissions::kUsersResetAdminPin);

bool isAdminRoleName(const QString &roleName)
{
    return roleName.toLower().contains(QLatin1String("admin"));
}

// The company row the dialogs write under; the screen lives inside a set-up shop.
Company requireCompany(AppDatabase &db)
{
    auto company = readCompany(db);
    if (!company)
        throw DatabaseError(QStringLiteral("No company row"));
    return std::move(*company);
}

template <typename T>
Result<T> resultOf(QFuture<Result<T>> &done, const QString &storageMessage)
{
    try {
        return done.result();
    } catch (...) {
        return StorageFailure(storageMessage, std::current_exception());
    }
}

} // namespace

UsersPageModel::UsersPageModel(QObject *parent) : QObject(parent)
{
    container_ = ProviderContainer::current();
    if (container_)
        db_ = container_->databasePointer();
    if (!db_)
        return;
    // Every user, inactive ones included, in storage order.
    stream_ = db_->watch(QStringLiteral("SELECT u.id, u.name, u.username, u.active, r.name AS role_name "
                                        "FROM users u LEFT JOIN roles r ON r.id = u.role_id ORDER BY u.rowid"),
                         {}, this, [this](const std::vector<ResultRow> &rows) { applyRows(rows); });
}

UsersPageModel::~UsersPageModel() = default;

void UsersPageModel::applyRows(const std::vector<ResultRow> &rows)
{
    QVariantList list;
    for (const ResultRow &row : rows) {
        const QString name = row.text(u"name");
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), row.text(u"id"));
        entry.insert(QStringLiteral("name"), name);
        entry.insert(QStringLiteral("username"), row.text(u"username"));
        entry.insert(QStringLiteral("initial"), name.trimmed().left(1).toUpper());
        const bool hasRole = !row.value(u"role_name").isNull();
        entry.insert(QStringLiteral("roleName"), hasRole ? row.text(u"role_name") : QStringLiteral("…"));
        entry.insert(QStringLiteral("active"), row.integer(u"active") != 0);
        list << entry;
    }
    users_ = list;
    loaded_ = true;
    emit usersChanged();
}

QVariantMap UsersPageModel::userById(const QString &userId) const
{
    for (const QVariant &entry : users_) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("id")).toString() == userId)
            return map;
    }
    return {};
}

void UsersPageModel::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

bool UsersPageModel::canChangePin(const QString &roleName) const
{
    if (!container_ || !container_->permissions())
        return false;
    const ActivePermissionsState *held = container_->permissions();
    return held->holds(kManage) || (held->holds(kResetAdminPin) && isAdminRoleName(roleName));
}

void UsersPageModel::prepareNewUser()
{
    if (!db_ || busy_ || !container_->allow(kManage))
        return;
    setBusy(true);
    db_->run([](AppDatabase &db) { return db.selectRows(db.roles(), QStringLiteral("ORDER BY rowid")); })
        .then(this, [this](QFuture<std::vector<Role>> done) {
            setBusy(false);
            QVariantList list;
            try {
                for (const Role &role : done.result()) {
                    QVariantMap entry;
                    entry.insert(QStringLiteral("id"), role.id);
                    entry.insert(QStringLiteral("name"), role.name);
                    list << entry;
                }
            } catch (const std::exception &e) {
                qCWarning(lcUsers) << "roles not read:" << e.what();
                container_->alerts()->showAppError(this, QStringLiteral("Não foi possível carregar os dados."),
                                                   QString::fromUtf8(e.what()));
                return;
            }
            roles_ = list;
            emit rolesChanged();
            if (!roles_.isEmpty())
                emit rolesReady();
        });
}

void UsersPageModel::prepareNewRole()
{
    if (!db_ || busy_ || !container_->allow(kManage))
        return;
    setBusy(true);
    db_->run([](AppDatabase &db) { return db.selectRows(db.permissions(), QStringLiteral("ORDER BY rowid")); })
        .then(this, [this](QFuture<std::vector<Permission>> done) {
            setBusy(false);
            QVariantList list;
            try {
                for (const Permission &permission : done.result()) {
                    QVariantMap entry;
                    entry.insert(QStringLiteral("code"), permission.code);
                    entry.insert(QStringLiteral("description"), permission.description);
                    list << entry;
                }
            } catch (const std::exception &e) {
                qCWarning(lcUsers) << "permissions not read:" << e.what();
                container_->alerts()->showAppError(this, QStringLiteral("Não foi possível carregar os dados."),
                                                   QString::fromUtf8(e.what()));
                return;
            }
            permissionRows_ = list;
            emit permissionRowsChanged();
            emit permissionsReady();
        });
}

void UsersPageModel::createUser(const QString &name, const QString &username, const QString &roleId,
                                const QString &pin)
{
    if (!db_ || !container_->allow(kManage))
        return;
    setBusy(true);
    db_->run([=](AppDatabase &db) {
           const Company company = requireCompany(db);
           return UserAdminService(db).create(company.id, company.deviceId, name, pin, roleId, username);
       })
        .then(this, [this](QFuture<Result<User>> done) {
            setBusy(false);
            const Result<User> result = resultOf(done, QStringLiteral("Não foi possível criar o utilizador."));
            if (result.isFailure())
                container_->alerts()->showAppFailure(this, result.failure());
            else
                container_->alerts()->showAppAlert(this, QStringLiteral("Utilizador criado."));
        });
}

void UsersPageModel::setActive(const QString &userId, bool active)
{
    if (!db_ || !container_->allow(kManage)) {
        emit activeRefused(userId);
        return;
    }
    db_->run([=](AppDatabase &db) { return UserAdminService(db).setActive(userId, active); })
        .then(this, [this, userId](QFuture<Result<int>> done) {
            const Result<int> result = resultOf(done, QStringLiteral("Não foi possível alterar o utilizador."));
            if (result.isFailure()) {
                // Nothing changed, so the list is not read again.
                emit activeRefused(userId);
                container_->alerts()->showAppFailure(this, result.failure());
            }
        });
}

void UsersPageModel::changePin(const QString &userId, const QString &pin, const QString &confirmation)
{
    if (!db_)
        return;
    const QVariantMap target = userById(userId);
    if (!canChangePin(target.value(QStringLiteral("roleName")).toString())) {
        container_->allow(kManage); // the refusal alert
        return;
    }
    if (pin != confirmation) {
        container_->alerts()->showAppError(this, QStringLiteral("Os PINs informados não são iguais."));
        return;
    }
    setBusy(true);
    db_->run([=](AppDatabase &db) { return UserAdminService(db).changePin(pin, userId); })
        .then(this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = resultOf(done, QStringLiteral("Não foi possível alterar o PIN."));
            if (result.isFailure())
                container_->alerts()->showAppFailure(this, result.failure());
            else
                container_->alerts()->showAppAlert(this, QStringLiteral("PIN alterado com sucesso."));
        });
}

void UsersPageModel::createRole(const QString &name, const QStringList &codes)
{
    if (!db_ || !container_->allow(kManage))
        return;
    setBusy(true);
    db_->run([=](AppDatabase &db) {
           const Company company = requireCompany(db);
           return UserAdminService(db).createRole(company.id, company.deviceId, name, codes);
       })
        .then(this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = resultOf(done, QStringLiteral("Não foi possível criar o perfil."));
            if (result.isFailure())
                container_->alerts()->showAppFailure(this, result.failure());
            else
                container_->alerts()->showAppAlert(this, QStringLiteral("Perfil criado."));
        });
}

} // namespace korvane
