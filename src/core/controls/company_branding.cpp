/*
 * Feeds the shop's branding and the signed-in user's name to QML. CompanyBranding watches one
 * query and copies its first row into its fields on each delivery, while UserFooterModel asks the
 * database once per reload() and takes the answer in a later callback. Both announce new values
 * through changed().
 */
#include "core/controls/company_branding.h"

#include "core/database/shop_company.h"
#include "core/network/async.h"
#include "core/security/services/session_state.h"

#include <QFileInfo>
#include <QPointer>

namespace korvane {

CompanyBranding::CompanyBranding(std::shared_ptr<AppDatabase> db, QObject *parent)
    : QObject(parent), db_(std::move(db))
{
    stream_ = db_->watch(shopCompanyQuery(u"trade_name, logo_path, COALESCE((SELECT value_json FROM app_settings "
                                          u"WHERE key = 'branding.subtitle'), 'Gestão de Stock') subtitle"),
                         {}, this,
                         [this](const std::vector<ResultRow> &rows) { apply(rows); });
}

QUrl CompanyBranding::builtInLogo()
{
    return QUrl(QStringLiteral("qrc:/assets/branding/korvane_logo_transparent.png"));
}

QUrl CompanyBranding::logoSourceFor(const QString &logoPath)
{
    if (!logoPath.isEmpty()) {
        const QFileInfo file(logoPath);
        // A folder or a missing file falls through to the built-in logo.
        if (file.exists() && file.isFile())
            return QUrl::fromLocalFile(file.absoluteFilePath());
    }
    return builtInLogo();
}

void CompanyBranding::apply(const std::vector<ResultRow> &rows)
{
    // Without a company row the fields return to the same values they start with.
    if (rows.empty()) {
        tradeName_ = QStringLiteral("Korvane");
        subtitle_ = QStringLiteral("Gestão de Stock");
        logoPath_.clear();
    } else {
        const ResultRow &row = rows.front();
        tradeName_ = row.text(u"trade_name");
        subtitle_ = row.text(u"subtitle");
        logoPath_ = row.text(u"logo_path");
    }
    loaded_ = true;
    emit changed();
}

UserFooterModel::UserFooterModel(QObject *parent) : QObject(parent) {}

void UserFooterModel::setDatabase(DatabaseHandle *database)
{
    if (database == database_)
        return;
    database_ = database;
    emit databaseChanged();
    reload();
}

QString UserFooterModel::initial() const
{
    return name_.isEmpty() ? QString() : name_.left(1).toUpper();
}

void UserFooterModel::reload()
{
    if (!database_ || !database_->pointer())
        return;
    // Numbers this request so a slow answer cannot overwrite a newer one: if reload() runs twice,
    // the first callback holds 1 while generation_ is 2, and it is dropped.
    const quint64 generation = ++generation_;
    async::onOwner(database_->pointer()
        ->run([](AppDatabase &db) { return currentSessionUser(db).name; }),
        this, [this, generation](QFuture<QString> done) {
            if (generation != generation_)
                return;
            QString name;
            try {
                // result() rethrows what the job threw, so a failed read ends in the fallback
                // name.
                name = done.result();
            } catch (const std::exception &) {
                name = QStringLiteral("Utilizador");
            }
            if (name.isEmpty())
                name = QStringLiteral("Utilizador");
            // An unchanged name emits nothing, so bindings are not evaluated again.
            if (name == name_)
                return;
            name_ = name;
            emit changed();
        });
}

} // namespace korvane

#include "moc_company_branding.cpp"
