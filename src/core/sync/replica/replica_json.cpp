/*
 * Writes JSON values in one canonical text, so that two values can be compared as strings, and
 * parses bytes as strict UTF-8 JSON. writeCanonical walks a value recursively, and the two
 * comparison helpers rest on it.
 */
#include "core/sync/replica/replica_json.h"

#include "core/network/drive_errors.h"

#include <QStringDecoder>

#include <algorithm>

namespace korvane::replica {

void writeCanonical(const JsonValue &value, QString &out)
{
    if (value.isObject()) {
        const JsonObject &members = value.object();
        // Pointers are sorted, so no key or value is copied; they stay valid because value is not
        // changed during the call.
        std::vector<const std::pair<QString, JsonValue> *> sorted;
        sorted.reserve(members.size());
        for (const auto &m : members)
            sorted.push_back(&m);
        // QString's operator< compares UTF-16 code units, as the format needs.
        std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->first < b->first; });
        out += QLatin1Char('{');
        bool first = true;
        for (const auto *m : sorted) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeJsonString(out, m->first);
            out += QLatin1Char(':');
            writeCanonical(m->second, out);
        }
        out += QLatin1Char('}');
    } else if (value.isArray()) {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto &item : value.array()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeCanonical(item, out);
        }
        out += QLatin1Char(']');
    } else {
        value.writeTo(out);
    }
}

QString canonicalText(const JsonValue &value)
{
    QString out;
    writeCanonical(value, out);
    return out;
}

bool canonicalEqual(const JsonValue &a, const JsonValue &b)
{
    // {"b":1,"a":2} and {"a":2,"b":1} both become {"a":2,"b":1} and are equal, while [1,2] and
    // [2,1] differ.
    return canonicalText(a) == canonicalText(b);
}

JsonValue parseUtf8Json(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a proxy that converts only when assigned to a QString, so the type must
    // be spelled out here: with auto, hasError() would be asked before any decoding.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw DriveFormatError(QStringLiteral("O conteúdo não é UTF-8 válido."));
    QString error;
    JsonValue value = parseJson(text, &error);
    if (!error.isEmpty())
        throw DriveFormatError(error);
    return value;
}

} // namespace korvane::replica
