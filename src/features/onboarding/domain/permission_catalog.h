#pragma once

#include <QString>
#include <QStringList>

namespace korvane {

// The seventeen permission codes, in catalogue order. The first sixteen are
// the base list the administrator role receives; "users.reset_admin_pin" is
// only ever held by custom roles.
namespace permissions {
inline constexpr const char *kUsersManage = "users.manage";
inline constexpr const char *kUsersResetAdminPin = "users.reset_admin_pin";
inline constexpr const char *kSalesCreate = "sales.create";

const QStringList &catalogue();
const QStringList &baseCodes();
// What a code allows, in Portuguese words: the description stored with it
// and what the role dialog shows (translated). An unknown code is itself.
QString description(const QString &code);
} // namespace permissions

} // namespace korvane
