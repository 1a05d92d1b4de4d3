/*
 * Asks the user for a place through a dialog, then writes, copies or just reports the chosen path,
 * and hands the outcome back as a future. FileSaveService sends its three public calls through
 * pickThenWrite, which turns every exception caught from the picker or the write step into one
 * StorageFailure. The Qt Quick pickers build a QML dialog under the window and attach a
 * FileDialogOutcome, which completes the picker's promise exactly once: on accept, on reject, or
 * when the dialog is destroyed. A name typed by hand passes through typedLocation first, so that
 * it reaches the write step as a file URL. A cancelled dialog is a success with no value, not a
 * failure.
 */
#include "core/controls/file_save_service.h"

#include "core/network/async.h"
#include "core/utils/durable_file.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>

#include <stdexcept>

namespace korvane {

namespace {

// The message of every StorageFailure made here; what went wrong in particular travels as its
// cause. The bytes are UTF-8, so it is read with fromUtf8.
const char *const kSaveFailed = "Não foi possível guardar o arquivo.";
// The reason shown under it, in words, when the folder is not there (a
// typed path, a folder removed or a drive taken out since it was chosen).
const char *const kNoFolder = "A pasta escolhida não existe.";

// Wraps a text as an exception without throwing it, for QPromise::setException, which makes the
// future's result() throw it later.
std::exception_ptr asError(const QString &text)
{
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

} // namespace

// The lambda keeps its own QByteArray, because the dialog may stay open long after the caller's
// reference has gone. The write is not sent to the pool.
QFuture<Result<std::optional<QUrl>>> FileSaveService::save(const QByteArray &bytes, const QString &dialogTitle,
                                                           const QString &fileName)
{
    return pickThenWrite(
        dialogTitle, fileName, [bytes](const QString &path) { writeFileDurably(path, bytes); }, false);
}

// Only the path is kept, so the source is read after the user has chosen and must still be there
// then. The last argument sends the copy to the pool.
QFuture<Result<std::optional<QUrl>>> FileSaveService::saveCopyOf(const QString &sourcePath,
                                                                 const QString &dialogTitle, const QString &fileName)
{
    return pickThenWrite(
        dialogTitle, fileName, [sourcePath](const QString &path) { copyFileDurably(sourcePath, path); }, true);
}

// The write step given here writes nothing: it only notes the path. The checks for a usable place
// and an existing folder therefore apply just as they do for save.
QFuture<Result<std::optional<QString>>> FileSaveService::pickPath(const QString &dialogTitle, const QString &fileName)
{
    auto chosen = std::make_shared<QString>();
    return async::then(
        pickThenWrite(dialogTitle, fileName, [chosen](const QString &path) { *chosen = path; }, false),
        [chosen](const Result<std::optional<QUrl>> &picked) -> Result<std::optional<QString>> {
            if (picked.isFailure())
                return picked.failure();
            // A cancelled dialog never ran the write step, so the noted path is still unset and
            // must not be returned.
            if (!picked.value())
                return std::optional<QString>();
            // The write step runs before pickThenWrite adds its result, so the path has been noted
            // by now.
            return std::optional<QString>(*chosen);
        });
}

QFuture<Result<std::optional<QUrl>>> FileSaveService::pickThenWrite(const QString &dialogTitle,
                                                                    const QString &fileName,
                                                                    std::function<void(const QString &path)> write,
                                                                    bool offWindowThread)
{
    using Outcome = Result<std::optional<QUrl>>;
    // Shared because QPromise can only be moved, while both lambdas below need it and finish is
    // copied for the pool.
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    // A failure is delivered as an ordinary result value. Callers look at isFailure() and need not
    // catch anything from the future.
    const auto fail = [promise](std::exception_ptr cause) {
        promise->addResult(Outcome(StorageFailure(QString::fromUtf8(kSaveFailed), std::move(cause))));
        promise->finish();
    };

    QFuture<std::optional<QUrl>> picked;
    // A picker may throw at once instead of returning a future; that ends in the same
    // StorageFailure as an error carried by the future.
    try {
        picked = picker_->pick(dialogTitle, fileName);
    } catch (...) {
        fail(std::current_exception());
        return future;
    }
    auto finish = [promise, write = std::move(write), fail](QFuture<std::optional<QUrl>> done) {
        std::optional<QUrl> where;
        // result() throws again whatever the picker's future carries, so dialog errors, the checks
        // below and the write share one catch.
        try {
            where = done.result();
            if (where) {
                // A place without a scheme is a path already.
                const QString path = where->isLocalFile()        ? where->toLocalFile()
                                     : where->scheme().isEmpty() ? where->path()
                                                                 : QString();
                if (path.isEmpty())
                    throw std::runtime_error(("Unsupported location " + where->toString()).toStdString());
                // Looked at before writing so that the user gets this sentence as the cause
                // instead of a lower-level write error. For "/mnt/usb/a.pdf" the folder examined
                // is "/mnt/usb".
                if (!QFileInfo(path).absoluteDir().exists())
                    throw std::runtime_error(kNoFolder);
                write(path);
            }
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        // Reached after a write and after a cancel alike; for a cancel, where holds nothing.
        promise->addResult(Outcome(where));
        promise->finish();
    };
    // With offWindowThread the whole of finish moves to the pool, the folder check included, and
    // the promise is then completed from that pool thread.
    async::whenFinished(picked, [offWindowThread, finish = std::move(finish)](QFuture<std::optional<QUrl>> done) {
        if (offWindowThread)
            (void)async::onPool([finish, done] { finish(done); });
        else
            finish(done);
    });
    return future;
}

namespace {

// Completes the promise from the dialog's outcome, then lets the dialog go.
class FileDialogOutcome : public QObject {
    Q_OBJECT
public:
    // suggestedName: the save dialog's starting name, whose extension a
    // typed name without one takes; empty for an open dialog.
    FileDialogOutcome(QObject *dialog, std::shared_ptr<QPromise<std::optional<QUrl>>> promise,
                      const QString &suggestedName = {})
        : QObject(dialog), dialog_(dialog), promise_(std::move(promise)), suggestedName_(suggestedName)
    {
    }
    // The object is a child of the dialog, so it goes when the dialog does. If no answer came
    // before that, waiting callers get a cancel instead of a future that never finishes. The
    // dialog is already being destroyed, hence no release.
    ~FileDialogOutcome() override { complete(std::nullopt, {}, false); }

public slots:
    void accepted()
    {
        QUrl chosen = dialog_->property("selectedFile").toUrl();
        // A file picked from the list comes with a scheme and is used as it is; only an answer
        // without one needs typedLocation.
        if (!chosen.isEmpty() && chosen.scheme().isEmpty())
            chosen = typedLocation(chosen, dialog_->property("currentFolder").toUrl(), suggestedName_);
        // Accepted without a file: nothing can be used, and that is not a cancel.
        if (chosen.isEmpty())
            complete(std::nullopt, asError(QStringLiteral("The file dialog returned no file")), true);
        else
            complete(chosen, {}, true);
    }
    void rejected() { complete(std::nullopt, {}, true); }

private:
    void complete(std::optional<QUrl> where, std::exception_ptr error, bool releaseDialog)
    {
        // The first outcome wins. Releasing the dialog later runs the destructor, which calls here
        // again, and the promise must not be completed twice.
        if (done_)
            return;
        done_ = true;
        if (error)
            promise_->setException(error);
        else
            promise_->addResult(std::move(where));
        promise_->finish();
        // This runs inside a signal of the dialog, and this object is its child, so deletion has
        // to wait for the event loop.
        if (releaseDialog)
            dialog_->deleteLater();
    }

    QObject *dialog_;
    std::shared_ptr<QPromise<std::optional<QUrl>>> promise_;
    QString suggestedName_;
    bool done_ = false;
};

} // namespace

QUrl typedLocation(const QUrl &answer, const QUrl &folder, const QString &suggestedName)
{
    // Qt Quick's save dialog answers a name typed by hand as its folder's
    // path, "/" and the text, without a scheme: "/home/ana/Documents//tmp/a.pdf"
    // for "/tmp/a.pdf". The text is what the user meant.
    const QString path = answer.path();
    // With the folder "/home/ana/Documents" the 19 characters and one slash are cut from the
    // example above, leaving "/tmp/a.pdf". Comparing with the slash added keeps
    // "/home/ana/Documents2/a.pdf" from matching.
    const QString base = folder.path();
    QString typed = path;
    if (!base.isEmpty() && path.startsWith(base + QLatin1Char('/')))
        typed = path.mid(base.size() + 1);
    // Nothing but the folder was answered. The empty URL makes accepted() report an error, not a
    // cancel.
    if (typed.isEmpty())
        return {};
    // A typed "notas/a.pdf" becomes "/home/ana/Documents/notas/a.pdf"; cleanPath also resolves
    // ".." and doubled slashes.
    QString local = QDir::cleanPath(QDir::isAbsolutePath(typed) ? typed : QDir(folder.toLocalFile()).filePath(typed));
    // "recibo" for a receipt offered as "recibo-VEN-1.pdf" is a PDF too.
    const QString extension = QFileInfo(suggestedName).suffix();
    // A name that has some suffix keeps it: "recibo.txt" stays, "recibo" becomes "recibo.pdf".
    if (QFileInfo(local).suffix().isEmpty() && !extension.isEmpty())
        local += QLatin1Char('.') + extension;
    return QUrl::fromLocalFile(local);
}

QFuture<std::optional<QUrl>> QuickSaveLocationPicker::pick(const QString &title, const QString &suggestedName)
{
    auto promise = std::make_shared<QPromise<std::optional<QUrl>>>();
    QFuture<std::optional<QUrl>> future = promise->future();
    promise->start();
    // Both are QPointers and turn null once the engine or window is destroyed. The error goes into
    // the future, so the caller still receives one that finishes.
    if (!engine_ || !window_) {
        promise->setException(asError(QStringLiteral("No window to show the save dialog")));
        promise->finish();
        return future;
    }
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/qt/qml/Korvane/Controls/SaveFileDialog.qml")));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVariantMap initial{{QStringLiteral("title"), title},
                        {QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder)},
                        {QStringLiteral("parentWindow"), QVariant::fromValue(window_.data())}};
    QObject *dialog = component.createWithInitialProperties(initial);
    if (!dialog) {
        promise->setException(asError(component.errorString()));
        promise->finish();
        return future;
    }
    // The dialog opens on the suggested name, whether or not such a file exists
    // yet. Set once the dialog is in save mode: before that it takes only files
    // that exist.
    if (!suggestedName.isEmpty())
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder).filePath(suggestedName)));
    // Ties the dialog's life to the window: closing down the window destroys the dialog and its
    // outcome object, which completes the promise.
    dialog->setParent(window_);
    auto *outcome = new FileDialogOutcome(dialog, promise, suggestedName);
    // The dialog's type exists only in QML, so signals and open() are reached by name. Connecting
    // comes before open so that no answer is missed.
    QObject::connect(dialog, SIGNAL(accepted()), outcome, SLOT(accepted()));
    QObject::connect(dialog, SIGNAL(rejected()), outcome, SLOT(rejected()));
    QMetaObject::invokeMethod(dialog, "open");
    return future;
}

QFuture<std::optional<QUrl>> QuickOpenLocationPicker::pick(const QString &title, const QStringList &nameFilters)
{
    auto promise = std::make_shared<QPromise<std::optional<QUrl>>>();
    QFuture<std::optional<QUrl>> future = promise->future();
    promise->start();
    if (!engine_ || !window_) {
        promise->setException(asError(QStringLiteral("No window to show the open dialog")));
        promise->finish();
        return future;
    }
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/qt/qml/Korvane/Controls/OpenFileDialog.qml")));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVariantMap initial{{QStringLiteral("title"), title},
                        {QStringLiteral("filters"), nameFilters},
                        {QStringLiteral("parentWindow"), QVariant::fromValue(window_.data())}};
    // Without a pictures folder the property is left alone, and the dialog starts where it would
    // by itself.
    if (!folder.isEmpty())
        initial.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder));
    QObject *dialog = component.createWithInitialProperties(initial);
    if (!dialog) {
        promise->setException(asError(component.errorString()));
        promise->finish();
        return future;
    }
    dialog->setParent(window_);
    // No suggested name is passed, so a typed name gets no extension added.
    auto *outcome = new FileDialogOutcome(dialog, promise);
    QObject::connect(dialog, SIGNAL(accepted()), outcome, SLOT(accepted()));
    QObject::connect(dialog, SIGNAL(rejected()), outcome, SLOT(rejected()));
    QMetaObject::invokeMethod(dialog, "open");
    return future;
}

} // namespace korvane

#include "file_save_service.moc"

#include "moc_file_save_service.cpp"
