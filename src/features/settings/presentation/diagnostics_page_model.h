#pragma once

#include "core/controls/page_view_model.h"

#include "core/database/stream_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvane {

class AppDatabase;

// The state of the installation, read only when the user asks: versions,
// SQLite's full integrity check, the size of the file, the changes not yet
// synchronised, the last backup, this computer's id and the platform. The
// reads run on a connection of their own on a pool thread, so the window and
// the shop's work go on meanwhile; a failure ends the run with a message.
class DiagnosticsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Each line: label, value, in their fixed order; none before the first run.
    Q_PROPERTY(korvane::StreamListModel *lines READ lines CONSTANT)

public:
    explicit DiagnosticsPageModel(QObject *parent = nullptr);

    bool running() const { return running_; }
    StreamListModel *lines() { return &lines_; }

    // "12.34 MB" for a file of that many mebibytes.
    static QString sizeText(qint64 bytes);

    Q_INVOKABLE void run();
    // Puts the device id on the clipboard; nothing for "Não configurado".
    Q_INVOKABLE void copyDeviceId(const QString &value);

signals:
    void runningChanged();

private:
    bool running_ = false;
    StreamListModel lines_;
};

} // namespace korvane
