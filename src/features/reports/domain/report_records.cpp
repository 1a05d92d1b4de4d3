/*
 * Divides gross profit by revenue in floating point, with zero revenue handled first.
 */
#include "features/reports/domain/report_records.h"

namespace korvane {

double SalesKpis::margin() const
{
    return revenueMinor == 0 ? 0.0 : double(grossProfitMinor()) / double(revenueMinor);
}

} // namespace korvane
