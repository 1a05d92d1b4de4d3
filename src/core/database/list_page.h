#pragma once

#include <QString>
#include <QStringView>

namespace korvane {

// Lists shown newest first, ending on the rowid so rows never swap between
// runs and the pages a list model reads never shift.
inline QString newestFirstOrderBy(QStringView alias)
{
    return QStringLiteral(" ORDER BY %1.created_at DESC, %1.rowid DESC").arg(alias);
}

} // namespace korvane
