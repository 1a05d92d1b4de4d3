#pragma once

#include "core/database/stream_list_model.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <system_error>

namespace korvane {

class AppDatabase;

// The description of one backup copy, also written beside it as JSON.
struct BackupMetadata {
    QString path;
    QString checksum; // SHA-256 of the copy's bytes, lower-case hexadecimal
    qint64 sizeBytes = 0;
    int schemaVersion = 15;
    Timestamp createdAt; // when the copy was finished, UTC

    // {"path","checksum","sizeBytes","schemaVersion","createdAt"}, in that order.
    JsonValue toJson() const;
    // ISO-8601 in UTC with milliseconds, and microseconds when not zero: 2025-03-01T14:05:09.123456Z.
    static QString isoTime(Timestamp t);
    // isoTime read back; none for any other text.
    static std::optional<Timestamp> parseIsoTime(const QString &text);
    // The description written beside the copy at path (path + ".json"); none
    // when there is none, or it is not one (no checksum, no time).
    static std::optional<BackupMetadata> readBeside(const QString &path);
};

// A successful restore; the caller restarts the program.
struct RestoreMetadata {};

// What a restore of a backup is about to go through, for the progress shown
// and for tests that stop it at a step.
enum class RestorePhase {
    PrepareCopy = 1,
    PrepareRollback,
    FinishWrites,
    CloseDatabase,
    KeepCurrent,
    Install,
    VerifyRestored,
};

// Verified copies of the shop's database and their restore. The copy is made
// page by page from one read of a connection of its own (near the speed of
// copying the file, where rebuilding it row by row took several times that), so the
// program's database keeps serving the window meanwhile; every call is
// synchronous and may run on any thread.
class BackupService {
public:
    // Text of the step under way, and bytes done of a known total (0 when unknown).
    using Progress = std::function<void(const QString &step, qint64 done, qint64 total)>;
    // Renames a file over another; the operating system's error, if any.
    using RenameFile = std::function<std::error_code(const QString &from, const QString &to)>;

    explicit BackupService(AppDatabase &db);

    // The backups page's history, newest first: backupId, path, status,
    // created_at, size_bytes, schema_version.
    static StreamListModel::Query historyQuery(int pageSize);
    // Records a copy the user saved at location (a file path or a URL), made
    // on deviceId, as a valid copy of this schema.
    static void recordSavedCopy(AppDatabase &db, const QString &id, const QString &location,
                                const BackupMetadata &meta, const QString &deviceId);
    // Without the program's database: checks, and a restore over a file the
    // program could not open (any shop's backup; no log to finish first).
    BackupService();

    // Copies the database to path (its folder made when missing, a file there
    // replaced) and writes its description to path + ".json". The copy is
    // written under unfinishedPathFor(path) and takes its name once whole and
    // described; stopped or failed, nothing of it is left. A stop asked for
    // gives the failure code kStoppedCode.
    Result<BackupMetadata> create(const QString &path);
    static constexpr const char *kStoppedCode = "backup.stopped";
    // Where create writes the copy before it is whole: a hidden name beside it.
    static QString unfinishedPathFor(const QString &path);
    // The copies a stop of the program cut short in folder (a shutdown, a
    // kill); only while no copy can be running there. How many were removed.
    static int removeUnfinishedCopies(const QString &folder);
    // The file exists, has the expected SHA-256 when one is given, and passes
    // "PRAGMA integrity_check".
    Result<void> verify(const QString &path, const std::optional<QString> &expectedChecksum = std::nullopt);
    // verify, then the file must be a database of this program, of a version
    // this one opens, holding companyId's shop (any shop when none is given).
    Result<void> checkRestorable(const QString &path, const std::optional<QString> &expectedChecksum,
                                 const std::optional<QString> &companyId);
    // checkRestorable against the shop of the program's database: what the
    // backup page asks before it offers the restore.
    Result<void> checkForThisShop(const QString &path, const std::optional<QString> &expectedChecksum);
    // The failure code of a backup that holds another shop.
    static constexpr const char *kOtherShopCode = "backup.other_shop";
    // Without the program's database: the shop a restore must bring back
    // (the damaged file's, when it could be read); any shop when none.
    void setExpectedCompany(std::optional<QString> companyId) { expectedCompany_ = std::move(companyId); }
    // Puts the backup at source in place of the database at activePath,
    // keeping the current file at rollbackPath. The backup is checked
    // (checkRestorable against the current file's shop) before anything is
    // touched; the swap is one atomic rename, so a crash at any moment leaves
    // the old or the new file, whole. Once the program's database has been
    // closed it stays closed, whatever the outcome. The restored file keeps
    // this computer's device identity (a backup made on another computer of
    // the shop must not make the two one); only a file the program could not
    // read keeps the backup's.
    Result<RestoreMetadata> restore(const QString &source, const QString &activePath, const QString &rollbackPath,
                                    const std::optional<QString> &expectedChecksum = std::nullopt);

    // Renames from to to, replacing to, retrying on the platform's transient
    // "busy" or "locked" errors after 100, 200, 300, 400 and 500 ms. Throws
    // std::system_error with the last error.
    void renameWithRetry(const QString &from, const QString &to);
    static bool isRetryableRenameError(const std::error_code &error);

    // What a restore cut short (a crash, a kill) left beside the active file
    // in folder: its work folders, copies of whole backups. Only while no
    // restore can be running, at start-up. Returns how many it removed.
    static int removeStaleWorkFolders(const QString &folder);
    // The rollback copies restores leave in folder ("pre-restore-<ms>.sqlite",
    // the shop as it was before each), beyond the newest keep. Returns how
    // many it removed.
    static int pruneRollbackCopies(const QString &folder, int keep);
    static constexpr int kRollbackCopiesKept = 3;
    // Whether a file name is one of those rollback copies, and when it was made.
    static std::optional<Timestamp> rollbackCopyTime(const QString &fileName);

    void setProgress(Progress progress) { progress_ = std::move(progress); }
    // Asked between the pieces of a copy: true stops it.
    void setStopRequest(std::function<bool()> stop) { stop_ = std::move(stop); }
    // The copy passes "PRAGMA quick_check" before it takes its name (the
    // automatic backups, which nobody looks at when they are made).
    void setCheckBeforeNaming(bool check) { checkBeforeNaming_ = check; }
    void setClock(const Clock &clock) { clock_ = &clock; }
    // Replaces the file system's rename and the wait between tries.
    void setRenameFile(RenameFile rename) { rename_ = std::move(rename); }
    void setSleep(std::function<void(int milliseconds)> sleep) { sleep_ = std::move(sleep); }
    // Called as each phase of a restore starts (finished false) and ends (true).
    void setPhaseHook(std::function<void(RestorePhase, bool finished)> hook) { phaseHook_ = std::move(hook); }

    // The Portuguese name of a restore phase, as failures name it.
    static QString phaseName(RestorePhase phase);

private:
    class RestoreRun;

    std::optional<QString> currentCompany();
    // The device id this computer's rows and document numbers carry.
    std::optional<QString> currentDeviceId();
    void report(const QString &step, qint64 done, qint64 total) const;
    bool stopRequested() const { return stop_ && stop_(); }

    AppDatabase *db_ = nullptr;
    std::optional<QString> expectedCompany_;
    const Clock *clock_ = &Clock::system();
    Progress progress_;
    std::function<bool()> stop_;
    bool checkBeforeNaming_ = false;
    RenameFile rename_;
    std::function<void(int)> sleep_;
    std::function<void(RestorePhase, bool)> phaseHook_;
};

} // namespace korvane
