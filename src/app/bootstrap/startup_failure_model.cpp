#include "app/bootstrap/startup_failure_model.h"

#include "app/bootstrap/startup_screen.h"
#include "core/controls/theme/theme_controller.h"
#include "core/backup/damaged_database_recovery.h"
#include "core/database/database_location.h"
#include "core/database/database_error.h"
#include "core/database/migrations.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/utils/log_categories.h"
#include "l10n/localized_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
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
    return {backupsFolder, QFileInfo(backupsFolder).path()};
}

} // namespace

StartupFailureModel::StartupFailureModel(Kind kind, QString filePath, QString backupsFolder, QString language,
                                         QObject *parent)
    : QObject(parent), kind_(kind), filePath_(std::move(filePath)), backupsFolder_(std::move(backupsFolder)),
      language_(std::move(language))
{
}

StartupFailureModel::StartupFailureModel(const DataFolderError &error, QString language, QObject *parent)
    : QObject(parent), kind_(Kind::Folder), folderReason_(error.reason()), filePath_(error.folder()),
      language_(std::move(language))
{
}

StartupFailureModel::Kind StartupFailureModel::kindOf(const std::exception &error)
{
    if (dynamic_cast<const DataFolderError *>(&error))
        return Kind::Folder;
    if (dynamic_cast<const NewerSchemaError *>(&error))
        return Kind::Newer;
    if (dynamic_cast<const IntegrityError *>(&error))
        return Kind::Damaged;
    if (const auto *db = dynamic_cast<const DatabaseError *>(&error)) {
        const DatabaseErrorKind kind = db->kind();
        if (kind == DatabaseErrorKind::Corrupt || kind == DatabaseErrorKind::NotADatabase)
            return Kind::Damaged;
    }
    return Kind::Other;
}

QString StartupFailureModel::tr_(const QString &text) const
{
    return translateAppText(language_, text);
}

QString StartupFailureModel::kind() const
{
    switch (kind_) {
    case Kind::Damaged:
        return QStringLiteral("damaged");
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
        return tr_(QStringLiteral("O arquivo não passou na verificação de integridade, por isso o Korvane não o "
                                  "abre: continuar a usá-lo poderia perder mais dados. O arquivo fica onde está "
                                  "e nunca é apagado."));
    case Kind::Newer:
        return tr_(QStringLiteral("Este arquivo foi gravado por uma versão mais recente do Korvane. Instale essa "
                                  "versão para o abrir; esta não o altera."));
    case Kind::Folder:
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
    if (kind_ != Kind::Damaged || backupsFolder_.isEmpty())
        return;
    searching_ = true;
    emit changed();
    auto finding = async::onPool([folders = searchedFolders(backupsFolder_), damaged = filePath_] {
        return DamagedDatabaseRecovery::latestRestorable(folders, damaged);
    });
    async::onOwner(finding, this, [this](QFuture<RecoveryOffer> done) {
        searching_ = false;
        RecoveryOffer offer;
        try {
            offer = async::valueOf(done);
        } catch (const std::exception &e) {
            // No copy is offered; the page still says how to go on.
            qCWarning(lcStartup) << "looking for a backup failed:" << e.what();
        }
        companyId_ = offer.companyId;
        otherShopsSkipped_ = offer.otherShopsSkipped && !offer.backup;
        if (offer.backup) {
            backup_ = offer.backup;
            const QLocale locale(language_ == QLatin1String("en") ? QStringLiteral("en_GB") : QStringLiteral("pt_PT"));
            const QString when =
                locale.toString(offer.backup->createdAt.toLocal().toDateTime(), QStringLiteral("dd/MM/yyyy HH:mm"));
            backupText_ = tr_(QStringLiteral("Cópia de %1 da loja %2")).arg(when, offer.backup->companyName);
            if (!offer.companyId) {
                // Nothing says the copy is this shop's: the owner must see
                // whose it is, told apart from a shop of the same name.
                QString whose = offer.backup->companyName;
                if (!offer.backup->companyTaxId.isEmpty())
                    whose += QStringLiteral(", NUIT ") + offer.backup->companyTaxId;
                whose += QStringLiteral(", ") +
                         tr_(QStringLiteral("criada em %1"))
                             .arg(locale.toString(offer.backup->companyCreatedAt.toLocal().toDateTime().date(),
                                                  QStringLiteral("dd/MM/yyyy")));
                unconfirmedText_ =
                    tr_(QStringLiteral("Não foi possível ler de que loja é o arquivo danificado, por isso não se "
                                       "sabe se esta cópia é da sua loja. Ela é da loja %1: restaure-a só se for "
                                       "a sua."))
                        .arg(whose);
            }
        }
        emit changed();
    });
}

void StartupFailureModel::restoreLatest()
{
    if (!backup_ || restoring_ || !restoredText_.isEmpty())
        return;
    restoring_ = true;
    error_.clear();
    emit changed();
    auto restoring = async::onPool([active = filePath_, backup = *backup_, company = companyId_] {
        return DamagedDatabaseRecovery::restore(active, backup, company);
    });
    async::onOwner(restoring, this, [this](QFuture<Result<QString>> finished) {
        restoring_ = false;
        const Result<QString> done = futureResult(finished, QStringLiteral("Não foi possível concluir a restauração."));
        if (done.isFailure()) {
            if (done.failure().hasCause())
                qCWarning(lcBackup, "restore at start-up failed: %s", qPrintable(done.failure().causeText()));
            error_ = translateFailure(language_, done.failure());
        } else {
            restoredText_ = tr_(QStringLiteral("A cópia foi restaurada. O arquivo danificado ficou guardado em %1."))
                                .arg(done.value());
        }
        emit changed();
    });
}

void StartupFailureModel::restart()
{
    restart_ = !restoredText_.isEmpty();
    emit finished();
}

bool emptiedShopFileHasBackup()
{
    const DatabaseLocation where = DatabaseLocation::platform();
    const QString shopFile = shopFileOf(where);
    const QFileInfo file(shopFile);
    if (!file.isFile() || file.size() != 0)
        return false;
    try {
        return DamagedDatabaseRecovery::latestRestorable(searchedFolders(backupsFolderOf(where)), shopFile)
            .backup.has_value();
    } catch (const std::exception &e) {
        qCWarning(lcStartup) << "looking for a backup of an empty shop file failed:" << e.what();
        return false;
    }
}

bool runStartupFailureWindow(const std::exception &error)
{
    // The shop's language is inside the file: follow the computer's.
    const QString language = startupLanguage();
    const DatabaseLocation where = DatabaseLocation::platform();
    const auto *folderError = dynamic_cast<const DataFolderError *>(&error);
    // The folder is not made here: it may be the very thing that failed.
    StartupFailureModel failure = folderError
        ? StartupFailureModel(*folderError, language)
        : StartupFailureModel(StartupFailureModel::kindOf(error), shopFileOf(where), backupsFolderOf(where),
                              language);
    AppTextTranslator translator;
    translator.setLanguage(language);
    QCoreApplication::installTranslator(&translator);
    bool shown = false;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{QStringLiteral("failure"), QVariant::fromValue(&failure)}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/StartupFailureWindow.qml")));
        shown = !engine.rootObjects().isEmpty();
        if (shown) {
            QObject::connect(&failure, &StartupFailureModel::finished, QCoreApplication::instance(),
                             &QCoreApplication::quit, Qt::QueuedConnection);
            // Start-up measurements and tests: say the window is up, and end.
            if (qEnvironmentVariableIsSet("KORVANE_STARTUP_PROBE")) {
                if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first())) {
                    QObject::connect(window, &QQuickWindow::frameSwapped, QCoreApplication::instance(), [&failure] {
                        const QString said = (failure.kind() + QLatin1Char(' ') + failure.reason()).trimmed();
                        std::printf("failure-window %s\n", qPrintable(said));
                        std::fflush(stdout);
                        QCoreApplication::quit();
                    }, Qt::QueuedConnection);
                }
            }
            failure.findBackup();
            QCoreApplication::exec();
        }
    }
    QCoreApplication::removeTranslator(&translator);
    return shown && failure.restartRequested();
}

} // namespace korvane

#include "moc_startup_failure_model.cpp"
