#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvane {

class AppDatabase;

// One page of the product list: live products of the company whose name or
// live barcode matches the search, by name without regard to case.
struct ProductPageQuery {
    QString companyId;
    QString search;  // as typed; trimmed and taken as its search key when matched
    int limit = 50;  // below 0: no limit
    std::optional<QStringList> onlyIds; // the favourites filter: only these products
};

// The products' names and barcodes held in memory, so a search does not scan
// the tables. It answers exactly as the SQL search does: the same LIKE rules
// over the search keys ("%" and "_" are wildcards; accents and case do not
// matter, core/utils/search_text.h) and the same order (name with the NOCASE
// collation, then rowid).
//
// Kept with the database and brought up to date before each search from what
// the database says changed: the row ids its own commits wrote in products and
// product_barcodes, and "PRAGMA data_version" for commits of other
// connections (then everything is read again).
class ProductSearchIndex {
public:
    // The matching products' rowids in list order for a non-blank search; none
    // when the index cannot answer (an open transaction wrote the tables, or
    // the pattern holds a character the engine stops at), and the caller asks
    // the database instead.
    static std::optional<std::vector<qint64>> find(AppDatabase &db, const ProductPageQuery &query);

    // Reads the tables now if the index is not there yet, so the first search
    // does not pay for it.
    static void prepare(AppDatabase &db);

    // How many times the index read the tables in full (tests, benches).
    static quint64 fullReads(AppDatabase &db);
};

} // namespace korvane
