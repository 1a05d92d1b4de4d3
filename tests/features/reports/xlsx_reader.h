/*
 * Unzips four XML parts of the workbook and reduces them to plain maps keyed by cell reference or
 * column. The shared strings and the styles are parsed before the sheet, because cells refer to
 * both by index. An entry that can't be read yields empty bytes, so its data is simply absent from
 * the result and no error is raised.
 */
#pragma once

// Reads the cells of the first sheet of an XLSX file back, as text, so tests
// can compare a workbook with what was written.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

namespace korvane::test {

struct XlsxSheet {
    QString name;
    int sheetCount = 0;
    // "A1" -> value text (numbers as written in the file).
    QMap<QString, QString> cells;
    // "E4" -> the number format code of the cell's style.
    QMap<QString, QString> formats;
    QMap<int, double> widths; // column index from 0 -> width
    // A missing cell and a blank one both compare equal to an empty string here; cells.contains()
    // tells them apart.
    QString at(const QString &ref) const { return cells.value(ref); }
};

// Returns the unpacked bytes of one entry, or an empty array when the archive can't be opened or
// has no such entry. The read loop ends on 0, the end of the entry, and on a negative error code.
inline QByteArray unzipEntry(const QString &path, const char *entry)
{
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip)
        return {};
    QByteArray data;
    if (unzLocateFile(zip, entry, 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[8192];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, n);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

inline XlsxSheet readXlsx(const QString &path)
{
    XlsxSheet sheet;
    {
        QXmlStreamReader xml(unzipEntry(path, "xl/workbook.xml"));
        while (xml.readNextStartElement() || !xml.atEnd()) {
            if (xml.isStartElement() && xml.name() == u"sheet") {
                // The count is tested before it is raised, so the first sheet met gives the name
                // and later ones leave it alone.
                if (sheet.sheetCount++ == 0)
                    sheet.name = xml.attributes().value(QLatin1String("name")).toString();
            }
            if (xml.hasError())
                break;
            xml.readNext();
        }
    }
    QStringList strings;
    {
        QXmlStreamReader xml(unzipEntry(path, "xl/sharedStrings.xml"));
        QString current;
        bool inSi = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"si") {
                inSi = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == u"t" && inSi) {
                // One string may be split into several formatted runs, each with its own t
                // element, so the pieces are joined until the si element closes.
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == u"si") {
                // An empty string is added as well, since a cell finds its text by position in
                // this list.
                strings << current;
                inSi = false;
            }
        }
    }
    // Styles: cellXfs index -> number format code.
    QStringList styleFormats;
    {
        QMap<int, QString> codes{{0, QStringLiteral("General")}};
        QXmlStreamReader xml(unzipEntry(path, "xl/styles.xml"));
        // xf elements also occur outside cellXfs, for example under cellStyleXfs. Counting those
        // would shift the indexes that cells use as their style.
        bool inXfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"numFmt")
                codes[xml.attributes().value(QLatin1String("numFmtId")).toInt()] = xml.attributes().value(QLatin1String("formatCode")).toString();
            else if (xml.isStartElement() && xml.name() == u"cellXfs")
                inXfs = true;
            else if (xml.isEndElement() && xml.name() == u"cellXfs")
                inXfs = false;
            else if (inXfs && xml.isStartElement() && xml.name() == u"xf")
                styleFormats << codes.value(xml.attributes().value(QLatin1String("numFmtId")).toInt());
        }
    }
    QXmlStreamReader xml(unzipEntry(path, "xl/worksheets/sheet1.xml"));
    QString ref, type, style;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"col") {
            // One col element can cover a range, counted from 1. With min 2 and max 4, the keys 1,
            // 2 and 3 get the same width.
            const int first = xml.attributes().value(QLatin1String("min")).toInt();
            const int last = xml.attributes().value(QLatin1String("max")).toInt();
            for (int c = first; c <= last; ++c)
                sheet.widths[c - 1] = xml.attributes().value(QLatin1String("width")).toDouble();
        } else if (xml.name() == u"c") {
            // These three outlive the loop step because the value arrives in a later v or t
            // element, which needs the reference and type of the cell around it.
            ref = xml.attributes().value(QLatin1String("r")).toString();
            type = xml.attributes().value(QLatin1String("t")).toString();
            style = xml.attributes().value(QLatin1String("s")).toString();
            // Entered before any value is seen, so a cell that has a style but no content still
            // appears in the map.
            sheet.cells[ref] = QString();
            if (!style.isEmpty())
                sheet.formats[ref] = styleFormats.value(style.toInt());
        } else if (xml.name() == u"v") {
            const QString value = xml.readElementText();
            // Type "s" means the value is an index into the shared strings, and an index out of
            // range reads as empty. Other values are kept exactly as written in the file.
            sheet.cells[ref] = type == u"s" ? strings.value(value.toInt()) : value;
        } else if (xml.name() == u"t" && type == u"inlineStr") {
            sheet.cells[ref] = xml.readElementText();
        }
    }
    return sheet;
}

} // namespace korvane::test
