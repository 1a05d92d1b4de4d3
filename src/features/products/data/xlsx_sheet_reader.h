#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace korvane {

// How much of a workbook is read before it is refused: a small file may
// unpack to gigabytes, or name a row a million lines down.
struct XlsxLimits {
    qint64 partBytes = 100LL * 1024 * 1024; // one unpacked XML part
    int rows = 200000;                      // sheet row numbers
    int columns = 1000;
};

// The cells of one sheet as texts: only rows with a non-blank cell, in sheet
// order, each as wide as the widest such row.
struct XlsxSheetRows {
    struct Row {
        int number = 0; // 1-based, as the sheet numbers it
        QStringList cells;
        // Beside each cell: it holds a number (a formula's number included),
        // in plain decimal notation, not text someone typed.
        QList<bool> numbers;
    };
    int width = 0;
    std::vector<Row> rows;
};

// The file is not a workbook this reader understands (not a zip, parts
// missing, broken XML).
class XlsxReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The workbook is readable but larger than the limits allow.
class XlsxLimitError : public std::runtime_error {
public:
    enum class Kind { PartSize, Rows, Columns };
    XlsxLimitError(Kind kind, qint64 limit, const std::string &what, QString cell = {})
        : std::runtime_error(what), kind_(kind), limit_(limit), cell_(std::move(cell))
    {
    }
    Kind kind() const { return kind_; }
    qint64 limit() const { return limit_; }
    // Columns: the reference of the cell past the limit ("ALM2").
    const QString &cell() const { return cell_; }

private:
    Kind kind_;
    qint64 limit_;
    QString cell_;
};

// Reads the first sheet (in the workbook's sheet order) of the XLSX file at
// path. Cell texts are trimmed; blank cells are left out wherever they lie
// (a formatted column far to the right is not data), and a cell with a value
// past the column limit is refused by its reference; numbers come out in plain decimal notation with
// "." as the decimal point, booleans as "VERDADEIRO"/"FALSO", formulas as their
// cached value. A workbook without sheets gives no rows. Throws XlsxReadError
// or XlsxLimitError.
XlsxSheetRows readFirstXlsxSheet(const QString &path, const XlsxLimits &limits = {});

} // namespace korvane
