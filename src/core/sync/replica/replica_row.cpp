/*
 * Turns one database row, read through a TableRow, into what replication needs: JSON values,
 * compact JSON text, a row key and a digest. The portable forms replace two columns: the device
 * path becomes "local", and a picture's path becomes its built-in reference, the file's bytes in
 * base64, or null. portableValue, appendPortableValue and encodeRow each make that replacement
 * themselves, so a change to one has to be made in the others. Row keys are built from the columns
 * as stored, without it.
 */
#include "core/sync/replica/replica_row.h"

#include "core/network/drive_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <charconv>
#include <cstring>

namespace korvane::replica {

// The rowid takes result column 0, so the table's own columns start at 1; TableRow::read needs
// that as its first column for this query.
QString selectColumns(const ReplicaTable &t)
{
    QString sql = QStringLiteral("SELECT rowid");
    for (const QString &c : t.columns)
        sql += QStringLiteral(", \"") + c + QLatin1Char('"');
    sql += QStringLiteral(" FROM \"") + t.name + QLatin1Char('"');
    return sql;
}

bool isBuiltInPicture(const QString &reference)
{
    static const QLatin1String scheme("asset://");
    // The bare scheme with no key after it is not a picture.
    if (!reference.startsWith(scheme) || reference.size() == scheme.size())
        return false;
    for (const QChar c : QStringView(reference).mid(scheme.size())) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
                           || u == u'_' || u == u'-' || u == u'/';
        if (!plain)
            return false;
    }
    for (const QStringView step : QStringView(reference).mid(scheme.size()).split(u'/')) {
        if (step.isEmpty() || step == u"." || step == u"..")
            return false;
    }
    return true;
}

JsonValue portablePicture(const QString &path)
{
    // Tested before the disk is touched, so a built-in reference is never looked up as a file
    // name.
    if (isBuiltInPicture(path))
        return path;
    QFileInfo info(path);
    // A directory at the path counts as no picture, just like a missing file.
    if (!info.exists() || !info.isFile())
        return JsonValue();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Não foi possível ler a imagem %1.").arg(path));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this check a cut-off picture
    // would travel as if it were whole.
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("Não foi possível ler a imagem %1.").arg(path));
    return QString::fromLatin1(bytes.toBase64());
}

JsonValue columnJson(const ColumnView &column)
{
    switch (column.type) {
    case ColumnType::Null:
        return JsonValue();
    case ColumnType::Integer:
        return column.integer;
    case ColumnType::Real:
        return column.real;
    case ColumnType::Text:
    case ColumnType::Blob:
        break;
    }
    return QString::fromUtf8(column.utf8());
}

namespace {

// A picture column's path; SQLite gives a number stored there as its digits.
QString pathOf(const ColumnView &v)
{
    switch (v.type) {
    case ColumnType::Integer:
        return QString::number(v.integer);
    case ColumnType::Real:
        return JsonValue(v.real).toJsonText();
    default:
        return QString::fromUtf8(v.utf8());
    }
}

// The device path is replaced whatever it holds, so a null there also becomes "local". A null
// picture stays null and no file is looked for.
JsonValue portableValue(const ReplicaTable &t, int column, JsonValue raw)
{
    if (column == t.devicePath)
        return QStringLiteral("local");
    if (column == t.picture && !raw.isNull())
        return portablePicture(raw.toString());
    return raw;
}

// The row key's UTF-8 bytes straight from the columns, as the compact JSON
// array writer would make them; false when a value needs the full path.
bool plainRowKey(const TableRow &row, std::string &out)
{
    out.assign(1, '[');
    bool firstValue = true;
    for (int p : row.table().primaryKey) {
        if (!firstValue)
            out.push_back(',');
        firstValue = false;
        const ColumnView &v = row[p];
        // Numbers and nulls are left to rowKeyText, which spells them through the JSON writer.
        if (v.type != ColumnType::Text)
            return false;
        const auto *text = reinterpret_cast<const unsigned char *>(v.text);
        out.push_back('"');
        for (int i = 0; i < v.bytes; ++i) {
            const unsigned char ch = text[i];
            // Quotes, backslashes and control characters need JSON escapes, and bytes from 0x80 on
            // are left to the full path too. Returning here leaves a half-written key in out,
            // which rowKeyBytes then overwrites.
            if (ch >= 0x80 || ch < 0x20 || ch == '"' || ch == '\\')
                return false;
            out.push_back(char(ch));
        }
        out.push_back('"');
    }
    out.push_back(']');
    return true;
}

// Appends the tag, the length as four big-endian bytes, then the data. The length keeps
// neighbouring values apart: "ab","c" and "a","bc" would otherwise run together into much the same
// bytes. n has to fit in 32 bits.
void putTag(std::string &buf, char tag, const char *data, qsizetype n)
{
    buf.push_back(tag);
    const quint32 len = quint32(n);
    char l[4];
    qToBigEndian(len, l);
    buf.append(l, 4);
    buf.append(data, size_t(n));
}

// Appends the values in table order without column names. Each value starts with a tag: 'n' stands
// alone, 'i' and 'd' are followed by exactly eight bytes, and 's' by a length and its data, so the
// end of one value is known before the next begins.
void encodeRow(const TableRow &row, std::string &buf)
{
    const ReplicaTable &t = row.table();
    for (int i = 0; i < t.columns.size(); ++i) {
        const ColumnView &v = row[i];
        if (i == t.devicePath) {
            putTag(buf, 's', "local", 5);
        } else if (i == t.picture && !v.isNull()) {
            const JsonValue picture = portablePicture(pathOf(v));
            if (picture.isNull()) {
                buf.push_back('n');
            } else {
                // Latin-1 loses nothing here: the string is either base64 or a reference whose
                // characters isBuiltInPicture has limited to ASCII.
                const QByteArray b = picture.toString().toLatin1();
                putTag(buf, 's', b.constData(), b.size());
            }
        } else if (v.type == ColumnType::Null) {
            buf.push_back('n');
        } else if (v.type == ColumnType::Integer) {
            char bytes[8];
            // The cast keeps the bit pattern of negative numbers: -1 is written as eight 0xFF
            // bytes.
            qToBigEndian(quint64(v.integer), bytes);
            buf.push_back('i');
            buf.append(bytes, 8);
        } else if (v.type == ColumnType::Real) {
            char bytes[8];
            std::memcpy(bytes, &v.real, 8);
            buf.push_back('d');
            buf.append(bytes, 8);
        } else {
            putTag(buf, 's', v.text, v.bytes);
        }
    }
}

} // namespace

JsonValue portableRow(const TableRow &row)
{
    const ReplicaTable &t = row.table();
    JsonObject out;
    out.reserve(size_t(t.columns.size()));
    for (int i = 0; i < t.columns.size(); ++i)
        out.emplace_back(t.columns[i], portableValue(t, i, columnJson(row[i])));
    return JsonValue(std::move(out));
}

// Writes straight to text what portableValue would return as a JsonValue, sparing the intermediate
// value for plain integers, text and nulls.
void appendPortableValue(QByteArray &out, const TableRow &row, int column)
{
    const ReplicaTable &t = row.table();
    if (column == t.devicePath) {
        out.append(QByteArrayView("\"local\""));
        return;
    }
    const ColumnView &v = row[column];
    if (column == t.picture && !v.isNull()) {
        const JsonValue picture = portablePicture(pathOf(v));
        if (picture.isNull())
            out.append(QByteArrayView("null"));
        else
            writeJsonString(out, picture.toString().toUtf8());
        return;
    }
    switch (v.type) {
    case ColumnType::Null:
        out.append(QByteArrayView("null"));
        break;
    case ColumnType::Integer: {
        // The longest signed 64-bit integer, -9223372036854775808, takes 20 characters, so the
        // conversion cannot run out of room.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), v.integer).ptr;
        out.append(digits, qsizetype(end - digits));
        break;
    }
    case ColumnType::Real:
        // Spelled by the JSON writer, so a real reads the same here as in a value from columnJson.
        out.append(JsonValue(v.real).toJsonText().toUtf8());
        break;
    case ColumnType::Text:
    case ColumnType::Blob:
        writeJsonString(out, v.utf8());
        break;
    }
}

// Values keep their JSON types: a key of the text a1 and the integer 5 gives ["a1",5], which
// differs from ["a1","5"].
QString rowKeyText(const TableRow &row)
{
    JsonArray values;
    values.reserve(row.table().primaryKey.size());
    for (int p : row.table().primaryKey)
        values.push_back(columnJson(row[p]));
    return JsonValue(std::move(values)).toJsonText();
}

// Tries the byte-by-byte path first and builds JSON values only when that gives up; both must
// spell a key identically, or one row would have two keys.
void rowKeyBytes(const TableRow &row, std::string &key)
{
    if (!plainRowKey(row, key)) {
        const QByteArray utf8 = rowKeyText(row).toUtf8();
        key.assign(utf8.constData(), size_t(utf8.size()));
    }
}

// key and buf are scratch strings owned by the caller; both are overwritten, so they can be passed
// again for the next row.
DigestSum digestRow(const TableRow &row, std::string &key, std::string &buf)
{
    rowKeyBytes(row, key);
    buf.assign(key);
    // JSON text escapes control characters, so a zero byte cannot occur in the key and marks where
    // the row's values begin.
    buf.push_back('\0');
    encodeRow(row, buf);
    return digestOf(buf);
}

// Scales the time by a million and adds the version, so versions order changes made at the same
// time: time 1700 with version 3 gives 1700000003. A version that is not an integer counts as 0.
// found is written unconditionally and must not be null.
qint64 clockFrom(const JsonValue &updatedAt, const JsonValue &createdAt, const JsonValue &version, bool *found)
{
    const JsonValue &time = updatedAt.isInteger() ? updatedAt : createdAt;
    *found = time.isInteger();
    // The 0 returned here means nothing by itself; only found tells it from a real clock of 0.
    if (!*found)
        return 0;
    return time.toInteger() * 1000000 + (version.isInteger() ? version.toInteger() : 0);
}

} // namespace korvane::replica
