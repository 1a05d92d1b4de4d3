/*
 * Turns the open and waiting rows of sync_conflicts into entries and one-line titles a person can
 * read. The query finds the rows and, through the received payload, the product name and sale
 * number they refer to. syncConflictFromRow reads those columns by alias, so the SQL and the
 * reader must change together; openSyncConflicts simply runs one through the other.
 * syncConflictTitle then works from the entry alone, without the database, and takes the word for
 * the table from syncTableLabel.
 */
#include "core/sync/sync_conflicts.h"

#include "core/database/database.h"
#include "core/sync/replica/replica_apply.h"
#include "core/utils/json.h"

#include <QHash>

namespace korvane {

// The received payload is a replica state ({"data": {...}}, snake_case) or
// an operation-log payload (camelCase); either may name its product or sale.
const char *const kOpenSyncConflictsSql =
    "SELECT c.id, c.entity_type, c.entity_id, c.remote_payload_json, c.status, c.created_at, "
    "(SELECT p.name FROM products p WHERE json_valid(c.remote_payload_json) AND p.id = "
    "COALESCE(json_extract(c.remote_payload_json, '$.data.product_id'), json_extract(c.remote_payload_json, '$.productId'))) "
    "AS product_name, "
    "(SELECT s.document_number FROM sales s WHERE json_valid(c.remote_payload_json) AND s.id = "
    "COALESCE(json_extract(c.remote_payload_json, '$.data.sale_id'), json_extract(c.remote_payload_json, '$.saleId'))) "
    "AS sale_number "
    "FROM sync_conflicts c WHERE c.status IN ('open', 'waiting') ORDER BY c.created_at DESC, c.id";

QString syncTableLabel(const QString &table)
{
    // Built on the first call and only read afterwards. Some tables appear twice, as "products"
    // and "product" or "sales" and "sale", so that either spelling of the entity type gets the
    // same label.
    static const QHash<QString, QString> labels = [] {
        const std::pair<const char *, const char *> pairs[] = {
            {"companies", "Loja"},
            {"warehouses", "Armazém"},
            {"categories", "Categoria"},
            {"brands", "Marca"},
            {"units", "Unidade"},
            {"products", "Produto"},
            {"product", "Produto"},
            {"product_barcodes", "Código de barras"},
            {"roles", "Perfil"},
            {"permissions", "Permissão"},
            {"role_permissions", "Permissão de perfil"},
            {"users", "Conta de utilizador"},
            {"product_variants", "Variante de produto"},
            {"suppliers", "Fornecedor"},
            {"customers", "Cliente"},
            {"warehouse_locations", "Localização no armazém"},
            {"lots", "Lote"},
            {"serial_numbers", "Número de série"},
            {"stock_counts", "Contagem de stock"},
            {"stock_count_items", "Linha de contagem de stock"},
            {"stock_transfers", "Transferência de stock"},
            {"stock_transfer_items", "Linha de transferência de stock"},
            {"purchase_orders", "Ordem de compra"},
            {"purchase_order_items", "Linha de ordem de compra"},
            {"purchases", "Compra"},
            {"purchase_items", "Linha de compra"},
            {"sales", "Venda"},
            {"sale", "Venda"},
            {"sale_items", "Linha de venda"},
            {"payments", "Pagamento"},
            {"cash_registers", "Caixa registadora"},
            {"cash_sessions", "Sessão de caixa"},
            {"cash_movements", "Movimento de caixa"},
            {"expense_categories", "Categoria de despesa"},
            {"expenses", "Despesa"},
            {"tax_rates", "Taxa de imposto"},
            {"price_lists", "Lista de preços"},
            {"price_list_items", "Preço de lista"},
            {"quotes", "Cotação"},
            {"quote", "Cotação"},
            {"quote_items", "Linha de cotação"},
            {"customer_account_movements", "Movimento de conta de cliente"},
            {"sale_returns", "Devolução"},
            {"sale_return_items", "Linha de devolução"},
            {"inventory_movements", "Movimento de stock"},
            {"inventory_movement", "Movimento de stock"},
            {"audit_logs", "Registo de auditoria"},
        };
        QHash<QString, QString> out;
        // The labels hold accented letters and must be read as UTF-8; the table names are plain
        // ASCII.
        for (const auto &[name, label] : pairs)
            out.insert(QString::fromLatin1(name), QString::fromUtf8(label));
        return out;
    }();
    return labels.value(table, QStringLiteral("Registo"));
}

QString syncConflictTitle(const SyncConflictEntry &entry, const std::function<QString(const QString &)> &translate)
{
    QString which = entry.label;
    // The context is added in brackets only when the label does not already contain it. Label
    // "5601" with context "Café" gives "5601 (Café)", while label "Café 1kg" with the same context
    // stays as it is. Without a label the context stands alone.
    if (which.isEmpty()) {
        which = entry.context;
    } else if (!entry.context.isEmpty() && !entry.label.contains(entry.context)) {
        which += QStringLiteral(" (") + entry.context + QLatin1Char(')');
    }
    if (which.isEmpty()) {
        // A replica key is a JSON array of the key's columns.
        QString key = entry.rowKey;
        // Only brackets and quotes go, so a key of several columns keeps its commas: ["a1","b2"]
        // becomes a1,b2.
        key.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"'));
        which = key;
    }
    // Only the table's label is translated; the rest is the shop's own data.
    return translate(syncTableLabel(entry.table)) + QStringLiteral(" · ") + which;
}

SyncConflictEntry syncConflictFromRow(const ResultRow &row)
{
    SyncConflictEntry entry;
    entry.id = row.text(u"id");
    entry.table = row.text(u"entity_type");
    entry.rowKey = row.text(u"entity_id");
    // Any status other than the waiting one becomes Concurrent; the query lets through just 'open'
    // besides it.
    entry.kind = row.text(u"status") == QLatin1String(replica::ReplicaApply::kWaitingStatus)
                     ? SyncConflictEntry::Kind::Waiting
                     : SyncConflictEntry::Kind::Concurrent;
    // created_at is kept in whole seconds since the epoch.
    entry.createdAt = QDateTime::fromSecsSinceEpoch(row.integer(u"created_at"), Qt::UTC);
    QString error;
    const JsonValue payload = parseJson(row.text(u"remote_payload_json"), &error);
    // A replica state has its columns one level down, under "data"; an operation-log payload has
    // them at the top. From here on both are read the same way.
    const JsonValue data = payload.value(u"data").isObject() ? payload.value(u"data") : payload;
    // The order is the preference: the first column holding a non-empty string wins. With name ""
    // and code "A7" the label is "A7". A value that is not a string is passed over, and with no
    // match the label stays empty, so the title falls back to the context or the key.
    for (const char *column : {"name", "trade_name", "document_number", "documentNumber", "barcode", "code", "username",
                               "description"}) {
        const JsonValue value = data.value(QString::fromLatin1(column));
        if (value.isString() && !value.toString().isEmpty()) {
            entry.label = value.toString();
            break;
        }
    }
    // The product goes before the sale: a sale line that names both is shown with its product, and
    // the sale number is used only when no product name was found.
    entry.context = row.text(u"product_name");
    if (entry.context.isEmpty())
        entry.context = row.text(u"sale_number");
    return entry;
}

// Keeps the order of the query: newest first, with rows of the same second ordered by id.
std::vector<SyncConflictEntry> openSyncConflicts(Database &db)
{
    std::vector<SyncConflictEntry> out;
    for (const ResultRow &row : db.select(QString::fromLatin1(kOpenSyncConflictsSql)))
        out.push_back(syncConflictFromRow(row));
    return out;
}

} // namespace korvane
