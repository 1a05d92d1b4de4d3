/*
 * Turns an .xlsx sheet into product records and product records back into an .xlsx file. Import
 * goes in two steps: read() loads the first sheet into a preview of headers, cell texts and number
 * flags, and importProducts() takes that preview with a column mapping and writes products,
 * barcodes and opening stock in one transaction. guessField() proposes the mapping from a header's
 * text. Problems inside the import travel as exceptions, where a Refusal carries a row's own
 * message, and become a failure result at the public methods. exportProducts() queries the
 * catalogue, writes a temporary workbook and returns its bytes, with amounts shaped by moneyText()
 * and quantityText().
 */
#include "features/products/domain/product_spreadsheet_service.h"

#include "core/database/database_error.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <exception>
#include <stdexcept>

namespace korvane {

namespace {

const QString kReadMessage = QStringLiteral("Não foi possível ler a planilha.");
const QString kEmptyMessage = QStringLiteral("A planilha está vazia.");
const char *const kNotAWorkbookMessage = "O arquivo não é uma planilha do Excel (.xlsx) ou está danificado.";
const QString kNoNameMessage = QStringLiteral("Mapeie uma coluna para Nome.");
const QString kCancelledMessage = QStringLiteral("A importação foi cancelada sem alterar os dados.");
// Serves both as the start of the two duplicate refusals, which add the line and code, and alone
// when a unique violation reaches the outer handler of the import.
const QString kDuplicateMessage = QStringLiteral("A importação contém código de barras duplicado.");
const QString kExportMessage = QStringLiteral("Não foi possível exportar os produtos.");
const QString kImportReason = QStringLiteral("Importação de produtos");

// Lengths the products and barcodes tables hold.
constexpr qsizetype kNameMax = 240;
// Both ends are allowed, and the lengths are QString::size(), which counts UTF-16 units. The
// refusal text spells out 4 and 128 itself, so it has to change together with these two values.
constexpr qsizetype kBarcodeMin = 4;
constexpr qsizetype kBarcodeMax = 128;

// Progress is told every this many rows, and at the end.
constexpr qint64 kProgressStep = 250;

// A row that stops the import: the row's line and what is wrong with it.
[[noreturn]] void refuseRow(const char *code, const QString &messageTemplate, const QStringList &args)
{
    // The throw leaves the transaction body and is caught by type in importProducts, which returns
    // the failure it holds. Since this function never returns, callers need no value or branch
    // after it.
    throw Refusal{ValidationFailure(QString::fromLatin1(code), messageTemplate, args)};
}

// One sheet row after mapping, still as trimmed text; conversion waits until the transaction so a
// bad value can name its line. Cost and price also carry whether the cell held a number, because
// that decides how their text is parsed. Stock has no such flag, as its parser takes just the
// text.
struct ImportRecord {
    int line = 0;
    QString name;
    QString barcode;
    QString cost;
    QString price;
    QString stock;
    bool costIsNumber = false;
    bool priceIsNumber = false;
};

// Gives a pointer into the record passed in, so it is good only while that record stays in place.
// Null means the column is mapped to ignore and the caller skips it.
QString *fieldOf(ImportRecord &record, ProductImportField field)
{
    switch (field) {
    case ProductImportField::name:
        return &record.name;
    case ProductImportField::barcode:
        return &record.barcode;
    case ProductImportField::cost:
        return &record.cost;
    case ProductImportField::price:
        return &record.price;
    case ProductImportField::stock:
        return &record.stock;
    case ProductImportField::ignore:
        break;
    }
    return nullptr;
}

// Converts a cost or price to minor units, with an empty cell counting as 0. The cost flag picks
// both the number flag to consult and the wording of the refusal. Text that cannot be parsed ends
// the whole import through refuseRow, not just this row.
qint64 moneyOf(const QString &text, const ImportRecord &record, bool cost)
{
    if (text.isEmpty())
        return 0;
    const QString line = QString::number(record.line);
    try {
        // A number cell is the number it holds, "." its decimal point: the
        // doubt of "1.500" is only for text someone typed.
        const bool number = cost ? record.costIsNumber : record.priceIsNumber;
        // The locale settles what a separator means: a number cell holding 12.5 is read under "C",
        // where the point is decimal, while typed text is read under "pt_MZ", where the comma is.
        return parseMoneyMinor(text, number ? QStringView(u"C") : QStringView(u"pt_MZ"));
    } catch (const AmbiguousAmountError &) {
        refuseRow("products.import_ambiguous_amount",
                  QStringLiteral("A importação foi cancelada sem alterar os dados. Linha %1: «%2» é ambíguo; "
                                 "use a vírgula antes dos cêntimos (1.500,00)."),
                  {line, text});
    } catch (const FormatError &) {
        if (cost)
            refuseRow("products.import_bad_cost",
                      QStringLiteral("A importação foi cancelada sem alterar os dados. Linha %1: o custo «%2» "
                                     "não é um valor."),
                      {line, text});
        refuseRow("products.import_bad_price",
                  QStringLiteral("A importação foi cancelada sem alterar os dados. Linha %1: o preço «%2» "
                                 "não é um valor."),
                  {line, text});
    }
}

// Gives the stock in thousandths, so 1500 stands for one and a half units. An empty cell is 0,
// which later means no movement is written; unreadable text stops the import.
qint64 stockOf(const ImportRecord &record)
{
    if (record.stock.isEmpty())
        return 0;
    const std::optional<qint64> milli = parseWrittenQuantityMilli(record.stock);
    if (!milli)
        refuseRow("products.import_bad_stock",
                  QStringLiteral("A importação foi cancelada sem alterar os dados. Linha %1: o stock «%2» "
                                 "não é uma quantidade."),
                  {QString::number(record.line), record.stock});
    return *milli;
}

} // namespace

ProductSpreadsheetService::ProductSpreadsheetService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

// Reads the file without touching the database. Limits that were passed come back as validation
// failures the user can act on; other trouble comes back as a storage failure.
Result<ProductImportPreview> ProductSpreadsheetService::read(const QString &path, const XlsxLimits &limits)
{
    XlsxSheetRows sheet;
    try {
        sheet = readFirstXlsxSheet(path, limits);
    } catch (const XlsxLimitError &e) {
        switch (e.kind()) {
        case XlsxLimitError::Kind::Rows:
            return ValidationFailure(QStringLiteral("products.import_too_many_rows"),
                                     QStringLiteral("A planilha tem mais de %1 linhas. Divida-a em arquivos "
                                                    "menores."),
                                     {QString::number(e.limit())});
        case XlsxLimitError::Kind::Columns:
            return ValidationFailure(QStringLiteral("products.import_cell_past_columns"),
                                     QStringLiteral("A célula %1 tem um valor depois das %2 colunas que a importação "
                                                    "lê. Apague-o ou mova-o para a esquerda."),
                                     {e.cell(), QString::number(e.limit())});
        // Leaves the switch for the size message below, which turns bytes into megabytes: a limit
        // of 52428800 is shown as 50.
        case XlsxLimitError::Kind::PartSize:
            break;
        }
        return ValidationFailure(QStringLiteral("products.import_too_large"),
                                 QStringLiteral("A planilha é grande demais: passa de %1 MB descomprimida."),
                                 {QString::number(e.limit() / (1024 * 1024))});
    } catch (const XlsxReadError &e) {
        // What the reader found stays in the log; the shop reads what to do.
        qCInfo(lcCatalog) << "workbook not read:" << e.what();
        return StorageFailure(kReadMessage, std::make_exception_ptr(std::runtime_error(kNotAWorkbookMessage)));
    } catch (...) {
        // Errors of other types keep their original exception as the cause, unlike the reader's
        // own error above, which is replaced by a fixed message.
        return StorageFailure(kReadMessage, std::current_exception());
    }
    if (sheet.rows.empty())
        return ValidationFailure(kEmptyMessage);

    ProductImportPreview preview;
    auto row = sheet.rows.begin();
    // Row 1 is taken as the header and kept out of the data. When the first row present is a later
    // one, it is data, and the headers become one blank text per column so the columns can still
    // be mapped.
    if (row->number == 1) {
        preview.headers = row->cells;
        ++row;
    } else {
        preview.headers = QStringList(sheet.width);
    }
    // Reserved after the header step, so the count covers data rows alone.
    preview.rows.reserve(size_t(sheet.rows.end() - row));
    preview.numbers.reserve(size_t(sheet.rows.end() - row));
    for (; row != sheet.rows.end(); ++row) {
        // Cells and number flags are pushed together, so the same index in both lists means the
        // same sheet row; importProducts relies on that. The moves empty the sheet, which is not
        // used afterwards.
        preview.rows.push_back(std::move(row->cells));
        preview.numbers.push_back(std::move(row->numbers));
    }
    return preview;
}

// Works in two passes. The first maps cells to records and drops nameless rows with a warning,
// before the database is touched. The second checks and inserts the records in a single
// transaction, where one bad row stops everything; the promise that no data changed rests on that
// transaction being undone when an exception leaves it.
Result<ProductImportSummary> ProductSpreadsheetService::importProducts(const ProductImportRequest &request,
                                                                       const ProductImportProgress &progress)
{
    // This proves only that some column is mapped to the name. If that column lies outside the
    // rows, each name stays empty and the import ends at the "Nenhum registro válido" failure.
    bool hasName = false;
    for (const auto &[column, field] : request.mapping)
        hasName = hasName || field == ProductImportField::name;
    if (!hasName)
        return ValidationFailure(kNoNameMessage);

    ProductImportSummary summary;
    std::vector<ImportRecord> records;
    records.reserve(request.preview.rows.size());
    // Stands in for rows without number flags, whose amounts are then parsed as typed text. It
    // lives outside the loop because the reference taken below may bind to it.
    const QList<bool> noNumbers;
    for (size_t i = 0; i < request.preview.rows.size(); ++i) {
        const QStringList &cells = request.preview.rows[i];
        ImportRecord record;
        record.line = int(i) + 2;
        const QList<bool> &numbers = i < request.preview.numbers.size() ? request.preview.numbers[i] : noNumbers;
        for (const auto &[column, field] : request.mapping) {
            QString *target = fieldOf(record, field);
            // Rows may be shorter than the mapping expects. A missing cell leaves its field empty,
            // which later gives cost 0, price 0, no barcode or no stock.
            if (!target || column < 0 || column >= cells.size())
                continue;
            *target = cells.at(column).trimmed();
            // The flag is set along with the text, so when two columns map to the same field the
            // one visited later wins for both, even if its cell is blank.
            const bool number = column < numbers.size() && numbers.at(column);
            if (field == ProductImportField::cost)
                record.costIsNumber = number;
            else if (field == ProductImportField::price)
                record.priceIsNumber = number;
        }
        // The name was trimmed, so a cell of spaces counts as empty too. This is the one row
        // problem that skips the row instead of stopping the import.
        if (record.name.isEmpty())
            summary.warnings << QStringLiteral("Linha %1: nome vazio; ignorada.").arg(record.line);
        else
            records.push_back(std::move(record));
    }
    if (records.empty())
        return ValidationFailure(QStringLiteral("Nenhum registro válido. ") + summary.warnings.join(u' '));

    // Taken once, so all rows of one import share the same creation time.
    const Timestamp now = clock_.nowUtc();
    const qint64 total = qint64(records.size());
    try {
        db_.transaction([&] {
            QHash<QString, int> barcodeLines;
            qint64 done = 0;
            for (const ImportRecord &record : records) {
                const QString line = QString::number(record.line);
                if (record.name.size() > kNameMax)
                    refuseRow("products.import_long_name",
                              QStringLiteral("A importação foi cancelada sem alterar os dados. Linha %1: o nome "
                                             "tem mais de %2 caracteres."),
                              {line, QString::number(kNameMax)});
                const qint64 cost = moneyOf(record.cost, record, true);
                const qint64 price = moneyOf(record.price, record, false);
                const qint64 stock = stockOf(record);

                const QString productId = uuids_.v7();
                auto product = ProductsCompanion::insert(productId, now, now, request.deviceId, request.companyId,
                                                         record.name);
                product.costMinor = cost;
                product.saleMinor = price;
                // The product goes in before its barcode is checked, so a barcode refusal below
                // depends on the transaction to take this row back.
                db_.insert(db_.products(), product);

                if (!record.barcode.isEmpty()) {
                    if (record.barcode.size() < kBarcodeMin || record.barcode.size() > kBarcodeMax)
                        refuseRow("products.import_bad_barcode",
                                  QStringLiteral("A importação foi cancelada sem alterar os dados. Linha %1: o "
                                                 "código de barras «%2» deve ter de 4 a 128 caracteres."),
                                  {line, record.barcode});
                    const auto twice = barcodeLines.constFind(record.barcode);
                    if (twice != barcodeLines.cend())
                        refuseRow("products.import_duplicate_barcode",
                                  kDuplicateMessage + QStringLiteral(" Linha %1: %2 (já na linha %3)."),
                                  {line, record.barcode, QString::number(*twice)});
                    barcodeLines.insert(record.barcode, record.line);
                    auto code = ProductBarcodesCompanion::insert(uuids_.v7(), now, now, request.deviceId, productId,
                                                                 record.barcode);
                    // The export picks primary barcodes first, so this code is the one preferred
                    // when the product is exported.
                    code.primaryBarcode = true;
                    try {
                        db_.insert(db_.productBarcodes(), code);
                    } catch (...) {
                        // Only a unique violation is about the barcode itself. Other errors are
                        // rethrown unchanged and end in the outer handler with the cancelled
                        // message.
                        if (!isUniqueViolation(std::current_exception()))
                            throw;
                        refuseRow("products.import_duplicate_barcode_stored",
                                  kDuplicateMessage + QStringLiteral(" Linha %1: %2 (já existe no catálogo)."),
                                  {line, record.barcode});
                    }
                }

                // Zero stock leaves no movement, while a negative amount would still get one.
                if (stock != 0) {
                    auto movement = InventoryMovementsCompanion::insert(
                        uuids_.v7(), now, now, request.deviceId, request.companyId, productId, request.warehouseId,
                        QStringLiteral("INITIAL_STOCK"), stock, 0, stock);
                    movement.reason = std::optional<QString>(kImportReason);
                    movement.userId = std::optional<QString>(request.userId);
                    db_.insert(db_.inventoryMovements(), movement);
                }
                ++done;
                // With 600 records this reports 250, 500 and 600; with 500 the two conditions meet
                // on the last record and it is reported once. The calls happen inside the
                // transaction, so done == total does not yet mean the import succeeded, and an
                // exception thrown by the callback stops the import.
                if (progress && (done % kProgressStep == 0 || done == total))
                    progress(done, total);
            }
            // Runs once, after the last movement and in the same transaction. The export reads its
            // stock from inventory_balances, not from the movements.
            db_.rebuildInventoryBalances();
        });
    } catch (const Refusal &refusal) {
        // Must stand before the catch-all, which would otherwise replace the row's own message
        // with a general one.
        return refusal.failure;
    } catch (...) {
        const auto error = std::current_exception();
        return StorageFailure(isUniqueViolation(error) ? kDuplicateMessage : kCancelledMessage, error);
    }
    // Counts the kept records only; skipped rows appear in the warnings.
    summary.imported = int(records.size());
    return summary;
}

// The query's left joins keep products that have no barcode or no balance, giving them an empty
// code and a quantity of 0. Exceptions thrown in the body, from the query to reading the file
// back, become one storage failure with the cause attached.
Result<QByteArray> ProductSpreadsheetService::exportProducts(const QString &companyId)
{
    try {
        // One barcode per product, primary first; stock summed over the warehouses.
        const std::vector<ResultRow> rows = db_.select(
            QStringLiteral(
                "WITH codes AS (SELECT product_id, barcode, ROW_NUMBER() OVER (PARTITION BY product_id "
                "ORDER BY primary_barcode DESC, created_at, id) AS n FROM product_barcodes WHERE deleted_at IS NULL), "
                "stock AS (SELECT product_id, SUM(quantity_milli) AS quantity FROM inventory_balances "
                "GROUP BY product_id) "
                "SELECT p.name, p.cost_minor, p.sale_minor, COALESCE(c.barcode, '') AS barcode, "
                "COALESCE(s.quantity, 0) AS quantity FROM products p "
                "LEFT JOIN codes c ON c.product_id = p.id AND c.n = 1 "
                "LEFT JOIN stock s ON s.product_id = p.id "
                "WHERE p.company_id = ? AND p.deleted_at IS NULL ORDER BY p.name COLLATE NOCASE, p.id"),
            {companyId});

        // The library writes to a file only: one in a private folder of our own.
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder for the workbook");
        const QByteArray path =
            QDir::toNativeSeparators(dir.filePath(QStringLiteral("produtos.xlsx"))).toLocal8Bit();
        // Rows go out in order, so the library need not keep them in memory.
        lxw_workbook_options options{};
        // In this mode a finished row is written out and cannot be revisited, so the header goes
        // first and r only grows.
        options.constant_memory = LXW_TRUE;
        lxw_workbook *book = workbook_new_opt(path.constData(), &options);
        if (!book)
            throw std::runtime_error("the workbook could not be made");
        lxw_worksheet *sheet = workbook_add_worksheet(book, "Produtos");
        if (!sheet) {
            // Closing also frees the workbook, so it is needed here before the throw.
            workbook_close(book);
            throw std::runtime_error("the sheet could not be added");
        }
        lxw_error error = LXW_NO_ERROR;
        // Remembers the first error and lets the loop run on, because throwing from here would
        // skip the workbook_close that frees the book.
        const auto put = [sheet, &error](lxw_row_t row, lxw_col_t col, const QString &value) {
            const lxw_error e = worksheet_write_string(sheet, row, col, value.toUtf8().constData(), nullptr);
            if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
                error = e;
        };
        const QStringList headers{QStringLiteral("Nome"), QStringLiteral("Código de barras"),
                                  QStringLiteral("Custo"), QStringLiteral("Preço"), QStringLiteral("Stock")};
        for (int c = 0; c < headers.size(); ++c)
            put(0, lxw_col_t(c), headers.at(c));
        lxw_row_t r = 1;
        for (const ResultRow &row : rows) {
            // The query yields name, cost, sale price, barcode and quantity, but the sheet puts
            // the barcode second, hence index 3 in column 1. Amounts are written as text with a
            // decimal comma.
            put(r, 0, row.at(0).toText());
            put(r, 1, row.at(3).toText());
            put(r, 2, moneyText(row.at(1).toInteger()));
            put(r, 3, moneyText(row.at(2).toInteger()));
            put(r, 4, quantityText(row.at(4).toInteger()));
            ++r;
        }
        // Closed before either error is looked at, so the book is freed in both cases. A cell
        // error is reported ahead of a closing error, since it came first.
        const lxw_error closed = workbook_close(book);
        if (error != LXW_NO_ERROR)
            throw std::runtime_error(std::string("a cell could not be written: ") + lxw_strerror(error));
        if (closed != LXW_NO_ERROR)
            throw std::runtime_error(std::string("the workbook could not be written: ") + lxw_strerror(closed));
        // The bytes are read while dir still exists; its destructor removes the folder on return.
        // The file is declared after dir, so it is closed before that removal.
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the written workbook could not be read");
        return file.readAll();
    } catch (...) {
        return StorageFailure(kExportMessage, std::current_exception());
    }
}

// The tests run in order and the first match wins, so "Preço de custo" becomes cost because
// "custo" is tried before "preço". A bare "código" must match exactly, which leaves "Código
// interno" ignored. The five headers written by the export each map back to their own field.
ProductImportField ProductSpreadsheetService::guessField(const QString &header)
{
    const QString h = header.toLower();
    if (h.contains(u"nome") || h.contains(u"descri"))
        return ProductImportField::name;
    if (h.contains(u"barra") || h.contains(u"ean") || h == u"codigo" || h == u"código")
        return ProductImportField::barcode;
    if (h.contains(u"custo"))
        return ProductImportField::cost;
    if (h.contains(u"preço") || h.contains(u"preco"))
        return ProductImportField::price;
    if (h.contains(u"stock") || h.contains(u"qtd") || h.contains(u"quant"))
        return ProductImportField::stock;
    return ProductImportField::ignore;
}

namespace {

// Writes a scaled integer with a decimal comma, no thousands separator and a fraction padded to
// the given digits. The scale must be 10 to the power of digits, or the padding would misstate the
// fraction.
QString fixedText(qint64 value, qint64 scale, int digits)
{
    // Subtracting as unsigned gives the right magnitude even for the lowest qint64, which has no
    // positive counterpart. The sign is written apart because the whole part can be 0: -5 with
    // scale 100 gives "-", "0", "," and "05", so "-0,05".
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / quint64(scale));
    text += u',';
    text += QStringLiteral("%1").arg(magnitude % quint64(scale), digits, 10, QLatin1Char('0'));
    return text;
}

} // namespace

// Takes hundredths: 123456 becomes "1234,56".
QString ProductSpreadsheetService::moneyText(qint64 minor)
{
    return fixedText(minor, 100, 2);
}

// Takes thousandths and keeps all three decimals, so 1500 becomes "1,500", meaning one and a half.
QString ProductSpreadsheetService::quantityText(qint64 milli)
{
    return fixedText(milli, 1000, 3);
}

} // namespace korvane
