// The window shown when the shop's file cannot be opened at start-up: it
// says so in words, and a damaged file is replaced by the newest good backup
// only when the owner asks, the damaged file kept beside it.
#include "app/bootstrap/startup_failure_model.h"
#include "core/controls/theme/theme_controller.h"
#include "core/backup/backup_service.h"
#include "core/backup/shop_identity.h"
#include "core/database/connection.h"
#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/database/migrations.h"
#include "support/fixtures.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Whether the file passes its check; damage bad enough to stop the check
// counts as failing it.
bool whole(const QString &path)
{
    try {
        // Opening can already throw on a badly damaged file, before the check runs, so it sits
        // inside the try as well. The read-only mode goes with a test that later compares the
        // damaged bytes.
        return Connection::openFile(path, Connection::Mode::ReadOnly).integrityOk();
    } catch (const DatabaseError &) {
        return false;
    }
}

// The visible item of that name, looked for in the window's item tree (a
// repeater's rows are not its QObject children).
QQuickItem *findItem(QQuickItem *under, const QString &name)
{
    // Depth first, in child order: an item is tested before its own children. A match that is
    // hidden does not end the search, which goes on below it and then to its siblings.
    for (QQuickItem *item : under->childItems()) {
        if (item->objectName() == name && item->isVisible())
            return item;
        if (QQuickItem *found = findItem(item, name))
            return found;
    }
    // Null is the normal answer for an item that is not on screen; tests use it to check that
    // something is not offered. A caller that reads a property straight from the result relies on
    // the item being there.
    return nullptr;
}

// Starts below the window's content item, whose own name is never compared.
QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

// Presses the middle of the item, turned from its own coordinates into the window's. For an item
// 100 by 40 that is its point (50, 20), wherever the item lies in the scene.
void click(QQuickWindow *window, QQuickItem *item)
{
    // A failure here returns from this helper only. The test is marked as failed, but the calling
    // function goes on with its next line.
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// A shop file and a backup of it in folder/korvane_backups, made at 08:00
// UTC on 16/12/2025; the shop keeps Lisbon's time (08:00 then), where the
// computer keeps Maputo's (10:00). The shop file is then
// damaged. The shop it holds is kept beside it when kept is true, as the
// running program keeps it. Returns the rows of the backup.
qint64 damagedShopWithBackup(const QString &active, const QString &backups, bool kept = false)
{
    {
        // The inner block ends the life of the database handle and the backup service before the
        // same file is opened as plain bytes below.
        auto db = AppDatabase::openFile(active);
        // This comes before the company is inserted, and the wait makes sure it has finished
        // before that insert starts.
        if (kept)
            db->run([](AppDatabase &d) { ShopIdentity::follow(d); }).waitForFinished();
        auto company = CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(100),
                                                  Timestamp::fromSeconds(100), QStringLiteral("dev-1"),
                                                  QStringLiteral("Mercearia Tembe"));
        company.timezone = QStringLiteral("Europe/Lisbon");
        db->insert(db->companies(), company);
        // Sixty values of 302 characters, quotes included, come to about 18 kB. That makes the
        // file several blocks of 4096 bytes long, so the damage in the middle does not fall on its
        // beginning.
        db->transaction([&] {
            for (int i = 0; i < 60; ++i)
                db->execute(QStringLiteral("INSERT INTO app_settings(key, value_json, updated_at) VALUES (?, ?, 1)"),
                            {QStringLiteral("k%1").arg(i), QStringLiteral("\"%1\"").arg(QString(300, QLatin1Char('x')))});
        });
        FixedClock clock(Timestamp::fromSeconds(1765872000));
        BackupService service(*db);
        service.setClock(clock);
        // Needs the still undamaged file, so the copy is taken before the overwrite. A failed copy
        // gives -1, as does a file that cannot be opened; the tests compare the result with 60 and
        // stop there.
        if (service.create(backups + QStringLiteral("/manual.sqlite")).isFailure())
            return -1;
        // Nothing may still be writing to the file when its bytes are overwritten below.
        db->waitForIdle();
    }
    QFile f(active);
    // ReadWrite keeps what the file holds. WriteOnly on its own would cut it to nothing, and there
    // would be no middle to damage.
    if (!f.open(QIODevice::ReadWrite))
        return -1;
    // Whole-number division, left to right, rounds the middle of the file down to a multiple of
    // 4096. With 100000 bytes: 50000, then 12, then 49152. A file under 8192 bytes would give 0
    // and lose its first block instead.
    f.seek(f.size() / 2 / 4096 * 4096);
    // Overwrites one block in place, so the file keeps its size and its first block, which
    // unreadableShop destroys in turn.
    f.write(QByteArray(4096, '\x5a'));
    // The number of rows put in by the loop above, written out by hand: it has to change together
    // with the loop and with the tests that compare against 60.
    return 60;
}

// The shop's file in a data folder and the backups folder beside it.
struct ShopFolders {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // two paths below are made by calling it.
    TempFolder tmp;
    QString active = tmp.file(QStringLiteral("data/stock_manager.sqlite"));
    QString backups = tmp.file(QStringLiteral("korvane_backups"));
    // Makes the two folders but not the shop file, which each test creates, damages or leaves out
    // as its case needs.
    ShopFolders()
    {
        QDir().mkpath(QFileInfo(active).absolutePath());
        QDir().mkpath(backups);
    }
};

// Another shop's backup in backups, made now (so newer than the shop's
// own), under the same trade name.
bool foreignBackup(const QString &scratch, const QString &backups)
{
    // The other shop lives in a database of its own, outside both the data folder and the backups
    // folder, so only its copy can be found by a search.
    auto db = AppDatabase::openFile(scratch);
    // Set up on 15/12/2025 (midday UTC: that day wherever the test runs).
    auto company = CompaniesCompanion::insert(QStringLiteral("c2"), Timestamp::fromSeconds(1765800000),
                                              Timestamp::fromSeconds(1765800000), QStringLiteral("dev-2"),
                                              QStringLiteral("Mercearia Tembe"));
    // Only this shop gets a tax number, so the two shops of the same name differ in the details
    // shown to the owner.
    company.taxId = std::optional<QString>(QStringLiteral("400123456"));
    db->insert(db->companies(), company);
    // No fixed clock is set here, unlike in damagedShopWithBackup, and that is what makes this
    // copy the newer of the two.
    return BackupService(*db).create(backups + QStringLiteral("/other-shop.sqlite")).isSuccess();
}

// The damaged file's first page overwritten: not even its shop can be read.
void unreadableShop(const QString &active)
{
    // Writing starts at position 0 and the file is not truncated. The first block holds the SQLite
    // header, without which the file is not recognised as a database.
    QFile f(active);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(4096, '\x5a'));
}

// Tells which shop a file holds: c1 is the shop's own, c2 the other one. The names cannot tell,
// being the same. It reads the first row only, which is enough as these tests put one company in
// each file.
QString companyOf(const QString &path)
{
    Connection file = Connection::openFile(path, Connection::Mode::ReadOnly);
    return file.query(QStringLiteral("SELECT id FROM companies")).at(0).at(0).toText();
}

// The failure window over failure, shown.
std::unique_ptr<QQmlApplicationEngine> showWindow(StartupFailureModel &failure, int width = 720)
{
    // The engine is handed a plain pointer to the model, so the model must outlive it. Callers
    // declare the model first, and the engine is then destroyed before it.
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Has to come before load, which creates the window with these properties already set.
    engine->setInitialProperties({{QStringLiteral("failure"), QVariant::fromValue(&failure)}});
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/StartupFailureWindow.qml")));
    // When loading fails there is no root object, and the engine is returned without a window.
    // When the window is never exposed, null is returned. windowOf turns both into a null window,
    // so a caller needs just one check.
    if (auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0))) {
        window->resize(width, 640);
        if (!QTest::qWaitForWindowExposed(window))
            return nullptr;
    }
    return engine;
}

QQuickWindow *windowOf(const std::unique_ptr<QQmlApplicationEngine> &engine)
{
    return engine ? qobject_cast<QQuickWindow *>(engine->rootObjects().value(0)) : nullptr;
}

} // namespace

// Each window test follows one path: prepare the files on disk, build the model over them, show
// the window, call findBackup itself, then look items up by object name and press them. The search
// and the restore finish in their own time, so their results are waited for with QTRY_VERIFY,
// while checks that something is absent come after such a wait. Qt Test runs each slot once for
// every row of the slot of the same name ending in _data.
class StartupFailureTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void errorsAreShownAsTheirKind_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("kind");
        // The first two codes say the content itself is bad, where a backup can help. The other
        // two concern the disk or the access to it, so the file must not be called damaged.
        QTest::newRow("not a database") << SQLITE_NOTADB << "damaged";
        QTest::newRow("corrupt") << SQLITE_CORRUPT << "damaged";
        QTest::newRow("disk full") << SQLITE_FULL << "other";
        QTest::newRow("read only") << SQLITE_READONLY << "other";
    }
    void errorsAreShownAsTheirKind()
    {
        QFETCH(int, code);
        QFETCH(QString, kind);
        // The message is a bare x and the paths are empty, so the kind can come only from the type
        // of the error and its code.
        const StartupFailureModel model(StartupFailureModel::kindOf(DatabaseError(QStringLiteral("x"), code)), {}, {},
                                        QStringLiteral("pt"));
        QCOMPARE(model.kind(), kind);
        // This check and the next do not depend on the row. They cover errors told apart by their
        // type alone: a failed integrity check counts as damage, an unrelated exception does not.
        QCOMPARE(StartupFailureModel(StartupFailureModel::kindOf(IntegrityError(QStringLiteral("x"))), {}, {},
                                     QStringLiteral("pt"))
                     .kind(),
                 QStringLiteral("damaged"));
        QCOMPARE(StartupFailureModel(StartupFailureModel::kindOf(std::runtime_error("x")), {}, {}, QStringLiteral("pt"))
                     .kind(),
                 QStringLiteral("other"));
    }

    void damagedFileIsReplacedOnlyWhenAsked();
    void otherShopsBackupIsNeverOffered_data();
    void otherShopsBackupIsNeverOffered();
    void ownShopKeptBesideIsOfferedOverANewerNamesake_data();
    void ownShopKeptBesideIsOfferedOverANewerNamesake();
    void unknownShopIsChosenByTheOwner_data();
    void unknownShopIsChosenByTheOwner();
    void emptiedFileWithoutBackupStartsNewShopOnlyWhenAsked();
    void screens_data();
    void screens();
};

void StartupFailureTest::damagedFileIsReplacedOnlyWhenAsked()
{
    ShopFolders folders;
    const QString &active = folders.active;
    const QString &backups = folders.backups;
    QCOMPARE(damagedShopWithBackup(active, backups), 60);
    QVERIFY(!whole(active));

    StartupFailureModel failure(StartupFailureModel::Kind::Damaged, active, backups, QStringLiteral("pt"));
    // Declared after the model it points to, so it is destroyed first.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("failure"), QVariant::fromValue(&failure)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/StartupFailureWindow.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Called once the window is up, so the result has to reach a window already on screen.
    failure.findBackup();

    // Checked on its own first, because the next line reads a property through the pointer.
    QVERIFY(findItem(window, QStringLiteral("failureTitle")));
    QCOMPARE(findItem(window, QStringLiteral("failureTitle"))->property("text").toString(),
             QStringLiteral("O arquivo de dados da loja está danificado"));
    QCOMPARE(findItem(window, QStringLiteral("failurePath"))->property("text").toString(), active);
    // Waits for the search to end with an offer. The lines below read items that depend on it.
    QTRY_VERIFY(findItem(window, QStringLiteral("failureRestore")));
    // The copy's time as the shop's pages show it: in its zone, not the computer's.
    QCOMPARE(findItem(window, QStringLiteral("failureBackup"))->property("text").toString(),
             QStringLiteral("Cópia mais recente que passa a verificação: Cópia de 16/12/2025 08:00 da loja "
                            "Mercearia Tembe"));
    QVERIFY(findItem(window, QStringLiteral("failureMessage"))->property("text").toString().contains(
        QStringLiteral("O arquivo fica onde está")));
    // Nothing changed before the owner chose.
    QVERIFY(!whole(active));

    // Taken after the search and before the press, to compare with the file that is set aside. If
    // the file could not be read this would be empty, and the comparison at the end would fail.
    const QByteArray damaged = [&] {
        QFile f(active);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    click(window, findItem(window, QStringLiteral("failureRestore")));
    QTRY_VERIFY(findItem(window, QStringLiteral("failureRestored")));
    QVERIFY(findItem(window, QStringLiteral("failureRestart")));
    // The offer must go once it has been used, so the restore cannot be pressed a second time.
    QVERIFY(!findItem(window, QStringLiteral("failureRestore")));
    QVERIFY(whole(active));
    {
        Connection restored = Connection::openFile(active, Connection::Mode::ReadOnly);
        // Counts k0 to k59, the rows put in before the backup was made. The pattern leaves out
        // settings stored under keys that do not begin with k.
        QCOMPARE(restored.query(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'k%'")).at(0).at(0).toInteger(), 60);
    }
    // The damaged file is kept, byte for byte, where the window says.
    const QStringList kept = QDir(QFileInfo(active).absolutePath())
                                 .entryList({QStringLiteral("stock_manager.sqlite.damaged-*")}, QDir::Files);
    // Exactly one, since the lines below take the first name found as the file that this restore
    // set aside.
    QCOMPARE(kept.size(), 1);
    QVERIFY(findItem(window, QStringLiteral("failureRestored"))->property("text").toString().contains(kept.first()));
    // The file is no longer where it was: the window stops saying so.
    QVERIFY(!findItem(window, QStringLiteral("failureMessage"))->property("text").toString().contains(
        QStringLiteral("fica onde está")));
    // entryList gives bare names, so the folder is put in front again.
    QFile keptFile(QFileInfo(active).absolutePath() + QLatin1Char('/') + kept.first());
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), damaged);

    // Restoring alone must not ask for a restart; that waits for the button.
    QVERIFY(!failure.restartRequested());
    click(window, findItem(window, QStringLiteral("failureRestart")));
    QTRY_VERIFY(failure.restartRequested());
}

void StartupFailureTest::otherShopsBackupIsNeverOffered_data()
{
    QTest::addColumn<bool>("ownToo");
    QTest::newRow("beside a good own backup") << true;
    QTest::newRow("the only backup") << false;
}

// Another shop's backup, newer and under the same trade name, is passed
// over: the shop's own one is offered, or none.
void StartupFailureTest::otherShopsBackupIsNeverOffered()
{
    QFETCH(bool, ownToo);
    ShopFolders folders;
    const QString &active = folders.active;
    const QString &backups = folders.backups;
    QCOMPARE(damagedShopWithBackup(active, backups), 60);
    // Removes the shop's own copy together with the .json file beside it, so the other shop's copy
    // is the only one left.
    if (!ownToo) {
        QVERIFY(QFile::remove(backups + QStringLiteral("/manual.sqlite")));
        QVERIFY(QFile::remove(backups + QStringLiteral("/manual.sqlite.json")));
    }
    QVERIFY(foreignBackup(folders.tmp.file(QStringLiteral("other.sqlite")), backups));
    const QByteArray damaged = [&] {
        QFile f(active);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    StartupFailureModel failure(StartupFailureModel::Kind::Damaged, active, backups, QStringLiteral("pt"));
    auto engine = showWindow(failure);
    QQuickWindow *window = windowOf(engine);
    QVERIFY(window);
    failure.findBackup();
    // The next checks are for items that are absent, which would also be true while the search was
    // still running.
    QTRY_VERIFY(!failure.searching());
    // The shop is known here without asking. Nothing was kept beside the file, as
    // damagedShopWithBackup was called without kept, but the damage in the middle leaves the start
    // of the file in place.
    QVERIFY(!findItem(window, QStringLiteral("failureUnconfirmed")));
    if (!ownToo) {
        QVERIFY(!failure.canRestore());
        QVERIFY(!findItem(window, QStringLiteral("failureRestore")));
        QTRY_VERIFY(findItem(window, QStringLiteral("failureNoBackup")));
        QCOMPARE(findItem(window, QStringLiteral("failureOtherShops"))->property("text").toString(),
                 QStringLiteral("As cópias de outras lojas que estão na pasta de backups não são oferecidas."));
        // Even asked for, nothing is restored.
        failure.restoreLatest();
        // Leaves time, with events still handled, for a restore started by mistake to touch the
        // file before its bytes are compared.
        QTest::qWait(200);
        QVERIFY(!failure.restoring());
        QFile f(active);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), damaged);
        // The rest needs a restore button, which this row must not have.
        return;
    }
    QTRY_VERIFY(findItem(window, QStringLiteral("failureRestore")));
    QVERIFY(!findItem(window, QStringLiteral("failureOtherShops")));
    click(window, findItem(window, QStringLiteral("failureRestore")));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, QStringLiteral("failureRestored")), 30000);
    // The id decides, because both shops carry the same trade name.
    QCOMPARE(companyOf(active), QStringLiteral("c1"));
}

void StartupFailureTest::ownShopKeptBesideIsOfferedOverANewerNamesake_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut short") << "cut";
    QTest::newRow("emptied") << "empty";
}

// The shop's file cut short, its own backup and a newer one of another shop
// of the same name (a shop shut down and set up again): the computer kept
// which shop it holds, so its own copy is offered, and restored.
void StartupFailureTest::ownShopKeptBesideIsOfferedOverANewerNamesake()
{
    QFETCH(QString, damage);
    ShopFolders folders;
    const QString &active = folders.active;
    const QString &backups = folders.backups;
    // The last argument is what sets this test apart: the shop's identity is kept beside the file
    // and can be read after the file itself is cut.
    QCOMPARE(damagedShopWithBackup(active, backups, true), 60);
    QVERIFY(foreignBackup(folders.tmp.file(QStringLiteral("other.sqlite")), backups));
    // Comes after both backups are made. The file is left with a third of its length, for example
    // 30000 bytes of 90000, or with none.
    QVERIFY(QFile::resize(active, damage == QLatin1String("empty") ? 0 : QFileInfo(active).size() / 3));

    // The test states the kind itself, so it has to agree with the damage done just above.
    StartupFailureModel failure(damage == QLatin1String("empty") ? StartupFailureModel::Kind::Empty
                                                                 : StartupFailureModel::Kind::Damaged,
                                active, backups, QStringLiteral("pt"));
    auto engine = showWindow(failure);
    QQuickWindow *window = windowOf(engine);
    QVERIFY(window);
    failure.findBackup();
    QTRY_VERIFY(findItem(window, QStringLiteral("failureRestore")));
    QVERIFY(!findItem(window, QStringLiteral("failureUnconfirmed")));
    // With the shop known, the list to choose from must not appear, even though two copies of the
    // same name are in the folder.
    QVERIFY(!findItem(window, QStringLiteral("failureShop_0")));
    QCOMPARE(findItem(window, QStringLiteral("failureBackup"))->property("text").toString(),
             QStringLiteral("Cópia mais recente que passa a verificação: Cópia de 16/12/2025 08:00 da loja "
                            "Mercearia Tembe"));
    QVERIFY(!findItem(window, QStringLiteral("failureOtherShops")));
    UiMessages::take(); // what the engine said of the cut file
    click(window, findItem(window, QStringLiteral("failureRestore")));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, QStringLiteral("failureRestored")), 30000);
    QCOMPARE(companyOf(active), QStringLiteral("c1"));
    UiMessages::take();
}

void StartupFailureTest::unknownShopIsChosenByTheOwner_data()
{
    QTest::addColumn<bool>("emptied");
    QTest::newRow("first page overwritten") << false;
    // A disk that failed while writing, a copy cut short: no byte left.
    QTest::newRow("emptied") << true;
}

// Nothing says which shop the computer held: every shop found is listed with
// what tells it apart, none is chosen for the owner, and the one the owner
// picks comes back.
void StartupFailureTest::unknownShopIsChosenByTheOwner()
{
    QFETCH(bool, emptied);
    ShopFolders folders;
    const QString &active = folders.active;
    const QString &backups = folders.backups;
    // Called without kept, so once the file is emptied or its first block overwritten there is no
    // record left of which shop it held.
    QCOMPARE(damagedShopWithBackup(active, backups), 60);
    QVERIFY(foreignBackup(folders.tmp.file(QStringLiteral("other.sqlite")), backups));
    if (emptied)
        QVERIFY(QFile::resize(active, 0));
    else
        unreadableShop(active);

    StartupFailureModel failure(emptied ? StartupFailureModel::Kind::Empty : StartupFailureModel::Kind::Damaged,
                                active, backups, QStringLiteral("pt"));
    auto engine = showWindow(failure);
    QQuickWindow *window = windowOf(engine);
    QVERIFY(window);
    failure.findBackup();
    // Rows are numbered from 0, so the arrival of number 1 shows that both shops are listed.
    QTRY_VERIFY(findItem(window, QStringLiteral("failureShop_1")));
    // This is the button that restores the one copy offered. In this state the window has a
    // different one, failureRestoreChosen, for the row picked.
    QVERIFY(!findItem(window, QStringLiteral("failureRestore")));
    QCOMPARE(findItem(window, QStringLiteral("failureUnconfirmed"))->property("text").toString(),
             QStringLiteral("Não se sabe de que loja era o arquivo, por isso o Korvane não escolhe nenhuma cópia "
                            "por si. Escolha a cópia da sua loja, pelo nome, NUIT, data de criação e última venda:"));
    // Two shops of one name, told apart; the newest copy first.
    const QVariantList shops = failure.shops();
    QCOMPARE(shops.size(), 2);
    QCOMPARE(shops[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Mercearia Tembe"));
    // Created at 1765800000, which is 12:00 UTC, and shown as 14:00. This shop is given no time
    // zone of its own, so the computer's is seen, two hours ahead.
    QCOMPARE(shops[0].toMap().value(QStringLiteral("details")).toString(),
             QStringLiteral("NUIT 400123456 · criada em 15/12/2025 14:00 · sem vendas · id …") + QStringLiteral("c2"));
    // Created 100 seconds into 1970, at 00:01:40 UTC. Lisbon was then one hour ahead of UTC, hence
    // 01:01. There is no NUIT because this shop was given none.
    QCOMPARE(shops[1].toMap().value(QStringLiteral("details")).toString(),
             QStringLiteral("criada em 01/01/1970 01:01 · sem vendas · id …c1"));
    QCOMPARE(shops[1].toMap().value(QStringLiteral("copy")).toString(), QStringLiteral("Cópia de 16/12/2025 08:00"));
    // Nothing is restored before a shop is chosen.
    QQuickItem *restore = findItem(window, QStringLiteral("failureRestoreChosen"));
    QVERIFY(restore);
    // A disabled button shows that neither row is picked in advance, not even the newest.
    QVERIFY(!restore->isEnabled());
    UiMessages::take(); // what the engine said of the damaged file
    // The shop's own row is the second one. Had the window silently taken the first, c2 would come
    // back and the check at the end would fail.
    QQuickItem *own = findItem(window, QStringLiteral("failureShop_1"));
    if (emptied) {
        // The keyboard alone, from the first button: Tab to the shop, Space chooses it.
        findItem(window, QStringLiteral("failureClose"))->forceActiveFocus(Qt::TabFocusReason);
        // Stops as soon as the row has the focus. The limit of 12 presses keeps the loop from
        // running for ever when Tab never reaches it.
        for (int i = 0; i < 12 && !own->hasActiveFocus(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(own->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Space);
    } else {
        click(window, own);
    }
    // The same button as before, looked up once: choosing a row must enable it in place.
    QTRY_VERIFY(restore->isEnabled());
    click(window, restore);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, QStringLiteral("failureRestored")), 30000);
    QCOMPARE(companyOf(active), QStringLiteral("c1"));
    // No identity was kept during the preparation, so this one comes from the restore. With it
    // beside the file, the shop can be told even if the file is lost again.
    QCOMPARE(ShopIdentity::readBeside(active)->companyId, QStringLiteral("c1"));
}

// An emptied shop file with no copy anywhere: the window says so, and only
// the owner's press starts a new shop.
void StartupFailureTest::emptiedFileWithoutBackupStartsNewShopOnlyWhenAsked()
{
    ShopFolders folders;
    const QString &active = folders.active;
    QFile made(active);
    // Opening for writing and closing at once leaves a file of zero bytes.
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    // Goes through kindOf, where the other window tests name the kind directly, so the way from
    // the error to the window is covered too.
    StartupFailureModel failure(StartupFailureModel::kindOf(EmptyShopFileError()), active, folders.backups,
                                QStringLiteral("pt"));
    QCOMPARE(failure.kind(), QStringLiteral("empty"));
    auto engine = showWindow(failure);
    QQuickWindow *window = windowOf(engine);
    QVERIFY(window);
    failure.findBackup();
    QTRY_VERIFY(findItem(window, QStringLiteral("failureNoBackup")));
    QCOMPARE(findItem(window, QStringLiteral("failureTitle"))->property("text").toString(),
             QStringLiteral("O arquivo de dados da loja está vazio"));
    // Not a failed check: the file holds nothing.
    QVERIFY(!findItem(window, QStringLiteral("failureMessage"))->property("text").toString().contains(
        QStringLiteral("verificação")));
    // The owner is told the folder where a copy from elsewhere belongs, so its real path has to be
    // in the text.
    QVERIFY(findItem(window, QStringLiteral("failureCopyElsewhere"))->property("text").toString().contains(
        folders.backups));
    QVERIFY(!findItem(window, QStringLiteral("failureRestore")));
    // The search has ended by now, and neither it nor showing the window may have removed the file
    // or asked for a restart.
    QVERIFY(QFileInfo::exists(active));
    QVERIFY(!failure.restartRequested());
    click(window, findItem(window, QStringLiteral("failureNewShop")));
    QTRY_VERIFY(failure.restartRequested());
    // Checked without waiting: the empty file must already be gone when the restart is asked for,
    // or the next start would meet it again.
    QVERIFY(!QFileInfo::exists(active));
}

void StartupFailureTest::screens_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    // Nine scenes at three widths in two languages make 54 rows, with names such as
    // damaged-360-pt.
    for (const char *scene : {"damaged", "no-backup", "newer", "other-shops", "unconfirmed", "empty", "read-only",
                              "no-space", "no-folder"})
        for (int width : {360, 600, 900})
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", scene, width, language) << QString::fromLatin1(scene) << width
                                                                  << QString::fromLatin1(language);
}

void StartupFailureTest::screens()
{
    QFETCH(QString, scene);
    QFETCH(int, width);
    QFETCH(QString, language);
    ShopFolders folders;
    const QString &active = folders.active;
    const QString &backups = folders.backups;
    // Only these scenes need a real damaged shop and a copy of it. The others rest on the kind or
    // reason given to the model, or on an empty file made below.
    const QStringList withFile{QStringLiteral("damaged"), QStringLiteral("other-shops"), QStringLiteral("unconfirmed")};
    if (withFile.contains(scene))
        QCOMPARE(damagedShopWithBackup(active, backups), 60);
    if (scene == QLatin1String("other-shops")) {
        // Only the copy goes; the .json file beside it stays. Left alone, that file must not count
        // as a backup, as the scene still has to end with no backup to offer.
        QVERIFY(QFile::remove(backups + QStringLiteral("/manual.sqlite")));
        QVERIFY(foreignBackup(folders.tmp.file(QStringLiteral("other.sqlite")), backups));
    }
    // Two shops of one name to choose from.
    if (scene == QLatin1String("unconfirmed"))
        QVERIFY(foreignBackup(folders.tmp.file(QStringLiteral("other.sqlite")), backups));
    // The file is closed at the end of this block, before the model and the window are made.
    if (scene == QLatin1String("empty")) {
        QFile made(active);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    // Has to follow damagedShopWithBackup, which creates the file and needs it readable to make
    // the copy.
    if (scene == QLatin1String("unconfirmed"))
        unreadableShop(active);
    // Also serves as the test for which scenes are about the data folder: a scene found here gets
    // the other model constructor and the folder checks below.
    const QHash<QString, DataFolderError::Reason> folderReasons{
        {QStringLiteral("read-only"), DataFolderError::Reason::ReadOnly},
        {QStringLiteral("no-space"), DataFolderError::Reason::NoSpace},
        {QStringLiteral("no-folder"), DataFolderError::Reason::NoFolder}};

    AppTextTranslator translator;
    translator.setLanguage(language);
    // Installed before the model and the window are made, so their texts are looked up in the
    // row's language from the start.
    QCoreApplication::installTranslator(&translator);
    const auto made = [&]() -> std::unique_ptr<StartupFailureModel> {
        // A folder failure is built from the error alone, without the shop file or the backups
        // folder. The path is a fixed sample, so the screenshots do not vary with the temporary
        // folder.
        if (folderReasons.contains(scene))
            return std::make_unique<StartupFailureModel>(
                DataFolderError(folderReasons.value(scene), QStringLiteral("C:\\Users\\Loja\\AppData\\Local\\Korvane\\Data")),
                language);
        // Whatever is neither newer nor empty counts as damaged: damaged, no-backup, other-shops
        // and unconfirmed differ only in what lies on the disk.
        const StartupFailureModel::Kind kind = scene == QLatin1String("newer") ? StartupFailureModel::Kind::Newer
                                               : scene == QLatin1String("empty") ? StartupFailureModel::Kind::Empty
                                                                                 : StartupFailureModel::Kind::Damaged;
        return std::make_unique<StartupFailureModel>(kind, active, backups, language);
    };
    // Kept outside the block that follows, so the model outlives the engine created in it.
    const std::unique_ptr<StartupFailureModel> failure = made();
    {
        auto engine = showWindow(*failure, width);
        QQuickWindow *window = windowOf(engine);
        QVERIFY(window);
        failure->findBackup();
        // Each scene waits for the item that marks the end of its search, so the picture does not
        // catch the window half way. The newer scene and the folder scenes have no such item to
        // wait for.
        if (scene == QLatin1String("damaged"))
            QTRY_VERIFY(findItem(window, QStringLiteral("failureRestore")));
        if (scene == QLatin1String("unconfirmed"))
            QTRY_VERIFY(findItem(window, QStringLiteral("failureShop_1")));
        if (scene == QLatin1String("no-backup") || scene == QLatin1String("other-shops") || scene == QLatin1String("empty"))
            QTRY_VERIFY(findItem(window, QStringLiteral("failureNoBackup")));
        if (folderReasons.contains(scene)) {
            QCOMPARE(findItem(window, QStringLiteral("failurePathLabel"))->property("text").toString(),
                     language == QLatin1String("en") ? QStringLiteral("Data folder") : QStringLiteral("Pasta de dados"));
            // findBackup is called for folder failures too, yet the window must not speak of
            // missing backups, which are not the trouble there.
            QVERIFY(!findItem(window, QStringLiteral("failureNoBackup")));
        }
        // Every text of the window is in the language asked for.
        if (language == QLatin1String("en")) {
            // A text left in Portuguese is caught by the word arquivo. No scene shows all of these
            // items, so the ones not found are skipped.
            for (const char *name : {"failureTitle", "failureMessage", "failureUnconfirmed", "failureOtherShops",
                                     "failureCopyElsewhere", "failureNewShopHint"}) {
                if (QQuickItem *item = findItem(window, QString::fromLatin1(name)))
                    QVERIFY2(!item->property("text").toString().contains(QStringLiteral("arquivo")),
                             qPrintable(item->property("text").toString()));
            }
        }
        if (scene == QLatin1String("unconfirmed"))
            QCOMPARE(UiMessages::take().size(), 1); // the engine's refusal of the damaged file
        const QImage image = grabSettled(window);
        QVERIFY(!image.isNull());
        const QString dir = QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        // Scene, width and language are all in the name, as in startup-failure-damaged-360-pt.png,
        // so no row overwrites the picture of another.
        QVERIFY(image.save(dir + QStringLiteral("/startup-failure-%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    }
    // Done after the block above, when the window is gone, so the change of language cannot reach
    // it, and the next row starts without this translator.
    QCoreApplication::removeTranslator(&translator);
}

// Supplies main, which creates the application and runs the class. The moc file is included after
// it because a class with Q_OBJECT defined in a source file needs its generated code in the same
// unit.
QTEST_MAIN(StartupFailureTest)
#include "test_startup_failure.moc"
