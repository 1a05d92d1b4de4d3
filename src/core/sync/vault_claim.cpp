/*
 * Converts a claim to its JSON form and back, and builds the name of the file that holds it.
 * Reading is strict about types but doesn't judge the contents of the texts.
 */
#include "core/sync/vault_claim.h"

#include "core/network/drive_errors.h"

namespace korvane {

JsonValue VaultClaim::toJson() const
{
    return JsonValue(JsonObject{{QStringLiteral("schema"), 2},
                                {QStringLiteral("id"), id},
                                {QStringLiteral("companyId"), companyId},
                                {QStringLiteral("companyName"), companyName},
                                {QStringLiteral("accountId"), accountId},
                                {QStringLiteral("installationId"), installationId},
                                {QStringLiteral("parent"), parent ? JsonValue(*parent) : JsonValue()}});
}

namespace {

// Only the type is checked; an empty text passes.
QString textMember(const JsonValue &json, const char *name)
{
    const JsonValue v = json.value(QString::fromLatin1(name));
    if (!v.isString())
        throw DriveFormatError(QStringLiteral("O campo \"%1\" da associação não é um texto.").arg(QString::fromLatin1(name)));
    return v.toString();
}

} // namespace

// The schema is checked before the fields, so a claim of another schema is reported as unsupported
// and not as lacking a field.
VaultClaim VaultClaim::fromJson(const JsonValue &json)
{
    if (!json.isObject())
        throw DriveFormatError(QStringLiteral("A associação não é um objeto JSON."));
    const JsonValue schema = json.value(u"schema");
    // Accepts 2 and 2.0, as the parser may give either number type.
    const bool isTwo = (schema.isInteger() && schema.toInteger() == 2) || (schema.isDouble() && schema.toDouble() == 2.0);
    if (!isTwo)
        throw DriveFormatError(QStringLiteral("Formato de associação não suportado."));
    VaultClaim claim;
    claim.id = textMember(json, "id");
    claim.companyId = textMember(json, "companyId");
    claim.companyName = textMember(json, "companyName");
    claim.accountId = textMember(json, "accountId");
    claim.installationId = textMember(json, "installationId");
    const JsonValue parent = json.value(u"parent");
    // Null leaves the optional empty; a number, object or other type is refused.
    if (parent.isString())
        claim.parent = parent.toString();
    else if (!parent.isNull())
        throw DriveFormatError(QStringLiteral("O campo \"parent\" da associação não é um texto nem nulo."));
    return claim;
}

// The id goes in unchanged: "a1" gives "korvane-v2-claim-a1.json".
QString VaultClaim::fileNameFor(const QString &claimId)
{
    return QString::fromLatin1(kFilePrefix) + claimId + QStringLiteral(".json");
}

} // namespace korvane
