#include "core/utils/search_text.h"

#include <algorithm>

namespace korvane {

QString searchKey(QStringView text)
{
    // Compatibility decomposition splits accents off their letters and
    // ligatures into letters; the accents are then left out.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare += c;
    }
    return bare.toCaseFolded();
}

std::string searchKeyUtf8(std::string_view utf8)
{
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (char &c : out) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return out;
    }
    return searchKey(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toStdString();
}

QString searchKeyPattern(const QString &typed)
{
    QString key = searchKey(typed.trimmed());
    key.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + key + QLatin1Char('%');
}

} // namespace korvane
