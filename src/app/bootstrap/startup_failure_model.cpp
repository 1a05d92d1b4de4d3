#include "app/bootstrap/startup_failure_model.h"

#include "app/bootstrap/startup_screen.h"
#include "app/theme/theme_controller.h"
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
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

namespace korvane {

StartupFailureModel::StartupFailureModel(Kind kind, QString filePath, QString backupsFolder, QString language,
                                         QObject *parent)
    : QObject(parent), kind_(kind), filePath_(std::move(filePath)), backupsFolder_(std::move(backupsFolder)),
      language_(std::move(language))
{
}

StartupFailureModel::Kind StartupFailureModel::kindOf(const std::exception &error)
{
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
    case Kind::Other:
        break;
    }
    return QStringLiteral("other");
}

QString StartupFailureModel::title() const
{
    switch (kind_) {
    case Kind::Damaged:
        return tr_(QStringLiteral("O ficheiro de dados da loja está danificado"));
    case Kind::Newer:
        return tr_(QStringLiteral("O ficheiro de dados é de uma versão mais recente"));
    case Kind::Other:
        break;
    }
    return tr_(QStringLiteral("Não foi possível abrir os dados da loja"));
}

QString StartupFailureModel::message() const
{
    switch (kind_) {
    case Kind::Damaged:
        return tr_(QStringLiteral("O ficheiro não passou na verificação de integridade, por isso o Korvane não o "
                                  "abre: continuar a usá-lo poderia perder mais dados. O ficheiro fica onde está "
                                  "e nunca é apagado."));
    case Kind::Newer:
        return tr_(QStringLiteral("Este ficheiro foi gravado por uma versão mais recente do Korvane. Instale essa "
                                  "versão para o abrir; esta não o altera."));
    case Kind::Other:
        break;
    }
    return tr_(QStringLiteral("O Korvane não conseguiu abrir o ficheiro de dados. Verifique se o disco tem espaço "
                              "e se o ficheiro pode ser lido, e abra o Korvane de novo."));
}

void StartupFailureModel::findBackup()
{
    if (kind_ != Kind::Damaged || backupsFolder_.isEmpty())
        return;
    searching_ = true;
    emit changed();
    auto finding = async::onPool([folder = backupsFolder_] { return DamagedDatabaseRecovery::latestRestorable(folder); });
    async::onOwner(finding, this, [this](QFuture<std::optional<RestorableBackup>> done) {
        searching_ = false;
        std::optional<RestorableBackup> found;
        try {
            found = async::valueOf(done);
        } catch (const std::exception &e) {
            qCWarning(lcStartup) << "looking for a backup failed:" << e.what();
        }
        if (found) {
            backupPath_ = found->path;
            const QLocale locale(language_ == QLatin1String("en") ? QStringLiteral("en_GB") : QStringLiteral("pt_PT"));
            backupText_ = tr_(QStringLiteral("Cópia de %1 da loja %2"))
                              .arg(locale.toString(found->savedAt, QStringLiteral("dd/MM/yyyy HH:mm")),
                                   found->companyName);
        }
        emit changed();
    });
}

void StartupFailureModel::restoreLatest()
{
    if (backupPath_.isEmpty() || restoring_ || !restoredText_.isEmpty())
        return;
    restoring_ = true;
    error_.clear();
    emit changed();
    auto restoring = async::onPool([active = filePath_, backup = backupPath_] {
        return DamagedDatabaseRecovery::restore(active, backup);
    });
    async::onOwner(restoring, this, [this](QFuture<Result<QString>> finished) {
        restoring_ = false;
        const Result<QString> done = futureResult(finished, QStringLiteral("Não foi possível concluir a restauração."));
        if (done.isFailure())
            error_ = translateFailure(language_, done.failure());
        else
            restoredText_ = tr_(QStringLiteral("A cópia foi restaurada. O ficheiro danificado ficou guardado em %1."))
                                .arg(done.value());
        emit changed();
    });
}

void StartupFailureModel::restart()
{
    restart_ = !restoredText_.isEmpty();
    emit finished();
}

bool runStartupFailureWindow(const std::exception &error)
{
    // The shop's language is inside the file: follow the computer's.
    const QString language = startupLanguage();
    const DatabaseLocation where = DatabaseLocation::platform();
    StartupFailureModel failure(StartupFailureModel::kindOf(error), activeDatabaseFile(where),
                                QDir(where.documentsDirectory).filePath(QStringLiteral("korvane_backups")), language);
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
                        std::printf("failure-window %s\n", qPrintable(failure.kind()));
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
