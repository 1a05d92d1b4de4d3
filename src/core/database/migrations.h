#pragma once

#include "core/database/database_error.h"
#include "core/database/schema_version.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvane {

class Database;

// A file whose stored version is above this program's: a newer version of the
// program made it. It is refused and left exactly as it was.
class NewerSchemaError : public DatabaseError {
public:
    NewerSchemaError(int stored, int supported);
};

// Creates a new file at the current schema version or brings an older one up
// to it, then applies the settings every connection needs.
class Migrations {
public:
    static constexpr int kSchemaVersion = korvane::kSchemaVersion;

    // afterSteps runs inside the upgrade's transaction, after the last step
    // (tests use it to make an upgrade fail on purpose). A newer file throws
    // NewerSchemaError before anything is written, the settings included.
    // With upkeepNow false, the index work of a file at this version (below)
    // is left to the caller: upkeepDue lists it.
    static void migrate(Database &db, const std::function<void(Database &, int)> &afterSteps = {},
                        bool upkeepNow = true);
    // The statements of retiredIndexes() and readIndexes() that would change
    // this file, in the order they run, after the sums' upkeep when it is due;
    // each writes, and may take long on a large file (an index built over
    // every sale).
    static QStringList upkeepDue(Database &db);
    // The report sums' tables and triggers as one script when a trigger or a
    // table is missing (the sums emptied, to be filled again); empty when
    // all are there.
    static QString sumsUpkeep(Database &db);

    static int storedVersion(Database &db);
    // The stored version read from the file's header bytes, without opening
    // the file; none when it is missing or not an SQLite file.
    static std::optional<int> versionInFileHeader(const QString &path);
    // Throws NewerSchemaError when the file at path says it is newer.
    static void refuseNewerFile(const QString &path);
    // Whether opening the existing file at path writes to it before anything
    // can check it: its header is not one of a file in the write-ahead
    // journal at this version (the switch to the journal rewrites the header,
    // an upgrade the tables). False for a missing or empty file.
    static bool openingWrites(const QString &path);
    static void onCreate(Database &db);
    static void onUpgrade(Database &db, int from);
    static void beforeOpen(Database &db);

    static const QStringList &baseIndexes();
    static const QStringList &phaseTwoIndexes();
    static const QStringList &phaseThreeIndexes();
    static const QStringList &phaseFourIndexes();
    static const QStringList &phaseFiveIndexes();
    static const QStringList &phaseEightIndexes();
    static const QStringList &phaseSevenIndexes();
    static const QStringList &phaseCommercialIndexes();
    static const QString &returnsIndex();
    // Indexes the sales, deliveries, purchases and cash pages read through, made on every open
    // when missing, so a file of the current version gains them too.
    static const QStringList &readIndexes();
    // Drops of indexes a readIndexes() entry replaced, run before it.
    static const QStringList &retiredIndexes();
    // Every index, in the order a new file creates them.
    static QStringList allIndexes();
};

} // namespace korvane
