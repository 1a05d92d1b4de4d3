#include "core/database/report_sums_schema.h"

#include "core/database/database.h"

#include <functional>
#include <tuple>

namespace korvane::reportsums {

namespace {

QString signed_(int sign, const QString &value)
{
    return sign < 0 ? QStringLiteral("-(%1)").arg(value) : QStringLiteral("(%1)").arg(value);
}

const QString kTotalsConflict = QStringLiteral(
    " ON CONFLICT (company_id, day) DO UPDATE SET sales_total_minor = sales_total_minor + excluded.sales_total_minor, "
    "sales_cost_minor = sales_cost_minor + excluded.sales_cost_minor, sale_count = sale_count + excluded.sale_count, "
    "returns_minor = returns_minor + excluded.returns_minor, stock_in_milli = stock_in_milli + excluded.stock_in_milli, "
    "stock_out_milli = stock_out_milli + excluded.stock_out_milli;");

QString productConflict(const char *key)
{
    return QStringLiteral(" ON CONFLICT (company_id, %1, product_id) DO UPDATE SET quantity_milli = quantity_milli + "
                          "excluded.quantity_milli, total_minor = total_minor + excluded.total_minor;")
        .arg(QLatin1String(key));
}

// Lines of a sale its service is still writing are not summed row by row:
// the service adds them at once (settleDeferredSale).
QString notDeferred(const QString &saleId)
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM report_sum_deferred d WHERE d.sale_id = %1)").arg(saleId);
}

// The product day and month statements of a sale's lines, grouped by
// product, for the sale `s`; `saleFrom` joins it in when it is no trigger's
// row. A deferred sale's lines are left to its settling unless `settling`.
QStringList saleLineSums(const QString &s, int sign, const QString &saleFrom, bool settling)
{
    const QString day = dayOf(s + QStringLiteral(".created_at"));
    const QString left = settling ? QStringLiteral("1") : notDeferred(s + QStringLiteral(".id"));
    QStringList sql;
    for (const auto &[table, key, keyValue] :
         {std::tuple{"report_product_days", "day", day}, std::tuple{"report_product_months", "month", monthOf(day)}}) {
        sql << QStringLiteral("INSERT INTO %1 (company_id, %2, product_id, quantity_milli, total_minor) "
                              "SELECT %3.company_id, %4, si.product_id, %5, %6 FROM report_sum_state st%7 "
                              "JOIN sale_items si ON si.sale_id = %3.id WHERE %8 AND %9 >= st.sales_from AND %10 "
                              "GROUP BY si.product_id")
                       .arg(QLatin1String(table), QLatin1String(key), s, keyValue,
                            signed_(sign, QStringLiteral("SUM(si.quantity_milli)")),
                            signed_(sign, QStringLiteral("SUM(si.total_minor)")), saleFrom, countedSale(s), day)
                       .arg(left)
                   + productConflict(key);
    }
    return sql;
}

// A sale's own figures, its lines and its returns, added (sign 1) or taken
// off (-1), for the row `s` (NEW or OLD) of a sale trigger.
QString saleDelta(const QString &s, int sign)
{
    const QString counted = countedSale(s);
    const QString day = dayOf(s + QStringLiteral(".created_at"));
    QString sql;
    sql += QStringLiteral("INSERT INTO report_day_totals (company_id, day, sales_total_minor, sales_cost_minor, "
                          "sale_count) SELECT %1.company_id, %2, %3, %4, %5 FROM report_sum_state st WHERE %6 AND %2 >= "
                          "st.sales_from")
               .arg(s, day, signed_(sign, s + QStringLiteral(".total_minor")),
                    signed_(sign, s + QStringLiteral(".cost_minor")), QString::number(sign), counted)
           + kTotalsConflict;
    sql += saleLineSums(s, sign, {}, false).join(QString());
    const QString returnDay = dayOf(QStringLiteral("r.created_at"));
    sql += QStringLiteral("INSERT INTO report_day_totals (company_id, day, returns_minor) "
                          "SELECT %1.company_id, %2, %3 FROM report_sum_state st JOIN sale_returns r ON r.sale_id = %1.id "
                          "WHERE %4 AND r.deleted_at IS NULL AND %2 >= st.sales_from GROUP BY %2")
               .arg(s, returnDay, signed_(sign, QStringLiteral("SUM(r.total_minor)")), counted)
           + kTotalsConflict;
    return sql;
}

// One sale line `l` added or taken off, when its sale counts.
QString lineDelta(const QString &l, int sign)
{
    const QString day = dayOf(QStringLiteral("s.created_at"));
    QString sql;
    for (const auto &[table, key, keyValue] :
         {std::tuple{"report_product_days", "day", day}, std::tuple{"report_product_months", "month", monthOf(day)}}) {
        sql += QStringLiteral("INSERT INTO %1 (company_id, %2, product_id, quantity_milli, total_minor) "
                              "SELECT s.company_id, %3, %4.product_id, %5, %6 FROM report_sum_state st "
                              "JOIN sales s ON s.id = %4.sale_id WHERE %7 AND %8 >= st.sales_from AND %9")
                   .arg(QLatin1String(table), QLatin1String(key), keyValue, l,
                        signed_(sign, l + QStringLiteral(".quantity_milli")),
                        signed_(sign, l + QStringLiteral(".total_minor")), countedSale(QStringLiteral("s")), day,
                        notDeferred(l + QStringLiteral(".sale_id")))
               + productConflict(key);
    }
    return sql;
}

// One return `r` added or taken off, when it stands and its sale counts.
QString returnDelta(const QString &r, int sign)
{
    const QString day = dayOf(r + QStringLiteral(".created_at"));
    return QStringLiteral("INSERT INTO report_day_totals (company_id, day, returns_minor) "
                          "SELECT s.company_id, %1, %2 FROM report_sum_state st JOIN sales s ON s.id = %3.sale_id "
                          "WHERE %4 AND %3.deleted_at IS NULL AND %1 >= st.sales_from")
               .arg(day, signed_(sign, r + QStringLiteral(".total_minor")), r, countedSale(QStringLiteral("s")))
        + kTotalsConflict;
}

QString stockDelta(const QString &m, int sign)
{
    return QStringLiteral("INSERT INTO report_day_totals (company_id, day, stock_in_milli, stock_out_milli) "
                          "SELECT %1.company_id, %2, %3, %4 FROM report_sum_state st "
                          "WHERE (st.stock_filled = 1 OR %1.rowid < st.stock_rowid) AND %1.deleted_at IS NULL")
               .arg(m, dayOf(m + QStringLiteral(".created_at")),
                    signed_(sign, QStringLiteral("MAX(%1.quantity_milli, 0)").arg(m)),
                    signed_(sign, QStringLiteral("MAX(-%1.quantity_milli, 0)").arg(m)))
        + kTotalsConflict;
}

QString cashDelta(const QString &c, int sign)
{
    return QStringLiteral("INSERT INTO report_cash_days (cash_session_id, day, cash_in_minor, cash_out_minor) "
                          "SELECT %1.cash_session_id, %2, %3, %4 FROM report_sum_state st "
                          "WHERE (st.cash_filled = 1 OR %1.rowid < st.cash_rowid) AND %1.deleted_at IS NULL "
                          "ON CONFLICT (cash_session_id, day) DO UPDATE SET cash_in_minor = cash_in_minor + "
                          "excluded.cash_in_minor, cash_out_minor = cash_out_minor + excluded.cash_out_minor;")
        .arg(c, dayOf(c + QStringLiteral(".created_at")), signed_(sign, QStringLiteral("MAX(%1.amount_minor, 0)").arg(c)),
             signed_(sign, QStringLiteral("MAX(-%1.amount_minor, 0)").arg(c)));
}

// Any of the columns differs between OLD and NEW.
QString changed(std::initializer_list<const char *> columns)
{
    QStringList parts;
    for (const char *c : columns)
        parts << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(QLatin1String(c));
    return parts.join(QStringLiteral(" OR "));
}

// insertWhen: a further condition on the insert trigger, the one that runs
// for every row a sale writes.
QStringList triggersOf(const char *name, const char *table, const std::function<QString(const QString &, int)> &delta,
                       const QString &updateWhen, const QString &insertWhen = {})
{
    const QString prefix = QStringLiteral("CREATE TRIGGER IF NOT EXISTS report_sums_%1_").arg(QLatin1String(name));
    const QString on = QLatin1String(table);
    // Nothing at all before the first fill: a file loaded in bulk, or one
    // that never opens the overview, looks nothing up per row.
    const QString active = QStringLiteral("EXISTS (SELECT 1 FROM report_sum_state)");
    const QString insertActive = insertWhen.isEmpty() ? active : active + QStringLiteral(" AND ") + insertWhen;
    return {
        // The same names whatever the text: an older program finds its
        // triggers and keeps these, which count its sales as its own would.
        prefix + QStringLiteral("insert_v1 AFTER INSERT ON %1 WHEN %2 BEGIN ").arg(on, insertActive)
            + delta(QStringLiteral("NEW"), 1) + QStringLiteral(" END"),
        prefix + QStringLiteral("delete_v1 AFTER DELETE ON %1 WHEN %2 BEGIN ").arg(on, active)
            + delta(QStringLiteral("OLD"), -1) + QStringLiteral(" END"),
        prefix + QStringLiteral("update_v1 AFTER UPDATE ON %1 WHEN %2 AND (%3) BEGIN ").arg(on, active, updateWhen)
            + delta(QStringLiteral("OLD"), -1) + delta(QStringLiteral("NEW"), 1) + QStringLiteral(" END"),
    };
}

} // namespace

QString countedSale(const QString &alias)
{
    return QStringLiteral("(%1.deleted_at IS NULL AND %1.status IN ('paid', 'completed', 'partially_paid', 'unpaid', "
                          "'partially_refunded'))")
        .arg(alias);
}

QString dayOf(const QString &instant)
{
    return QStringLiteral("(CASE WHEN %1 + st.day_offset >= 0 THEN (%1 + st.day_offset) / 86400 "
                          "ELSE -((86399 - (%1 + st.day_offset)) / 86400) END)")
        .arg(instant);
}

QString monthOf(const QString &day)
{
    // Days outside the years 0000 to 9999 have no calendar month here: they
    // share month -1, which the queries never read.
    return QStringLiteral("COALESCE(CAST(strftime('%Y', %1 * 86400, 'unixepoch') AS INTEGER) * 12 "
                          "+ CAST(strftime('%m', %1 * 86400, 'unixepoch') AS INTEGER) - 1, -1)")
        .arg(day);
}

const QStringList &triggers()
{
    static const QStringList list = [] {
        QStringList all;
        // A payment that only moves a sale between counted states (on credit
        // to paid) changes no sum.
        const QString saleMoved =
            QStringLiteral("(%1 OR %2) AND (%1 <> %2 OR %3)")
                .arg(countedSale(QStringLiteral("OLD")), countedSale(QStringLiteral("NEW")),
                     changed({"id", "company_id", "created_at", "total_minor", "cost_minor"}));
        all << triggersOf("sale", "sales", saleDelta, saleMoved);
        all << triggersOf("line", "sale_items", lineDelta,
                          changed({"sale_id", "product_id", "quantity_milli", "total_minor"}),
                          notDeferred(QStringLiteral("NEW.sale_id")));
        all << triggersOf("return", "sale_returns", returnDelta,
                          changed({"sale_id", "created_at", "deleted_at", "total_minor"}));
        all << triggersOf("stock", "inventory_movements", stockDelta,
                          changed({"company_id", "created_at", "deleted_at", "quantity_milli"}));
        all << triggersOf("cash", "cash_movements", cashDelta,
                          changed({"cash_session_id", "created_at", "deleted_at", "amount_minor"}));
        return all;
    }();
    return list;
}

const QStringList &retiredTriggers()
{
    static const QStringList list;
    return list;
}

bool deferSaleLines(Database &db, const QString &saleId)
{
    // A file opened but not yet given its sums' tables and triggers (the
    // upkeep after a large file's check) sells with the triggers it has.
    if (!db.hasTable(QStringLiteral("report_sum_deferred")))
        return false;
    // Without the sums' state no trigger writes anything: nothing to defer.
    if (db.selectSingle(QStringLiteral("SELECT EXISTS (SELECT 1 FROM report_sum_state)")).at(0).toInteger() == 0)
        return false;
    db.execute(QStringLiteral("INSERT INTO report_sum_deferred (sale_id) VALUES (?)"), {saleId});
    return true;
}

void settleDeferredSale(Database &db, const QString &saleId)
{
    static const QStringList statements =
        saleLineSums(QStringLiteral("s"), 1, QStringLiteral(" JOIN sales s ON s.id = ?1"), true)
        << QStringLiteral("DELETE FROM report_sum_deferred WHERE sale_id = ?1");
    for (const QString &sql : statements)
        db.execute(sql, {saleId});
}

} // namespace korvane::reportsums
