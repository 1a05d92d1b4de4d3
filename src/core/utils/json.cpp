/*
 * Parses JSON text into JsonValue trees and writes such trees back as compact text. parseJson()
 * runs a recursive-descent parser that moves one cursor over the text and gives up at the first
 * error, so a caller gets either a whole tree or a null value with a message. Writing recurses
 * through writeTo(), with strings escaped by writeJsonString(); its byte version does the same for
 * UTF-8 and falls back on the QString version for input it can't copy as it is. The accessors
 * don't throw on a value of another type but return zero, null or an empty container.
 */
#include "core/utils/json.h"

#include <QSet>

#include <charconv>
#include <cmath>
#include <limits>

namespace korvane {

namespace {
// array() and object() return references, so the empty result for other types needs an object that
// outlives the call.
const JsonArray kEmptyArray;
const JsonObject kEmptyObject;
} // namespace

// Doubles are cut towards zero, 2.9 to 2 and -2.9 to -2. Types that are not numbers give 0.
qint64 JsonValue::toInteger() const
{
    if (isInteger())
        return std::get<qint64>(v_);
    if (isDouble()) {
        // Saturate: converting an out-of-range double is undefined behaviour.
        const double d = std::get<double>(v_);
        // NaN would pass both range checks below, as its comparisons are false, and reach the
        // cast.
        if (std::isnan(d))
            return 0;
        // The bound is 2^63, which a double holds exactly, while the largest qint64 is one less
        // and has no exact double; hence >= here. The lower bound, -2^63, does fit a qint64, hence
        // the strict < below.
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        if (d < -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    return 0;
}

double JsonValue::toDouble() const
{
    if (isDouble())
        return std::get<double>(v_);
    // Integers beyond 2^53 in magnitude may be rounded, as a double has no more exact digits.
    if (isInteger())
        return static_cast<double>(std::get<qint64>(v_));
    return 0;
}

const JsonArray &JsonValue::array() const
{
    return isArray() ? *std::get<std::shared_ptr<JsonArray>>(v_) : kEmptyArray;
}

const JsonObject &JsonValue::object() const
{
    return isObject() ? *std::get<std::shared_ptr<JsonObject>>(v_) : kEmptyObject;
}

// Searches the pairs from the front. An absent key and a key holding null both give null, so a
// caller that must tell them apart has to look through object() itself.
JsonValue JsonValue::value(QStringView key) const
{
    for (const auto &[k, v] : object())
        if (k == key)
            return v;
    return {};
}

void writeJsonString(QString &out, QStringView s)
{
    out += QLatin1Char('"');
    qsizetype plain = 0; // start of the run of characters copied as they are
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        // Only control characters, the quote and the backslash need an escape; "/" and non-ASCII
        // text are written as they are.
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        // Writes the run before this character, then starts the next run after it. For a"b the run
        // "a" goes out at i = 1, then the escaped quote, and the final append adds "b".
        out.append(s.sliced(plain, i - plain));
        plain = i + 1;
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
    }
    out.append(s.sliced(plain));
    out += QLatin1Char('"');
}

namespace {
// Length of the well-formed UTF-8 sequence at p (1..4), or 0. Strict: no
// overlong forms, no surrogates, nothing above U+10FFFF; U+FEFF is left to
// the general path too, so only sequences that survive a round trip through
// QString unchanged are copied as they are.
int utf8Sequence(const unsigned char *p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // Lead bytes c0 and c1 are left out because they could only begin overlong forms. The length
    // is tested before p[1] is read, so a sequence cut off at the end gives 0 without reading past
    // it.
    if (c >= 0xc2 && c <= 0xdf)
        return left >= 2 && (p[1] & 0xc0) == 0x80 ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        if (left < 3 || (p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80)
            return 0;
        if (c == 0xe0 && p[1] < 0xa0)
            return 0; // overlong
        if (c == 0xed && p[1] >= 0xa0)
            return 0; // surrogate
        if (c == 0xef && p[1] == 0xbb && p[2] == 0xbf)
            return 0; // byte order mark
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (left < 4 || (p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80 || (p[3] & 0xc0) != 0x80)
            return 0;
        // With f0, a second byte below 0x90 would encode a character under U+10000, which belongs
        // in three bytes.
        if (c == 0xf0 && p[1] < 0x90)
            return 0;
        // With f4, a second byte from 0x90 up would lie above U+10FFFF.
        if (c == 0xf4 && p[1] >= 0x90)
            return 0;
        return 4;
    }
    // What remains can't start a character: continuation bytes, c0, c1 and everything from f5 up.
    return 0;
}
} // namespace

void writeJsonString(QByteArray &out, QByteArrayView utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype n = utf8.size();
    // Remembered so the fallback can remove just what this call wrote and keep the text already in
    // out.
    const qsizetype start = out.size();
    out.append('"');
    // Runs of characters that need no escape are copied whole: a shop's
    // first synchronisation writes every text of every row through here.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // A valid sequence stays in the current run: i moves on while plain stays, so the bytes
        // are copied with the run later.
        if (c >= 0x80) {
            const int len = utf8Sequence(p + i, n - i);
            if (len == 0) {
                // Not plain UTF-8: the text as the QString writer sees it.
                out.truncate(start);
                // The whole text is converted again, not just the rest; fromUtf8() puts
                // replacement characters where the bytes are malformed.
                QString quoted;
                writeJsonString(quoted, QString::fromUtf8(utf8));
                out.append(quoted.toUtf8());
                return;
            }
            i += len;
            continue;
        }
        // Only a control character, a quote or a backslash gets this far, so the run ends here.
        out.append(utf8.data() + plain, i - plain);
        switch (c) {
        case '"': out.append(QByteArrayView("\\\"")); break;
        case '\\': out.append(QByteArrayView("\\\\")); break;
        case '\b': out.append(QByteArrayView("\\b")); break;
        case '\f': out.append(QByteArrayView("\\f")); break;
        case '\n': out.append(QByteArrayView("\\n")); break;
        case '\r': out.append(QByteArrayView("\\r")); break;
        case '\t': out.append(QByteArrayView("\\t")); break;
        default: {
            static const char hex[] = "0123456789abcdef";
            // c is below 0x20, so the first two digits are fixed zeros and the byte's two halves
            // give the others: 0x1f gives '1' and 'f'. The array has no terminator, so its length
            // is passed.
            const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escaped, 6);
        }
        }
        plain = ++i;
    }
    out.append(utf8.data() + plain, n - plain);
    out.append('"');
}

void JsonValue::writeTo(QString &out) const
{
    if (isNull()) {
        out += QLatin1String("null");
    } else if (isBool()) {
        out += std::get<bool>(v_) ? QLatin1String("true") : QLatin1String("false");
    } else if (isInteger()) {
        out += QString::number(std::get<qint64>(v_));
    } else if (isDouble()) {
        const double d = std::get<double>(v_);
        // JSON has no NaN or infinity, so these become null. Whole doubles below 1e15 in magnitude
        // get ".0", so 3.0 is written "3.0" and reads back as a double, not an integer. The rest
        // use 17 significant digits, enough to identify a double exactly.
        if (!std::isfinite(d))
            out += QLatin1String("null");
        else if (d == std::floor(d) && std::fabs(d) < 1e15)
            out += QString::number(static_cast<qint64>(d)) + QLatin1String(".0");
        else
            out += QString::number(d, 'g', 17);
    } else if (isString()) {
        writeJsonString(out, std::get<QString>(v_));
    } else if (isArray()) {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto &item : array()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            item.writeTo(out);
        }
        out += QLatin1Char(']');
    } else {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[k, v] : object()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            // Keys need the same escaping as string values.
            writeJsonString(out, k);
            out += QLatin1Char(':');
            v.writeTo(out);
        }
        out += QLatin1Char('}');
    }
}

QString JsonValue::toJsonText() const
{
    QString out;
    writeTo(out);
    return out;
}

bool operator==(const JsonValue &a, const JsonValue &b)
{
    // Values of different types are never equal, so the integer 1 differs from the double 1.0.
    if (a.v_.index() != b.v_.index())
        return false;
    // Arrays and objects sit behind shared pointers, and comparing the variants would compare
    // those pointers; the contents are compared instead.
    if (a.isArray())
        return a.array() == b.array();
    if (a.isObject())
        return a.object() == b.object();
    return a.v_ == b.v_;
}

namespace {

// Each parse step starts with pos_ on the first character of its construct and, on success, leaves
// it just past the last. A step that fails returns false, and its callers pass that straight up
// without reading on.
class JsonParser {
public:
    explicit JsonParser(QStringView text) : text_(text) {}

    bool parseDocument(JsonValue &out)
    {
        skipBlanks();
        if (!parseValue(out, 0))
            return false;
        skipBlanks();
        // A document holds one value, so "1 2" fails here at offset 2.
        if (pos_ != text_.size())
            return fail(QStringLiteral("unexpected text after the value"));
        return true;
    }

    // The offset counts UTF-16 units from 0 and is only meaningful after a failed parse.
    QString error() const { return QStringLiteral("%1 at offset %2").arg(error_).arg(pos_); }

private:
    // Bounds the recursion, so deeply nested text ends in an error and not in an exhausted stack:
    // 512 nested arrays are accepted, a 513th level fails.
    static constexpr int kMaxDepth = 512;
    // Number of keys up to which parseObject() looks for duplicates by scanning.
    static constexpr size_t kScanKeys = 24;

    // Returns false so that a caller can set the message and leave in one statement.
    bool fail(const QString &message)
    {
        error_ = message;
        return false;
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    // The 0 at the end matches no token, so callers can compare without an end test. A real NUL
    // character looks the same, so atEnd() has to decide where the difference matters.
    char16_t peek() const { return atEnd() ? 0 : text_.at(pos_).unicode(); }

    void skipBlanks()
    {
        while (!atEnd()) {
            // Just the four blanks JSON allows; any other space character is left for the caller
            // to reject.
            const char16_t c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++pos_;
        }
    }

    bool expectWord(QStringView word)
    {
        // Only the prefix is matched: "truex" passes here and fails in the caller, which finds "x"
        // where a separator or the end should be.
        if (text_.mid(pos_).startsWith(word)) {
            pos_ += word.size();
            return true;
        }
        return fail(QStringLiteral("invalid literal"));
    }

    // Blanks must already be skipped. Only arrays and objects add a level to depth. out may be set
    // before a literal is confirmed, which does no harm because parseJson() drops the value on
    // failure.
    bool parseValue(JsonValue &out, int depth)
    {
        switch (peek()) {
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            QString s;
            if (!parseString(s))
                return false;
            out = JsonValue(std::move(s));
            return true;
        }
        case 't':
            out = JsonValue(true);
            return expectWord(u"true");
        case 'f':
            out = JsonValue(false);
            return expectWord(u"false");
        case 'n':
            out = JsonValue();
            return expectWord(u"null");
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                return parseNumber(out);
            return fail(atEnd() ? QStringLiteral("unexpected end of text") : QStringLiteral("unexpected character"));
        }
    }

    bool parseObject(JsonValue &out, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("nesting too deep"));
        ++pos_; // '{'
        JsonObject object;
        QSet<QString> keys;
        skipBlanks();
        // The empty object is handled before the loop, where a key is required. That way {"a":1,}
        // still fails, as a comma must be followed by another key.
        if (peek() == '}') {
            ++pos_;
            out = JsonValue(std::move(object));
            return true;
        }
        for (;;) {
            skipBlanks();
            if (peek() != '"')
                return fail(QStringLiteral("expected a key"));
            QString key;
            if (!parseString(key))
                return false;
            // Small objects are searched in place; a set only pays for big ones.
            if (object.size() < kScanKeys) {
                for (const auto &entry : object) {
                    if (entry.first == key)
                        return fail(QStringLiteral("duplicate key"));
                }
            } else {
                // Filled once, when the 25th key arrives and 24 are already stored. It is never
                // empty after that, so the test also tells whether it has been filled.
                if (keys.isEmpty()) {
                    for (const auto &entry : object)
                        keys.insert(entry.first);
                }
                // A repeated key fails the whole document, so value() never has two candidates to
                // choose from in parsed text.
                if (keys.contains(key))
                    return fail(QStringLiteral("duplicate key"));
                keys.insert(key);
            }
            skipBlanks();
            if (peek() != ':')
                return fail(QStringLiteral("expected ':'"));
            ++pos_;
            skipBlanks();
            JsonValue value;
            // depth is passed on unchanged because parseValue() adds the level for a nested
            // container.
            if (!parseValue(value, depth))
                return false;
            object.emplace_back(std::move(key), std::move(value));
            skipBlanks();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                out = JsonValue(std::move(object));
                return true;
            }
            return fail(QStringLiteral("expected ',' or '}'"));
        }
    }

    bool parseArray(JsonValue &out, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("nesting too deep"));
        ++pos_; // '['
        JsonArray array;
        skipBlanks();
        // As with objects, "]" is accepted here only for an empty array; in [1,] it reaches
        // parseValue() and is an unexpected character.
        if (peek() == ']') {
            ++pos_;
            out = JsonValue(std::move(array));
            return true;
        }
        for (;;) {
            skipBlanks();
            JsonValue value;
            if (!parseValue(value, depth))
                return false;
            array.push_back(std::move(value));
            skipBlanks();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                out = JsonValue(std::move(array));
                return true;
            }
            return fail(QStringLiteral("expected ',' or ']'"));
        }
    }

    bool parseHex4(char16_t &unit)
    {
        // Checked up front, so the loop can read four characters without an end test.
        if (pos_ + 4 > text_.size())
            return fail(QStringLiteral("incomplete \\u escape"));
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = text_.at(pos_ + i).unicode();
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return fail(QStringLiteral("invalid \\u escape"));
            // For 00e9 unit goes 0, 0, 14, then 14 * 16 + 9 = 233.
            unit = char16_t(unit * 16 + digit);
        }
        // Moved only once all four digits are good, so an error points at the first of them.
        pos_ += 4;
        return true;
    }

    // Appends to out, so callers pass an empty string.
    bool parseString(QString &out)
    {
        ++pos_; // opening quote
        for (;;) {
            if (atEnd())
                return fail(QStringLiteral("unterminated string"));
            const char16_t c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Raw control characters, line breaks included, are not allowed inside a string and
            // must be written as escapes.
            if (c < 0x20)
                return fail(QStringLiteral("control character in string"));
            if (c != '\\') {
                // A run of plain characters is copied at once.
                const qsizetype start = pos_;
                // The first character is already known to be plain, so each run takes at least one
                // and the outer loop moves on.
                while (pos_ < text_.size()) {
                    const char16_t d = text_.at(pos_).unicode();
                    if (d == '"' || d == '\\' || d < 0x20)
                        break;
                    ++pos_;
                }
                out.append(text_.sliced(start, pos_ - start));
                continue;
            }
            ++pos_;
            if (atEnd())
                return fail(QStringLiteral("unterminated string"));
            const char16_t e = peek();
            ++pos_;
            switch (e) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                // UTF-16 code units, so a surrogate pair written as two
                // escapes joins up by itself.
                char16_t unit = 0;
                if (!parseHex4(unit))
                    return false;
                out += QChar(unit);
                break;
            }
            default:
                // Steps back so the reported offset is that of the bad escape letter.
                --pos_;
                return fail(QStringLiteral("invalid escape"));
            }
        }
    }

    static bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

    // The JSON grammar is checked by hand first and the span then converted. A fraction or
    // exponent makes the result a double even when it is whole: 1e2 gives 100.0.
    bool parseNumber(JsonValue &out)
    {
        const qsizetype start = pos_;
        bool integral = true;
        if (peek() == '-')
            ++pos_;
        // A leading zero stands alone: "01" ends after the 0, and the caller then rejects the "1".
        if (peek() == '0') {
            ++pos_;
        } else if (isDigit(peek())) {
            while (isDigit(peek()))
                ++pos_;
        } else {
            return fail(QStringLiteral("invalid number"));
        }
        if (peek() == '.') {
            integral = false;
            ++pos_;
            if (!isDigit(peek()))
                return fail(QStringLiteral("invalid number"));
            while (isDigit(peek()))
                ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++pos_;
            if (peek() == '+' || peek() == '-')
                ++pos_;
            if (!isDigit(peek()))
                return fail(QStringLiteral("invalid number"));
            while (isDigit(peek()))
                ++pos_;
        }

        // The span is plain ASCII by now.
        const QByteArray ascii = text_.mid(start, pos_ - start).toLatin1();
        const char *first = ascii.constData();
        const char *last = first + ascii.size();
        // An integer too big for qint64 falls through to the double conversion:
        // 9223372036854775808 is read as a double, not refused.
        if (integral) {
            qint64 value = 0;
            const auto [end, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && end == last) {
                out = JsonValue(value);
                return true;
            }
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        // from_chars reports numbers that are too large and too small with the same code, and
        // isTiny() tells them apart: 1e-400 becomes zero, 1e400 is an error.
        if (ec == std::errc::result_out_of_range && isTiny(ascii)) {
            // Below the smallest double: zero, as any reader would round it.
            value = ascii.startsWith('-') ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != last || !std::isfinite(value)) {
            // Goes back to the start so the error offset points at the number and not past it.
            pos_ = start;
            return fail(QStringLiteral("number out of range"));
        }
        out = JsonValue(value);
        return true;
    }

    // Whether a well-formed number lies below 1 in magnitude: the position of
    // its first significant digit plus its exponent is negative.
    static bool isTiny(const QByteArray &number)
    {
        qsizetype i = number.startsWith('-') ? 1 : 0;
        qint64 magnitude = 0; // decimal position of the first significant digit
        bool significant = false;
        bool afterPoint = false;
        // In 0.001e2 the two zeros after the point and the 1 bring magnitude to -3, and the
        // exponent 2 makes it -1, so the number is tiny (0.1). In 12.5e3 the 2 raises it to 1, and
        // the sum 4 is not negative.
        for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
            const char c = number[i];
            if (c == '.') {
                afterPoint = true;
            } else if (!significant && c == '0') {
                if (afterPoint)
                    --magnitude;
            } else if (!significant) {
                significant = true;
                if (afterPoint)
                    --magnitude;
            } else if (!afterPoint) {
                ++magnitude;
            }
        }
        qint64 exponent = 0;
        bool negative = false;
        if (i < number.size()) {
            // parseNumber() has made sure that at least one digit follows the "e" and its sign, so
            // reading number[i] stays inside the text.
            ++i;
            if (number[i] == '+' || number[i] == '-')
                negative = number[i++] == '-';
            // Capped at every step, so an exponent with very many digits can't overflow the sum.
            for (; i < number.size(); ++i)
                exponent = std::min<qint64>(exponent * 10 + (number[i] - '0'), 1000000);
        }
        return magnitude + (negative ? -exponent : exponent) < 0;
    }

    // A view, not a copy: the text must outlive the parser.
    QStringView text_;
    qsizetype pos_ = 0;
    QString error_;
};

} // namespace

JsonValue parseJson(QStringView text, QString *error)
{
    JsonParser parser(text);
    JsonValue value;
    if (!parser.parseDocument(value)) {
        if (error)
            *error = parser.error();
        return {};
    }
    // Cleared on success, so a caller may reuse the string and, like releaseFor(), take an empty
    // one as the sign that the text was valid.
    if (error)
        error->clear();
    return value;
}

} // namespace korvane
