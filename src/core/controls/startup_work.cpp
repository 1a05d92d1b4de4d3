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
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, [this] { buildNextIndex(); });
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
    remaining_ = db_->pendingUpkeep();
    if (opened)
        opened();
    if (remaining_.isEmpty())
        return;
    indexesTotal_ = int(remaining_.size());
    indexesDone_ = 0;
    emit changed();
    buildNextIndex();
}

void StartupWork::buildNextIndex()
{
    if (remaining_.isEmpty())
        return;
    // One at a time, each giving way to what the shop asks of the file: on a
    // large file an index takes many seconds, and the sign-in, a sale or a
    // page must not wait behind it. A step that gave way is tried again once
    // the file has been quiet for a moment.
    const QString statement = remaining_.first();
    async::whenSettled(db_->run([statement](AppDatabase &d) { return d.runUpkeepUnlessWanted(statement); }), this,
                       [this, statement](const QFuture<bool> &done) {
                           bool finished = true;
                           try {
                               finished = async::valueOf(done);
                           } catch (const std::exception &e) {
                               // The pages read more slowly without it; the next start tries again.
                               qCWarning(lcDatabase, "index not built: %s", e.what());
                           }
                           if (!finished) {
                               quiet_.start();
                               return;
                           }
                           remaining_.removeOne(statement);
                           ++indexesDone_;
                           emit changed();
                           buildNextIndex();
                       });
}

} // namespace korvane

#include "moc_startup_work.cpp"
