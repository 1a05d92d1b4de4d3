#pragma once

#include "core/database/app_database.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// The signed-in user's id, or none. Lives on the user-interface thread.
class SessionUserIdState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userId READ userIdText NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)

public:
    using QObject::QObject;

    const std::optional<QString> &value() const { return value_; }
    QString userIdText() const { return value_.value_or(QString()); }
    bool hasUser() const { return value_.has_value(); }
    void set(std::optional<QString> userId);

signals:
    void changed();

private:
    std::optional<QString> value_;
};

// True after signing out, until a session is opened on the sign-in card.
class SessionLockedState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool locked READ value NOTIFY changed)

public:
    using QObject::QObject;

    bool value() const { return value_; }
    void set(bool locked);

signals:
    void changed();

private:
    bool value_ = false;
};

// The permission codes of the session, computed on the database worker
// whenever the user id changes or invalidate() is called.
//
// status is Loading until a first result arrives and again after the user id
// changes (an earlier user's codes are never shown for a new user). After a
// mere invalidation the earlier outcome stays visible, with refreshing set,
// until the new one is ready.
class ActivePermissionsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(bool ready READ isReady NOTIFY changed)
    Q_PROPERTY(QStringList codes READ codeList NOTIFY changed)
    Q_PROPERTY(bool sellerOnly READ isSellerOnly NOTIFY changed)
    Q_PROPERTY(bool refreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    ActivePermissionsState(AppDatabase &db, const SessionUserIdState &userId, QObject *parent = nullptr);

    Status status() const { return status_; }
    bool isReady() const { return status_ == Status::Ready; }
    // The codes when Ready; empty otherwise.
    const QSet<QString> &permissions() const { return permissions_; }
    QStringList codeList() const;
    Q_INVOKABLE bool holds(const QString &code) const;
    Q_INVOKABLE bool holdsAny(const QStringList &codes) const;
    bool isSellerOnly() const;
    bool isRefreshing() const { return refreshing_; }
    // The failure's text when Failed (for example no active user at all).
    QString errorText() const { return error_; }

    // Computes the set again; the current outcome stays until the new one.
    Q_INVOKABLE void invalidate();

signals:
    void changed();

private:
    struct Outcome {
        bool ok = false;
        QSet<QString> permissions;
        QString error;
    };

    void schedule(bool userChanged);
    void start();
    void apply(quint64 generation, const Outcome &outcome);

    AppDatabase &db_;
    const SessionUserIdState &userId_;
    Status status_ = Status::Loading;
    QSet<QString> permissions_;
    QString error_;
    bool refreshing_ = false;
    bool scheduled_ = false;
    quint64 generation_ = 0;
};

// The session's shared states, owned by the provider container.
class SessionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvane::SessionUserIdState *sessionUserIdProvider READ sessionUserIdPointer CONSTANT)
    Q_PROPERTY(korvane::SessionLockedState *sessionLockedProvider READ sessionLockedPointer CONSTANT)
    Q_PROPERTY(korvane::ActivePermissionsState *activePermissionsProvider READ activePermissionsPointer CONSTANT)

public:
    explicit SessionState(AppDatabase &db, QObject *parent = nullptr);

    SessionUserIdState &sessionUserIdProvider() { return userId_; }
    SessionLockedState &sessionLockedProvider() { return locked_; }
    ActivePermissionsState &activePermissionsProvider() { return permissions_; }

    // A session opened for userId: its id set, the permissions computed
    // again, the lock cleared. Storing "session.current_user" is the
    // caller's job (it runs on the database worker).
    Q_INVOKABLE void signIn(const QString &userId);
    // Signing out: locked, no user, permissions computed again. The stored
    // session stays.
    Q_INVOKABLE void signOut();

signals:
    // The signed-in user is no longer valid: gone, switched off, or no longer
    // the stored session. Writes for it are refused; the window goes back to
    // the start page.
    void sessionEnded();

private:
    void followSignedInUser();

    SessionUserIdState *sessionUserIdPointer() { return &userId_; }
    SessionLockedState *sessionLockedPointer() { return &locked_; }
    ActivePermissionsState *activePermissionsPointer() { return &permissions_; }

    AppDatabase &db_;
    SessionUserIdState userId_;
    SessionLockedState locked_;
    ActivePermissionsState permissions_;
    StreamHandle signedInWatch_;
};

} // namespace korvane
