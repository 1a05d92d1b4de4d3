/*
 * Turns finished Portuguese sentences, with their values already filled in, into the page's
 * language. Any language but English gets the text back unchanged. For English, a closing sentence
 * on concurrent edits is split off first, then the rest is matched against the known templates,
 * its values are captured, and they are put into the translated template. Text that fits no
 * template goes to the plain lookup whole.
 */
#include "features/synchronization/presentation/sync_texts.h"

#include "l10n/localized_text.h"

#include <QList>
#include <QRegularExpression>

namespace korvane {

namespace {

// The Drive code's sentences that carry values; each %n holds one.
const char *const kTemplates[] = {
    "Concluído: %1 alterações enviadas, %2 recebidas.",
    "A descarregar alterações %1 de %2…",
    "A Google recusou a autorização (%1).",
    "A autorização Google expirou ou foi revogada (%1). Volte a ligar a conta.",
    "Não foi possível usar o armazenamento seguro do sistema (%1).",
    "O Google Drive recusou o pedido (erro %1). Tente novamente mais tarde.",
    "Recusados por não passarem na verificação: %1 arquivos e %2 alterações do Google Drive. Nada disso foi "
    "aplicado; confirme que todos os computadores usam a chave da loja.",
};

// Kept apart from the templates because it follows another sentence. Its wording must stay equal
// to the expression in translateSyncText, or the split and the lookup no longer agree.
const char *const kConflicts = "%1 edições concorrentes; as duas versões foram guardadas nos conflitos.";

struct Pattern {
    QString portuguese;
    QRegularExpression match;
};

// Captures are numbered by position, so a template's placeholders must run %1, %2 from left to
// right. Escaping keeps the brackets and full stops in the sentences literal.
Pattern patternOf(const char *text)
{
    const QString portuguese = QString::fromUtf8(text);
    // The fixed pieces between the values, each taken literally.
    QStringList pieces;
    for (const QString &piece : portuguese.split(QRegularExpression(QStringLiteral("%\\d"))))
        pieces << QRegularExpression::escape(piece);
    return {portuguese, QRegularExpression(QLatin1Char('^') + pieces.join(QStringLiteral("(.*?)")) + QLatin1Char('$'))};
}

QString fromTemplate(const QString &language, const QString &text)
{
    // Built once, on first use, since compiling the expressions for each text would be wasted
    // work.
    static const QList<Pattern> patterns = [] {
        QList<Pattern> out;
        for (const char *t : kTemplates)
            out << patternOf(t);
        return out;
    }();
    for (const Pattern &p : patterns) {
        const QRegularExpressionMatch m = p.match.match(text);
        if (!m.hasMatch())
            continue;
        QString english = translateAppText(language, p.portuguese);
        // Each arg call fills the lowest placeholder left, so capture 1 lands in %1 even where the
        // translation orders the values differently.
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            english = english.arg(m.captured(i));
        return english;
    }
    return translateAppText(language, text);
}

} // namespace

QString translateSyncText(const QString &language, const QString &text)
{
    if (language != u"en")
        return text;
    // A summary may end with the sentence on concurrent edits.
    static const QRegularExpression conflicts(
        QStringLiteral("^(.*) (\\d+) edições concorrentes; as duas versões foram guardadas nos conflitos\\.$"));
    const QRegularExpressionMatch m = conflicts.match(text);
    // For example, "Concluído: 3 alterações enviadas, 5 recebidas. 2 edições concorrentes; …"
    // gives the first sentence as capture 1, sent through the templates, and "2" as capture 2.
    if (m.hasMatch())
        return fromTemplate(language, m.captured(1)) + QLatin1Char(' ')
            + translateAppText(language, QString::fromUtf8(kConflicts)).arg(m.captured(2));
    return fromTemplate(language, text);
}

} // namespace korvane
