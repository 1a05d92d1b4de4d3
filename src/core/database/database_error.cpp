#include "core/database/database_error.h"

#include <sqlite3.h>

namespace korvane {

bool DatabaseError::isUniqueViolation() const
{
    return code_ == SQLITE_CONSTRAINT_UNIQUE;
}

} // namespace korvane
