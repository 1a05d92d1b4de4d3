/*
 * Runs the diagnostics on demand and lays the findings out as label and value lines. The reading
 * is done on a pool thread, which returns either the findings or an error text. The callback on
 * this object then shows an alert, leaving the earlier lines as they were, or replaces them all. A
 * flag spans the whole trip and keeps runs from overlapping.
 */
#include "features/settings/presentation/diagnostics_page_model.h"

#include "core/controls/shell_services.h"
#include "core/controls/property_setter.h"
#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/date_text.h"
#include "features/settings/domain/diagnostics.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSysInfo>

namespace korvane {

namespace {

// Serves both as the text shown when there is no device id and as the value copyDeviceId refuses,
// so the two must stay the same string.
const QString kNotSetUp = QStringLiteral("Não configurado");

// Carries the outcome across threads as a plain value: an exception from the reads becomes text on
// the pool thread, so the callback tests a string instead of catching.
struct Findings {
    QString error; // the reads failed: nothing else is set
    DiagnosticFindings found;
};

ResultRow line(const QString &label, const QString &value)
{
    return ResultRow::fromPairs({{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
}

} // namespace

DiagnosticsPageModel::DiagnosticsPageModel(QObject *parent)
    : PageViewModel(parent), lines_({QStringLiteral("label"), QStringLiteral("value")}, QStringLiteral("label"))
{
}

// Divides by 1024 * 1024 and keeps two decimals: 1572864 bytes give "1.50 MB". The division is
// done in floating point, as integer division would drop the fraction.
QString DiagnosticsPageModel::sizeText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

void DiagnosticsPageModel::run()
{
    if (running_ || !services())
        return;
    // Both lambdas hold this shared pointer, so the database object stays alive until the callback
    // has used its path, even if the services let go of it meanwhile.
    const std::shared_ptr<AppDatabase> db = services()->databasePointer();
    if (!db)
        return;
    running_ = true;
    emit runningChanged();
    async::onOwner(async::onPool([db] {
        Findings found;
        try {
            found.found = readDiagnostics(db->path());
        } catch (const std::exception &e) {
            found.error = errorMessage(e);
        }
        return found;
    }), this, [this, db](QFuture<Findings> done) {
        // Cleared before the error is examined, so a failed run can be started again.
        running_ = false;
        emit runningChanged();
        const Findings findings = done.result();
        if (!findings.error.isEmpty()) {
            services()->alerts()->showAppError(this, QStringLiteral("Não foi possível executar o diagnóstico."),
                                               findings.error);
            return;
        }
        const DiagnosticFindings &found = findings.found;
        {
            // The size comes from the file system on this object's thread, not from the pool job;
            // a file that is gone gives a text instead of a zero size. Several integrity problems
            // share one line's value, separated by line breaks.
            const QFileInfo file(db->path());
            lines_.setRows({
                line(QStringLiteral("Versão da aplicação"), QStringLiteral("1.0.0+1")),
                line(QStringLiteral("Versão do schema"), QString::number(AppDatabase::schemaVersion)),
                line(QStringLiteral("Integridade SQLite"), found.integrity.join(QLatin1Char('\n'))),
                line(QStringLiteral("Tamanho do banco"),
                     file.exists() ? sizeText(file.size()) : QStringLiteral("Indisponível")),
                line(QStringLiteral("Operações pendentes"), QString::number(found.pendingOperations)),
                line(QStringLiteral("Último backup"),
                     found.lastBackupSeconds ? formatDateTime(Timestamp::fromSeconds(*found.lastBackupSeconds),
                                                       shopZoneOf(services()->databaseHandle()))
                                      : QStringLiteral("Nunca")),
                line(QStringLiteral("Dispositivo"), found.deviceId.value_or(kNotSetUp)),
                line(QStringLiteral("Plataforma"), QSysInfo::productType()),
            });
        }
    });
}

void DiagnosticsPageModel::copyDeviceId(const QString &value)
{
    // The value comes from the view, so an empty text and the placeholder are turned away here,
    // leaving the clipboard's present content untouched.
    if (value.isEmpty() || value == kNotSetUp || !services())
        return;
    QGuiApplication::clipboard()->setText(value);
    services()->alerts()->showAppAlert(this, QStringLiteral("ID do dispositivo copiado"));
}

} // namespace korvane

#include "moc_diagnostics_page_model.cpp"
