#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace korvane {

class AppDatabase;

// The work on the shop's file that grows with it and runs after the window
// is up, told in words at the foot of the window while it runs: the whole
// file's check of a large shop (the changes wait for it) and the program's
// indexes a file still lacks.
class StartupWork : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(int checkPercent READ checkPercent NOTIFY changed)
    Q_PROPERTY(bool indexing READ indexing NOTIFY changed)
    Q_PROPERTY(int indexesDone READ indexesDone NOTIFY changed)
    Q_PROPERTY(int indexesTotal READ indexesTotal NOTIFY changed)

public:
    explicit StartupWork(QObject *parent = nullptr);
    ~StartupWork() override;

    // Checks the whole file off the worker and the window's thread, then
    // runs opened() and builds the indexes the file lacks, one job at a time
    // on the worker, each giving way to the shop's own jobs. When the check fails, failed() runs with its
    // error instead and nothing else follows. With check false only the
    // indexes are built.
    using WholeCheck = std::function<void(AppDatabase &, std::atomic<qint64> *bytesRead)>;
    // wholeCheck: AppDatabase::checkWholeFile when not given.
    void start(const std::shared_ptr<AppDatabase> &db, bool check, std::function<void()> opened,
               std::function<void(std::exception_ptr)> failed, WholeCheck wholeCheck = {});

    bool checking() const { return checking_; }
    int checkPercent() const { return checkPercent_; }
    bool indexing() const { return indexesTotal_ > 0 && indexesDone_ < indexesTotal_; }
    int indexesDone() const { return indexesDone_; }
    int indexesTotal() const { return indexesTotal_; }
    // The check's work, for tests and the start-up's bench.
    QFuture<void> check() const { return check_; }

signals:
    void changed();

private:
    void followCheck();
    void buildIndexes(std::function<void()> opened);
    void buildNextIndex();

    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<std::atomic<qint64>> bytesRead_ = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<qint64>> fileBytes_ = std::make_shared<std::atomic<qint64>>(0);
    QFuture<void> check_;
    QTimer ticker_;
    // How long an index that gave way waits before it is tried again.
    static constexpr int kQuietMs = 2000;
    QTimer quiet_;
    QStringList remaining_;
    bool checking_ = false;
    int checkPercent_ = 0;
    int indexesDone_ = 0;
    int indexesTotal_ = 0;
};

} // namespace korvane
