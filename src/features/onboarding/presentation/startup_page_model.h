#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/shell_services.h"
#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/biometric_gate.h"
#include "core/security/services/biometric_owner.h"
#include "core/security/services/installation_settings.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane {

class Clock;
struct OpenedSession;
struct SignInAttempt;

// The start page: decides between onboarding and sign-in, lists the active
// users and opens a session after a PIN, biometric or recovery check. Every
// database step runs on the worker; results come back on the UI thread and
// are dropped when the page is gone. The checks start once the page hands
// it the shell's services.
class StartupPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // Each active user: id, name, username, label, hasPin.
    Q_PROPERTY(korvane::StreamListModel *users READ users CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedHasPin READ selectedHasPin NOTIFY selectionChanged)
    // The selected user must set a PIN before the session opens.
    Q_PROPERTY(bool selectedMustSetPin READ selectedMustSetPin NOTIFY selectionChanged)
    // The selected user must wait after wrong PINs; waitText says for how long.
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitChanged)
    Q_PROPERTY(QString waitText READ waitText NOTIFY waitChanged)
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable CONSTANT)
    // While the fingerprint reader waits: why it was asked (untranslated); empty otherwise.
    Q_PROPERTY(QString biometricPrompt READ biometricPrompt NOTIFY busyChanged)
    Q_PROPERTY(QUrl makerWebsiteUrl READ makerWebsiteUrl CONSTANT)
    Q_PROPERTY(QString makerWebsiteHost READ makerWebsiteHost CONSTANT)

public:
    enum State { Checking, NoCompany, SignIn, NoActiveUser, Opened, Failed };
    Q_ENUM(State)

    // The biometric service of the page; tests put in their own platform.
    using BiometricPlatformFactory = std::function<std::unique_ptr<BiometricPlatform>()>;
    static void setBiometricPlatformFactory(BiometricPlatformFactory factory);
    static std::unique_ptr<BiometricPlatform> makeBiometricPlatform();

    explicit StartupPageModel(QObject *parent = nullptr);

    State state() const { return state_; }
    StreamListModel *users() { return &usersModel_; }
    int selectedIndex() const { return selected_; }
    QString selectedName() const;
    bool selectedHasPin() const;
    bool selectedMustSetPin() const;
    bool waiting() const { return waitSeconds() > 0; }
    QString waitText() const;
    bool biometricAvailable() const { return biometricAvailable_; }
    QString biometricPrompt() const { return biometricPrompt_; }
    QUrl makerWebsiteUrl() const { return settings_.makerWebsiteUrl(); }
    QString makerWebsiteHost() const { return settings_.makerWebsiteHost(); }

    // Runs the start decision (again).
    Q_INVOKABLE void start();
    Q_INVOKABLE void select(int index);
    // Checks typed against the selected user's PIN; a wrong PIN shows
    // "PIN incorreto." and counts towards a wait. A user who must set a PIN
    // is asked for one (pinSetupRequested).
    Q_INVOKABLE void unlock(const QString &typed);
    // The PIN-setting dialog's answer: both PINs as typed; then the session.
    Q_INVOKABLE void setFirstPin(const QString &pin, const QString &confirmation);
    Q_INVOKABLE void biometric();
    // The recovery dialog's answer: both PINs as typed.
    Q_INVOKABLE void recoverPin(const QString &pin, const QString &confirmation);
    // Hands the maker's address to the system browser; false without one.
    Q_INVOKABLE bool openMakerWebsite() const;

signals:
    void stateChanged();
    void usersChanged();
    void selectionChanged();
    void waitChanged();
    void pinSetupRequested();

protected:
    void servicesReady() override;

private:
    std::optional<User> selectedUser() const;
    void setBiometricPrompt(const QString &reason);
    void setState(State state);
    void openSessionFor(const User &user);
    // Runs next when a fingerprint may act for user (else shows why), busy meanwhile.
    void whenBiometricAllowed(const User &user, BiometricUse use, std::function<void()> next);
    void finishSession(const OpenedSession &opened);
    // Applies a sign-in try's outcome when it comes back from the worker.
    void followAttempt(const QString &userId, QFuture<SignInAttempt> attempt);
    void applyAttempt(const QString &userId, const SignInAttempt &attempt);
    qint64 waitSeconds() const;
    void followWait();
    void refreshWait(const QString &userId);

    InstallationSettings settings_;
    State state_ = Checking;
    std::vector<User> users_;
    StreamListModel usersModel_;
    int selected_ = -1;
    bool biometricAvailable_ = false;
    QString biometricPrompt_;
    QSet<QString> mustSetPin_;
    QHash<QString, qint64> waitUntil_; // user id -> Unix seconds
    QTimer waitTicker_;
};

} // namespace korvane
