#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/products/data/xlsx_sheet_reader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace korvane {

// A workbook's first sheet as the import screen shows it: the first row's
// cells and the later rows holding a non-blank cell, all equally wide.
struct ProductImportPreview {
    QStringList headers;
    std::vector<QStringList> rows;
    // Beside each row, which of its cells hold a number rather than text
    // (XlsxSheetRows::Row::numbers); a row without it is all text.
    std::vector<QList<bool>> numbers;
};

// The role of a column; the order is the order the screen offers them in.
enum class ProductImportField { ignore, name, barcode, cost, price, stock };

// Column index (from 0) to role, in the order the columns were given.
using ProductImportMapping = std::vector<std::pair<int, ProductImportField>>;

struct ProductImportRequest {
    QString companyId;
    QString deviceId;
    ProductImportMapping mapping;
    ProductImportPreview preview;
    QString userId;
    QString warehouseId;
};

struct ProductImportSummary {
    int imported = 0;
    QStringList warnings; // one per skipped row
};

// Rows written so far and the rows to write.
using ProductImportProgress = std::function<void(qint64 done, qint64 total)>;

// The catalog in and out of XLSX workbooks. An import writes products, their
// primary barcodes and opening movements straight, in one transaction with
// the balance rebuild: a file either comes in whole or not at all.
class ProductSpreadsheetService {
public:
    explicit ProductSpreadsheetService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // Needs no database; safe off the worker thread.
    static Result<ProductImportPreview> read(const QString &path, const XlsxLimits &limits = {});

    Result<ProductImportSummary> importProducts(const ProductImportRequest &request,
                                                const ProductImportProgress &progress = {});

    // The workbook's bytes: one sheet "Produtos", text cells only.
    Result<QByteArray> exportProducts(const QString &companyId);

    // The role a header suggests ("Preço de custo" is a cost).
    static ProductImportField guessField(const QString &header);

    // 1250 -> "12,50"; 12500 thousandths -> "12,500".
    static QString moneyText(qint64 minor);
    static QString quantityText(qint64 milli);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
