#include "features/onboarding/domain/permission_catalog.h"

namespace korvane::permissions {

const QStringList &catalogue()
{
    static const QStringList codes = {
        QStringLiteral("products.view"),    QStringLiteral("products.create"),  QStringLiteral("products.update"),
        QStringLiteral("products.delete"),  QStringLiteral("inventory.view"),   QStringLiteral("inventory.adjust"),
        QStringLiteral("sales.create"),     QStringLiteral("sales.cancel"),     QStringLiteral("sales.discount"),
        QStringLiteral("purchases.create"), QStringLiteral("purchases.approve"), QStringLiteral("reports.view"),
        QStringLiteral("reports.export"),   QStringLiteral("users.manage"),     QStringLiteral("settings.manage"),
        QStringLiteral("backup.manage"),    QStringLiteral("users.reset_admin_pin"),
    };
    return codes;
}

const QStringList &baseCodes()
{
    static const QStringList codes = catalogue().mid(0, 16);
    return codes;
}

QString sellerCatalogueDescription(const QString &code)
{
    if (code == QLatin1String(kSalesCreate))
        return QStringLiteral("Acessar e vender no Ponto de Venda");
    return code;
}

} // namespace korvane::permissions
