#include "core/database/database_error.h"

#include <sqlite3.h>

namespace korvane {

bool DatabaseError::isUniqueViolation() const
{
    return code_ == SQLITE_CONSTRAINT_UNIQUE;
}

bool isUniqueViolation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &e) {
        return e.isUniqueViolation() || e.message().contains(QLatin1String("UNIQUE"));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what()).contains(QLatin1String("UNIQUE"));
    } catch (...) {
        return false;
    }
}

} // namespace korvane
