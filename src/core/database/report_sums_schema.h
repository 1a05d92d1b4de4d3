#pragma once

#include <QString>
#include <QStringList>

namespace korvane {
class Database;
}

namespace korvane::reportsums {

// The triggers that keep the report_* sum tables in step with the sales,
// sale lines, returns, stock and cash movements, whoever writes them (this
// program's services, a received change, a restore). A trigger writes only
// while report_sum_state has its row, and only days the fill has passed, so
// a file that never opened the overview pays almost nothing per write.
// Created on every open when missing, and put back when a file holds
// another version's text; a statement whose trigger exists writes nothing.
const QStringList &triggers();

// Drops of triggers an entry of triggers() replaced.
const QStringList &retiredTriggers();

// For a service that writes a sale and its lines in one transaction: the
// line triggers leave the lines of a sale deferred before its row is written
// alone, and settling adds them to the product sums at once, grouped by
// product, as the rows then stand. Deferring does nothing (and returns false)
// while no sums are kept; settle only a sale that was deferred.
bool deferSaleLines(Database &db, const QString &saleId);
void settleDeferredSale(Database &db, const QString &saleId);

// The sales every sum counts, as a condition on the alias given: the same
// rows the report queries count.
QString countedSale(const QString &alias);

// The day of an instant column: floor((t + day_offset) / 86400), with the
// state's row aliased "st".
QString dayOf(const QString &instant);

// The calendar month (year * 12 + month - 1) of a day number; -1 outside the
// years 0000 to 9999.
QString monthOf(const QString &day);

} // namespace korvane::reportsums
