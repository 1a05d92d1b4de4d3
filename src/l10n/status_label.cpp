#include "l10n/status_label.h"

#include "l10n/app_text_tables.h"
#include "l10n/localized_text.h"

#include <optional>

namespace korvane {

namespace {

std::optional<QString> tableLabel(bool english, QStringView code)
{
    const auto &labels = appTextTables().statusLabels;
    const auto found = labels.constFind(code.toString());
    if (found == labels.cend())
        return std::nullopt;
    return english ? found->english : found->portuguese;
}

// Returns and reversals store the method they pay back by inside the code:
// "refund_cash" (money back on a return), "refund:cash" (a reversal's
// mirror of a payment), "refund:refund_cash" (a reversal undoing a return's
// money). The label names the kind and the method.
std::optional<QString> refundLabel(bool english, QStringView code)
{
    if (code.startsWith(u"refund:refund_")) {
        const auto method = tableLabel(english, code.mid(14));
        if (!method)
            return std::nullopt;
        return (english ? QStringLiteral("Return cancelled (%1)") : QStringLiteral("Devolução anulada (%1)")).arg(*method);
    }
    if (code.startsWith(u"refund:")) {
        const auto method = tableLabel(english, code.mid(7));
        if (!method)
            return std::nullopt;
        return (english ? QStringLiteral("Cancellation (%1)") : QStringLiteral("Cancelamento (%1)")).arg(*method);
    }
    if (code.startsWith(u"refund_")) {
        const auto method = tableLabel(english, code.mid(7));
        if (!method)
            return std::nullopt;
        return (english ? QStringLiteral("Return (%1)") : QStringLiteral("Devolução (%1)")).arg(*method);
    }
    return std::nullopt;
}

} // namespace

QString statusLabel(const QString &languageCode, const QString &code)
{
    const bool english = languageCode == u"en";
    if (auto label = tableLabel(english, code))
        return *label;
    return refundLabel(english, code).value_or(code);
}

QString statusLabel(const QLocale &locale, const QString &code)
{
    return statusLabel(appLanguageCode(locale), code);
}

} // namespace korvane
