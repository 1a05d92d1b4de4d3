#include "core/utils/search_text.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>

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

namespace {

// The key of a run of non-ASCII characters. An ASCII character has no
// decomposition, is no mark and folds alone, so a text's key is the keys of
// its runs between ASCII characters put together; runs repeat ("ção",
// "é"), so their keys are kept.
const std::string &runKey(std::string_view run)
{
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    thread_local std::unordered_map<std::string, std::string, Hash, std::equal_to<>> keys;
    if (const auto found = keys.find(run); found != keys.end())
        return found->second;
    if (keys.size() >= 4096)
        keys.clear();
    const QString key = searchKey(QString::fromUtf8(run.data(), qsizetype(run.size())));
    return keys.emplace(std::string(run), key.toStdString()).first->second;
}

} // namespace

std::string searchKeyUtf8(std::string_view utf8)
{
    // ASCII is written in place; a run of other characters may change length.
    std::string out(utf8.size(), '\0');
    size_t used = 0;
    size_t i = 0;
    for (; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80)
            break;
        out[used++] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    }
    if (i == utf8.size())
        return out;
    out.resize(used);
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80)
            ++end;
        out += runKey(utf8.substr(i, end - i));
        i = end;
    }
    return out;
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
