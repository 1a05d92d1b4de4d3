#pragma once

#include "core/errors/result.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace korvane {

// The operating system's save-file dialog: the place the user picks, or none
// when the dialog is cancelled. Errors of the dialog are thrown (or carried by
// the future).
class SaveLocationPicker {
public:
    virtual ~SaveLocationPicker() = default;
    virtual QFuture<std::optional<QUrl>> pick(const QString &title, const QString &suggestedName) = 0;
};

// Writes bytes to the file at path, creating or replacing it, and returns once
// the data has reached the disk. Throws std::runtime_error on any failure.
void writeSelectedFile(const QString &path, const QByteArray &bytes);

// Saves exported bytes where the user chooses. The result holds the chosen
// place, or none for a cancelled dialog; a failure of the dialog or of the
// writing gives "Não foi possível guardar o arquivo." with the error as cause.
class FileSaveService {
public:
    explicit FileSaveService(std::shared_ptr<SaveLocationPicker> picker) : picker_(std::move(picker)) {}

    QFuture<Result<std::optional<QUrl>>> save(const QByteArray &bytes, const QString &dialogTitle,
                                              const QString &fileName);

private:
    std::shared_ptr<SaveLocationPicker> picker_;
};

// The save dialog of the program's window (Qt Quick's file dialog).
class QuickSaveLocationPicker : public SaveLocationPicker {
public:
    QuickSaveLocationPicker(QQmlEngine *engine, QQuickWindow *window) : engine_(engine), window_(window) {}
    QFuture<std::optional<QUrl>> pick(const QString &title, const QString &suggestedName) override;

private:
    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

} // namespace korvane
