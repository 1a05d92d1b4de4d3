#include "features/reports/domain/report_records.h"

namespace korvane {

double SalesKpis::margin() const
{
    return revenueMinor == 0 ? 0.0 : double(revenueMinor - costMinor) / double(revenueMinor);
}

} // namespace korvane
