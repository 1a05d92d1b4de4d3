#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace korvane {

// Opens a web address for the person at the computer. Tests put in their own
// so they can follow the sign-in redirect themselves.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // False when the address could not be handed over.
    virtual bool open(const QUrl &url) = 0;
};

// The system's default browser.
class SystemBrowserOpener : public BrowserOpener {
public:
    bool open(const QUrl &url) override;
};

// A program started with the address as its one argument (no shell between).
class CommandBrowserOpener : public BrowserOpener {
public:
    explicit CommandBrowserOpener(QString program) : program_(std::move(program)) {}
    bool open(const QUrl &url) override;

private:
    QString program_;
};

// The command when one is set, else the system browser.
std::shared_ptr<BrowserOpener> makeBrowserOpener(const QString &command);

} // namespace korvane
