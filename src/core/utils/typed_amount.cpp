#include "core/utils/typed_amount.h"

#include "core/utils/money.h"

#include <algorithm>

namespace korvane {

Result<qint64> readTypedMoney(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ValidationFailure(kTypedAmountEmptyMessage);
    const auto unreadable = [&] {
        return ValidationFailure(kTypedAmountUnreadableCode, kTypedAmountUnreadableTemplate, {trimmed.toString()});
    };
    // The parser reads a lone "-" or "," as 0; without a digit nothing was typed.
    if (std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return unreadable();
    try {
        return parseMoneyMinor(trimmed);
    } catch (const FormatError &) {
        return unreadable();
    }
}

} // namespace korvane
