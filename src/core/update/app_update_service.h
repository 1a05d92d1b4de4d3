#pragma once

#include "core/network/drive_errors.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QByteArray;
class QNetworkAccessManager;

namespace korvane {

// A failure of the update check or install, with a sentence for the user.
class AppUpdateError : public DriveError {
public:
    using DriveError::DriveError;
};

// One release offered by the download service.
struct AppRelease {
    QString version;
    QString downloadUrl;
    // Where the installer is stored; "Korvane-update" when the entry has none.
    QString fileName;
    int buildNumber = 0;
    // The installer's SHA-256 in lower-case hex; empty when the entry has none.
    QString sha256;

    // "1.4.2 (57)": shown to the user and remembered when declined.
    QString label() const;
};

// The running program's version and build number.
struct InstalledVersion {
    QString version;
    int buildNumber = 0;

    // "1.4.2 (57)".
    QString text() const;
    // What this build was made as.
    static InstalledVersion current();
};

// Starts a downloaded installer and ends this program for it. Tests replace
// the ending.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // A detached process with no arguments and no shell in between; false
    // when it could not be started.
    virtual bool start(const QString &path);
    // Exit code 0, without waiting for the installer.
    virtual void endProgram();
};

// Finds a newer build of the program on the maker's download service,
// downloads its installer into the temporary folder, checks its SHA-256 and
// starts it. Keeps no state between calls besides its options.
class AppUpdateService {
public:
    using Progress = std::function<void(double)>;

    struct Options {
        // The service's address (https; http only on 127.0.0.1); the list is
        // under "/api/v1/downloads" of it. Empty: no service configured.
        QUrl serviceUrl;
        InstalledVersion installed = InstalledVersion::current();
        // Where installers land; the system's temporary folder when empty.
        QString downloadDirectory;
        std::shared_ptr<InstallerLauncher> launcher;
        std::chrono::milliseconds listTimeout{20000};
        // Longest wait for the next piece of an installer.
        std::chrono::milliseconds readInactivity{60000};
    };

    // This build's entry in the download list.
#if defined(Q_OS_WIN)
    static constexpr const char *kPlatformEntryId = "korvane-windows";
#else
    static constexpr const char *kPlatformEntryId = "korvane-linux";
#endif
    static constexpr const char *kDefaultFileName = "Korvane-update";

    AppUpdateService(QNetworkAccessManager &client, Options options);

    QUrl endpoint() const;

    // The newer release on offer, or none. Fails on network errors, after
    // the list limit, on a status other than 200 and on a malformed list.
    QFuture<std::optional<AppRelease>> available();

    // The first entry with this id; none when there is none or it lacks its
    // version or address. Throws AppUpdateError for text that is not JSON or
    // a "fileName" that is neither text nor null.
    static std::optional<AppRelease> releaseFor(const QByteArray &body, const QString &id);
    // Compares the first three dotted numbers, then the build numbers.
    static bool isNewer(const AppRelease &release, int installedBuild, const QString &installedVersion);

    // Downloads and checks the installer, starts it and ends the program.
    // Fails, with nothing started, when any step fails.
    QFuture<void> install(const AppRelease &release, Progress onProgress = {});
    // The checked installer's path. The file appears under its name only once
    // it is whole and its digest matches; a failed download leaves nothing.
    QFuture<QString> download(const AppRelease &release, Progress onProgress = {});

    // The installer's place: only the last part of fileName, in the folder.
    static QString targetPath(const QString &directory, const QString &fileName);

private:
    QNetworkAccessManager &client_;
    Options options_;
};

} // namespace korvane
