#include "features/products/domain/product_search_index.h"

#include "core/database/app_database.h"
#include "core/database/change_memory.h"
#include "core/utils/json.h"
#include "core/utils/search_text.h"

#include <QSet>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {

namespace {

const QString kProducts = QStringLiteral("products");
const QString kBarcodes = QStringLiteral("product_barcodes");

// The same six columns from both tables (see RowValues). A barcode finds its
// product's rowid through the engine's index on products.id.
const QString kProductColumns =
    QStringLiteral("SELECT rowid, id, company_id, name, deleted_at IS NULL, NULL FROM products");
const QString kBarcodeColumns = QStringLiteral(
    "SELECT b.rowid, b.product_id, NULL, b.barcode, b.deleted_at IS NULL, p.rowid"
    " FROM product_barcodes b LEFT JOIN products p ON p.id = b.product_id");
const QString kInRowidOrder = QStringLiteral(" ORDER BY 1");
// A full read finds each barcode's product among the products it read, so
// the barcodes are read alone rather than looked up one by one in products.
const QString kAllBarcodes = QStringLiteral(
    "SELECT rowid, product_id, NULL, barcode, deleted_at IS NULL, NULL FROM product_barcodes ORDER BY 1");
const QString kOneRow = QStringLiteral(" WHERE %1.rowid = ?");

// Beyond this many written rows, reading everything again is cheaper.
constexpr size_t kMostRowsToFollow = 2000;
// Beyond this many products moving in the order, sorting again is cheaper.
constexpr size_t kMostMovesToInsert = 64;
// The engine refuses longer LIKE patterns; the database then reports it.
constexpr size_t kLongestPattern = 50000 - 2;

// A row's values as the index takes them: texts as UTF-8.
struct RowValues {
    qint64 rowid = 0;
    std::string_view owner; // products: id; barcodes: product_id
    std::string_view group; // products: company_id
    std::string_view text;  // name or barcode
    bool live = false;
    std::optional<qint64> link; // barcodes: the product's rowid, none while it is unknown
};

// A name or barcode as searches compare it: its search key.
std::string folded(std::string_view utf8)
{
    return searchKeyUtf8(utf8);
}

// A name as the NOCASE collation orders it: its ASCII capitals lowered,
// every other character compared as it is.
std::string collated(std::string_view utf8)
{
    std::string out(utf8);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

constexpr char32_t kAnyOne = 0xFFFFFFFF;

// The code points of valid UTF-8 (the texts here come from the engine or QString).
std::u32string codePoints(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + size_t(k) < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(c);
        i += size_t(extra) + 1;
    }
    return out;
}

// A search holding "%" or "_": the pattern "%<search>%" split at its "%",
// each piece with "_" standing for any one character.
struct WildPattern {
    std::vector<std::u32string> pieces;

    explicit WildPattern(std::string_view needle)
    {
        std::u32string piece;
        for (char32_t c : codePoints(needle)) {
            if (c == U'%') {
                if (!piece.empty())
                    pieces.push_back(std::exchange(piece, {}));
            } else {
                piece.push_back(c == U'_' ? kAnyOne : c);
            }
        }
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }

    // Both ends of the pattern are "%", so taking each piece at its first
    // place after the one before leaves the most room for the rest.
    bool matches(std::string_view text) const
    {
        const std::u32string chars = codePoints(text);
        size_t at = 0;
        for (const std::u32string &piece : pieces) {
            bool found = false;
            for (; at + piece.size() <= chars.size(); ++at) {
                size_t k = 0;
                while (k < piece.size() && (piece[k] == kAnyOne || piece[k] == chars[at + k]))
                    ++k;
                if (k == piece.size()) {
                    found = true;
                    at += piece.size();
                    break;
                }
            }
            if (!found)
                return false;
        }
        return true;
    }
};

// The first place of `needle` (at least one byte) in the `size` bytes at
// `text`, or null. Where the processor has SSE2, sixteen places at a time
// are kept as candidates when both the needle's first and last bytes are
// there, and only those are compared whole.
const char *findIn(const char *text, size_t size, std::string_view needle)
{
    const size_t k = needle.size();
    if (size < k)
        return nullptr;
    size_t i = 0;
#if defined(__SSE2__)
    if (k >= 2) {
        const __m128i first = _mm_set1_epi8(needle.front());
        const __m128i last = _mm_set1_epi8(needle.back());
        for (; i + k - 1 + 16 <= size; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + k - 1));
            auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const size_t at = i + size_t(__builtin_ctz(mask));
                if (std::memcmp(text + at + 1, needle.data() + 1, k - 2) == 0)
                    return text + at;
                mask &= mask - 1;
            }
        }
    }
#endif
    return static_cast<const char *>(memmem(text + i, size - i, needle.data(), k));
}

using Take = std::function<void(const RowValues &)>;

// Rows through the program's connection; the number of rows taken.
size_t readRows(AppDatabase &db, const QString &sql, const SqlValues &binds, const Take &take)
{
    const std::vector<ResultRow> rows = db.select(sql, binds);
    for (const ResultRow &row : rows) {
        const QByteArray owner = row.at(1).toText().toUtf8();
        const QByteArray group = row.at(2).toText().toUtf8();
        const QByteArray text = row.at(3).toText().toUtf8();
        take({row.at(0).toInteger(), std::string_view(owner.constData(), size_t(owner.size())),
              std::string_view(group.constData(), size_t(group.size())),
              std::string_view(text.constData(), size_t(text.size())), row.at(4).toInteger() != 0,
              row.at(5).isNull() ? std::nullopt : std::optional<qint64>(row.at(5).toInteger())});
    }
    return rows.size();
}

// Product ids as a full read meets them, each to its slot: the ids laid end
// to end and an open-addressing table over them, so neither takes an
// allocation per product.
class SlotsById {
public:
    void add(std::string_view id)
    {
        starts_.push_back(uint32_t(ids_.size()));
        ids_.append(id);
    }

    void build()
    {
        starts_.push_back(uint32_t(ids_.size()));
        const size_t n = starts_.size() - 1;
        size_t size = 16;
        while (size < n * 2)
            size *= 2;
        table_.assign(size, -1);
        for (size_t slot = 0; slot < n; ++slot) {
            for (size_t at = hashOf(id(slot)) & (size - 1);; at = (at + 1) & (size - 1)) {
                if (table_[at] < 0) {
                    table_[at] = int(slot);
                    break;
                }
            }
        }
    }

    // The slot of the product read with this id, or -1. `guess` is tried
    // first: barcodes mostly come in their products' order.
    int find(std::string_view id, int guess) const
    {
        if (guess >= 0 && size_t(guess) + 1 < starts_.size() && this->id(size_t(guess)) == id)
            return guess;
        const size_t mask = table_.size() - 1;
        for (size_t at = hashOf(id) & mask;; at = (at + 1) & mask) {
            if (table_[at] < 0 || this->id(size_t(table_[at])) == id)
                return table_[at];
        }
    }

    void clear()
    {
        ids_.clear();
        starts_.clear();
        table_.clear();
    }

private:
    static size_t hashOf(std::string_view s) { return std::hash<std::string_view>()(s); }
    std::string_view id(size_t slot) const
    {
        return std::string_view(ids_).substr(starts_[slot], starts_[slot + 1] - starts_[slot]);
    }

    std::string ids_;
    std::vector<uint32_t> starts_;
    std::vector<int> table_;
};

// Ids looked up by string_view without a copy.
struct IdHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using IdMap = std::unordered_map<std::string, int, IdHash, std::equal_to<>>;

struct Item {
    qint64 rowid = 0;
    int company = -1;
    bool live = false;
    std::string key;  // the name's search key
    std::string sort; // the name as the list orders it
};

struct Code {
    qint64 rowid = 0;
    int owner = -1; // the product's slot; -1 while its product is unknown
    bool live = false;
    std::string text; // the folded barcode
};

// Names in a shop often share their first words, so a sort holds the first
// sixteen bytes beside each slot: most comparisons end there, without reaching
// into the items.
struct SortKey {
    quint64 head;
    quint64 next;
    int slot;
};

// The index proper. Items and codes are kept in rowid order, so a rowid
// finds its entry by halving; the list order is a separate permutation.
struct Index {
    bool built = false;
    quint64 fullReads = 0;

    std::vector<Item> items;
    IdMap companies;
    std::string lastCompany;
    int lastCompanyId = -1;

    std::vector<int> order; // slots in list order
    std::vector<int> rank;  // slot -> place in order
    std::string names;      // the keys in list order, each ended by a zero byte
    std::vector<size_t> nameStart;

    std::vector<Code> codes;
    std::unordered_map<std::string, std::vector<qint64>, IdHash, std::equal_to<>> waitingCodes; // product id -> barcode rowids
    std::string codeText; // live barcodes of known products, each ended by a zero byte
    std::bitset<256> codeBytes; // the bytes codeText holds
    std::vector<size_t> codeStart;
    std::vector<int> codeOwner;

    bool namesStale = false;
    bool codesStale = false;
    std::vector<SortKey> sorting; // sortAll's, kept for its memory
    SlotsById slotsById;          // a full read's, kept for its memory
    std::string codeOwnerIds;     // a full read's barcodes' product ids, end to end
    std::vector<size_t> codeOwnerEnds;

    bool before(int a, int b) const
    {
        const Item &x = items[size_t(a)];
        const Item &y = items[size_t(b)];
        const int c = x.sort.compare(y.sort);
        return c != 0 ? c < 0 : x.rowid < y.rowid;
    }

    int companyOf(std::string_view id)
    {
        // Rows come company by company: skip the lookup for the same one.
        if (lastCompanyId >= 0 && id == lastCompany)
            return lastCompanyId;
        auto [at, added] = companies.try_emplace(std::string(id), int(companies.size()));
        lastCompany = at->first;
        lastCompanyId = at->second;
        return at->second;
    }

    // The slot of a product rowid, or -1.
    int slotOf(qint64 rowid)
    {
        const auto at = byRowid(items, rowid);
        return at != items.end() && at->rowid == rowid ? int(at - items.begin()) : -1;
    }

    template <typename T>
    static typename std::vector<T>::iterator byRowid(std::vector<T> &rows, qint64 rowid)
    {
        // Rows mostly come after every row held.
        if (rows.empty() || rows.back().rowid < rowid)
            return rows.end();
        return std::lower_bound(rows.begin(), rows.end(), rowid, [](const T &r, qint64 v) { return r.rowid < v; });
    }

    // Adds or changes the product of a row: 1 when it is new, 0 when its
    // place in the order stays, -1 when it may move; nullopt when the row
    // comes before rows already held (only a full read places it).
    std::optional<int> takeProduct(const RowValues &row)
    {
        Item fresh{row.rowid, companyOf(row.group), row.live, folded(row.text), collated(row.text)};
        const auto at = byRowid(items, row.rowid);
        if (at != items.end() && at->rowid == row.rowid) {
            const bool moves = at->sort != fresh.sort || at->key != fresh.key;
            *at = std::move(fresh);
            return moves ? -1 : 0;
        }
        if (at != items.end())
            return std::nullopt;
        items.push_back(std::move(fresh));
        return 1;
    }

    void takeCode(const RowValues &row)
    {
        Code fresh{row.rowid, row.link ? slotOf(*row.link) : -1, row.live, folded(row.text)};
        if (fresh.owner < 0)
            waitingCodes[std::string(row.owner)].push_back(row.rowid);
        codesStale = true;
        // Nothing points into codes by position: a row may go anywhere.
        const auto at = byRowid(codes, row.rowid);
        if (at != codes.end() && at->rowid == row.rowid)
            *at = std::move(fresh);
        else
            codes.insert(at, std::move(fresh));
    }

    // Eight bytes of a name from `from` as one number that orders as they do
    // (missing bytes as zero).
    static quint64 prefixOf(const std::string &sort, size_t from)
    {
        quint64 prefix = 0;
        for (size_t i = from; i < from + 8; ++i)
            prefix = prefix << 8 | (i < sort.size() ? static_cast<unsigned char>(sort[i]) : 0u);
        return prefix;
    }

    void sortAll()
    {
        sorting.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            sorting[i] = {prefixOf(items[i].sort, 0), prefixOf(items[i].sort, 8), int(i)};
        std::sort(sorting.begin(), sorting.end(), [this](const SortKey &a, const SortKey &b) {
            if (a.head != b.head)
                return a.head < b.head;
            return a.next != b.next ? a.next < b.next : before(a.slot, b.slot);
        });
        order.resize(items.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = sorting[i].slot;
        namesStale = true;
    }

    // Empties the index but keeps the memory it holds: a full read writes
    // into it again rather than into fresh pages of the system's.
    void clear()
    {
        built = false;
        items.clear();
        companies.clear();
        lastCompany.clear();
        lastCompanyId = -1;
        order.clear();
        rank.clear();
        names.clear();
        nameStart.clear();
        codes.clear();
        waitingCodes.clear();
        codeText.clear();
        codeBytes.reset();
        codeStart.clear();
        codeOwner.clear();
        namesStale = false;
        codesStale = false;
    }

    void readAll(AppDatabase &db)
    {
        const quint64 reads = fullReads + 1;
        auto start = [&] {
            clear();
            fullReads = reads;
        };
        start();
        // Room for every row at once: the largest rowids are close to the counts.
        const auto last = db.selectSingle(QStringLiteral(
            "SELECT (SELECT COALESCE(MAX(rowid), 0) FROM products), (SELECT COALESCE(MAX(rowid), 0) FROM product_barcodes)"));
        items.reserve(size_t(std::clamp<qint64>(last.at(0).toInteger(), 0, 10000000)));
        codes.reserve(size_t(std::clamp<qint64>(last.at(1).toInteger(), 0, 10000000)));
        if (!readBothAside(db)) {
            start();
            const Take product = [this](const RowValues &row) { takeProduct(row); };
            const Take code = [this](const RowValues &row) { takeCode(row); };
            readRows(db, kProductColumns + kInRowidOrder, {}, product);
            readRows(db, kBarcodeColumns + kInRowidOrder, {}, code);
            sortAll();
        }
        built = true;
    }

    // Products and barcodes at once, each on a connection of its own to the
    // file, texts straight from the engine; then each barcode finds its
    // product among those read. Both connections start reading before either
    // reads a table, so a commit can fall between them only in that moment,
    // and any commit after the look is read again at the next refresh. False
    // when the file cannot be opened again and nothing was read.
    bool readBothAside(AppDatabase &db)
    {
        std::optional<ParallelReads> reads = db.openReaders(std::min(2, ParallelReads::mostAtOnce()));
        if (!reads)
            return false;
        for (int r = 0; r < reads->readers(); ++r)
            reads->reader(r).prepare(QStringLiteral("SELECT 1 FROM sqlite_schema LIMIT 1")).step();
        auto view = [](const Statement &stmt, int i) {
            const QByteArrayView text = stmt.utf8View(i);
            return std::string_view(text.data(), size_t(text.size()));
        };
        SlotsById &byId = slotsById;
        byId.clear();
        codeOwnerIds.clear();
        codeOwnerEnds.clear();
        codeOwnerEnds.reserve(codes.capacity());
        // Products then their order on one thread; barcodes on the other,
        // touching nothing the first does.
        const auto readProducts = [&](const Connection &reader) {
            Statement products = reader.prepare(kProductColumns + kInRowidOrder);
            while (products.step()) {
                const RowValues row{products.integer(0), view(products, 1), view(products, 2), view(products, 3),
                                    products.integer(4) != 0, std::nullopt};
                takeProduct(row); // in rowid order: each after those held, at slot = rows before it
                byId.add(row.owner);
            }
            byId.build();
            sortAll();
        };
        const auto readBarcodes = [&](const Connection &reader) {
            Statement barcodes = reader.prepare(kAllBarcodes);
            while (barcodes.step()) {
                codeOwnerIds.append(view(barcodes, 1));
                codeOwnerEnds.push_back(codeOwnerIds.size());
                codes.push_back(Code{barcodes.integer(0), -1, barcodes.integer(4) != 0, folded(view(barcodes, 3))});
            }
        };
        reads->run(2, [&](const Connection &reader, int, size_t item) {
            if (item == 0)
                readProducts(reader);
            else
                readBarcodes(reader);
        });
        int slot = -1;
        for (size_t i = 0; i < codes.size(); ++i) {
            const size_t from = i == 0 ? 0 : codeOwnerEnds[i - 1];
            const std::string_view owner = std::string_view(codeOwnerIds).substr(from, codeOwnerEnds[i] - from);
            slot = byId.find(owner, slot + 1);
            if (slot < 0)
                waitingCodes[std::string(owner)].push_back(codes[i].rowid);
            codes[i].owner = slot;
        }
        codesStale = true;
        return true;
    }

    // Re-reads the rows this connection's commits wrote since the last look;
    // false when they are not known one by one, or too many.
    bool follow(AppDatabase &db, const ChangeMemory::Look &look)
    {
        if (look.everything)
            return false;
        // In rowid order, so new products come after those held.
        std::vector<qint64> productRows;
        std::vector<qint64> barcodeRows;
        for (const auto &[table, rows] : {std::pair(kProducts, &productRows), std::pair(kBarcodes, &barcodeRows)}) {
            if (!look.changed.contains(table))
                continue;
            const auto written = look.written.constFind(table);
            if (written == look.written.constEnd())
                return false;
            *rows = written->rowids;
        }
        if (productRows.size() + barcodeRows.size() > kMostRowsToFollow)
            return false;

        std::vector<int> moving;
        bool placed = true; // false for a row only a full read can place
        const Take product = [&](const RowValues &row) {
            const std::optional<int> taken = takeProduct(row);
            if (!taken) {
                placed = false;
                return;
            }
            if (*taken != 0)
                moving.push_back(int(byRowid(items, row.rowid) - items.begin()));
            // Barcodes written before their product now find it.
            if (const auto waiting = waitingCodes.find(row.owner); waiting != waitingCodes.end()) {
                barcodeRows.insert(barcodeRows.end(), waiting->second.begin(), waiting->second.end());
                waitingCodes.erase(waiting);
            }
        };
        const Take code = [&](const RowValues &row) { takeCode(row); };
        // A row gone since: only a full read knows what else went.
        for (const qint64 rowid : productRows) {
            if (readRows(db, kProductColumns + kOneRow.arg(QStringLiteral("products")), {rowid}, product) == 0 || !placed)
                return false;
        }
        for (size_t i = 0; i < barcodeRows.size(); ++i) {
            if (readRows(db, kBarcodeColumns + kOneRow.arg(QLatin1Char('b')), {barcodeRows[i]}, code) == 0)
                return false;
        }
        place(moving);
        return true;
    }

    // Puts products whose name changed, and new ones, at their place.
    void place(const std::vector<int> &moving)
    {
        if (moving.empty())
            return;
        if (moving.size() > kMostMovesToInsert) {
            sortAll();
            return;
        }
        const QSet<int> set(moving.begin(), moving.end());
        const auto placeOf = [this](int slot) {
            return size_t(std::lower_bound(order.begin(), order.end(), slot,
                                           [this](int a, int b) { return before(a, b); })
                          - order.begin());
        };
        if (namesStale) {
            // The names are laid out again anyway: the order alone.
            std::erase_if(order, [&](int slot) { return set.contains(slot); });
            for (const int slot : set)
                order.insert(order.begin() + std::ptrdiff_t(placeOf(slot)), slot);
            return;
        }
        // A few moves: each name taken out of the laid-out names and put back
        // at its new place, rather than laying out every name again.
        rank.resize(items.size(), -1);
        for (const int slot : set) {
            if (const int was = rank[size_t(slot)]; was >= 0)
                removeAt(size_t(was));
            insertAt(placeOf(slot), slot);
        }
    }

    void removeAt(size_t place)
    {
        const size_t from = nameStart[place];
        const size_t length = nameStart[place + 1] - from;
        names.erase(from, length);
        nameStart.erase(nameStart.begin() + std::ptrdiff_t(place));
        for (size_t i = place; i < nameStart.size(); ++i)
            nameStart[i] -= length;
        rank[size_t(order[place])] = -1;
        order.erase(order.begin() + std::ptrdiff_t(place));
        for (size_t i = place; i < order.size(); ++i)
            rank[size_t(order[i])] = int(i);
    }

    void insertAt(size_t place, int slot)
    {
        const std::string &key = items[size_t(slot)].key;
        const size_t from = nameStart[place];
        const size_t length = key.size() + 1;
        names.insert(from, key.c_str(), length); // with its ending zero byte
        nameStart.insert(nameStart.begin() + std::ptrdiff_t(place), from);
        for (size_t i = place + 1; i < nameStart.size(); ++i)
            nameStart[i] += length;
        order.insert(order.begin() + std::ptrdiff_t(place), slot);
        for (size_t i = place; i < order.size(); ++i)
            rank[size_t(order[i])] = int(i);
    }

    void rebuild()
    {
        if (namesStale) {
            size_t total = 0;
            for (const Item &item : items)
                total += item.key.size() + 1;
            names.clear();
            names.reserve(total);
            nameStart.assign(order.size() + 1, 0);
            rank.assign(items.size(), -1);
            for (size_t i = 0; i < order.size(); ++i) {
                nameStart[i] = names.size();
                names += items[size_t(order[i])].key;
                names += '\0';
                rank[size_t(order[i])] = int(i);
            }
            nameStart[order.size()] = names.size();
            namesStale = false;
        }
        if (codesStale) {
            codeText.clear();
            codeStart.clear();
            codeOwner.clear();
            codeBytes.reset();
            for (const Code &code : codes) {
                if (!code.live || code.owner < 0)
                    continue;
                codeStart.push_back(codeText.size());
                codeOwner.push_back(code.owner);
                codeText += code.text;
                codeText += '\0';
                for (const char c : code.text)
                    codeBytes.set(static_cast<unsigned char>(c));
            }
            codeStart.push_back(codeText.size());
            codesStale = false;
        }
    }

    void refresh(AppDatabase &db, ChangeMemory &changes)
    {
        // Looked at first: rows written while reading are read again next time.
        const ChangeMemory::Look look = changes.look(db);
        if (!built || !follow(db, look))
            readAll(db);
        changes.remember(look.now);
        rebuild();
    }

    // The place in the order of the entry holding byte offset `at`.
    static size_t entryAt(const std::vector<size_t> &starts, size_t at)
    {
        return size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    }

    std::optional<std::vector<qint64>> search(AppDatabase &db, const ProductPageQuery &query)
    {
        const QByteArray typed = query.search.trimmed().toUtf8();
        const std::string needle = folded(std::string_view(typed.constData(), size_t(typed.size())));
        if (needle.empty() || needle.find('\0') != std::string::npos || needle.size() > kLongestPattern)
            return std::nullopt;
        std::vector<qint64> out;
        const QByteArray companyId = query.companyId.toUtf8();
        const auto company = companies.find(std::string_view(companyId.constData(), size_t(companyId.size())));
        if (company == companies.end() || query.limit == 0)
            return out;

        std::vector<char> allowed;
        if (query.onlyIds) {
            allowed.assign(items.size(), 0);
            JsonArray ids;
            for (const QString &id : *query.onlyIds)
                ids.emplace_back(id);
            for (const ResultRow &row : db.select(QStringLiteral("SELECT rowid FROM products WHERE id IN"
                                                                 " (SELECT value FROM json_each(?))"),
                                                  {JsonValue(std::move(ids)).toJsonText()})) {
                if (const int slot = slotOf(row.at(0).toInteger()); slot >= 0)
                    allowed[size_t(slot)] = 1;
            }
        }
        const size_t n = order.size();
        const bool wild = needle.find_first_of("%_") != std::string::npos;
        const std::optional<WildPattern> pattern = wild ? std::optional<WildPattern>(WildPattern(needle)) : std::nullopt;
        auto entry = [](const std::string &text, const std::vector<size_t> &starts, size_t i) {
            return std::string_view(text).substr(starts[i], starts[i + 1] - starts[i] - 1);
        };

        // Places of the products one of whose live barcodes matches.
        std::vector<quint64> byCode((n + 63) / 64, 0);
        auto mark = [&](size_t code) {
            const size_t place = size_t(rank[size_t(codeOwner[code])]);
            byCode[place / 64] |= quint64(1) << (place % 64);
        };
        if (pattern) {
            for (size_t c = 0; c + 1 < codeStart.size(); ++c) {
                if (pattern->matches(entry(codeText, codeStart, c)))
                    mark(c);
            }
        } else {
            // Barcodes are mostly digits: a word with a letter none holds
            // matches none, without reading them.
            const bool mayMatch = std::all_of(needle.begin(), needle.end(), [this](char c) {
                return codeBytes.test(static_cast<unsigned char>(c));
            });
            for (size_t at = 0; mayMatch && at < codeText.size();) {
                const char *hit = findIn(codeText.data() + at, codeText.size() - at, needle);
                if (!hit)
                    break;
                const size_t c = entryAt(codeStart, size_t(hit - codeText.data()));
                mark(c);
                at = codeStart[c + 1];
            }
        }
        auto nextByCode = [&](size_t from) {
            for (size_t w = from / 64; w < byCode.size(); ++w) {
                quint64 bits = byCode[w];
                if (w == from / 64)
                    bits &= ~quint64(0) << (from % 64);
                if (bits)
                    return w * 64 + size_t(__builtin_ctzll(bits));
            }
            return n;
        };
        // The next place from `from` whose name matches.
        auto nextByName = [&](size_t from) -> size_t {
            if (pattern) {
                for (; from < n; ++from) {
                    if (pattern->matches(entry(names, nameStart, from)))
                        return from;
                }
                return n;
            }
            if (from >= n)
                return n;
            const char *hit = findIn(names.data() + nameStart[from], names.size() - nameStart[from], needle);
            return hit ? entryAt(nameStart, size_t(hit - names.data())) : n;
        };

        const size_t limit = query.limit < 0 ? n : size_t(query.limit);
        size_t byName = nextByName(0);
        size_t code = nextByCode(0);
        for (;;) {
            const size_t place = std::min(byName, code);
            if (place >= n)
                break;
            if (place == byName)
                byName = nextByName(place + 1);
            if (place == code)
                code = nextByCode(place + 1);
            const int slot = order[place];
            const Item &item = items[size_t(slot)];
            if (!item.live || item.company != company->second || (query.onlyIds && !allowed[size_t(slot)]))
                continue;
            out.push_back(item.rowid);
            if (out.size() >= limit)
                break;
        }
        return out;
    }
};

// Kept with the database; one search at a time.
struct State {
    std::mutex mutex;
    ChangeMemory changes{{kProducts, kBarcodes}, {kProducts, kBarcodes}, kMostRowsToFollow};
    Index index;
};

} // namespace

std::optional<std::vector<qint64>> ProductSearchIndex::find(AppDatabase &db, const ProductPageQuery &query)
{
    // Rows an open transaction wrote are not committed yet; the index holds
    // committed rows only.
    if (db.writtenInOpenTransaction(kProducts) || db.writtenInOpenTransaction(kBarcodes))
        return std::nullopt;
    const auto state = db.attachment<State>();
    std::lock_guard guard(state->mutex);
    state->index.refresh(db, state->changes);
    return state->index.search(db, query);
}

void ProductSearchIndex::prepare(AppDatabase &db)
{
    if (db.writtenInOpenTransaction(kProducts) || db.writtenInOpenTransaction(kBarcodes))
        return;
    const auto state = db.attachment<State>();
    std::lock_guard guard(state->mutex);
    state->index.refresh(db, state->changes);
}

quint64 ProductSearchIndex::fullReads(AppDatabase &db)
{
    const auto state = db.attachment<State>();
    std::lock_guard guard(state->mutex);
    return state->index.fullReads;
}

} // namespace korvane
