/*
 * Keeps a live copy of the shop's synchronisation records and turns it into the page's sentences.
 * Once the services are ready, one watch fills the pending count and the two stored JSON records,
 * and a second feeds the list of open conflicts. The text getters build their sentence on each
 * call from those stored values and the current language, so no translated text is cached here.
 * The two static line builders take the language and the JSON as arguments and need no model
 * instance.
 */
#include "features/synchronization/presentation/sync_records_model.h"

#include "core/database/app_database.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/sync_conflicts.h"
#include "core/utils/json.h"
#include "l10n/app_wording.h"
#include "l10n/localized_text.h"

#include <QDateTime>

namespace korvane {

SyncRecordsModel::SyncRecordsModel(QObject *parent)
    : PageViewModel(parent), conflicts_({}, QStringLiteral("id"))
{
    // The role functions run per row and capture this, which is sound because the list is a member
    // and goes away with the model.
    conflicts_.addRole(QByteArrayLiteral("conflictId"), [](const ResultRow &row) { return QVariant(row.text(u"id")); });
    conflicts_.addRole(QByteArrayLiteral("title"), [this](const ResultRow &row) {
        return QVariant(syncConflictTitle(syncConflictFromRow(row), [this](const QString &text) { return translated(text); }));
    });
    // Waiting gets the text about a row held back; every other kind gets the concurrent edit text.
    conflicts_.addRole(QByteArrayLiteral("detail"), [this](const ResultRow &row) {
        const bool waiting = syncConflictFromRow(row).kind == SyncConflictEntry::Kind::Waiting;
        return QVariant(translated(waiting ? QStringLiteral("Recebido de outro computador; fica à espera porque repete "
                                                            "um valor único ou lhe falta um registo relacionado.")
                                           : QStringLiteral("Editado em dois computadores; as duas versões foram "
                                                            "guardadas.")));
    });
    // The role values hold translated text, so they must be computed again when the language
    // changes, even though the rows stay the same.
    connect(this, &PageViewModel::languageChanged, this, [this] { conflicts_.recomputeRoles(); });
}

// Defined here because the header only forward-declares StreamSubscription, and destroying the
// unique_ptr needs the complete type.
SyncRecordsModel::~SyncRecordsModel() = default;

// Without a database neither watch starts, and the model keeps its initial state: zero pending, an
// empty success and no failure.
void SyncRecordsModel::servicesReady()
{
    if (!db())
        return;
    // The returned subscription is held in records_. All three values are set before the one
    // signal, so a reader never sees a new count beside an old record.
    records_ = DriveVaultService::watchRecords(*db(), this, [this](const DriveVaultService::Records &records) {
        pendingCount_ = records.pending;
        lastSuccessJson_ = records.lastSuccessJson;
        lastFailureJson_ = records.lastFailureJson;
        emit recordChanged();
    });
    conflicts_.watch(*db(), {QString::fromLatin1(kOpenSyncConflictsSql), {}, 0});
}

QString SyncRecordsModel::pendingText() const
{
    if (pendingCount_ == 0)
        return translated(QStringLiteral("A sincronização verifica todos os dados locais e do Drive"));
    // Singular only for exactly 1: a count of 1 gives "1 alteração pendente", 4 gives "4
    // alterações pendentes".
    return translated(pendingCount_ == 1 ? QStringLiteral("%1 alteração pendente") : QStringLiteral("%1 alterações pendentes"))
        .arg(pendingCount_);
}

QString SyncRecordsModel::lastSuccessText() const
{
    return lastSuccessLine(language(), lastSuccessJson_);
}

QString SyncRecordsModel::lastFailureText() const
{
    return lastFailureLine(language(), lastFailureJson_);
}

QString SyncRecordsModel::lastSuccessLine(const QString &language, const QString &valueJson)
{
    if (valueJson.isEmpty())
        return {};
    const JsonValue value = parseJson(valueJson);
    // Text that does not parse as an ISO date gives an invalid QDateTime, so a missing or damaged
    // "at" ends in an empty line.
    const QDateTime at = QDateTime::fromString(value.value(u"at").toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        return {};
    // A time stored with a UTC offset moves to this computer's zone: 09:07Z is shown as 10:07
    // where local time is UTC+1.
    const QDateTime local = at.toLocalTime();
    return translateAppText(language, QStringLiteral("Última sincronização: %1 às %2"))
        .arg(local.toString(QStringLiteral("dd/MM/yyyy")), local.toString(QStringLiteral("HH:mm")));
}

// No record gives an empty line, but a record without a string "message" still reports a failure,
// with a general sentence.
QString SyncRecordsModel::lastFailureLine(const QString &language, const std::optional<QString> &valueJson)
{
    if (!valueJson)
        return {};
    const JsonValue value = parseJson(*valueJson);
    const QString text = value.isObject() && value.value(u"message").isString()
        ? BackgroundSyncCoordinator::recordedFailure(value, appWording(language))
        : translateAppText(language, QStringLiteral("Não foi possível concluir a última sincronização."));
    return translateAppText(language, QStringLiteral("Última tentativa falhou: %1")).arg(text);
}

} // namespace korvane

#include "moc_sync_records_model.cpp"
