#pragma once

#include "core/utils/timestamp.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

namespace korvane {

// How every page writes a moment: in the shop's time zone (pass it in), day
// first, to the minute; never seconds or milliseconds.
QString formatDateTime(Timestamp at, const QTimeZone &zone); // "16/12/2026 08:01"
QString formatDate(Timestamp at, const QTimeZone &zone);     // "16/12/2026"

// The shop's calendar day an instant falls on, in its time zone: what
// reports and the debts page count days by.
QDate localDateOf(Timestamp at, const QTimeZone &zone);

} // namespace korvane
