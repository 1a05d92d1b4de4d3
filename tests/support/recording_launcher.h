#pragma once

#include "core/update/app_update_service.h"

#include <QStringList>

namespace korvane::test {

// Remembers the installers it was asked to start and never ends the test
// program; starts them for real only when asked to.
class RecordingLauncher : public InstallerLauncher {
public:
    bool start(const QString &path) override
    {
        started.append(path);
        return startReally ? InstallerLauncher::start(path) : true;
    }
    void endProgram() override { ++ended; }

    bool startReally = false;
    QStringList started;
    int ended = 0;
};

} // namespace korvane::test
