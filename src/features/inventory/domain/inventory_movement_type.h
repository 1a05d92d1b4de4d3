#pragma once

#include <QString>

#include <optional>

namespace korvane {

// The kinds of stock movement the ledger writes. The stored text is the
// member's name exactly; nothing relies on the members' positions.
enum class InventoryMovementType {
    sale,
    cancellation,
    returnIn,
    purchase,
    transferOut,
    transferIn,
    adjustmentIn,
    adjustmentOut,
};

QString movementTypeName(InventoryMovementType type);
// The member whose name is text (compared exactly), or none.
std::optional<InventoryMovementType> movementTypeFromName(const QString &text);

} // namespace korvane
