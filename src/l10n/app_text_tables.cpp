// Table files are UTF-8, one row per line, fields separated by a tab; inside a field
// \t, \n, \\ and \s stand for tab, newline, backslash and blank (\s keeps edge blanks visible).
#include "l10n/app_text_tables.h"

#include <QDir>
#include <QFile>
#include "core/utils/log_categories.h"

#include <algorithm>

namespace korvane {

namespace {

// Walks the field once, turning each escape pair into its character. The six characters a\tb\s
// become "a", a tab, "b" and a blank.
QString unescapeField(QStringView field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        // A backslash in the last place has no partner to read, so it is kept as an ordinary
        // character.
        if (c != u'\\' || i + 1 == field.size()) {
            out.append(c);
            continue;
        }
        switch (field[i + 1].unicode()) {
        case u't': out.append(u'\t'); break;
        case u'n': out.append(u'\n'); break;
        case u's': out.append(u' '); break;
        case u'\\': out.append(u'\\'); break;
        default:
            // Not an escape: keep both characters as written.
            out.append(c);
            out.append(field[i + 1]);
            break;
        }
        // The pair's second character is already used up. Without this step an escaped backslash
        // followed by n would be read again as a newline.
        ++i;
    }
    return out;
}

// Returns only rows with exactly fieldCount fields, which lets loadTables index them without
// checks. A file that cannot be opened gives no rows and a warning, so the program still runs with
// those texts untranslated.
QList<QStringList> readTable(const QString &name, qsizetype fieldCount)
{
    QFile file(QStringLiteral(":/l10n/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcL10n, "Cannot read the text table %s", qUtf8Printable(name));
        return {};
    }
    QList<QStringList> rows;
    for (QStringList &row : parseAppTextTsv(file.readAll())) {
        if (row.size() != fieldCount) {
            qCWarning(lcL10n, "Skipping a row of %s with %lld fields: %s", qUtf8Printable(name),
                      static_cast<long long>(row.size()), qUtf8Printable(row.join(u'|')));
            continue;
        }
        rows.append(std::move(row));
    }
    return rows;
}

// A repeated key would silently shadow another row; keep the first and say so.
bool warnIfRepeated(bool repeated, const QString &table, const QString &key)
{
    if (repeated)
        qCWarning(lcL10n, "Repeated key in %s: %s", qUtf8Printable(table), qUtf8Printable(key));
    return repeated;
}

AppTextTables loadTables()
{
    AppTextTables tables;

    const QString exactFile = QStringLiteral("exact_en.tsv");
    const auto exactRows = readTable(exactFile, 2);
    tables.exactPhrases.reserve(exactRows.size());
    for (const QStringList &row : exactRows) {
        // The check comes before the insert because QHash::insert replaces the value of an
        // existing key, which would let the last row win.
        if (!warnIfRepeated(tables.exactPhrases.contains(row[0]), exactFile, row[0]))
            tables.exactPhrases.insert(row[0], row[1]);
    }

    // One file per area of the program, so each screen keeps its own texts.
    const QStringList screenFiles = QDir(QStringLiteral(":/l10n/screens")).entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    // The files come sorted by name, so when two of them hold the same key the winner is fixed:
    // the row of the earlier file.
    for (const QString &name : screenFiles) {
        const QString file = QStringLiteral("screens/") + name;
        for (const QStringList &row : readTable(file, 2)) {
            if (!warnIfRepeated(tables.screenPhrases.contains(row[0]), file, row[0]))
                tables.screenPhrases.insert(row[0], row[1]);
        }
    }

    const QString fragmentFile = QStringLiteral("fragments_en.tsv");
    for (const QStringList &row : readTable(fragmentFile, 2)) {
        // Fragments sit in a list to keep their file order, so finding a repeat means searching
        // the rows accepted so far.
        const bool repeated = std::any_of(tables.fragments.cbegin(), tables.fragments.cend(),
                                          [&](const auto &f) { return f.first == row[0]; });
        // An empty fragment would match every text.
        if (row[0].isEmpty())
            qCWarning(lcL10n, "Empty key in %s", qUtf8Printable(fragmentFile));
        else if (!warnIfRepeated(repeated, fragmentFile, row[0]))
            tables.fragments.append({row[0], row[1]});
    }

    const QString statusFile = QStringLiteral("status_labels.tsv");
    // Three fields here: the code, then the Portuguese label, then the English one.
    for (const QStringList &row : readTable(statusFile, 3)) {
        if (!warnIfRepeated(tables.statusLabels.contains(row[0]), statusFile, row[0]))
            tables.statusLabels.insert(row[0], StatusLabelPair{row[1], row[2]});
    }
    return tables;
}

} // namespace

QList<QStringList> parseAppTextTsv(const QByteArray &data)
{
    QList<QStringList> rows;
    const QString text = QString::fromUtf8(data);
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Files saved with Windows line ends leave a carriage return, which would otherwise become
        // part of the last field.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QStringList fields;
        // Splitting comes before unescaping, so a tab written as \t inside a field does not start
        // a new one. Empty fields are kept: a key followed by a tab and nothing else still makes
        // two fields.
        for (QStringView field : line.split(u'\t'))
            fields.append(unescapeField(field));
        rows.append(std::move(fields));
    }
    return rows;
}

const AppTextTables &appTextTables()
{
    // A local static is initialised once even when several threads arrive together, and it is not
    // changed afterwards.
    static const AppTextTables tables = loadTables();
    return tables;
}

} // namespace korvane
