#include "core/scanner/camera_library.h"

#include "core/utils/log_categories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace korvane {

namespace {

const QString kFileName = QStringLiteral("korvane_camera");

} // namespace

CameraLibrary &CameraLibrary::shared()
{
    static CameraLibrary library;
    return library;
}

void CameraLibrary::setSearchDirs(const QStringList &dirs)
{
    dirs_ = dirs;
    backend_ = nullptr;
    tried_ = false;
    error_.clear();
}

CameraBackend *CameraLibrary::backend()
{
    if (tried_)
        return backend_;
    tried_ = true;
    // Only the program's own folder: a library is code, never taken from
    // wherever the system's search path or the working folder points.
    const QStringList dirs = dirs_.isEmpty() ? QStringList{QCoreApplication::applicationDirPath()} : dirs_;
    QStringList problems;
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).absoluteFilePath(kFileName);
        // The loader adds the system's prefix and suffix (lib….so).
        QPluginLoader loader(path);
        if (!QFileInfo(loader.fileName()).isFile()) {
            problems << QStringLiteral("%1 not found").arg(QDir::toNativeSeparators(path));
            continue;
        }
        // The loader stays loaded: its objects live as long as the program.
        QObject *root = loader.instance();
        auto *found = qobject_cast<CameraBackend *>(root);
        if (found) {
            backend_ = found;
            error_.clear();
            return backend_;
        }
        problems << (root ? QStringLiteral("%1 is not the camera library").arg(loader.fileName()) : loader.errorString());
    }
    error_ = problems.join(QStringLiteral("; "));
    qCWarning(lcScanner) << "camera library not loaded:" << error_;
    return nullptr;
}

} // namespace korvane
