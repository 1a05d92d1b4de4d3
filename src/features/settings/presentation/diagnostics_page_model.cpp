#include "features/settings/presentation/diagnostics_page_model.h"

#include "core/controls/shell_services.h"
#include "core/controls/property_setter.h"
#include "core/database/app_database.h"
#include "core/database/connection.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/date_text.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSysInfo>

namespace korvane {

namespace {

const QString kNotSetUp = QStringLiteral("Não configurado");

struct Findings {
    QString error; // the reads failed: nothing else is set
    QStringList integrity;
    qint64 pending = 0;
    std::optional<qint64> lastBackup;
    QString deviceId;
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

QString DiagnosticsPageModel::sizeText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

void DiagnosticsPageModel::run()
{
    if (running_ || !services())
        return;
    const std::shared_ptr<AppDatabase> db = services()->databasePointer();
    if (!db)
        return;
    running_ = true;
    emit runningChanged();
    async::onOwner(async::onPool([db] {
        Findings found;
        try {
            Connection file = Connection::openFile(db->path(), Connection::Mode::ReadOnly);
            // Several rows when the file is damaged: every problem is shown.
            for (const SqlValues &row : file.query(QStringLiteral("PRAGMA integrity_check")))
                found.integrity << row.at(0).toText();
            found.pending = file.query(QStringLiteral("SELECT COUNT(*) FROM sync_operations "
                                                      "WHERE status = 'pending'"))
                                .at(0)
                                .at(0)
                                .toInteger();
            const auto newest =
                file.query(QStringLiteral("SELECT created_at FROM backups ORDER BY created_at DESC LIMIT 1"));
            if (!newest.empty())
                found.lastBackup = newest.front().at(0).toInteger();
            const auto company = file.query(QStringLiteral("SELECT device_id FROM companies LIMIT 1"));
            found.deviceId = company.empty() ? kNotSetUp : company.front().at(0).toText();
            file.closeChecked();
        } catch (const std::exception &e) {
            found.error = errorMessage(e);
        }
        return found;
    }), this, [this, db](QFuture<Findings> done) {
        running_ = false;
        emit runningChanged();
        const Findings found = done.result();
        if (!found.error.isEmpty()) {
            services()->alerts()->showAppError(this, QStringLiteral("Não foi possível executar o diagnóstico."),
                                               found.error);
            return;
        }
        {
            const QFileInfo file(db->path());
            lines_.setRows({
                line(QStringLiteral("Versão da aplicação"), QStringLiteral("1.0.0+1")),
                line(QStringLiteral("Versão do schema"), QString::number(AppDatabase::schemaVersion)),
                line(QStringLiteral("Integridade SQLite"), found.integrity.join(QLatin1Char('\n'))),
                line(QStringLiteral("Tamanho do banco"),
                     file.exists() ? sizeText(file.size()) : QStringLiteral("Indisponível")),
                line(QStringLiteral("Operações pendentes"), QString::number(found.pending)),
                line(QStringLiteral("Último backup"),
                     found.lastBackup ? formatDateTime(Timestamp::fromSeconds(*found.lastBackup),
                                                       shopZoneOf(services()->databaseHandle()))
                                      : QStringLiteral("Nunca")),
                line(QStringLiteral("Dispositivo"), found.deviceId),
                line(QStringLiteral("Plataforma"), QSysInfo::productType()),
            });
        }
    });
}

void DiagnosticsPageModel::copyDeviceId(const QString &value)
{
    if (value.isEmpty() || value == kNotSetUp || !services())
        return;
    QGuiApplication::clipboard()->setText(value);
    services()->alerts()->showAppAlert(this, QStringLiteral("ID do dispositivo copiado"));
}

} // namespace korvane
