#pragma once

#include "core/database/stream_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvane {

class AppDatabase;
class ShellServices;

// The state of the installation, read only when the user asks: versions,
// SQLite's full integrity check, the size of the file, the changes not yet
// synchronised, the last backup, this computer's id and the platform. The
// reads run on a connection of their own on a pool thread, so the window and
// the shop's work go on meanwhile; a failure ends the run with a message.
class DiagnosticsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::ShellServices *container READ container WRITE setContainer NOTIFY containerChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Each line: label, value, in their fixed order; none before the first run.
    Q_PROPERTY(korvane::StreamListModel *lines READ lines CONSTANT)

public:
    explicit DiagnosticsPageModel(QObject *parent = nullptr);

    ShellServices *container() const { return container_; }
    void setContainer(ShellServices *container);
    bool running() const { return running_; }
    StreamListModel *lines() { return &lines_; }

    // "12.34 MB" for a file of that many mebibytes.
    static QString sizeText(qint64 bytes);

    Q_INVOKABLE void run();
    // Puts the device id on the clipboard; nothing for "Não configurado".
    Q_INVOKABLE void copyDeviceId(const QString &value);

signals:
    void containerChanged();
    void runningChanged();

private:
    QPointer<ShellServices> container_;
    bool running_ = false;
    StreamListModel lines_;
};

} // namespace korvane
