#include "core/controls/startup_work.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/utils/log_categories.h"

#include <QFileInfo>

namespace korvane {

StartupWork::StartupWork(QObject *parent) : QObject(parent)
{
    ticker_.setInterval(250);
    connect(&ticker_, &QTimer::timeout, this, [this] { followCheck(); });
}

StartupWork::~StartupWork() = default;

void StartupWork::start(const std::shared_ptr<AppDatabase> &db, bool check, std::function<void()> opened,
                        std::function<void(std::exception_ptr)> failed, WholeCheck wholeCheck)
{
    db_ = db;
    if (!check) {
        buildIndexes(std::move(opened));
        return;
    }
    if (!wholeCheck)
        wholeCheck = [](AppDatabase &d, std::atomic<qint64> *bytesRead) { d.checkWholeFile(bytesRead); };
    checking_ = true;
    checkPercent_ = 0;
    emit changed();
    ticker_.start();
    check_ = async::onPool([db, bytes = bytesRead_, fileBytes = fileBytes_, wholeCheck] {
        // Not path(): a commit held for the check keeps the connection's lock.
        const QString path = db->wholeCheckPath();
        *fileBytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
        wholeCheck(*db, bytes.get());
    });
    async::whenSettled(check_, this, [this, opened = std::move(opened), failed = std::move(failed)](
                                         const QFuture<void> &done) mutable {
        ticker_.stop();
        checking_ = false;
        emit changed();
        try {
            async::valueOf(done);
        } catch (...) {
            failed(std::current_exception());
            return;
        }
        buildIndexes(std::move(opened));
    });
}

void StartupWork::followCheck()
{
    const qint64 total = fileBytes_->load();
    if (total <= 0)
        return;
    // The check reads each page once, and a little of the log.
    const int percent = int(std::min<qint64>(99, bytesRead_->load() * 100 / total));
    if (percent == checkPercent_)
        return;
    checkPercent_ = percent;
    emit changed();
}

void StartupWork::buildIndexes(std::function<void()> opened)
{
    const QStringList due = db_->pendingUpkeep();
    if (opened)
        opened();
    if (due.isEmpty())
        return;
    indexesTotal_ = int(due.size());
    indexesDone_ = 0;
    emit changed();
    // One job each: what the shop asks meanwhile waits for one index, not all.
    for (const QString &statement : due) {
        async::whenSettled(db_->run([statement](AppDatabase &d) { d.runUpkeep(statement); }), this,
                           [this, statement](const QFuture<void> &done) {
                               try {
                                   async::valueOf(done);
                               } catch (const std::exception &e) {
                                   // The pages read more slowly without it; the next start tries again.
                                   qCWarning(lcDatabase, "index not built: %s", e.what());
                               }
                               ++indexesDone_;
                               emit changed();
                           });
    }
}

} // namespace korvane

#include "moc_startup_work.cpp"
