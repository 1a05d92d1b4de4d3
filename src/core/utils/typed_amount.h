#pragma once

#include "core/errors/result.h"

#include <QString>
#include <QStringView>

namespace korvane {

// What a user typed into an amount or quantity field, read by the core
// parsers. Text they cannot read is refused with a message for the user,
// never taken as 0: a wrong zero would be stored as a cost, a count or a
// payment as if it had been meant.

// Money in minor units ("1.250,00" is 125000). Empty text gives
// "Informe um valor."; unreadable text the coded failure "amount.unreadable".
Result<qint64> readTypedMoney(QStringView text);

// Quantities: readQuantityMilli (core/utils/money.h).

inline const QString kTypedAmountEmptyMessage = QStringLiteral("Informe um valor.");
inline const QString kTypedAmountUnreadableCode = QStringLiteral("amount.unreadable");
inline const QString kTypedAmountUnreadableTemplate = QStringLiteral("Não foi possível ler o valor \"%1\".");

} // namespace korvane
