#pragma once

#include "core/printing/receipt.h"

#include <QByteArray>

#include <stdexcept>

namespace korvane {

// A printed text holds a character the printer's single-byte set cannot carry.
class ReceiptEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns a receipt into one ESC/POS job for a receipt printer of a fixed
// number of columns: title, lines, TOTAL, the number, a partial cut.
class EscPosEncoder {
public:
    explicit EscPosEncoder(int columns = kColumns) : columns_(columns) {}
    int columns() const { return columns_; }

    // Texts go out as ISO-8859-1; throws ReceiptEncodingError before
    // anything is built when one cannot.
    QByteArray encode(const Receipt &receipt) const;

    static constexpr int kColumns = 42;

private:
    QByteArray row(const QString &left, const QString &right) const;

    int columns_;
};

} // namespace korvane
