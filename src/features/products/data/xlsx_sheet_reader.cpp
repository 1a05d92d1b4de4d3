/*
 * Reads the first sheet of an xlsx workbook into rows of trimmed text, with a flag on each cell
 * that holds a number. The zip is opened, the workbook and its relationships lead to the sheet's
 * part, the shared strings are loaded, and then the sheet's XML is walked once, each cell becoming
 * text according to its type. Parts are unpacked under a byte limit, and rows and columns are
 * checked against theirs during the walk. Damaged content throws XlsxReadError and a passed limit
 * XlsxLimitError, so no partial sheet is returned.
 */
#include "features/products/data/xlsx_sheet_reader.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <memory>

namespace korvane {

namespace {

// The sheet's id attribute is looked up by this namespace, since the prefix in front of it is the
// writer's choice.
constexpr auto kRelationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Owns the minizip handle and closes it once, which is why copies are forbidden. The handle has
// one current entry at a time, so parts are read one after the other.
class Zip {
public:
    explicit Zip(const QString &path) : file_(unzOpen64(QFile::encodeName(path).constData())) {}
    ~Zip()
    {
        if (file_)
            unzClose(file_);
    }
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // Besides answering, this makes the found entry the current one, which is what read then
    // opens. The 1 asks for a case-sensitive match.
    bool has(const QString &name) { return unzLocateFile(file_, name.toUtf8().constData(), 1) == UNZ_OK; }

    // The unpacked part; the declared size is not trusted, the bytes are
    // counted as they come.
    QByteArray read(const QString &name, qint64 limit)
    {
        if (!has(name))
            throw XlsxReadError("the workbook has no part " + utf8(name));
        if (unzOpenCurrentFile(file_) != UNZ_OK)
            throw XlsxReadError("the part " + utf8(name) + " cannot be opened");
        QByteArray data;
        char buffer[64 * 1024];
        int n = 0;
        while ((n = unzReadCurrentFile(file_, buffer, int(sizeof buffer))) > 0) {
            // Checked before appending, so data does not grow past the limit: with 65536 bytes
            // held, a chunk of 40000 and a limit of 100000, 105536 is too much and the chunk is
            // dropped.
            if (data.size() + n > limit) {
                unzCloseCurrentFile(file_);
                throw XlsxLimitError(XlsxLimitError::Kind::PartSize, limit,
                                     "the part " + utf8(name) + " unpacks to more than "
                                         + std::to_string(limit) + " bytes");
            }
            data.append(buffer, n);
        }
        // Closing also compares the checksum once the entry has been read to its end, so its
        // result matters as much as a negative n.
        const int closed = unzCloseCurrentFile(file_);
        if (n < 0 || closed != UNZ_OK)
            throw XlsxReadError("the part " + utf8(name) + " is damaged");
        return data;
    }

private:
    unzFile file_;
};

// A reader's atEnd() also turns true on an error, so a loop over broken XML ends like a complete
// one. Call this after such a loop, or a cut-off part would pass for a short one.
void failOnXmlError(const QXmlStreamReader &xml, const QString &part)
{
    if (xml.hasError())
        throw XlsxReadError("broken XML in " + utf8(part) + ": " + utf8(xml.errorString()));
}

// The text of a string item (<si> or <is>): its <t> elements, rich runs
// included, with phonetic runs (<rPh>) left out. The reader stands on the
// item's start and ends on its end.
QString stringItem(QXmlStreamReader &xml)
{
    QString text;
    const QStringView end = xml.name();
    // The name is copied because the view points into the reader and does not outlast the next
    // readNext().
    const QString endName = end.toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t") {
                // This moves the reader to the end of the text element, and text inside a phonetic
                // run is read but dropped. Two rich runs "Ar" and "roz" join to "Arroz".
                const QString t = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (phonetic == 0)
                    text += t;
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == endName)
                break;
        }
    }
    return text;
}

QStringList sharedStrings(Zip &zip, const XlsxLimits &limits)
{
    static const QString part = QStringLiteral("xl/sharedStrings.xml");
    QStringList strings;
    // The part is optional: a workbook without shared strings gives an empty list, and a cell that
    // still refers to one fails in cellText.
    if (!zip.has(part))
        return strings;
    QXmlStreamReader xml(zip.read(part, limits.partBytes));
    while (!xml.atEnd()) {
        xml.readNext();
        // Each item adds one entry even when its text is empty, because cells refer to strings by
        // position.
        if (xml.isStartElement() && xml.name() == u"si")
            strings << stringItem(xml);
    }
    failOnXmlError(xml, part);
    return strings;
}

// The part name of the first sheet, or empty when the workbook has none.
QString firstSheetPart(Zip &zip, const XlsxLimits &limits)
{
    static const QString book = QStringLiteral("xl/workbook.xml");
    QString relationId;
    {
        QXmlStreamReader xml(zip.read(book, limits.partBytes));
        // Stops at the first sheet element, so the workbook's own order decides which sheet is
        // read.
        while (!xml.atEnd() && relationId.isEmpty()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet") {
                const QXmlStreamAttributes attributes = xml.attributes();
                relationId = attributes.value(QLatin1String(kRelationshipsNs), QLatin1String("id")).toString();
                if (relationId.isEmpty())
                    throw XlsxReadError("the first sheet names no part");
            }
        }
        failOnXmlError(xml, book);
    }
    if (relationId.isEmpty())
        return {};

    static const QString rels = QStringLiteral("xl/_rels/workbook.xml.rels");
    QXmlStreamReader xml(zip.read(rels, limits.partBytes));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"Relationship"
            && xml.attributes().value(QLatin1String("Id")) == relationId) {
            const QString target = xml.attributes().value(QLatin1String("Target")).toString();
            // A target with a leading slash counts from the archive's root, where names carry no
            // slash; others are relative to xl/. Both "/xl/worksheets/sheet1.xml" and
            // "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml".
            if (target.startsWith(u'/'))
                return target.mid(1);
            return QStringLiteral("xl/") + target;
        }
    }
    failOnXmlError(xml, rels);
    throw XlsxReadError("the first sheet's part is not listed");
}

// "AB12" -> 27; -1 when the reference has no letters.
int columnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (QChar c : reference) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            column = column * 26 + (u - u'A' + 1);
        else if (u >= u'a' && u <= u'z')
            column = column * 26 + (u - u'a' + 1);
        else
            break;
        // A fifth letter ends the count before column can overflow; 1048576 lies beyond the last
        // four-letter column, "ZZZZ" at 475253.
        if (++letters > 4)
            return 1 << 20;
    }
    return letters == 0 ? -1 : column - 1;
}

// 0 -> "A", 26 -> "AA": the letters of a column.
QString columnName(int column)
{
    QString name;
    // There is no zero digit, hence n - 1 at each step: column 27 starts with n = 28, gives "B",
    // goes on with n = 1 and puts "A" in front.
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

// A number cell's value as text. Digits with an optional sign and fraction
// stay as written, except a fraction of more digits than a spreadsheet shows
// (15): that is how one stores a value such as 4.35 ("4.3499999999999996"),
// which reads back as the number shown. Anything else that reads as a number
// is written again without an exponent.
QString plainNumber(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    constexpr int kDoubleDigits = 15;
    if (text.isEmpty())
        return text;
    const bool digitsOnly = plain.match(text).hasMatch();
    if (digitsOnly) {
        const qsizetype point = text.indexOf(u'.');
        const qsizetype digits = text.size() - (text.startsWith(u'-') ? 1 : 0) - (point < 0 ? 0 : 1);
        // Whole numbers stay as written at any length, so a long product code loses no digits.
        if (point < 0 || digits <= kDoubleDigits)
            return text;
    }
    bool ok = false;
    double value = text.toDouble(&ok);
    if (!ok)
        return text;
    // Fourteen decimals in exponent form are 15 significant digits: 4.3499999999999996 has 17, is
    // rounded to 4.35000000000000 and becomes 4.35.
    if (digitsOnly)
        value = QString::number(value, 'e', kDoubleDigits - 1).toDouble();
    // The shortest digits that read back to the same value, without exponent: "1.5E3" becomes
    // "1500".
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

struct CellValue {
    QString type;
    QString value;  // <v>
    QString inline_; // <is>
};

QString cellText(const CellValue &cell, const QStringList &strings)
{
    if (cell.type == u"s") {
        bool ok = false;
        const qsizetype index = cell.value.trimmed().toLongLong(&ok);
        // A missing or unreadable index throws too, rather than passing for a blank cell.
        if (!ok || index < 0 || index >= strings.size())
            throw XlsxReadError("a cell names shared string " + utf8(cell.value) + ", which the workbook lacks");
        return strings.at(index);
    }
    if (cell.type == u"inlineStr")
        return cell.inline_;
    if (cell.type == u"b")
        return cell.value.trimmed() == u"1" ? QStringLiteral("VERDADEIRO") : QStringLiteral("FALSO");
    if (cell.type == u"str" || cell.type == u"e" || cell.type == u"d")
        return cell.value;
    // Cells with type "n", without a type or with an unlisted one are treated as numbers.
    return plainNumber(cell.value.trimmed());
}

} // namespace

XlsxSheetRows readFirstXlsxSheet(const QString &path, const XlsxLimits &limits)
{
    Zip zip(path);
    if (!zip.isOpen())
        throw XlsxReadError("the file is not a zip archive");
    const QString sheetPart = firstSheetPart(zip, limits);
    XlsxSheetRows sheet;
    if (sheetPart.isEmpty())
        return sheet;
    const QStringList strings = sharedStrings(zip, limits);

    QXmlStreamReader xml(zip.read(sheetPart, limits.partBytes));
    int rowNumber = 0;
    int nextColumn = 0;
    QHash<int, QString> row;
    QSet<int> rowNumbers; // columns of the row whose cell holds a number
    int rowWidth = 0;
    const auto finishRow = [&] {
        // Rows without text are left out, so kept.number, not the position in sheet.rows, tells
        // where a row stood.
        if (row.isEmpty())
            return;
        XlsxSheetRows::Row kept;
        kept.number = rowNumber;
        kept.cells.resize(rowWidth);
        kept.numbers.resize(rowWidth);
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            kept.cells[it.key()] = it.value();
        for (const int column : std::as_const(rowNumbers))
            kept.numbers[column] = true;
        sheet.width = std::max(sheet.width, rowWidth);
        sheet.rows.push_back(std::move(kept));
        row.clear();
        rowNumbers.clear();
        rowWidth = 0;
    };

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            bool ok = false;
            const int number = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A row without a usable number follows the one before it: after row 5 comes 6. The
            // limit applies to this number, so one far-down row can exceed it alone.
            rowNumber = ok && number > 0 ? number : rowNumber + 1;
            if (rowNumber > limits.rows)
                throw XlsxLimitError(XlsxLimitError::Kind::Rows, limits.rows,
                                     "the sheet has a row numbered " + std::to_string(rowNumber));
            nextColumn = 0;
        } else if (xml.isEndElement() && xml.name() == u"row") {
            finishRow();
        } else if (xml.isStartElement() && xml.name() == u"c") {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString reference = attributes.value(QLatin1String("r")).toString();
            const int named = columnOf(reference);
            // A cell without a reference takes the column after the previous cell: after C3 comes
            // column 3, which is D.
            const int column = named >= 0 ? named : nextColumn;
            nextColumn = column + 1;
            CellValue cell;
            cell.type = attributes.value(QLatin1String("t")).toString();
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == u"v")
                    cell.value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (xml.isStartElement() && xml.name() == u"is")
                    cell.inline_ = stringItem(xml);
                else if (xml.isEndElement() && xml.name() == u"c")
                    break;
            }
            const QString text = cellText(cell, strings).trimmed();
            // Blank cells are skipped before the column check, so an empty cell far to the right
            // neither widens the sheet nor throws.
            if (text.isEmpty())
                continue;
            if (column >= limits.columns)
                throw XlsxLimitError(XlsxLimitError::Kind::Columns, limits.columns,
                                     "the sheet has a value in column " + std::to_string(column + 1),
                                     reference.isEmpty() ? columnName(column) + QString::number(rowNumber)
                                                         : reference);
            row.insert(column, text);
            if (cell.type.isEmpty() || cell.type == u"n")
                rowNumbers.insert(column);
            else
                rowNumbers.remove(column);
            rowWidth = std::max(rowWidth, column + 1);
        }
    }
    failOnXmlError(xml, sheetPart);
    finishRow();
    // Each row was sized to its own last cell; with widths 2 and 5 both end up with 5, so a column
    // below sheet.width can be indexed in each row.
    for (auto &kept : sheet.rows) {
        kept.cells.resize(sheet.width);
        kept.numbers.resize(sheet.width);
    }
    return sheet;
}

} // namespace korvane
