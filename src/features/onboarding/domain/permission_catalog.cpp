/*
 * Holds the list of permission codes and their Portuguese descriptions. The list's order carries
 * meaning, because the administrator's base list is cut from it by position, while descriptions
 * are looked up by code. The data is built on first use and then shared by reference for the life
 * of the program.
 */
#include "features/onboarding/domain/permission_catalog.h"

#include <QHash>

namespace korvane::permissions {

// Returns a reference to a function-local static, built once even when several threads make the
// first call together.
const QStringList &catalogue()
{
    // New base codes belong before "users.reset_admin_pin", with the count in baseCodes raised to
    // match. Adding one without raising the count would push "backup.manage" out of the base list.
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
    // Takes positions 0 to 15, ending at "backup.manage", and so leaves out the seventeenth code.
    static const QStringList codes = catalogue().mid(0, 16);
    return codes;
}

QString description(const QString &code)
{
    // Keyed by the same strings as the catalogue, so a new code needs an entry here too. Both
    // writers of these texts ignore existing rows, so a changed wording does not reach a database
    // that already has the code.
    static const QHash<QString, QString> words = {
        {QStringLiteral("products.view"), QStringLiteral("Ver produtos e categorias")},
        {QStringLiteral("products.create"), QStringLiteral("Criar produtos e importar planilhas")},
        {QStringLiteral("products.update"), QStringLiteral("Editar produtos, categorias e marcas")},
        {QStringLiteral("products.delete"), QStringLiteral("Arquivar produtos e apagar categorias e marcas")},
        {QStringLiteral("inventory.view"), QStringLiteral("Ver stock, armazéns e transferências")},
        {QStringLiteral("inventory.adjust"), QStringLiteral("Ajustar, contar e transferir stock")},
        {QStringLiteral("sales.create"), QStringLiteral("Acessar e vender no Ponto de Venda")},
        {QStringLiteral("sales.cancel"), QStringLiteral("Devolver e anular vendas")},
        {QStringLiteral("sales.discount"), QStringLiteral("Dar descontos nas vendas e orçamentos")},
        {QStringLiteral("purchases.create"), QStringLiteral("Criar pedidos de compra e receber mercadoria")},
        {QStringLiteral("purchases.approve"), QStringLiteral("Enviar e aprovar pedidos de compra")},
        {QStringLiteral("reports.view"), QStringLiteral("Ver relatórios")},
        {QStringLiteral("reports.export"), QStringLiteral("Exportar relatórios")},
        {QStringLiteral("users.manage"), QStringLiteral("Gerir utilizadores, perfis e PINs")},
        {QStringLiteral("settings.manage"), QStringLiteral("Alterar as configurações da loja")},
        {QStringLiteral("backup.manage"), QStringLiteral("Criar, restaurar e importar backups")},
        {QStringLiteral("users.reset_admin_pin"), QStringLiteral("Redefinir o PIN dos administradores")},
    };
    // The second argument is the fallback: a code without an entry is returned as its own
    // description, never as an empty text.
    return words.value(code, code);
}

} // namespace korvane::permissions
