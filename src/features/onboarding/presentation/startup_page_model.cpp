#include "features/onboarding/presentation/startup_page_model.h"

#include "app/provider_container.h"
#include "core/database/app_database.h"

namespace korvane {

StartupPageModel::StartupPageModel(QObject *parent) : QObject(parent)
{
    ProviderContainer *container = ProviderContainer::current();
    if (!container || !container->databasePointer()) {
        state_ = Failed;
        return;
    }
    container->database()
        .run([](AppDatabase &db) {
            return db.selectFirst(QStringLiteral("SELECT id FROM companies LIMIT 1")).has_value();
        })
        .then(this, [this](QFuture<bool> done) {
            try {
                state_ = done.result() ? HasCompany : NoCompany;
            } catch (const std::exception &) {
                state_ = Failed;
            }
            emit stateChanged();
        });
}

} // namespace korvane
