#include "core/database/database_error.h"

#include <sqlite3.h>

namespace korvane {

DatabaseErrorKind DatabaseError::kind() const
{
    switch (code_ & 0xff) {
    case SQLITE_CONSTRAINT:
        return DatabaseErrorKind::Constraint;
    case SQLITE_CORRUPT:
        return DatabaseErrorKind::Corrupt;
    case SQLITE_NOTADB:
        return DatabaseErrorKind::NotADatabase;
    default:
        return DatabaseErrorKind::Other;
    }
}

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
