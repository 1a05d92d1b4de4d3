#pragma once

#include "core/update/app_update_service.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class AppAlerts;

// The one way the program looks for a new version and, when the user agrees,
// installs it: the check, the question, the download and the failures. The
// window's update host shows the question and the download from phase; one
// check runs at a time in the whole program, and a release the user declined
// is not offered again by the automatic checks until the program restarts.
// What an automatic check finds is asked about only while the offer gate is
// open (a signed-in user who may change settings, no sale being rung up); it
// waits for it otherwise, and goes back to waiting if the gate closes while
// the question is shown.
class AppUpdatePrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // The release asked about: "1.4.2 (57)".
    Q_PROPERTY(QString releaseLabel READ releaseLabel NOTIFY phaseChanged)
    Q_PROPERTY(QString installedText READ installedText CONSTANT)
    // The download's fraction, or -1 while it is not known.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    enum Phase { Idle, Asking, Downloading };
    Q_ENUM(Phase)

    // What each check is made with; read again for every check.
    using OptionsSource = std::function<AppUpdateService::Options()>;
    // Whether an automatic check may ask now.
    using OfferGate = std::function<bool()>;

    // options: the installation's update service when not given.
    explicit AppUpdatePrompt(AppAlerts &alerts, OptionsSource options = {}, QObject *parent = nullptr);
    ~AppUpdatePrompt() override;

    // context: the window or screen asking; when it is gone, the check ends
    // quietly. manual: the user asked (says when there is nothing new, shows
    // a failed check and always asks). Completes when the check has ended.
    // A second call while one runs starts nothing: a manual one says so, or
    // asks at once about the release an automatic check holds back.
    QFuture<void> checkForAppUpdate(QObject *context, bool manual);
    // Tests point the checks at a loopback service.
    void setOptionsSource(OptionsSource options) { options_ = std::move(options); }
    // Without a gate every automatic check asks at once.
    void setOfferGate(OfferGate gate) { gate_ = std::move(gate); }
    // The gate may have opened or closed.
    void offerGateChanged();
    // An automatic check holds a release back until the gate opens.
    bool waiting() const { return waiting_; }

    Q_INVOKABLE void check(QObject *context, bool manual) { (void)checkForAppUpdate(context, manual); }
    // The question's answer: true installs, anything else declines.
    Q_INVOKABLE void answer(bool update);

    Phase phase() const { return phase_; }
    QString releaseLabel() const { return release_ ? release_->label() : QString(); }
    QString installedText() const { return installed_.text(); }
    double progress() const { return progress_; }
    bool running() const { return running_; }
    QString declinedReleaseLabel() const { return declined_; }

signals:
    void phaseChanged();
    void progressChanged();
    void runningChanged();

private:
    void setPhase(Phase phase);
    void setProgress(double progress);
    // Back to idle; completes the running check's future.
    void end();
    void endAfter(QFuture<void> alert);
    bool mayOffer() const { return !gate_ || gate_(); }
    QFuture<void> showError(const QString &message, const QString &details);

    AppAlerts &alerts_;
    OptionsSource options_;
    OfferGate gate_;
    InstalledVersion installed_;
    QNetworkAccessManager client_;
    Phase phase_ = Idle;
    bool running_ = false;
    bool manual_ = false;
    bool waiting_ = false;
    double progress_ = -1;
    QString declined_;
    QPointer<QObject> context_;
    std::optional<AppRelease> release_;
    std::shared_ptr<AppUpdateService> service_;
    std::shared_ptr<QPromise<void>> done_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The settings screen's entry to the manual check: the installed version to
// show and check(), with this object as the screen asking.
class AppUpdateCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::AppUpdatePrompt *updates READ updates WRITE setUpdates NOTIFY updatesChanged)
    Q_PROPERTY(QString installedVersion READ installedVersion NOTIFY updatesChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit AppUpdateCheck(QObject *parent = nullptr) : QObject(parent) {}

    AppUpdatePrompt *updates() const { return updates_; }
    void setUpdates(AppUpdatePrompt *updates);
    // "0.1.0 (1)"; empty without the prompt.
    QString installedVersion() const { return updates_ ? updates_->installedText() : QString(); }
    bool running() const { return updates_ && updates_->running(); }

    Q_INVOKABLE void check();

signals:
    void updatesChanged();
    void runningChanged();

private:
    QPointer<AppUpdatePrompt> updates_;
};

} // namespace korvane
