/*
 * Holds the signed-in user's id, the lock and the permission codes as objects that announce their
 * changes by signal. signIn and signOut set them; a new id makes ActivePermissionsState drop its
 * codes and queue a query, and makes SessionState watch that user's row together with the stored
 * session. Query results return through async::onOwner, and a generation number decides whether
 * they still count.
 */
#include "core/security/services/session_providers.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/security/services/session_state.h"
#include "core/utils/json.h"

#include <QFuture>
#include <QMetaObject>

#include <algorithm>

namespace korvane {

void SessionUserIdState::set(std::optional<QString> userId)
{
    // Setting the same id again must stay silent: changed would clear the permissions and restart
    // the watch on the user.
    if (userId == value_)
        return;
    value_ = std::move(userId);
    emit changed();
}

void SessionLockedState::set(bool locked)
{
    if (locked == value_)
        return;
    value_ = locked;
    emit changed();
}

ActivePermissionsState::ActivePermissionsState(AppDatabase &db, const SessionUserIdState &userId, QObject *parent)
    : QObject(parent), db_(db), userId_(userId)
{
    connect(&userId_, &SessionUserIdState::changed, this, [this] { schedule(true); });
    // The status is already Loading, so nothing needs resetting. While no id is set, the query
    // falls back on the stored session's user.
    schedule(false);
}

QStringList ActivePermissionsState::codeList() const
{
    QStringList codes(permissions_.cbegin(), permissions_.cend());
    std::sort(codes.begin(), codes.end());
    return codes;
}

bool ActivePermissionsState::holds(const QString &code) const
{
    // False while Loading or Failed. After a mere invalidation the status stays Ready, so the
    // earlier codes still answer until the new result is applied.
    return status_ == Status::Ready && permissions_.contains(code);
}

bool ActivePermissionsState::holdsAny(const QStringList &codes) const
{
    return std::any_of(codes.cbegin(), codes.cend(), [this](const QString &c) { return holds(c); });
}

bool ActivePermissionsState::isSellerOnly() const
{
    return status_ == Status::Ready && korvane::isSellerOnly(permissions_);
}

void ActivePermissionsState::invalidate()
{
    schedule(false);
}

void ActivePermissionsState::schedule(bool userChanged)
{
    // A computation already running belongs to the old state: its result is dropped.
    ++generation_;
    if (userChanged) {
        status_ = Status::Loading;
        permissions_.clear();
        error_.clear();
    }
    refreshing_ = true;
    // Changes made in one go (sign-in sets the id and invalidates) cost one query.
    if (!scheduled_) {
        scheduled_ = true;
        QMetaObject::invokeMethod(this, &ActivePermissionsState::start, Qt::QueuedConnection);
    }
    emit changed();
}

void ActivePermissionsState::start()
{
    // Cleared before the query begins, so a change during the query queues another start. A signIn
    // with a new id raises generation_ by two yet leads to one start, which takes the latest
    // number.
    scheduled_ = false;
    const quint64 generation = generation_;
    // Copied here because the lambda runs on the database worker, while userId_ belongs to the
    // user-interface thread.
    const std::optional<QString> userId = userId_.value();
    async::onOwner(db_.run([userId](AppDatabase &db) {
           Outcome outcome;
           try {
               outcome.permissions = activePermissionsFor(db, userId);
               outcome.ok = true;
           } catch (const std::exception &e) {
               outcome.error = errorMessage(e);
           }
           return outcome;
       }),
        this, [this, generation](QFuture<Outcome> done) {
            Outcome outcome;
            // Catches what the inner try cannot, such as a future that itself carries an
            // exception. Each outcome has to reach apply, or refreshing_ would stay set.
            try {
                outcome = done.result();
            } catch (const std::exception &e) {
                outcome.error = errorMessage(e);
            } catch (...) {
                outcome.error = QStringLiteral("unknown error");
            }
            apply(generation, outcome);
        });
}

void ActivePermissionsState::apply(quint64 generation, const Outcome &outcome)
{
    // refreshing_ stays true here on purpose: the schedule call that raised the number has queued
    // its own start, whose result will clear it.
    if (generation != generation_)
        return;
    refreshing_ = false;
    if (outcome.ok) {
        status_ = Status::Ready;
        permissions_ = outcome.permissions;
        error_.clear();
    } else {
        status_ = Status::Failed;
        permissions_.clear();
        error_ = outcome.error;
    }
    emit changed();
}

// userId_ has to be declared before permissions_ in the class, as the constructor of permissions_
// already connects to it and reads it later.
SessionState::SessionState(AppDatabase &db, QObject *parent)
    : QObject(parent), db_(db), userId_(this), locked_(this), permissions_(db, userId_, this)
{
    connect(&userId_, &SessionUserIdState::changed, this, [this] { followSignedInUser(); });
}

void SessionState::followSignedInUser()
{
    // Dropped before the test below, so that signing out also ends the watch on the earlier user.
    signedInWatch_.reset();
    if (!userId_.value())
        return;
    const QString id = *userId_.value();
    signedInWatch_ = db_.watch(
        QStringLiteral("SELECT u.active, s.value_json FROM users u LEFT JOIN app_settings s ON s.key = ? "
                       "WHERE u.id = ?"),
        {QString::fromLatin1(kSessionSettingKey), id}, this, [this, id](const std::vector<ResultRow> &rows) {
            // Rows for an earlier user may still arrive after a switch and must not end the new
            // user's session.
            if (userId_.value() != id)
                return;
            bool valid = false;
            if (!rows.empty() && rows.front().at(0).toInteger() == 1) {
                QString error;
                const JsonValue stored = parseJson(rows.front().at(1).toText(), &error);
                valid = error.isEmpty() && stored.isObject() && stored.value(u"userId").isString() &&
                        stored.value(u"userId").toString() == id;
            }
            if (!valid)
                emit sessionEnded();
        });
}

void SessionState::signIn(const QString &userId)
{
    userId_.set(userId);
    // Needed even though a new id already triggers a computation: when the same user signs in
    // again, set emits nothing, but the permissions may have changed.
    permissions_.invalidate();
    locked_.set(false);
}

void SessionState::signOut()
{
    // Locked first, so whoever reacts to the id going away already sees the lock; signIn clears it
    // last for the same reason.
    locked_.set(true);
    userId_.set(std::nullopt);
    permissions_.invalidate();
}

} // namespace korvane
