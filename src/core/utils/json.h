#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
// Keys stay in the order the caller gives them.
using JsonObject = std::vector<std::pair<QString, JsonValue>>;

// A JSON value whose integers stay exact 64-bit numbers and whose objects keep
// their key order, so payload texts and checksums are stable.
class JsonValue {
public:
    JsonValue() = default; // null
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v_(b) {}
    JsonValue(int i) : v_(static_cast<qint64>(i)) {}
    JsonValue(qint64 i) : v_(i) {}
    JsonValue(double d) : v_(d) {}
    JsonValue(const QString &s) : v_(s) {}
    JsonValue(QString &&s) : v_(std::move(s)) {}
    JsonValue(const char *s) : v_(QString::fromUtf8(s)) {}
    JsonValue(JsonArray a) : v_(std::make_shared<JsonArray>(std::move(a))) {}
    JsonValue(JsonObject o) : v_(std::make_shared<JsonObject>(std::move(o))) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInteger() const { return std::holds_alternative<qint64>(v_); }
    bool isDouble() const { return std::holds_alternative<double>(v_); }
    bool isString() const { return std::holds_alternative<QString>(v_); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<JsonArray>>(v_); }
    bool isObject() const { return std::holds_alternative<std::shared_ptr<JsonObject>>(v_); }

    bool toBool() const { return isBool() && std::get<bool>(v_); }
    qint64 toInteger() const;
    double toDouble() const;
    QString toString() const { return isString() ? std::get<QString>(v_) : QString(); }
    const JsonArray &array() const;
    const JsonObject &object() const;
    // The value under key in an object, or null.
    JsonValue value(QStringView key) const;

    // Compact text: no blanks, keys in order, integers exact, non-ASCII kept.
    QString toJsonText() const;
    void writeTo(QString &out) const;

    friend bool operator==(const JsonValue &a, const JsonValue &b);

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<JsonArray>,
                 std::shared_ptr<JsonObject>>
        v_;
};

// Appends s as a JSON string literal.
void writeJsonString(QString &out, QStringView s);
// The same literal for UTF-8 text, appended as UTF-8: the bytes the line above
// writes for QString::fromUtf8(utf8), without the round trip for well-formed text.
void writeJsonString(QByteArray &out, QByteArrayView utf8);

// Reads JSON text. Integers that fit in 64 bits stay exact integers; numbers
// with a fraction or an exponent, or too large for 64 bits, become doubles;
// object keys keep their order. Malformed text (including duplicate keys,
// numbers beyond the double range and nesting deeper than 512) gives a null
// value and, when error is given, a description with the offset; on success
// *error is cleared. Pass error to tell a bad text from a "null" one.
JsonValue parseJson(QStringView text, QString *error = nullptr);

} // namespace korvane
