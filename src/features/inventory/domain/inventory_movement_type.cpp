/*
 * Translates stock movement kinds to their stored text and back, with both directions scanning one
 * shared table so they cannot disagree.
 */
#include "features/inventory/domain/inventory_movement_type.h"

#include <array>
#include <utility>

namespace korvane {

namespace {
// A new member needs its pair here and the size raised; without a pair its name comes back empty
// and its text is not recognised.
constexpr std::array<std::pair<InventoryMovementType, const char *>, 8> kNames{{
    {InventoryMovementType::sale, "sale"},
    {InventoryMovementType::cancellation, "cancellation"},
    {InventoryMovementType::returnIn, "returnIn"},
    {InventoryMovementType::purchase, "purchase"},
    {InventoryMovementType::transferOut, "transferOut"},
    {InventoryMovementType::transferIn, "transferIn"},
    {InventoryMovementType::adjustmentIn, "adjustmentIn"},
    {InventoryMovementType::adjustmentOut, "adjustmentOut"},
}};
} // namespace

QString movementTypeName(InventoryMovementType type)
{
    for (const auto &[member, name] : kNames) {
        if (member == type)
            return QString::fromLatin1(name);
    }
    // Reached only for a value that has no pair in the table.
    return {};
}

std::optional<InventoryMovementType> movementTypeFromName(const QString &text)
{
    for (const auto &[member, name] : kNames) {
        if (text == QLatin1String(name))
            return member;
    }
    return std::nullopt;
}

} // namespace korvane
