#pragma once

// Raw prepared statements for building shop-sized fixtures fast, past the
// table layer the benches measure.

#include "core/database/migrations.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace korvane::bench {

class Raw {
public:
    Raw(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Raw() { sqlite3_finalize(stmt_); }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    Raw &text(int i, const QByteArray &v)
    {
        sqlite3_bind_text(stmt_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Raw &text(int i, const QString &v) { return text(i, v.toUtf8()); }
    Raw &null(int i)
    {
        sqlite3_bind_null(stmt_, i);
        return *this;
    }
    // NULL for a null array.
    Raw &textOrNull(int i, const QByteArray &v) { return v.isNull() ? null(i) : text(i, v); }
    Raw &integer(int i, qint64 v)
    {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    // Runs the statement once and makes it ready for the next values.
    void step()
    {
        const int rc = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

inline void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// The read indexes slow a fixture written row by row the most: drop them
// before it and build each again in one pass after.
inline void dropReadIndexes(sqlite3 *h)
{
    static const QRegularExpression name(QStringLiteral(R"(INDEX IF NOT EXISTS (\w+) ON)"));
    for (const QString &sql : Migrations::readIndexes())
        exec(h, ("DROP INDEX IF EXISTS " + name.match(sql).captured(1)).toUtf8().constData());
}

inline void buildReadIndexes(sqlite3 *h)
{
    for (const QString &sql : Migrations::readIndexes())
        exec(h, sql.toUtf8().constData());
}

// "company-1" with role "role-1", user "user-1" and warehouse "wh-main".
inline void writeShopBasics(sqlite3 *h)
{
    exec(h, "INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
            "VALUES ('company-1', 1740824130, 1740824130, 'device-1', 'Loja')");
    exec(h, "INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
            "VALUES ('role-1', 1740824130, 1740824130, 'device-1', 'company-1', 'Admin')");
    exec(h, "INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, name, username) "
            "VALUES ('user-1', 1740824130, 1740824130, 'device-1', 'company-1', 'role-1', 'Ana', 'ana')");
    exec(h, "INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
            "VALUES ('wh-main', 1740824130, 1740824130, 'device-1', 'company-1', 'Principal', 'A01')");
}

// Register "reg-1" of "wh-main" with its session "cs-1", opened by "user-1".
inline void writeOpenCashSession(sqlite3 *h)
{
    exec(h, "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
            "VALUES ('reg-1', 0, 0, 'device-1', 'company-1', 'wh-main', 'Caixa 1')");
    exec(h, "INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, opened_by, "
            "opening_minor) VALUES ('cs-1', 0, 0, 'device-1', 'reg-1', 'user-1', 0)");
}

// The id of the bench shop's product i.
inline QString productId(int i)
{
    return QStringLiteral("p-%1").arg(i, 6, 10, QLatin1Char('0'));
}

// Products 0..count-1 at time t, each with one primary barcode and more
// stock in "wh-main" than any bench sells.
inline void writeStockedProducts(sqlite3 *h, int count, qint64 t, const std::function<QString(int)> &name,
                                 const std::function<QString(int)> &barcode)
{
    Raw product(h, "INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                   "cost_minor, sale_minor) VALUES (?, ?, ?, 'device-1', 'company-1', ?, ?, ?)");
    Raw code(h, "INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, barcode, "
                "primary_barcode) VALUES (?, ?, ?, 'device-1', ?, ?, 1)");
    Raw balance(h, "INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                   "VALUES (?, 'wh-main', ?, ?)");
    for (int i = 0; i < count; ++i) {
        const QString id = productId(i);
        product.text(1, id).integer(2, t).integer(3, t).text(4, name(i)).integer(5, 500 + i % 900)
            .integer(6, 1000 + i % 900).step();
        code.text(1, QStringLiteral("b-%1").arg(i)).integer(2, t).integer(3, t).text(4, id).text(5, barcode(i)).step();
        balance.text(1, id).integer(2, qint64(1) << 40).integer(3, t).step();
    }
}

// count paid one-line sales before t, over the first products; with a cash
// payment each when asked. Their ids sort in the order they were made, as
// the program's version-7 ids do.
inline void writePastSales(sqlite3 *h, int count, int products, qint64 t, bool payments)
{
    Raw sale(h, "INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                "VALUES (?, ?, ?, 'device-1', 'company-1', 'wh-main', ?, 'paid', ?, ?, ?, ?, 'user-1')");
    Raw item(h, "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, "
                "unit_price_minor, unit_cost_minor, total_minor, delivered_quantity_milli) "
                "VALUES (?, ?, ?, 'item', 1000, ?, ?, ?, 1000)");
    Raw payment(h, "INSERT INTO payments (id, created_at, updated_at, device_id, company_id, sale_id, method, "
                   "amount_minor) VALUES (?, ?, ?, 'device-1', 'company-1', ?, 'cash', ?)");
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(8, '0');
        const QByteArray id = QByteArray("s-") + number;
        const qint64 at = t - count + i;
        const qint64 price = 1000 + i % 900;
        sale.text(1, id).integer(2, at).integer(3, at).text(4, QByteArray("OLD-") + QByteArray::number(i))
            .integer(5, price).integer(6, price).integer(7, price / 2).integer(8, price).step();
        item.text(1, QByteArray("si-") + number).text(2, id).text(3, productId(i % products))
            .integer(4, price).integer(5, price / 2).integer(6, price).step();
        if (payments)
            payment.text(1, QByteArray("pay-") + number).integer(2, at).integer(3, at).text(4, id)
                .integer(5, price).step();
    }
}

} // namespace korvane::bench
