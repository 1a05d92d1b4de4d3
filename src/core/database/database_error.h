#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace korvane {

// What kind of refusal a storage error was, for callers that act on it.
enum class DatabaseErrorKind {
    Other,
    // A constraint (UNIQUE, CHECK, FOREIGN KEY, NOT NULL) refused the write.
    Constraint,
    // The file's pages are damaged.
    Corrupt,
    // The file is not a database at all.
    NotADatabase,
};

// An error reported by SQLite or by the data layer while storing or reading.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString &message, int sqliteCode = 0)
        : std::runtime_error(message.toStdString()), message_(message), code_(sqliteCode)
    {
    }
    const QString &message() const { return message_; }
    // SQLite's extended result code, or 0 for errors of the data layer.
    int sqliteCode() const { return code_; }
    DatabaseErrorKind kind() const;
    // Whether a UNIQUE constraint refused the write.
    bool isUniqueViolation() const;

private:
    QString message_;
    int code_;
};

// A change set refused by its table's validation; nothing was written.
class InvalidDataError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The file failed its integrity check: its pages are damaged.
class IntegrityError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// What a user reads for an error of the database: words chosen by its kind,
// never the engine's own text or statement, which go to the log.
QString databaseErrorInWords(const DatabaseError &error);
// The same for any error: a database error in words, another error's text.
QString errorInWords(const std::exception &error);

// Whether a caught error is a UNIQUE constraint's refusal (by its code, or by
// the engine's text when it reached the caller as another kind of error).
bool isUniqueViolation(const std::exception_ptr &error);

} // namespace korvane
