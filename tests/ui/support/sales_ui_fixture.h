#pragma once

// A shop whose sales were recorded through CompleteSale, opened in the
// program's window, with the print and save dialogs answered by the test.

#include "core/controls/file_save_service.h"
#include "core/printing/system_receipt_printer.h"
#include "features/sales/sales_fixture.h"
#include "support/database_reads.h"

#include <QPromise>
#include <QStringList>
#include <QUrl>

#include <stdexcept>

namespace korvane::test {

// The system print dialog as the test sets it: a printer or none, printed or cancelled.
class RecordingPrintDialog : public PrintDialog {
public:
    bool printer = true;
    bool prints = true;
    QStringList jobs;
    QByteArray lastPdf;

    bool hasPrinter() const override { return printer; }
    bool printPdf(const QString &jobName, const QPageLayout &, const QByteArray &pdf) override
    {
        jobs << jobName;
        lastPdf = pdf;
        return prints;
    }
};

// A save dialog that answers at once with a chosen file, or a cancel when none is set.
class ScriptedSavePicker : public SaveLocationPicker {
public:
    QUrl chosen;
    QString lastTitle;
    QString lastName;

    QFuture<std::optional<QUrl>> pick(const QString &title, const QString &name) override
    {
        lastTitle = title;
        lastName = name;
        QPromise<std::optional<QUrl>> promise;
        promise.start();
        promise.addResult(chosen.isEmpty() ? std::nullopt : std::optional<QUrl>(chosen));
        promise.finish();
        return promise.future();
    }
};

// SalesShop whose user "Ana" holds codes and is signed in.
struct SalesUiShop : SalesShop {
    explicit SalesUiShop(const QStringList &codes)
    {
        for (const QString &code : codes) {
            db->execute(QStringLiteral("INSERT OR IGNORE INTO permissions (code, description) VALUES (?, ?)"),
                        {code, code});
            db->execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES ('role-1', ?)"),
                        {code});
        }
        db->execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) "
                                   "VALUES ('session.current_user', ?, 1)"),
                    {QStringLiteral("{\"userId\":\"%1\"}").arg(userId)});
    }

};

} // namespace korvane::test
