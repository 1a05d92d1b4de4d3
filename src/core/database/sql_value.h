#pragma once

#include "core/utils/timestamp.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>
#include <vector>

namespace korvane {

// One value bound into or read out of SQLite: NULL, an integer, a real or a text.
class SqlValue {
public:
    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : v_(static_cast<qint64>(v)) {}
    SqlValue(qint64 v) : v_(v) {}
    SqlValue(double v) : v_(v) {}
    SqlValue(bool v) : v_(static_cast<qint64>(v ? 1 : 0)) {}
    SqlValue(const QString &v) : v_(v) {}
    SqlValue(QString &&v) : v_(std::move(v)) {}
    SqlValue(const char *v) : v_(QString::fromUtf8(v)) {}
    SqlValue(Timestamp t) : v_(t.sqlSeconds()) {}
    template <typename T>
    SqlValue(const std::optional<T> &v)
    {
        if (v)
            *this = SqlValue(*v);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isInteger() const { return std::holds_alternative<qint64>(v_); }
    bool isReal() const { return std::holds_alternative<double>(v_); }
    bool isText() const { return std::holds_alternative<QString>(v_); }

    // Integer view: a real is truncated toward zero, a text parsed as a decimal integer.
    qint64 toInteger() const;
    double toReal() const;
    // Text view: numbers in decimal, NULL as an empty text.
    QString toText() const;
    const QString *textPtr() const { return std::get_if<QString>(&v_); }
    const qint64 *integerPtr() const { return std::get_if<qint64>(&v_); }
    const double *realPtr() const { return std::get_if<double>(&v_); }

    // Diagnostic text: NULL as "null".
    QString debugText() const;

    friend bool operator==(const SqlValue &a, const SqlValue &b) { return a.v_ == b.v_; }

private:
    std::variant<std::monostate, qint64, double, QString> v_;
};

using SqlValues = std::vector<SqlValue>;

size_t qHash(const SqlValue &v, size_t seed = 0);

} // namespace korvane
