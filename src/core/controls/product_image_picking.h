#pragma once

#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace korvane {

// Opens the window's open dialog for a product's picture. onPicked gets the
// chosen file's path, on context's thread; a cancelled dialog gives nothing,
// a failing one shows its error. The page passes the texts in its language.
void pickProductImage(FileDialogs *files, AppAlerts *alerts, QObject *context, const QString &title,
                      const QStringList &nameFilters, std::function<void(const QString &)> onPicked);

} // namespace korvane
