#pragma once

#include <QString>

namespace korvane {

class AppDatabase;
class Clock;

// Hands out readable document numbers (VEN-2026-000001-0F3A) from counters
// kept per company, document type and UTC year.
class DocumentNumberService {
public:
    DocumentNumberService(AppDatabase &db, const Clock &clock);

    // Runs in a transaction of its own, or in a savepoint of the caller's.
    // Never a number a document of the company already carries: a taken one
    // is skipped.
    QString next(const QString &companyId, const QString &deviceId, const QString &prefix,
                 const QString &documentType);

    // The first four characters of the device id without hyphens, padded with
    // zeros, in upper case.
    static QString devicePiece(const QString &deviceId);

private:
    QString _next(const QString &companyId, const QString &deviceId, const QString &prefix,
                  const QString &documentType);

    AppDatabase &db_;
    const Clock &clock_;
};

} // namespace korvane
