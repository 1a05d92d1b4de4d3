#pragma once

// Raw prepared statements for building shop-sized fixtures fast, past the
// table layer the benches measure.

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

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

} // namespace korvane::bench
