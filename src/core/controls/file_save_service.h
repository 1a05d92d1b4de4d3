#pragma once

#include "core/errors/result.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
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

// The operating system's open-file dialog: the file the user picks, or none
// when the dialog is cancelled. nameFilters as the dialog takes them
// ("Imagens (*.png *.jpg)"). Errors of the dialog are thrown (or carried by
// the future).
class OpenLocationPicker {
public:
    virtual ~OpenLocationPicker() = default;
    virtual QFuture<std::optional<QUrl>> pick(const QString &title, const QStringList &nameFilters) = 0;
};

// Saves exported bytes where the user chooses. The result holds the chosen
// place, or none for a cancelled dialog; a failure of the dialog or of the
// writing gives "Não foi possível guardar o arquivo." with the error as cause
// ("A pasta escolhida não existe." for a folder that is not there).
class FileSaveService {
public:
    explicit FileSaveService(std::shared_ptr<SaveLocationPicker> picker) : picker_(std::move(picker)) {}

    QFuture<Result<std::optional<QUrl>>> save(const QByteArray &bytes, const QString &dialogTitle,
                                              const QString &fileName);
    // The same for a copy of the file at sourcePath, written off the window's
    // thread: a shop's backup is hundreds of megabytes.
    QFuture<Result<std::optional<QUrl>>> saveCopyOf(const QString &sourcePath, const QString &dialogTitle,
                                                    const QString &fileName);

    // The dialog alone, for work that writes the file itself with progress of
    // its own (a shop's backup): the file path chosen, or none when the
    // dialog is cancelled; a place that is no file fails as save does.
    QFuture<Result<std::optional<QString>>> pickPath(const QString &dialogTitle, const QString &fileName);

private:
    QFuture<Result<std::optional<QUrl>>> pickThenWrite(const QString &dialogTitle, const QString &fileName,
                                                       std::function<void(const QString &path)> write,
                                                       bool offWindowThread);

    std::shared_ptr<SaveLocationPicker> picker_;
};

// The file a name typed in the window's save dialog means: the dialog
// answers it without a scheme, its folder and the text joined. A bare or
// relative name lies in the dialog's folder, a full path is itself; a name
// without extension takes the suggested name's.
QUrl typedLocation(const QUrl &answer, const QUrl &folder, const QString &suggestedName);

// The save dialog of the program's window (Qt Quick's file dialog).
class QuickSaveLocationPicker : public SaveLocationPicker {
public:
    QuickSaveLocationPicker(QQmlEngine *engine, QQuickWindow *window) : engine_(engine), window_(window) {}
    QFuture<std::optional<QUrl>> pick(const QString &title, const QString &suggestedName) override;

private:
    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

// The open dialog of the program's window; it lists each extension of the
// filters in capitals too (Logo.PNG, FOTO.JPG).
class QuickOpenLocationPicker : public OpenLocationPicker {
public:
    QuickOpenLocationPicker(QQmlEngine *engine, QQuickWindow *window) : engine_(engine), window_(window) {}
    QFuture<std::optional<QUrl>> pick(const QString &title, const QStringList &nameFilters) override;

private:
    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

// The window's file dialogs as QML hands them to view models ("files:
// App.files"); tests put their own pickers in.
class FileDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

public:
    using QObject::QObject;

    const std::shared_ptr<SaveLocationPicker> &savePicker() const { return save_; }
    void setSavePicker(std::shared_ptr<SaveLocationPicker> picker) { save_ = std::move(picker); }
    const std::shared_ptr<OpenLocationPicker> &openPicker() const { return open_; }
    void setOpenPicker(std::shared_ptr<OpenLocationPicker> picker) { open_ = std::move(picker); }

private:
    std::shared_ptr<SaveLocationPicker> save_;
    std::shared_ptr<OpenLocationPicker> open_;
};

} // namespace korvane
