/*
 * Turns exceptions into sentences for the user. Both errorMessage forms put the result of
 * errorSentence into the given wording, and the exception_ptr form of errorSentence rethrows to
 * reach the real type before handing it to the form that tells the types apart.
 */
#include "core/network/drive_errors.h"

#include "core/database/database_error.h"
#include "core/utils/log_categories.h"

#include <QException>

namespace korvane {

QString errorMessage(const std::exception_ptr &error, const Wording &words) { return errorSentence(error).in(words); }

QString errorMessage(const std::exception &error, const Wording &words) { return errorSentence(error).in(words); }

Sentence errorSentence(const std::exception_ptr &error)
{
    // No error gives an empty sentence, not the one for an unknown error.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorSentence(e);
    } catch (...) {
        return {QStringLiteral("Erro desconhecido."), {}};
    }
}

Sentence errorSentence(const std::exception &error)
{
    // Each call with a DriveApiError writes to the log, so asking twice for the same error logs it
    // twice.
    if (const auto *e = dynamic_cast<const DriveApiError *>(&error)) {
        // Google's own text is English and technical: the log keeps it.
        qCInfo(lcVault).noquote() << e->message() << e->reasons();
        const auto reason = [&](const char *name) { return e->reasons().contains(QLatin1String(name)); };
        // Reasons come before the general 403 below, because Drive also reports full storage and
        // rate limits with that status: 403 with "userRateLimitExceeded" asks for a pause, 403
        // without a known reason gives the forbidden message.
        if (reason("storageQuotaExceeded") || reason("quotaExceeded"))
            return {QStringLiteral("O Google Drive desta conta está cheio. Liberte espaço e tente novamente."), {}};
        if (e->status() == 401)
            return {QStringLiteral("O Google recusou o acesso ao Drive. Volte a ligar a conta Google."), {}};
        if (e->status() == 429 || reason("rateLimitExceeded") || reason("userRateLimitExceeded"))
            return {QStringLiteral("O Google Drive pediu uma pausa. Tente novamente daqui a pouco."), {}};
        if (e->status() == 403)
            return {QString::fromUtf8(kDriveForbiddenMessage), {}};
        if (e->status() >= 500)
            return {QStringLiteral("O Google Drive não está disponível de momento. Tente novamente mais tarde."), {}};
        return {QStringLiteral("O Google Drive recusou o pedido (erro %1). Tente novamente mais tarde."),
                {QString::number(e->status())}};
    }
    if (const auto *e = dynamic_cast<const DriveError *>(&error))
        return e->sentence();
    // The wrapped error goes through the same checks again, so a Drive error from a worker thread
    // keeps its own sentence.
    if (const auto *e = dynamic_cast<const QUnhandledException *>(&error)) {
        // QtConcurrent's wrapper of another error, whose text is only "std::exception".
        return e->exception() ? errorSentence(e->exception()) : Sentence{QStringLiteral("Erro desconhecido."), {}};
    }
    return {errorInWords(error), {}};
}

} // namespace korvane
