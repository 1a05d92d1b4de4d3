/*
 * Fills one company with demonstration data by raw inserts for master data and by the purchase and
 * sale operations for stock and money. The entry point clears a completion marker, finds a user
 * and the primary warehouse, inserts the catalogue in one transaction, then posts one receipt and
 * six sales, and sets the marker last. The static tables hold the data, and the steps find each
 * other's rows by recomputing ids from the company id, a kind and a key instead of passing them
 * along. The order matters: documents refer to catalogue rows, and the sales come after the
 * receipt that brings in their goods.
 */
#include "features/onboarding/domain/demo_data_seeder.h"

#include "core/database/app_settings_store.h"
#include "core/database/database_error.h"
#include "core/shop/shop_context.h"
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/purchases/domain/receive_purchase.h"
#include "features/sales/domain/complete_sale.h"

#include <QHash>
#include <QUuid>

#include <stdexcept>

namespace korvane {

namespace {

// One row of the demo catalogue, feeding the product row, its barcode, a receipt line and possibly
// sale lines. Text is kept as UTF-8 literals and converted on use. The initialisers are
// positional, so a new field must go into every row at the same place.
struct DemoProduct {
    const char *sku;
    const char *barcode;
    const char *name;
    const char *description;
    // Must be spelt exactly as in kCategories, because the category id is derived from the name;
    // another spelling would give an id that no category row has. The brand follows the same rule
    // with kBrands.
    const char *category;
    const char *brand;
    // Code of a unit the company must already have. Units are looked up, not created here, and a
    // missing code aborts the catalogue.
    const char *unit;
    // The part before the first hyphen also becomes the product's location, so "A-01-01" is stored
    // as location "A" and shelf "A-01-01".
    const char *shelf;
    const char *picture;
    // Cost and price are integers in the currency's minor unit, written unchanged to cost_minor
    // and sale_minor.
    qint64 cost;
    qint64 price;
    // Whole units taken in by the demo receipt. It must cover what kSales sells of the product,
    // and twice this amount becomes the maximum stock.
    qint64 bought;
    // Whole units, stored times 1000. Each row buys more than its minimum, and what is left after
    // the six sales is still above it: MER-001 buys 42, sells 3 and keeps 39 against a minimum of
    // 10.
    qint64 minimum;
};

// clang-format off
const DemoProduct kCatalogue[] = {
    {"MER-001", "5600000000011", "Arroz Premium 5 kg", "Arroz agulha tipo 1.", "Mercearia", "Marca Lar", "UN", "A-01-01", "grocery", 42000, 55000, 42, 10},
    {"MER-002", "5600000000028", "Óleo Alimentar 1 L", "Óleo vegetal refinado.", "Mercearia", "Marca Lar", "L", "A-01-02", "grocery", 9800, 13500, 64, 15},
    {"MER-003", "5600000000035", "Açúcar Branco 1 kg", "Açúcar branco granulado.", "Mercearia", "Marca Lar", "KG", "A-01-03", "grocery", 6200, 8500, 38, 12},
    {"MER-004", "5600000000042", "Farinha de Milho 1 kg", "Farinha de milho fina.", "Mercearia", "Marca Fresca", "KG", "A-02-01", "grocery", 5400, 7500, 27, 10},
    {"MER-005", "5600000000059", "Feijão Manteiga 1 kg", "Feijão seco selecionado.", "Mercearia", "Marca Fresca", "KG", "A-02-02", "grocery", 10500, 14500, 18, 8},
    {"BEB-001", "5600000000066", "Refrigerante Cola 2 L", "Bebida gaseificada sabor cola.", "Bebidas", "Marca Fresca", "UN", "B-01-01", "beverages", 7500, 11000, 50, 12},
    {"BEB-002", "5600000000073", "Sumo de Laranja 1 L", "Bebida de fruta sabor laranja.", "Bebidas", "Marca Fresca", "L", "B-01-02", "beverages", 6800, 9500, 31, 10},
    {"BEB-003", "5600000000080", "Água Mineral 1,5 L", "Água mineral sem gás.", "Bebidas", "Marca Fresca", "UN", "B-01-03", "beverages", 2200, 3500, 96, 24},
    {"BEB-004", "5600000000097", "Água Mineral 500 ml", "Água mineral individual.", "Bebidas", "Marca Fresca", "UN", "B-01-04", "beverages", 1200, 2000, 120, 30},
    {"FAR-001", "5600000000103", "Paracetamol 500 mg", "Caixa com 20 comprimidos.", "Farmácia", "Marca Saúde", "CX", "C-01-01", "pharmacy", 4800, 7500, 55, 15},
    {"FAR-002", "5600000000110", "Vitamina C 1000 mg", "Frasco com comprimidos efervescentes.", "Farmácia", "Marca Saúde", "UN", "C-01-02", "pharmacy", 12500, 18000, 22, 8},
    {"FAR-003", "5600000000127", "Kit Primeiros Socorros", "Kit básico doméstico.", "Farmácia", "Marca Saúde", "UN", "C-01-03", "pharmacy", 48000, 65000, 9, 5},
    {"ESC-001", "5600000000134", "Caderno A5 120 folhas", "Caderno pautado de capa dura.", "Escritório", "Marca Escritório", "UN", "D-01-01", "office", 8500, 12500, 44, 12},
    {"ESC-002", "5600000000141", "Caneta Azul", "Caneta esferográfica azul.", "Escritório", "Marca Escritório", "UN", "D-01-02", "office", 1200, 2500, 88, 20},
    {"ESC-003", "5600000000158", "Papel A4 500 folhas", "Resma de papel branco 80 g.", "Escritório", "Marca Escritório", "PCT", "D-01-03", "office", 23500, 32000, 16, 8},
    {"TEC-001", "5600000000165", "Mouse Sem Fios", "Mouse óptico sem fios.", "Eletrónica", "Marca Tecno", "UN", "E-01-01", "office", 28000, 45000, 14, 6},
    {"TEC-002", "5600000000172", "Teclado Compacto", "Teclado USB compacto.", "Eletrónica", "Marca Tecno", "UN", "E-01-02", "office", 42000, 65000, 11, 5},
    {"TEC-003", "5600000000189", "Cabo USB-C 1 m", "Cabo de dados e carregamento.", "Eletrónica", "Marca Tecno", "UN", "E-01-03", "office", 6500, 12000, 35, 10},
    {"TEC-004", "5600000000196", "Carregador USB 20 W", "Carregador de parede compacto.", "Eletrónica", "Marca Tecno", "UN", "E-01-04", "office", 18500, 29000, 19, 6},
    {"TEC-005", "5600000000202", "Pen Drive 32 GB", "Memória USB 3.0.", "Eletrónica", "Marca Tecno", "UN", "E-01-05", "office", 22000, 35000, 13, 5},
};
// clang-format on

const char *const kCategories[] = {"Mercearia", "Bebidas", "Farmácia", "Escritório", "Eletrónica"};
// The names double as the keys of the brand ids, so renaming one makes a new brand on the next run
// instead of changing the stored one.
const char *const kBrands[] = {"Marca Lar", "Marca Fresca", "Marca Saúde", "Marca Escritório", "Marca Tecno"};

// One demo sale before prices are added. Names, prices and costs are taken from kCatalogue by SKU
// when the sale is posted, so a price changed there also changes the totals of sales not yet
// posted.
struct DemoSale {
    std::vector<std::pair<const char *, qint64>> lines; // SKU, whole units
    const char *method;
    // When true, the sale is booked to the demo customer; otherwise the customer is left unset.
    bool customer;
};

// The position fixes the document number: the first entry becomes VEN-DEMO-000001. Reordering
// entries after a run would make numbers already posted stand for different sales, and a new entry
// also needs the loop bound in seed raised.
const DemoSale kSales[] = {
    {{{"MER-001", 2}, {"MER-002", 3}, {"BEB-003", 6}}, "cash", false},
    {{{"BEB-001", 4}, {"BEB-002", 2}, {"ESC-002", 5}}, "mpesa", false},
    {{{"FAR-001", 2}, {"FAR-002", 1}, {"MER-003", 3}}, "cash", false},
    {{{"ESC-001", 2}, {"ESC-003", 1}, {"TEC-001", 1}}, "mpesa", true},
    {{{"MER-002", 4}, {"BEB-004", 8}, {"TEC-003", 2}}, "cash", false},
    {{{"MER-001", 1}, {"BEB-001", 2}, {"TEC-004", 1}}, "mpesa", false},
};

// Linear search by exact SKU, good enough for twenty rows. The reference points into the static
// table and stays valid for the whole run of the program.
const DemoProduct &product(const char *sku)
{
    for (const DemoProduct &p : kCatalogue) {
        if (qstrcmp(p.sku, sku) == 0)
            return p;
    }
    // Reached only when kSales names a SKU that kCatalogue lacks, which is a mistake in the tables
    // and not in the shop's data.
    throw std::logic_error("unknown demo SKU");
}

// The tables contain accented text such as "Farmácia", which reading as Latin-1 would garble.
// Plain ASCII values, such as unit codes and payment methods, are converted with fromLatin1
// elsewhere.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// The same three inputs give the same id on every computer and every run, which lets the inserts
// recognise their own rows and lets seed name a product without a query. The prefix, kinds and
// keys must stay as they are, since any change yields new ids beside the rows already stored.
QString DemoDataSeeder::demoId(const QString &companyId, const QString &kind, const QString &key)
{
    static const QUuid url(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    return UuidGenerator::v5(url, QStringLiteral("korvane-demo:") + companyId + u':' + kind + u':' + key);
}

// Runs as several separate commits, not one transaction: the catalogue first, then each document
// through its own operation. After a failure a new run skips the documents already stored and
// continues with the missing ones.
void DemoDataSeeder::seed(const Company &company)
{
    const QString id = company.id;
    // Cleared before any check, so a run that fails at any later point leaves no marker claiming
    // that the data is complete.
    removeAppSetting(db_, markerKey(id));

    // The receipt and all the sales are recorded under this one user. The lookup comes before the
    // first insert, so a company without users gets no demo rows.
    const auto user = db_.selectFirst(QStringLiteral("SELECT id FROM users WHERE company_id = ? LIMIT 1"), {id});
    if (!user)
        throw std::runtime_error("A loja precisa de um utilizador e de um armazém para os dados de demonstração.");
    // The receipt and the sales go where the point of sale, the till and
    // the purchases work: the primary warehouse, never one picked by order.
    const auto warehouse = ShopContext(db_).primaryWarehouse(id);
    // Also checked before the catalogue is written, because without a primary warehouse neither
    // the receipt nor the sales could be posted.
    if (!warehouse)
        throw std::runtime_error(kNoPrimaryWarehouseMessage.toStdString());
    const QString userId = user->at(0).toText();
    const QString warehouseId = warehouse->id;

    // Commits on its own before any document is posted, because the receipt and the sales refer to
    // the supplier, customer and product rows made here.
    insertCatalogue(company, clock_.nowUtc());

    // Declared before the ledger that is built with it, so it is also destroyed after it. One
    // ledger serves the receipt and all the sales.
    DeferredAlertRefresher alerts(db_, clock_, uuids_);
    InventoryLedger ledger(db_, alerts, uuids_, clock_);
    const QString receiptNumber = QStringLiteral("COM-DEMO-000001");
    // The check is by document number within the company, so the same number in another company
    // does not block this one.
    if (!db_.selectFirst(QStringLiteral("SELECT 1 FROM purchases WHERE company_id = ? AND document_number = ?"),
                         {id, receiptNumber})) {
        ReceivePurchaseInput input{id, company.deviceId, receiptNumber, {}, demoId(id, QStringLiteral("supplier"),
                                                                                   QStringLiteral("central")),
                                   userId, warehouseId, std::nullopt};
        // One line for each catalogue row. Quantities are in thousandths of a unit, so 42 bags of
        // MER-001 are passed as 42000 at a cost of 42000 minor units each.
        for (const DemoProduct &p : kCatalogue)
            input.lines.push_back({demoId(id, QStringLiteral("product"), u8(p.sku)), p.bought * 1000, p.cost});
        const Result<QString> received = ReceivePurchase(db_, uuids_, ledger, clock_).call(input);
        // The operation reports a refusal as a value, not an exception. It is turned into one here
        // so that seeding stops before any sale is tried without stock.
        if (received.isFailure())
            throw std::runtime_error(received.failure().message().toStdString());
    }

    // The bound equals the number of entries in kSales; a larger one would read past the end of
    // the array.
    for (int n = 1; n <= 6; ++n) {
        // Pads to six digits with zeros, so 1 becomes VEN-DEMO-000001.
        const QString number = QStringLiteral("VEN-DEMO-%1").arg(n, 6, 10, QLatin1Char('0'));
        // Each sale is checked separately, so when a run stopped after the third sale the next one
        // posts only the fourth to the sixth.
        if (db_.selectFirst(QStringLiteral("SELECT 1 FROM sales WHERE company_id = ? AND document_number = ?"),
                            {id, number}))
            continue;
        const DemoSale &sale = kSales[n - 1];
        CompleteSaleInput input;
        input.companyId = id;
        input.deviceId = company.deviceId;
        input.documentNumber = number;
        input.userId = userId;
        input.warehouseId = warehouseId;
        if (sale.customer)
            input.customerId = demoId(id, QStringLiteral("customer"), QStringLiteral("demo"));
        // Adds up the lines so that the single payment covers the sale exactly. The first sale
        // gives 2 x 55000 + 3 x 13500 + 6 x 3500 = 171500 minor units.
        qint64 total = 0;
        for (const auto &[sku, units] : sale.lines) {
            const DemoProduct &p = product(sku);
            input.lines.push_back({demoId(id, QStringLiteral("product"), u8(p.sku)), u8(p.name), units * 1000, p.price,
                                   p.cost, 0, 0});
            // Quantity in thousandths times price, divided by 1000 to return to minor units. The
            // multiplications come first and the units are whole, so the division leaves no
            // remainder.
            total += units * 1000 * p.price / 1000;
        }
        input.payments.push_back({QString::fromLatin1(sale.method), total, std::nullopt});
        const Result<QString> sold = CompleteSale(db_, uuids_, ledger, clock_).call(input);
        if (sold.isFailure())
            throw std::runtime_error(sold.failure().message().toStdString());
    }

    // Reached only when the receipt and all six sales were posted now or found already stored.
    writeAppSetting(db_, markerKey(id), QStringLiteral("true"), clock_.nowUtc());
}

// Inserts everything the documents refer to in one transaction, parents before the products that
// point to them. INSERT OR IGNORE leaves a conflicting row as it is, so a repeat run does not undo
// a user's edits to a demo product or customer.
void DemoDataSeeder::insertCatalogue(const Company &company, Timestamp now)
{
    const QString id = company.id;
    const QString device = company.deviceId;
    // These statements bind raw values, so the time is converted once to integer seconds and
    // shared by every row of the run.
    const qint64 at = now.sqlSeconds();
    db_.transaction([&] {
        // Maps unit code to id for this company. Unit ids are random, not derived like the demo
        // ids, so they have to be read from the database.
        QHash<QString, QString> units;
        for (const ResultRow &row : db_.select(QStringLiteral("SELECT code, id FROM units WHERE company_id = ?"), {id}))
            units.insert(row.at(0).toText(), row.at(1).toText());

        for (const char *name : kCategories) {
            db_.execute(QStringLiteral("INSERT OR IGNORE INTO categories (id, created_at, updated_at, device_id, "
                                       "company_id, name) VALUES (?, ?, ?, ?, ?, ?)"),
                        {demoId(id, QStringLiteral("category"), u8(name)), at, at, device, id, u8(name)});
        }
        for (const char *name : kBrands) {
            db_.execute(QStringLiteral("INSERT OR IGNORE INTO brands (id, created_at, updated_at, device_id, "
                                       "company_id, name) VALUES (?, ?, ?, ?, ?, ?)"),
                        {demoId(id, QStringLiteral("brand"), u8(name)), at, at, device, id, u8(name)});
        }
        // The key "central" has to match the one seed uses for the receipt's supplier.
        db_.execute(QStringLiteral("INSERT OR IGNORE INTO suppliers (id, created_at, updated_at, device_id, company_id, "
                                   "name, business_name, tax_id, phone, email, address, notes) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {demoId(id, QStringLiteral("supplier"), QStringLiteral("central")), at, at, device, id,
                     QStringLiteral("Distribuidora Exemplo"), QStringLiteral("Distribuidora Exemplo, Lda."),
                     QStringLiteral("400000001"), QStringLiteral("+258 84 000 0001"),
                     QStringLiteral("vendas@distribuidora.example"),
                     QStringLiteral("Av. de Exemplo, 100, Maputo"),
                     QStringLiteral("Fornecedor fictício para demonstração.")});
        // The key "demo" has to match the one seed uses for a sale with a customer. The credit
        // limit is in minor units.
        db_.execute(QStringLiteral("INSERT OR IGNORE INTO customers (id, created_at, updated_at, device_id, company_id, "
                                   "name, phone, email, credit_limit_minor, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {demoId(id, QStringLiteral("customer"), QStringLiteral("demo")), at, at, device, id,
                     QStringLiteral("Cliente Exemplo"), QStringLiteral("+258 82 000 0002"),
                     QStringLiteral("cliente@exemplo.example"), qint64(250000),
                     QStringLiteral("Cliente fictício para demonstração.")});
        // A second warehouse starts inactive, as any new one does: the shop
        // keeps selling from its own.
        db_.execute(QStringLiteral("INSERT OR IGNORE INTO warehouses (id, created_at, updated_at, device_id, company_id, "
                                   "name, code, active) VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                    {demoId(id, QStringLiteral("warehouse"), QStringLiteral("central")), at, at, device, id,
                     QStringLiteral("Armazém Central"), QStringLiteral("CENTRAL")});

        for (const DemoProduct &p : kCatalogue) {
            const auto unit = units.constFind(QString::fromLatin1(p.unit));
            // Throwing inside the transaction undoes the categories, brands and products inserted
            // so far, so no partial catalogue remains.
            if (unit == units.cend())
                throw DatabaseError(QStringLiteral("Unidade %1 em falta.").arg(QString::fromLatin1(p.unit)));
            const QString productId = demoId(id, QStringLiteral("product"), u8(p.sku));
            const QString shelf = u8(p.shelf);
            // Derived values for MER-001: wholesale price 55000 x 90 / 100 = 49500, lowest price
            // 55000 x 85 / 100 = 46750, minimum stock 10000 and maximum stock 84000 thousandths,
            // which is twice the 42 bought. The last value turns on lot tracking for the pharmacy
            // category only. The bound values must stay in the order of the column list.
            db_.execute(
                QStringLiteral("INSERT OR IGNORE INTO products (id, created_at, updated_at, device_id, company_id, sku, "
                               "name, description, category_id, brand_id, unit_id, cost_minor, sale_minor, "
                               "wholesale_minor, minimum_price_minor, minimum_stock_milli, maximum_stock_milli, "
                               "location, shelf, image_path, track_lots) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {productId, at, at, device, id, u8(p.sku), u8(p.name), u8(p.description),
                 demoId(id, QStringLiteral("category"), u8(p.category)), demoId(id, QStringLiteral("brand"), u8(p.brand)),
                 *unit, p.cost, p.price, p.price * 90 / 100, p.price * 85 / 100, p.minimum * 1000, p.bought * 2000,
                 shelf.section(u'-', 0, 0), shelf,
                 QStringLiteral("asset://assets/demo/products/") + u8(p.picture) + QStringLiteral(".png"),
                 qstrcmp(p.category, "Farmácia") == 0});
            // Added as the product's primary barcode. Its id is derived from the barcode itself,
            // so a changed barcode in the table adds a row instead of replacing the old one.
            db_.execute(QStringLiteral("INSERT OR IGNORE INTO product_barcodes (id, created_at, updated_at, device_id, "
                                       "product_id, barcode, primary_barcode) VALUES (?, ?, ?, ?, ?, ?, 1)"),
                        {demoId(id, QStringLiteral("barcode"), u8(p.barcode)), at, at, device, productId,
                         u8(p.barcode)});
        }
    });
}

} // namespace korvane
