#pragma once

#include "core/sync/replica/replica_row.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace korvane::replica {

// Writes the state of a row seen for the first time (every column at the
// row's clock, no base) as compact UTF-8 JSON straight from its columns: the
// same bytes as the RowState's JSON text, without building it.
class InitialStateWriter {
public:
    InitialStateWriter(const ReplicaTable &table, const QString &source);
    // clocksFrom/clocksTo, when given, receive the span of the clocks object in out.
    void write(QByteArray &out, const TableRow &row, qint64 clock, const QString &revision,
               qsizetype *clocksFrom = nullptr, qsizetype *clocksTo = nullptr) const;
    // The same text in two steps: everything before the revision's value,
    // then (writeTail) the revision and what follows it, so the revision can
    // be chosen after the rest was written elsewhere.
    void writeHead(QByteArray &out, const TableRow &row, qint64 clock, qsizetype *clocksFrom = nullptr,
                   qsizetype *clocksTo = nullptr) const;
    static void writeTail(QByteArray &out, const QString &revision);

private:
    const ReplicaTable &t_;
    QByteArray head_;
    std::vector<QByteArray> pkNames_;
    std::vector<QByteArray> columnNames_;
    QByteArray source_;
};

// The form a state is kept in when every data member's clock is the state's
// own: its clocks object at [clocksFrom, clocksTo) of the full text becomes 1,
// which halves a first capture's writes.
void compactStateText(QByteArrayView full, qsizetype clocksFrom, qsizetype clocksTo, QByteArray &out);
// The full text (the bytes the JSON writer makes) of a kept state in its
// compact form; false when stored is already full. Throws DriveFormatError on a
// damaged text.
bool expandStateText(QByteArrayView stored, QByteArray &out);

} // namespace korvane::replica
