#pragma once

#include "core/errors/result.h"

#include <QColor>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>

namespace korvane {

// The one modal alert through which screens report an operation's outcome.
// Requests are handed to the window's alert host; several stack, the newest
// on top. Each call completes when its alert has been closed. An alert is
// dismissed when the object that asked for it goes (its page closed), and the
// host closes every alert when the window moves to another page.
class AppAlerts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)

public:
    enum Kind { Success, Info, Error };
    Q_ENUM(Kind)

    // language: the language texts are shown in ("pt" or "en").
    explicit AppAlerts(std::function<QString()> language, QObject *parent = nullptr);
    ~AppAlerts() override;

    static QString defaultTitle(Kind kind);
    static QColor colour(Kind kind);
    static QString iconName(Kind kind);
    // The message, and the details after a blank line when there are any.
    static QString errorText(const QString &message, const QString &details);
    // The details showAppFailure adds: a storage failure's cause when it is
    // a sentence the program wrote for the user, else nothing.
    static QString failureDetails(const AppFailure &failure);
    // Details as an alert shows them: the program's own sentences only. Any
    // other text (an exception's, the database engine's) goes to the log, in
    // whatever language it came, and the alert says the message alone.
    static QString userDetails(const QString &details, const QString &message);

    // context: the screen asking; when it is gone (null) nothing is shown.
    QFuture<void> showAppAlert(const QObject *context, const QString &message, const QString &title = {},
                               Kind kind = Success);
    // As showAppAlert, for a message already in the current language (a coded
    // failure through translateFailure, a translated template filled in), so
    // its values are never read as Portuguese again. The title is translated.
    QFuture<void> showTranslatedAlert(const QObject *context, const QString &message, const QString &title = {},
                                      Kind kind = Success);
    QFuture<void> showAppError(const QObject *context, const QString &message, const QString &details = {});
    QFuture<void> showAppFailure(const QObject *context, const AppFailure &failure);
    QFuture<void> showAppInfo(const QObject *context);

    // Texts in the language alerts are shown in, for messages built from pieces.
    QString translated(const QString &portuguese) const;
    QString translated(const AppFailure &failure) const;

    // For screens written in QML.
    Q_INVOKABLE void alert(const QString &message, const QString &title = {}, int kind = Success);
    Q_INVOKABLE void error(const QString &message, const QString &details = {});

    // Called by the alert host when the alert with this id has closed.
    Q_INVOKABLE void finished(int id);
    int openCount() const { return static_cast<int>(pending_.size()); }

signals:
    // Title and message are already in the current language.
    void requested(int id, int kind, const QString &title, const QString &message);
    // The alert must close without waiting for "Fechar".
    void dismissed(int id);
    void openCountChanged();

private:
    QString language() const;

    std::function<QString()> language_;
    int nextId_ = 1;
    std::map<int, std::shared_ptr<QPromise<void>>> pending_;
};

} // namespace korvane
