/*
 * Explains why the shop's data could not be opened and offers the ways out that fit the failure.
 * runStartupFailureWindow() builds a model from the exception, shows it in a QML window and runs
 * an event loop until the model emits finished(). For a damaged or empty file, findBackup() looks
 * for copies on the pool, and restoreLatest() or restoreShop() puts one in place; an empty file
 * can also give way to a new shop. Pool jobs work on copies of the model's values, and their
 * results are stored in callbacks that then emit changed().
 */
#include "app/bootstrap/startup_failure_model.h"

#include "app/bootstrap/startup_screen.h"
#include "core/controls/theme/theme_controller.h"
#include "core/backup/damaged_database_recovery.h"
#include "core/database/database_location.h"
#include "core/database/database_error.h"
#include "core/database/migrations.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/utils/date_text.h"
#include "core/utils/log_categories.h"
#include "l10n/localized_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPointer>
#include <QTimeZone>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

namespace korvane {

namespace {

QString shopFileOf(const DatabaseLocation &where)
{
    return QDir(applicationDataDirectory(where)).filePath(QLatin1String(kDatabaseFileName));
}

QString backupsFolderOf(const DatabaseLocation &where)
{
    return QDir(where.documentsDirectory).filePath(QStringLiteral("korvane_backups"));
}

// The backups folder, and the one above it where the backup page's save
// dialog opens: a copy saved there by hand is a backup as good.
QStringList searchedFolders(const QString &backupsFolder)
{
    // Works on the text of the path alone, so the backups folder need not exist for the one above
    // it to be searched.
    return {backupsFolder, QFileInfo(backupsFolder).path()};
}

} // namespace

// Leaves folderReason_ unset, so reason() is empty for a model built this way.
StartupFailureModel::StartupFailureModel(Kind kind, QString filePath, QString backupsFolder, QString language,
                                         QObject *parent)
    : QObject(parent), kind_(kind), filePath_(std::move(filePath)), backupsFolder_(std::move(backupsFolder)),
      language_(std::move(language))
{
}

// Here filePath_ holds the folder itself and backupsFolder_ stays empty: there is no file to
// replace, and findBackup() returns at once.
StartupFailureModel::StartupFailureModel(const DataFolderError &error, QString language, QObject *parent)
    : QObject(parent), kind_(Kind::Folder), folderReason_(error.reason()), filePath_(error.folder()),
      language_(std::move(language))
{
}

StartupFailureModel::Kind StartupFailureModel::kindOf(const std::exception &error)
{
    if (dynamic_cast<const DataFolderError *>(&error))
        return Kind::Folder;
    if (dynamic_cast<const EmptyShopFileError *>(&error))
        return Kind::Empty;
    if (dynamic_cast<const NewerSchemaError *>(&error))
        return Kind::Newer;
    if (dynamic_cast<const IntegrityError *>(&error))
        return Kind::Damaged;
    if (const auto *db = dynamic_cast<const DatabaseError *>(&error)) {
        // Of the general database errors, only these two say that the content is bad. The others
        // end as Other, for which findBackup() looks for no copy, since the file may be sound.
        const DatabaseErrorKind kind = db->kind();
        if (kind == DatabaseErrorKind::Corrupt || kind == DatabaseErrorKind::NotADatabase)
            return Kind::Damaged;
    }
    return Kind::Other;
}

QString StartupFailureModel::tr_(const QString &text) const
{
    // Uses the language given at construction, so the model's texts do not depend on an installed
    // translator.
    return translateAppText(language_, text);
}

QString StartupFailureModel::kind() const
{
    // These are fixed words, not translated text: the probe line in runStartupFailureWindow()
    // prints them as they are.
    switch (kind_) {
    case Kind::Damaged:
        return QStringLiteral("damaged");
    case Kind::Empty:
        return QStringLiteral("empty");
    case Kind::Newer:
        return QStringLiteral("newer");
    case Kind::Folder:
        return QStringLiteral("folder");
    case Kind::Other:
        break;
    }
    return QStringLiteral("other");
}

QString StartupFailureModel::reason() const
{
    // Empty for every failure that did not come with a folder reason.
    if (!folderReason_)
        return {};
    switch (*folderReason_) {
    case DataFolderError::Reason::ReadOnly:
        return QStringLiteral("read-only");
    case DataFolderError::Reason::NoSpace:
        return QStringLiteral("no-space");
    case DataFolderError::Reason::NoFolder:
        return QStringLiteral("no-folder");
    case DataFolderError::Reason::Unwritable:
        break;
    }
    return QStringLiteral("unwritable");
}

QString StartupFailureModel::pathLabel() const
{
    return tr_(kind_ == Kind::Folder ? QStringLiteral("Pasta de dados") : QStringLiteral("Arquivo de dados"));
}

QString StartupFailureModel::title() const
{
    switch (kind_) {
    case Kind::Damaged:
        return tr_(QStringLiteral("O arquivo de dados da loja está danificado"));
    case Kind::Empty:
        return tr_(QStringLiteral("O arquivo de dados da loja está vazio"));
    case Kind::Newer:
        return tr_(QStringLiteral("O arquivo de dados é de uma versão mais recente"));
    case Kind::Folder:
        return tr_(QStringLiteral("Não foi possível usar a pasta de dados"));
    case Kind::Other:
        break;
    }
    return tr_(QStringLiteral("Não foi possível abrir os dados da loja"));
}

QString StartupFailureModel::message() const
{
    switch (kind_) {
    case Kind::Damaged:
        // Once a copy took its place, the file is kept elsewhere, as restoredText says.
        if (!restoredText_.isEmpty())
            return tr_(QStringLiteral("O arquivo não passou na verificação de integridade, por isso o Korvane não o "
                                      "abre: continuar a usá-lo poderia perder mais dados."));
        return tr_(QStringLiteral("O arquivo não passou na verificação de integridade, por isso o Korvane não o "
                                  "abre: continuar a usá-lo poderia perder mais dados. O arquivo fica onde está "
                                  "e nunca é apagado."));
    case Kind::Empty:
        return tr_(QStringLiteral("O arquivo da loja não tem nenhum dado: o disco pode ter falhado enquanto o "
                                  "gravava, ou uma cópia dele foi interrompida. O Korvane não começa uma loja nova "
                                  "no seu lugar sem que o peça."));
    case Kind::Newer:
        return tr_(QStringLiteral("Este arquivo foi gravado por uma versão mais recente do Korvane. Instale essa "
                                  "versão para o abrir; esta não o altera."));
    case Kind::Folder:
        // A Kind::Folder built by the first constructor carries no reason and gets the general
        // text below.
        switch (folderReason_.value_or(DataFolderError::Reason::Unwritable)) {
        case DataFolderError::Reason::ReadOnly:
            return tr_(QStringLiteral("A pasta de dados só permite leitura, por isso o Korvane não pode guardar nela "
                                      "as vendas e o stock da loja. Peça a quem gere este computador que lhe dê "
                                      "permissão de escrita e abra o Korvane de novo."));
        case DataFolderError::Reason::NoSpace:
            return tr_(QStringLiteral("O disco da pasta de dados está cheio, por isso o Korvane não pode guardar "
                                      "nada nela. Liberte espaço nesse disco e abra o Korvane de novo."));
        case DataFolderError::Reason::NoFolder:
            return tr_(QStringLiteral("A pasta de dados não existe e não pode ser criada neste lugar. Verifique se "
                                      "o disco onde ela fica está ligado e disponível e abra o Korvane de novo."));
        case DataFolderError::Reason::Unwritable:
            break;
        }
        return tr_(QStringLiteral("O Korvane não conseguiu escrever na pasta de dados. Verifique se o disco tem "
                                  "espaço e se a pasta pode ser alterada, e abra o Korvane de novo."));
    case Kind::Other:
        break;
    }
    return tr_(QStringLiteral("O Korvane não conseguiu abrir o arquivo de dados. Verifique se o disco tem espaço "
                              "e se o arquivo pode ser lido, e abra o Korvane de novo."));
}

void StartupFailureModel::findBackup()
{
    // A copy is only looked for where the file itself is of no use. A newer file is whole and must
    // not be replaced by an older copy.
    if ((kind_ != Kind::Damaged && kind_ != Kind::Empty) || backupsFolder_.isEmpty())
        return;
    // Set before the job starts: canStartNewShop() is false while it holds, so an empty file is
    // not given up before the search for a copy has ended.
    searching_ = true;
    emit changed();
    // The job gets its own copies of the paths and does not touch the model, whose members are set
    // in the callback below.
    auto finding = async::onPool([folders = searchedFolders(backupsFolder_), damaged = filePath_] {
        return DamagedDatabaseRecovery::latestRestorable(folders, damaged);
    });
    async::onOwner(finding, this, [this](QFuture<RecoveryOffer> done) {
        // Cleared before the result is read, so a failed search ends the waiting state as well.
        searching_ = false;
        RecoveryOffer offer;
        try {
            // If this throws, offer keeps its default value, and the lines below run as for a
            // search that gave nothing.
            offer = async::valueOf(done);
        } catch (const std::exception &e) {
            // No copy is offered; the page still says how to go on.
            qCWarning(lcStartup) << "looking for a backup failed:" << e.what();
        }
        companyId_ = offer.companyId;
        // Worth telling only when there is no copy to offer; with a backup at hand the flag stays
        // false.
        otherShopsSkipped_ = offer.otherShopsSkipped && !offer.backup;
        if (offer.backup) {
            backup_ = offer.backup;
            backupText_ = tr_(QStringLiteral("Cópia de %1 da loja %2"))
                              .arg(shopTime(offer.backup->createdAt, *offer.backup), offer.backup->companyName);
        }
        // Moved last, after the other fields of offer were read. These are the copies the owner
        // must choose from, in contrast to the single backup_ that restoreLatest() takes.
        shops_ = std::move(offer.shops);
        if (!shops_.empty()) {
            // Nothing says which shop the computer held: none is taken for
            // the owner, and each is told apart from a shop of the same name.
            unconfirmedText_ = tr_(QStringLiteral("Não se sabe de que loja era o arquivo, por isso o Korvane não "
                                                  "escolhe nenhuma cópia por si. Escolha a cópia da sua loja, pelo "
                                                  "nome, NUIT, data de criação e última venda:"));
        }
        emit changed();
    });
}

QString StartupFailureModel::shopTime(Timestamp at, const RestorableBackup &backup) const
{
    // Times are shown on the shop's clock: 22:30 UTC for a shop in Africa/Maputo, at UTC+2, is
    // 00:30 on the next day. An empty or unknown zone name gives an invalid zone, and the
    // computer's own is used.
    const QTimeZone zone(backup.companyTimeZone.trimmed().toUtf8());
    return formatDateTime(at, zone.isValid() ? zone : QTimeZone::systemTimeZone());
}

QVariantList StartupFailureModel::shops() const
{
    QVariantList list;
    // Keeps the order of shops_ and leaves none out, because restoreShop() takes a position in
    // that list.
    for (const RestorableBackup &shop : shops_) {
        // A shop with tax id 400123456, no sales and an id ending in 0a1b2c3d4e5f gets "NUIT
        // 400123456", its creation time, "sem vendas" and "id …2c3d4e5f", joined by dots. Without
        // a tax id the first part is left out.
        QStringList details;
        if (!shop.companyTaxId.isEmpty())
            details << QStringLiteral("NUIT ") + shop.companyTaxId;
        // To the minute: a shop shut down and set up again under the same
        // name is often made the same day.
        details << tr_(QStringLiteral("criada em %1")).arg(shopTime(shop.companyCreatedAt, shop));
        details << (shop.lastSaleAt ? tr_(QStringLiteral("última venda %1")).arg(shopTime(*shop.lastSaleAt, shop))
                                    : tr_(QStringLiteral("sem vendas")));
        // The id's last digits: random, where its first ones follow the clock.
        details << QStringLiteral("id …") + QString(shop.companyId).remove(QLatin1Char('-')).right(8);
        list << QVariantMap{{QStringLiteral("name"), shop.companyName},
                            {QStringLiteral("details"), details.join(QStringLiteral(" · "))},
                            {QStringLiteral("copy"),
                             tr_(QStringLiteral("Cópia de %1")).arg(shopTime(shop.createdAt, shop))}};
    }
    return list;
}

bool StartupFailureModel::canStartNewShop() const
{
    // Closed during a restore, which is working on the same path, and after one, when filePath_
    // holds the restored shop and no longer an empty file.
    return kind_ == Kind::Empty && !searching_ && !restoring_ && restoredText_.isEmpty();
}

void StartupFailureModel::restoreLatest()
{
    // Does nothing unless the search gave both a copy and the shop's id; otherwise the owner has
    // to pick from shops().
    if (backup_ && companyId_)
        restore(*backup_, *companyId_);
}

void StartupFailureModel::restoreShop(int index)
{
    // An index outside the list is ignored: with two shops, 0 and 1 restore, while -1 and 2 do
    // nothing.
    if (index >= 0 && size_t(index) < shops_.size())
        restore(shops_[size_t(index)], shops_[size_t(index)].companyId);
}

void StartupFailureModel::restore(const RestorableBackup &backup, const QString &companyId)
{
    // One restore at a time, and none after a success, as it would replace the shop just restored.
    // After a failure both tests pass again, so the owner can try once more or choose another
    // copy.
    if (restoring_ || !restoredText_.isEmpty())
        return;
    restoring_ = true;
    error_.clear();
    emit changed();
    // backup and companyId refer to members of the model, so the job takes copies and does not
    // depend on them while it runs.
    auto restoring = async::onPool([active = filePath_, backup, companyId] {
        return DamagedDatabaseRecovery::restore(active, backup, companyId, Clock::system());
    });
    async::onOwner(restoring, this, [this](QFuture<Result<QString>> finished) {
        restoring_ = false;
        const Result<QString> done = futureResult(finished, QStringLiteral("Não foi possível concluir a restauração."));
        if (done.isFailure()) {
            if (done.failure().hasCause())
                qCWarning(lcBackup, "restore at start-up failed: %s", qPrintable(done.failure().causeText()));
            // restoredText_ stays empty here, which is what leaves another attempt open.
            error_ = translateFailure(language_, done.failure());
        } else {
            // The value is the path that the text names for the replaced file. A restoredText_
            // with content is also the mark of success: message(), canStartNewShop(), restore()
            // and restart() all test it.
            restoredText_ = tr_(kind_ == Kind::Empty
                                    ? QStringLiteral("A cópia foi restaurada. O arquivo vazio ficou guardado em %1.")
                                    : QStringLiteral("A cópia foi restaurada. O arquivo danificado ficou guardado em %1."))
                                .arg(done.value());
        }
        emit changed();
    });
}

void StartupFailureModel::startNewShop()
{
    // Checked again here, whatever the page shows, because the lines below delete files.
    if (!canStartNewShop())
        return;
    // Nothing is in it; only an empty file goes, so that a file that filled
    // meanwhile (another copy of the program) is never lost.
    for (const char *suffix : {"", "-wal", "-journal"}) {
        // The empty suffix stands for the shop file itself; the other two are the engine's log and
        // journal beside it.
        const QFileInfo file(filePath_ + QLatin1String(suffix));
        // The order inside the test matters: a file with any content stops the work before
        // QFile::remove() is reached, and a missing file is passed over.
        if (file.exists() && (file.size() != 0 || !QFile::remove(file.absoluteFilePath()))) {
            error_ = tr_(QStringLiteral("Não foi possível apagar o arquivo vazio. Verifique se a pasta de dados pode "
                                        "ser alterada e abra o Korvane de novo."));
            qCWarning(lcStartup) << "the empty shop file was not removed:" << file.absoluteFilePath();
            emit changed();
            return;
        }
    }
    // This is SQLite's shared-memory index, which holds no shop data of its own, so neither its
    // size nor the outcome of the removal is checked.
    QFile::remove(filePath_ + QStringLiteral("-shm"));
    // Set before the signal, so that whoever hears finished() finds the request in place.
    restart_ = true;
    emit finished();
}

void StartupFailureModel::restart()
{
    // Asks for a new start only when a copy was restored or one was already requested. Otherwise
    // the window just closes and restart_ stays false.
    restart_ = restart_ || !restoredText_.isEmpty();
    emit finished();
}

bool shopFileIsEmpty()
{
    const QString shopFile = shopFileOf(DatabaseLocation::platform());
    // A missing shop file is not an empty one: isFile() is false and so is the result. A missing
    // log has size 0 and does not stand in the way, while a 0-byte file beside a log of 4152 bytes
    // is not called empty.
    const QFileInfo file(shopFile);
    // A log with pages in it holds the shop still: the engine reads it in.
    return file.isFile() && file.size() == 0 && QFileInfo(shopFile + QStringLiteral("-wal")).size() == 0;
}

bool runStartupFailureWindow(const std::exception &error, SingleInstance *instance)
{
    // The shop's language is inside the file: follow the computer's.
    const QString language = startupLanguage();
    const DatabaseLocation where = DatabaseLocation::platform();
    // A folder error takes the constructor that keeps its reason; kindOf() alone would give only
    // Kind::Folder and lose it.
    const auto *folderError = dynamic_cast<const DataFolderError *>(&error);
    // The folder is not made here: it may be the very thing that failed.
    StartupFailureModel failure = folderError
        ? StartupFailureModel(*folderError, language)
        : StartupFailureModel(StartupFailureModel::kindOf(error), shopFileOf(where), backupsFolderOf(where),
                              language);
    AppTextTranslator translator;
    translator.setLanguage(language);
    // Installed before the page is loaded, so that its texts are found in this language from the
    // start.
    QCoreApplication::installTranslator(&translator);
    bool shown = false;
    {
        // The engine has a block of its own so that the page is gone before failure and
        // translator, which it uses.
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Has to come before load(), which creates the window with these properties.
        engine.setInitialProperties({{QStringLiteral("failure"), QVariant::fromValue(&failure)}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/StartupFailureWindow.qml")));
        // No root object means that the page could not be loaded. The event loop is then not
        // entered, and the function returns false.
        shown = !engine.rootObjects().isEmpty();
        // Turns null if the window is destroyed, so a later copy of the program is told that there
        // is no window to show yet.
        QPointer<QQuickWindow> shownWindow =
            shown ? qobject_cast<QQuickWindow *>(engine.rootObjects().first()) : nullptr;
        if (instance)
            instance->setFrontWindow([shownWindow]() -> QWindow * { return shownWindow.data(); });
        if (shown) {
            // Queued, so that quit() runs from the event loop: called before exec() had started,
            // it would have no effect.
            QObject::connect(&failure, &StartupFailureModel::finished, QCoreApplication::instance(),
                             &QCoreApplication::quit, Qt::QueuedConnection);
            // Start-up measurements and tests: say the window is up, and end.
            if (qEnvironmentVariableIsSet("KORVANE_STARTUP_PROBE")) {
                if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first())) {
                    // frameSwapped can come from the render thread. The queued connection to the
                    // application object brings the lambda to the main thread, where the model may
                    // be read.
                    QObject::connect(window, &QQuickWindow::frameSwapped, QCoreApplication::instance(), [&failure] {
                        // A full disk gives "folder no-space". For a damaged file reason() is
                        // empty, and trimmed() drops the space left over, giving "damaged".
                        const QString said = (failure.kind() + QLatin1Char(' ') + failure.reason()).trimmed();
                        std::printf("failure-window %s\n", qPrintable(said));
                        // Output to a pipe is buffered, so it is pushed out before the program is
                        // told to quit.
                        std::fflush(stdout);
                        QCoreApplication::quit();
                    }, Qt::QueuedConnection);
                }
            }
            // Only starts the search, with the window already loaded; exec() below delivers its
            // result to the page.
            failure.findBackup();
            QCoreApplication::exec();
        }
        // The instance outlives this window. Without a front window it answers later copies with
        // "later" until another one is set.
        if (instance)
            instance->setFrontWindow({});
    }
    // Taken out while the local translator still exists, and after the page that used it is gone.
    QCoreApplication::removeTranslator(&translator);
    return shown && failure.restartRequested();
}

} // namespace korvane

#include "moc_startup_failure_model.cpp"
