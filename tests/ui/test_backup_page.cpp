// The backup page over a real database, driven as a user: a backup made and
// saved where the save dialog answers, a cancelled save, a restore from a
// chosen file with its confirmation and the restart, and a refused file.
#include "app/provider_container.h"
#include "core/backup/backup_service.h"
#include "core/database/app_database.h"
#include "features/backups/presentation/backup_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QQuickItem>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The save dialog: answers with a place (or none) when the test lets it.
class HeldPicker : public SaveLocationPicker {
public:
    QFuture<std::optional<QUrl>> pick(const QString &title, const QString &suggestedName) override
    {
        asked = true;
        this->title = title;
        this->suggestedName = suggestedName;
        promise = std::make_shared<QPromise<std::optional<QUrl>>>();
        promise->start();
        return promise->future();
    }
    void answer(std::optional<QUrl> place)
    {
        promise->addResult(place);
        promise->finish();
    }
    bool asked = false;
    QString title;
    QString suggestedName;
    std::shared_ptr<QPromise<std::optional<QUrl>>> promise;
};

} // namespace

class BackupPageTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void createSavesCopyDescriptionAndRow();
    void cancelledSaveLeavesNothing();
    void restoreChosenFileAfterConfirmation();
    void foreignBackupIsRefusedAndPageStaysUsable();
    void refusalIsInWordsWithTheEngineInTheLog();
    void rollbackCopiesAreLabelled();

private:
    void open();
    QString alertMessage();
    void closeAlert();
    void chooseFile(const QString &path);
    int backupRows();

    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
    std::shared_ptr<HeldPicker> picker_;
    TempFolder files_;
    int restarts_ = 0;
    // 2025-12-15 12:00:00.250 UTC: the page's time and its ids' time.
    FixedClock clock_{Timestamp::fromMillis(1765800000250)};
    UuidGenerator uuids_{clock_};
};

void BackupPageTest::initTestCase()
{
    initUiTestEnvironment();
}

void BackupPageTest::tearDown()
{
    app_.reset();
    shop_.reset();
}

void BackupPageTest::open()
{
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany(QStringLiteral("Mercearia Tembe"));
    shop_->storeSession(shop_->addUser(QStringLiteral("Ana Gomes"),
                                       shop_->addRole(QStringLiteral("Administrador"), allPermissionCodes())));
    app_ = std::make_unique<AppHarness>(*shop_, nullptr, &clock_, &uuids_);
    picker_ = std::make_shared<HeldPicker>();
    app_->container().setSaveLocationPicker(picker_);
    restarts_ = 0;
    app_->container().setRestartHandler([this] { ++restarts_; });
    app_->resize(1024, 800);
    app_->go(QStringLiteral("/settings/backup"));
    QVERIFY(app_->waitForPage(QStringLiteral("BackupPage")));
    auto *vm = app_->currentPage()->findChild<BackupPageModel *>(QStringLiteral("backupPageModel"));
    QVERIFY(vm);
    vm->setDocumentsDirectory(files_.file(QStringLiteral("Documents")));
}

QString BackupPageTest::alertMessage()
{
    QQuickItem *message = nullptr;
    if (!QTest::qWaitFor([&] { return (message = app_->find(QStringLiteral("alertMessage"))) && message->isVisible(); },
                         30000))
        return {};
    return message->property("text").toString();
}

void BackupPageTest::closeAlert()
{
    QVERIFY(closeNewestAlert(*app_));
}

// "Restaurar arquivo", then the file in the open dialog.
void BackupPageTest::chooseFile(const QString &path)
{
    app_->click(app_->find(QStringLiteral("restoreBackupButton")));
    QObject *dialog = app_->currentPage()->findChild<QObject *>(QStringLiteral("restoreFileDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    // It opens where the automatic backups are.
    QCOMPARE(dialog->property("currentFolder").toUrl(),
             QUrl::fromLocalFile(files_.file(QStringLiteral("Documents/korvane_backups"))));
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Escolha o backup a restaurar"));
    // A copy carried on a stick may be named in capitals.
    QVERIFY(dialog->property("nameFilters").toStringList().join(QLatin1Char(' ')).contains(QLatin1String("*.SQLITE")));
    // The toolkit's own dialog resets a selection made from outside on
    // accept, so the choice is handed on as its accepted handler does.
    QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    auto *vm = app_->currentPage()->findChild<BackupPageModel *>(QStringLiteral("backupPageModel"));
    vm->checkChosenFile(QUrl::fromLocalFile(path));
}

int BackupPageTest::backupRows()
{
    return int(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM backups")).at(0).toInteger());
}

void BackupPageTest::createSavesCopyDescriptionAndRow()
{
    open();
    QTRY_VERIFY(app_->find(QStringLiteral("backupHistoryEmpty")) &&
                app_->find(QStringLiteral("backupHistoryEmpty"))->isVisible());
    QQuickItem *create = app_->find(QStringLiteral("createBackupButton"));
    QQuickItem *restore = app_->find(QStringLiteral("restoreBackupButton"));
    app_->click(create);

    // Where first: the dialog asks before any copy is made, the page busy.
    QTRY_VERIFY(picker_->asked);
    QCOMPARE(picker_->title, QStringLiteral("Escolha onde guardar a cópia de segurança"));
    QCOMPARE(picker_->suggestedName, QStringLiteral("korvane-backup-2025-12-15T12-00-00.250Z.sqlite"));
    QCOMPARE(create->property("text").toString(), QStringLiteral("A processar…"));
    QVERIFY(!create->isEnabled());
    QVERIFY(!restore->isEnabled());
    QVERIFY(!app_->find(QStringLiteral("backupProgress"))->isVisible());
    const QString workFile = QDir(QDir::tempPath()).filePath(picker_->suggestedName);
    QVERIFY(!QFile::exists(workFile));

    const QString chosen = files_.file(QStringLiteral("pen/loja.sqlite"));
    QDir().mkpath(QFileInfo(chosen).absolutePath());
    picker_->answer(QUrl::fromLocalFile(chosen));

    QCOMPARE(alertMessage(), QStringLiteral("Backup criado, validado e guardado em ") + chosen);
    closeAlert();
    QCOMPARE(backupRows(), 1);
    const ResultRow row =
        shop_->db()->selectSingle(QStringLiteral("SELECT id, path, checksum, status, created_at FROM backups"));
    QCOMPARE(row.at(1).toText(), chosen);
    QCOMPARE(row.at(3).toText(), QStringLiteral("valid"));
    // The page's clock and ids, not the system's: a version 7 id begins with its time.
    QCOMPARE(row.at(4).toInteger(), qint64(1765800000));
    const QString idTime = QString::number(1765800000250LL, 16).rightJustified(12, QLatin1Char('0'));
    QVERIFY2(row.at(0).toText().remove(QLatin1Char('-')).startsWith(idTime), qPrintable(row.at(0).toText()));
    QFile json(chosen + QStringLiteral(".json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QByteArray description = json.readAll();
    QVERIFY(description.contains("\"path\":\"" + chosen.toUtf8() + "\""));
    QVERIFY(description.contains(row.at(2).toText().toUtf8()));
    QVERIFY(BackupService(*shop_->db()).verify(chosen, row.at(2).toText()).isSuccess());
    // Written once, where it was asked for, and nothing else beside it.
    QCOMPARE(QDir(QFileInfo(chosen).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("loja.sqlite"), QStringLiteral("loja.sqlite.json")}));
    QVERIFY(!QFile::exists(workFile));
    QTRY_COMPARE(create->property("text").toString(), QStringLiteral("Criar backup agora"));
    QVERIFY(create->isEnabled());
    // The history follows the new row.
    QTRY_VERIFY(app_->find(QStringLiteral("backupRow_") + row.at(0).toText()));
    QCOMPARE(app_->find(QStringLiteral("backupStatus_") + row.at(0).toText())->property("text").toString(),
             QStringLiteral("Válida"));
}

void BackupPageTest::cancelledSaveLeavesNothing()
{
    open();
    // In English, the save dialog asks in English too.
    app_->container().theme()->setLanguage(QStringLiteral("en"));
    app_->click(app_->find(QStringLiteral("createBackupButton")));
    QTRY_VERIFY(picker_->asked);
    QCOMPARE(picker_->title, QStringLiteral("Choose where to save the backup"));
    const QString workFile = QDir(QDir::tempPath()).filePath(picker_->suggestedName);
    picker_->answer(std::nullopt);
    QQuickItem *create = app_->find(QStringLiteral("createBackupButton"));
    QTRY_VERIFY(create->isEnabled());
    QTest::qWait(200);
    QVERIFY(!app_->window()->findChild<QObject *>(QStringLiteral("appAlert")) ||
            !app_->window()->findChild<QObject *>(QStringLiteral("appAlert"))->property("visible").toBool());
    QCOMPARE(backupRows(), 0);
    QVERIFY(!QFile::exists(workFile));
}

void BackupPageTest::restoreChosenFileAfterConfirmation()
{
    open();
    const QString backup = files_.file(QStringLiteral("chosen/loja.sqlite"));
    const auto made = BackupService(*shop_->db()).create(backup);
    QVERIFY(made.isSuccess());
    shop_->setSetting(QStringLiteral("after.backup"), QStringLiteral("1"));

    chooseFile(backup);
    // The file passed its check against its description: the question.
    QObject *confirm = app_->currentPage()->findChild<QObject *>(QStringLiteral("restoreConfirmDialog"));
    QVERIFY(confirm);
    QTRY_VERIFY(confirm->property("opened").toBool());
    QCOMPARE(confirm->property("title").toString(), QStringLiteral("Restaurar este backup?"));
    QCOMPARE(confirm->property("message").toString(),
             QStringLiteral("Arquivo validado:\n") + backup +
                 QStringLiteral("\n\nSerá criada uma cópia de segurança do estado atual. A aplicação deverá ser "
                                "reaberta após a restauração."));
    app_->click(app_->find(QStringLiteral("confirmDialogAccept")));

    QTRY_COMPARE_WITH_TIMEOUT(restarts_, 1, 30000);
    // The restored file is the backup; the state before it is kept beside the backups.
    const QString active = shop_->path();
    QFile restored(active);
    QFile original(backup);
    QVERIFY(restored.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(restored.readAll(), original.readAll());
    const QStringList kept = QDir(files_.file(QStringLiteral("Documents/korvane_backups")))
                                 .entryList({QStringLiteral("pre-restore-*.sqlite")});
    QCOMPARE(kept.size(), 1);
}

void BackupPageTest::foreignBackupIsRefusedAndPageStaysUsable()
{
    open();
    const QString backup = files_.file(QStringLiteral("other/loja.sqlite"));
    {
        auto other = AppDatabase::openFile(files_.file(QStringLiteral("other-shop.sqlite")));
        other->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                                      "VALUES ('another', 1, 1, 'd', 'Outra loja')"));
        QVERIFY(BackupService(*other).create(backup).isSuccess());
    }
    chooseFile(backup);
    // Refused before the question is asked.
    QCOMPARE(alertMessage(), QStringLiteral("O backup pertence a outra loja."));
    QVERIFY(!app_->currentPage()->findChild<QObject *>(QStringLiteral("restoreConfirmDialog"))->property("visible").toBool());
    closeAlert();
    QCOMPARE(restarts_, 0);
    QTRY_VERIFY(app_->find(QStringLiteral("restoreBackupButton"))->isEnabled());
    // The shop's database is still open and in use.
    shop_->setSetting(QStringLiteral("still.open"), QStringLiteral("1"));
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT trade_name FROM companies")).at(0).toText(),
             QStringLiteral("Mercearia Tembe"));
}

// A file that is no database: the refusal in words, what the engine said
// in the log only.
void BackupPageTest::refusalIsInWordsWithTheEngineInTheLog()
{
    open();
    const QString notes = files_.file(QStringLiteral("notes/loja.sqlite"));
    QDir().mkpath(QFileInfo(notes).absolutePath());
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("just some notes, not a database\n").repeated(200));
    file.close();

    chooseFile(notes);
    QCOMPARE(alertMessage(), QStringLiteral("Não foi possível validar o backup."));
    const QStringList logged = UiMessages::take();
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(QStringLiteral("file is not a database")), qPrintable(logged.first()));
    closeAlert();
    QTRY_VERIFY(app_->find(QStringLiteral("restoreBackupButton"))->isEnabled());
    QCOMPARE(restarts_, 0);
}

// The copies restores kept of the shop before them are listed apart from the
// backups, named for what they are, at the shop's time.
void BackupPageTest::rollbackCopiesAreLabelled()
{
    const QString folder = files_.file(QStringLiteral("Documents/korvane_backups"));
    // Without what the restore test left there.
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QDir().mkpath(folder));
    // 15/12/2025 12:00 and 16/12/2025 08:00 UTC; a file of another name is no rollback copy.
    for (const char *name : {"pre-restore-1765800000000.sqlite", "pre-restore-1765872000000.sqlite",
                             "pre-restore-mine.sqlite"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2 * 1048576, 'x'));
    }
    open();
    QTRY_VERIFY(app_->find(QStringLiteral("rollbackCopy_1")));
    QVERIFY(!app_->find(QStringLiteral("rollbackCopy_2")));
    QVERIFY(app_->find(QStringLiteral("rollbackCopiesTitle"))->isVisible());
    // Newest first, in the shop's Maputo time.
    QCOMPARE(app_->find(QStringLiteral("rollbackCopyTitle_0"))->property("text").toString(),
             QStringLiteral("Antes do restauro de 16/12/2025 10:00"));
    QCOMPARE(app_->find(QStringLiteral("rollbackCopyTitle_1"))->property("text").toString(),
             QStringLiteral("Antes do restauro de 15/12/2025 14:00"));
    // None of them is a backup of the history.
    QTRY_VERIFY(app_->find(QStringLiteral("backupHistoryEmpty")) &&
                app_->find(QStringLiteral("backupHistoryEmpty"))->isVisible());
}

QTEST_MAIN(BackupPageTest)
#include "test_backup_page.moc"
