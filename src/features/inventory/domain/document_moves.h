#pragma once

#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

#include <stdexcept>

namespace korvane {

// Leaves a stock document's transaction (transfer, count); its text becomes
// the cause of the document's own failure message.
class DocumentStateError : public std::runtime_error {
public:
    explicit DocumentStateError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// One move of a document inside the document's transaction: a refused move
// ends the whole document, its message carried as the cause.
inline qint64 postDocumentMove(InventoryLedger &ledger, const InventoryMove &move)
{
    const auto moved = ledger.move(move);
    if (moved.isFailure())
        throw DocumentStateError(moved.failure().message());
    return moved.value();
}

} // namespace korvane
