#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace korvane {

class Database;
class ResultRow;

// One open row of sync_conflicts, for the sync page to name.
struct SyncConflictEntry {
    enum class Kind {
        Concurrent, // both computers changed the same value; both versions kept
        Waiting,    // a received row not written yet: it repeats a unique value
                    // (a barcode, a name, a document number) or lacks a row it needs
    };
    Kind kind = Kind::Concurrent;
    QString id;
    QString table;  // the table of the row
    QString rowKey; // its key, as kept by the replica
    // A name, number or code of the received row when it has one, else empty.
    QString label;
    // The product or the sale the row belongs to, by name or number, when
    // it names one this computer has; else empty.
    QString context;
    QDateTime createdAt; // UTC

    bool operator==(const SyncConflictEntry &) const = default;
};

// What a shop owner calls a row of this table, in Portuguese and in the
// singular ("Produto", "Código de barras"); "Registo" for a table it does not
// know.
QString syncTableLabel(const QString &table);
// "<what> · <which>": the table's label and the row's label, with the
// product or sale it belongs to in brackets; the row's key when it has no
// label. The table's label goes through translate.
QString syncConflictTitle(const SyncConflictEntry &entry, const std::function<QString(const QString &)> &translate);

// The open rows, newest first; as a live query, the same SQL with
// syncConflictFromRow.
extern const char *const kOpenSyncConflictsSql;
SyncConflictEntry syncConflictFromRow(const ResultRow &row);
std::vector<SyncConflictEntry> openSyncConflicts(Database &db);

} // namespace korvane
