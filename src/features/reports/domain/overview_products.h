#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

class AppDatabase;

// Product ids to their place in a list, built once and then only looked up,
// by several readers at once. The lookup per sale line is most of what a
// ranking costs: a slot holds the id's first 8 bytes and its product's
// place, so a short id is found in one read.
class ProductPlaces {
public:
    explicit ProductPlaces(size_t products = 0);

    // Ids are the products' primary keys, so none is added twice.
    void add(QByteArrayView id);

    static quint64 hashOf(const char *id, size_t bytes);
    // Starts fetching the slot an id of this hash is looked for in.
    void prefetch(quint64 hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
    // The product's place in the order added, or -1 for an id not added.
    int find(const char *id, size_t length, quint64 hash) const;
    int find(QByteArrayView id) const { return find(id.data(), size_t(id.size()), hashOf(id.data(), size_t(id.size()))); }

private:
    struct Slot {
        quint64 head = 0;  // the id's first 8 bytes, zero-filled
        quint32 check = 0; // the hash's high half
        quint32 place = 0; // the product's place + 1; 0 is a free slot
    };

    static quint64 headOf(const char *id, size_t bytes)
    {
        quint64 head = 0;
        if (bytes > 0)
            std::memcpy(&head, id, std::min<size_t>(bytes, 8));
        return head;
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    std::vector<quint32> starts_;
    std::vector<quint32> lengths_;
};

// SQLite's NOCASE: ASCII letters folded, everything else compared as UTF-8 bytes.
QByteArray nocaseKey(const QString &text);
// The order of nocaseKey() over UTF-8 texts, without making the keys:
// negative, zero or positive as a comes before, with or after b.
int nocaseCompare(QByteArrayView a, QByteArrayView b);

// The company's live products (not deleted) as the overview counts and
// ranks them: name, minimum, cost and the total of their stock balances in
// every warehouse. Kept beside the database between calls and brought up to
// date from the rows written since (ChangeMemory): after the first read, a
// tap on another period reads only that period's sales, and a sale costs the
// re-read of the balances it moved. Runs on the database's worker.
class OverviewProducts {
public:
    // A product's id and name are UTF-8 bytes of the snapshot's texts.
    struct Product {
        quint32 id = 0;
        quint32 idBytes = 0;
        quint32 name = 0;
        quint32 nameBytes = 0;
        qint64 minimum = 0;
        qint64 cost = 0;
        qint64 total = 0;
    };

    // The products in no particular order, and their places by id.
    struct Snapshot {
        const std::vector<Product> &products;
        const ProductPlaces &places;
        const std::string &texts;

        QByteArrayView id(const Product &p) const { return {texts.data() + p.id, qsizetype(p.idBytes)}; }
        QByteArrayView name(const Product &p) const { return {texts.data() + p.name, qsizetype(p.nameBytes)}; }
    };

    // Calls use(snapshot) with the company's products as committed now, under
    // the cache's lock. False, without calling it, when they cannot be
    // given: inside a transaction that wrote products or balances (not
    // committed yet), or where a stored value is not an integer or a total
    // overflows 64 bits (the caller's SQL then answers as the engine does).
    static bool use(AppDatabase &db, const QString &companyId, const std::function<void(const Snapshot &)> &use);

    // Reads the shop's products ahead of the overview, when the database holds
    // one company (the overview's); nothing otherwise.
    static void prepare(AppDatabase &db);

    // How many times the products were read whole, for tests.
    static quint64 fullReads(AppDatabase &db);
};

} // namespace korvane
