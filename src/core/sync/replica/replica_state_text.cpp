/*
 * Writes first row states as JSON text straight from table rows, and converts that text between a
 * full and a compact form. InitialStateWriter prepares the parts that are the same for every row
 * once, then writeHead and writeTail add the row's own. As writeHead gives each column the state's
 * clock, the clocks object can be rebuilt from the rest: compactStateText cuts it out at the
 * positions writeHead reports, and expandStateText makes it again. The markers searched for here
 * must match the writer's spelling byte for byte.
 */
#include "core/sync/replica/replica_state_text.h"

#include "core/network/drive_errors.h"

#include <charconv>
#include <cctype>

namespace korvane::replica {

namespace {

// Escaped once here with its colon, so writing a row only copies the bytes.
QByteArray quotedName(const QString &name)
{
    QByteArray quoted;
    writeJsonString(quoted, name.toUtf8());
    quoted.append(':');
    return quoted;
}

} // namespace

InitialStateWriter::InitialStateWriter(const ReplicaTable &table, const QString &source) : t_(table)
{
    // Member order and spelling as RowState::toJson writes them.
    head_.append(QByteArrayView("{\"table\":"));
    writeJsonString(head_, t_.name.toUtf8());
    head_.append(QByteArrayView(",\"pk\":{"));
    for (const QString &name : t_.primaryKeyNames)
        pkNames_.push_back(quotedName(name));
    for (const QString &name : t_.columns)
        columnNames_.push_back(quotedName(name));
    // Ends right where the revision's value belongs, so writeTail has to be the next thing
    // appended after writeHead.
    source_.append(QByteArrayView(",\"source\":"));
    writeJsonString(source_, source.toUtf8());
    source_.append(QByteArrayView(",\"revision\":"));
}

void InitialStateWriter::write(QByteArray &out, const TableRow &row, qint64 clock, const QString &revision,
                               qsizetype *clocksFrom, qsizetype *clocksTo) const
{
    writeHead(out, row, clock, clocksFrom, clocksTo);
    writeTail(out, revision);
}

// Leaves the JSON unfinished until writeTail closes it. The text is appended, and the reported
// positions count from the start of out: if out already held other text, they must be shifted
// before they index this state alone.
void InitialStateWriter::writeHead(QByteArray &out, const TableRow &row, qint64 clock, qsizetype *clocksFrom,
                                   qsizetype *clocksTo) const
{
    out.append(head_);
    for (size_t k = 0; k < t_.primaryKey.size(); ++k) {
        if (k)
            out.append(',');
        out.append(pkNames_[k]);
        appendPortableValue(out, row, t_.primaryKey[k]);
    }
    out.append(QByteArrayView("},\"data\":{"));
    for (int i = 0; i < t_.columns.size(); ++i) {
        if (i)
            out.append(',');
        out.append(columnNames_[size_t(i)]);
        appendPortableValue(out, row, i);
    }
    out.append(QByteArrayView("},\"clocks\":"));
    // Taken before the opening brace, and the end after the closing one, so the range covers the
    // whole clocks value.
    if (clocksFrom)
        *clocksFrom = out.size();
    out.append('{');
    char digits[24];
    // Only a view of digits, formatted once and used for each column and for the state itself.
    const QByteArrayView clockText(digits, std::to_chars(digits, digits + sizeof(digits), clock).ptr - digits);
    for (int i = 0; i < t_.columns.size(); ++i) {
        if (i)
            out.append(',');
        out.append(columnNames_[size_t(i)]);
        out.append(clockText);
    }
    out.append('}');
    if (clocksTo)
        *clocksTo = out.size();
    out.append(QByteArrayView(",\"clock\":"));
    out.append(clockText);
    out.append(source_);
}

// The null base and the initial flag are fixed, so this ending suits only a row's first state.
void InitialStateWriter::writeTail(QByteArray &out, const QString &revision)
{
    writeJsonString(out, revision.toUtf8());
    out.append(QByteArrayView(",\"base\":null,\"initial\":true}"));
}

namespace {

// Where a compact state's implicit clocks stand: right after its data.
constexpr QByteArrayView kImplicitClocks("},\"clocks\":1,\"clock\":");
// Also the end of kImplicitClocks, which lets expandStateText step back to the clock member by
// length alone.
constexpr QByteArrayView kClockMember(",\"clock\":");
constexpr QByteArrayView kDataStart(",\"data\":{");

// The end of the JSON string or scalar starting at i (one past it), or -1.
qsizetype skipScalar(QByteArrayView text, qsizetype i)
{
    if (i >= text.size())
        return -1;
    if (text[i] == '"') {
        for (++i; i < text.size(); ++i) {
            // Steps over the escaped character, so an escaped quote does not end the string.
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                return i + 1;
        }
        return -1;
    }
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != '{' && text[i] != '[')
        ++i;
    // Column values are scalars, so a brace or bracket opening here, or the text running out, is
    // an error. For 12,"b" the result is 2, the position of the comma.
    return i < text.size() && (text[i] == ',' || text[i] == '}') ? i : -1;
}

} // namespace

// Puts 1 in place of the clocks object: "clocks":{"id":7,"name":7},"clock":7 becomes
// "clocks":1,"clock":7. Correct only when every column clock equals the state's. out is cleared
// first, so full must not be a view of it.
void compactStateText(QByteArrayView full, qsizetype clocksFrom, qsizetype clocksTo, QByteArray &out)
{
    out.clear();
    out.reserve(full.size() - (clocksTo - clocksFrom) + 1);
    out.append(full.first(clocksFrom));
    out.append('1');
    out.append(full.sliced(clocksTo));
}

// False means that the text is not in compact form; out is then left untouched and stored can be
// used as it is.
bool expandStateText(QByteArrayView stored, QByteArray &out)
{
    // Quotes inside a JSON string are escaped, so a column's text cannot be mistaken for this
    // marker.
    const qsizetype clocks = stored.indexOf(kImplicitClocks);
    if (clocks < 0)
        return false;
    const qsizetype data = stored.indexOf(kDataStart);
    if (data < 0 || data > clocks)
        throw DriveFormatError(QStringLiteral("A kept row state is damaged."));
    // The clock's digits follow the marker.
    const qsizetype clockFrom = clocks + kImplicitClocks.size();
    qsizetype clockTo = clockFrom;
    while (clockTo < stored.size() && (std::isdigit(static_cast<unsigned char>(stored[clockTo])) || stored[clockTo] == '-'))
        ++clockTo;
    const QByteArrayView clockText = stored.sliced(clockFrom, clockTo - clockFrom);
    if (clockText.isEmpty())
        throw DriveFormatError(QStringLiteral("A kept row state is damaged."));

    out.clear();
    out.reserve(stored.size() * 2);
    // The marker begins with the brace that closes data, hence the one extra byte.
    out.append(stored.first(clocks + 1)); // through the data's closing brace
    out.append(QByteArrayView(",\"clocks\":{"));
    // Each data member's name, as written there, at the state's clock.
    qsizetype i = data + kDataStart.size();
    bool first = true;
    while (i < clocks) {
        const qsizetype nameEnd = skipScalar(stored, i);
        if (nameEnd < 0 || stored[i] != '"' || nameEnd >= clocks || stored[nameEnd] != ':')
            throw DriveFormatError(QStringLiteral("A kept row state is damaged."));
        if (!first)
            out.append(',');
        first = false;
        out.append(stored.sliced(i, nameEnd + 1 - i));
        out.append(clockText);
        const qsizetype valueEnd = skipScalar(stored, nameEnd + 1);
        // A value may end exactly at clocks, where the closing brace of data stands; that was the
        // last member. Otherwise it ends at a comma, and the next name starts one past it.
        if (valueEnd < 0 || valueEnd > clocks)
            throw DriveFormatError(QStringLiteral("A kept row state is damaged."));
        i = valueEnd == clocks ? clocks : valueEnd + 1;
    }
    out.append('}');
    // Resumes at the ,"clock": member inside the marker, so the state's clock and all that follows
    // are copied as stored.
    out.append(stored.sliced(clocks + kImplicitClocks.size() - kClockMember.size()));
    return true;
}

} // namespace korvane::replica
