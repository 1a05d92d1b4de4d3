/*
 * Sorts storage errors by their SQLite result code and turns them into the Portuguese sentences a
 * user reads. errorInWords passes database errors on to databaseErrorInWords, which logs the
 * engine's message and picks a sentence by kind; other errors keep their own text. The
 * exception_ptr form of isUniqueViolation answers for an error that was already caught.
 */
#include "core/database/database_error.h"

#include "core/utils/log_categories.h"

#include <sqlite3.h>

namespace korvane {

DatabaseErrorKind DatabaseError::kind() const
{
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff gives 19, SQLITE_CONSTRAINT.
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

QString databaseErrorInWords(const DatabaseError &error)
{
    qCInfo(lcDatabase).noquote() << error.message();
    // Tested before the kind, because a validation error raised with the default code 0 would
    // count as Other and get the general sentence.
    if (dynamic_cast<const InvalidDataError *>(&error))
        return QStringLiteral("Os dados foram recusados por não cumprirem as regras de registo.");
    switch (error.kind()) {
    case DatabaseErrorKind::Constraint:
        return error.isUniqueViolation()
                   ? QStringLiteral("Já existe um registo com um valor que não se pode repetir.")
                   : QStringLiteral("Os dados foram recusados por não cumprirem as regras de registo.");
    case DatabaseErrorKind::Corrupt:
        return QStringLiteral("O arquivo de dados deste computador está danificado.");
    case DatabaseErrorKind::NotADatabase:
        return QStringLiteral("O arquivo de dados não é uma base de dados do Korvane.");
    case DatabaseErrorKind::Other:
        break;
    }
    return QStringLiteral("Não foi possível ler ou gravar os dados deste computador.");
}

QString errorInWords(const std::exception &error)
{
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error))
        return databaseErrorInWords(*database);
    return QString::fromUtf8(error.what());
}

bool isUniqueViolation(const std::exception_ptr &error)
{
    // An exception_ptr can be inspected only by rethrowing it, so it must not be null.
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
