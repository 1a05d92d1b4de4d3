#pragma once

#include "core/errors/result.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace korvane {

// What a user typed into an amount or quantity field. Every field reads its
// text here, and a text is either read as a person means it or refused with a
// message for the user, never guessed at: a wrong amount would be stored as a
// price, a cost or a payment as if it had been meant.
//
// Stored and imported texts are not typed: they keep their own readers
// (parseMoneyMinor, parseWrittenQuantityMilli in core/utils/money.h).

// Whether a field takes amounts below zero.
enum class AmountSign { notNegative, anySign };

// Money in minor units ("1.250,00" is 125000). Read: digits; at most one
// decimal separator, "," or ".", with one or two decimals after it; thousands
// in groups of three, with "." or "," (the other mark then being the decimal
// one) or blanks ("1.500.000", "1,500.50", "1 500,00"); blanks around; the
// symbol "MT" before or after; a leading "-" where the field takes negatives.
// Refused, with a message that shows the form to type ("1.500,00"):
//   empty                      "Informe um valor."
//   "1.500" (one point and three digits: a thousand as the program writes it,
//   or one and a half)          amount.ambiguous
//   more than two decimals      amount.decimals
//   a minus where not taken     amount.negative
//   beyond kMostMoneyMinor (core/utils/money.h)   amount.too_large
//   anything else              amount.unreadable
Result<qint64> readTypedMoney(QStringView text, AmountSign sign = AmountSign::notNegative);

// The same for a field that may stay blank: blank is none.
Result<std::optional<qint64>> readOptionalTypedMoney(QStringView text, AmountSign sign = AmountSign::notNegative);

// Quantities: readQuantityMilli (core/utils/money.h), at the unit's precision
// (quantityPrecision).

inline const QString kTypedAmountEmptyMessage = QStringLiteral("Informe um valor.");
inline const QString kTypedAmountUnreadableCode = QStringLiteral("amount.unreadable");
inline const QString kTypedAmountUnreadableTemplate =
    QStringLiteral("Não foi possível ler o valor \"%1\". Escreva-o assim: 1.500,00.");
inline const QString kTypedAmountAmbiguousCode = QStringLiteral("amount.ambiguous");
inline const QString kTypedAmountDecimalsCode = QStringLiteral("amount.decimals");
inline const QString kTypedAmountDecimalsTemplate =
    QStringLiteral("O valor \"%1\" tem mais de duas casas decimais. Escreva-o assim: 1.500,00.");
inline const QString kTypedAmountTooLargeCode = QStringLiteral("amount.too_large");
inline const QString kTypedAmountTooLargeTemplate = QStringLiteral("O valor \"%1\" é demasiado grande.");
inline const QString kTypedAmountNegativeCode = QStringLiteral("amount.negative");
inline const QString kTypedAmountNegativeMessage = QStringLiteral("O valor não pode ser negativo.");

} // namespace korvane
