#pragma once

#include "core/errors/wording.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace korvane {

// The errors that the Drive and Google sign-in code throws (or puts into its
// futures). Messages never carry a token, key or secret.
class DriveError : public std::exception {
public:
    explicit DriveError(QString message) : DriveError(message, {}) {}
    // A sentence with values: its template and what goes into its %1, %2…
    DriveError(QString pattern, QStringList values)
        : message_(AppFailure::fill(pattern, values)), pattern_(std::move(pattern)), values_(std::move(values)),
          utf8_(message_.toUtf8())
    {
    }
    const QString &message() const { return message_; }
    Sentence sentence() const { return {pattern_, values_}; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QString pattern_;
    QStringList values_;
    QByteArray utf8_;
};

// A condition the user must act on; the message is a Portuguese sentence for them.
class StateError : public DriveError {
public:
    using DriveError::DriveError;
};

// Malformed input: a key text, a vault file, a claim.
class DriveFormatError : public DriveError {
public:
    using DriveError::DriveError;
};

// A time limit ran out before the answer came.
class TimeoutError : public DriveError {
public:
    using DriveError::DriveError;
};

// Google's sign-in service answered with a passing failure of its own (a
// server error, a pause asked for): the grant stands; try again later.
class GoogleUnavailableError : public DriveError {
public:
    using DriveError::DriveError;
};

// The HTTP client failed below HTTP: refused or dropped connection, aborted
// request, a body cut short.
class TransportError : public DriveError {
public:
    using DriveError::DriveError;
};

// An error answer of the Drive API: its status and the reasons of its details.
class DriveApiError : public DriveError {
public:
    DriveApiError(int status, QString message, QStringList reasons)
        : DriveError(std::move(message)), status_(status), reasons_(std::move(reasons))
    {
    }
    int status() const { return status_; }
    const QStringList &reasons() const { return reasons_; }

private:
    int status_;
    QStringList reasons_;
};

// A sealed vault file did not authenticate: wrong key, another shop, altered bytes.
class VaultAuthenticationError : public DriveError {
public:
    VaultAuthenticationError() : DriveError(QStringLiteral("AES-GCM authentication failed")) {}
};

// Google refused the Drive request for want of permission: what to do.
inline constexpr const char *kDriveForbiddenMessage =
    "O Google recusou o acesso à pasta privada do Korvane no Drive. Em Sincronização, desconecte a conta Google, "
    "volte a ligá-la e autorize o acesso à pasta do Korvane.";

// Google's sign-in service failed for a while; %1 is what it answered.
inline constexpr const char *kGoogleUnavailableMessage =
    "O serviço de autorização da Google está com uma falha temporária (%1). A ligação guardada continua válida; "
    "tente novamente daqui a pouco.";

// No Google grant is kept on this computer any more: the person must sign in again.
inline constexpr const char *kSignedOutMessage =
    "A ligação à conta Google terminou neste computador. Volte a ligar a conta Google.";

// The user-facing text of any error in an exception pointer: a Drive or
// sign-in error's own sentence, an error of the database or of Google's
// Drive answer in words (their own text goes to the log), any other error's
// text; made in the wording's language (Portuguese without one).
QString errorMessage(const std::exception_ptr &error, const Wording &words = {});
QString errorMessage(const std::exception &error, const Wording &words = {});
// The same, as its template and values.
Sentence errorSentence(const std::exception_ptr &error);
Sentence errorSentence(const std::exception &error);

} // namespace korvane
