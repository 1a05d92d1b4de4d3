/*
 * Writes a shop's rows straight into SQLite, either a whole new file or the stretch from the last
 * sale to now. A build sets up the company, writes the catalogue, then walks the days and hands
 * each one to the sale writer, which turns a count into sales and their dependent rows; indexes,
 * statistics and day sums come after the commit. A top-up reads the ids and products back from the
 * file and feeds the same writer. One random generator is passed by reference through each run, so
 * the order of the draws is part of the result. Timestamps are in seconds, ids take milliseconds,
 * money is in minor units and quantities are in thousandths.
 */
#pragma once

// A file shaped like a big real shop, for what a user waits for in the
// window: 100k products with names, barcodes, categories and brands; 1M
// sales of about three lines each over the three years before now, their
// products drawn from a long tail (a few sell every day, most now and then);
// the payments, cash and stock movements, credit and its payments, returns,
// cancelled and deleted sales, expenses and stock receipts that go with them.
// Made once with raw statements (a few minutes) and kept: the bench tops it
// up with the sales from its last one to now when it is opened again.

#include "core/database/app_database.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/reports/domain/report_sums.h"
#include "support/raw_sqlite.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::bench {

struct BigShopShape {
    // Must stay within the 648000 names that productNames can combine, or names repeat.
    int products = 100000;
    // buildBigShop plans exactly this many: the last day is given whatever the rounding of the
    // earlier days left over.
    int sales = 1000000;
    // Today is one of them, so the first day lies days - 1 before it.
    int days = 3 * 365;
};

// The administrator's PIN of both bench shops.
inline const QString &benchPin()
{
    // buildBigShop hands this to SetupCompany and topUpBigShop leaves the users alone, so a file
    // already made keeps the PIN it was made with.
    static const QString pin = QStringLiteral("2468");
    return pin;
}

namespace bigshop {

// splitmix64: fast, and the same file every time.
class Random {
public:
    explicit Random(quint64 seed) : state_(seed) {}
    quint64 next()
    {
        // The state moves on by an odd constant, modulo 2^64, and a copy of it is scrambled for
        // the answer; the scrambled value is not fed back.
        quint64 z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // [0, n)
    qint64 below(qint64 n) { return qint64(next() % quint64(n)); }
    // The top 53 bits fit a double exactly, so the result lies in [0, 1) and cannot round up to 1:
    // the largest is (2^53 - 1) / 2^53. Popularity::pick counts on that.
    double unit() { return double(next() >> 11) / double(1ULL << 53); }

private:
    // The whole state of the generator. A draw added, removed or moved anywhere changes what comes
    // after it in the file.
    quint64 state_;
};

// An id shaped like the program's version-7 ids: time first, so rows made
// later sort later.
inline QByteArray idAt(qint64 ms, quint64 serial, char tag)
{
    // The text takes 36 characters and its end mark as long as ms and serial stay below 2^48;
    // larger values would widen the groups and be cut off.
    char text[40];
    // The tag keeps apart rows of different kinds that share a time and a serial, such as a sale
    // and its payment. The low 20 bits of the serial fill the third and fourth groups and the
    // whole serial the last: ms 1700000000000, serial 5 and tag c give
    // 018bcfe5-6800-7c05-8000-000000000005. Within one millisecond the order follows the tag and
    // the serial's low byte first, not the whole serial.
    std::snprintf(text, sizeof text, "%08llx-%04llx-7%c%02llx-8%03llx-%012llx", (unsigned long long)(ms >> 16),
                  (unsigned long long)(ms & 0xffff), tag, (unsigned long long)(serial & 0xff),
                  (unsigned long long)((serial >> 8) & 0xfff), (unsigned long long)serial);
    return QByteArray(text);
}

// The time is fixed, so a top-up can work out the ids of the customers made by the build without
// reading them. An index must be below the 3000 customers that buildBigShop inserts.
inline QByteArray customerId(qint64 i) { return idAt(1700000000000LL, quint64(i), 'c'); }

// What a sale line needs from the catalogue, kept in memory so that writing a sale reads nothing
// from the file.
struct Product {
    QByteArray id;
    QByteArray name;
    qint64 cost = 0;
    qint64 price = 0;
};

// The keys that the written rows point at, read once by readIds. A field stays empty when its
// table has no matching row.
struct Ids {
    QByteArray company;
    QByteArray device;
    QByteArray warehouse;
    QByteArray user;
    QByteArray unit;
    QByteArray expenseCategory;
    QByteArray cashRegister;
};

// The first column of the first row, or an empty value when there is no row. A statement that does
// not prepare throws, while a failing step ends up as empty too.
inline QByteArray text(sqlite3 *h, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(h));
    QByteArray value;
    // Copied here because the finalize below ends the life of SQLite's own text.
    if (sqlite3_step(s) == SQLITE_ROW)
        value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return value;
}

// The number counterpart of text(): 0 without a row, and 0 for NULL, which is what MAX gives over
// an empty table.
inline qint64 integer(sqlite3 *h, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(h));
    qint64 value = 0;
    if (sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return value;
}

// Names a shop's shelves hold: kind, brand, variety and size; 100k of them
// distinct, with accents, as a Mozambican shop writes them.
inline std::vector<QByteArray> productNames(int count, Random &random)
{
    static const char *const kinds[] = {
        "Arroz", "Açúcar", "Óleo", "Farinha de Milho", "Farinha de Trigo", "Feijão", "Leite", "Sumo", "Água",
        "Bolacha", "Massa", "Sal", "Café", "Chá", "Manteiga", "Margarina", "Iogurte", "Queijo", "Fiambre",
        "Frango", "Peixe", "Detergente", "Papel Higiénico", "Pasta de Dentes", "Champô", "Sabonete", "Pilhas",
        "Lâmpada", "Caderno", "Caneta", "Vela", "Fósforos", "Cerveja", "Refrigerante", "Vinho", "Atum",
        "Sardinha", "Maionese", "Ketchup", "Vinagre", "Amendoim", "Coco Ralado", "Fralda", "Lixívia", "Esponja"};
    static const char *const brands[] = {
        "Tio Lucas", "Coqueiro", "Sol", "Nacional", "Maputo", "Xai-Xai", "Beira", "Tete", "Nampula", "Pemba",
        "Delta", "Pérola", "Estrela", "Lusitana", "Limpopo", "Zambeze", "Índico", "Savana", "Baobá", "Machamba",
        "Kanimambo", "Ilha", "Marracuene", "Bilene", "Chókwè", "Inhambane", "Quelimane", "Lichinga", "Gurúè",
        "Matola", "Boane", "Namaacha", "Manica", "Sofala", "Niassa", "Cabo Delgado", "Gaza", "Zambézia",
        "Ponta do Ouro", "Vilankulo", "Montepuez", "Angoche", "Cuamba", "Mocuba", "Chimoio", "Dondo", "Moatize",
        "Nacala", "Massinga", "Maxixe"};
    static const char *const varieties[] = {"", "Agulha", "Integral", "Extra", "Suave", "Forte", "Natural",
                                            "Morango", "Laranja", "Manga", "Limão", "Baunilha", "Tradicional",
                                            "Económico", "Família", "Premium"};
    static const char *const sizes[] = {"100g", "250g", "500g", "1kg", "2kg", "5kg", "10kg", "25kg", "330ml",
                                        "500ml", "1L", "1,5L", "2L", "5L", "Pack 6", "Pack 12", "Unidade", "Caixa"};
    const qint64 kindsN = std::size(kinds), brandsN = std::size(brands), varietiesN = std::size(varieties),
                 sizesN = std::size(sizes);
    // 45 kinds, 50 brands, 16 varieties and 18 sizes make 648000 combinations.
    const qint64 combinations = kindsN * brandsN * varietiesN * sizesN;
    // Every combination once, in an order of its own: a stride prime to the total.
    qint64 stride = combinations / 3 + 7;
    // With no common factor between stride and total, the walk visits each combination once before
    // it repeats, which keeps the names distinct. Here the stride is 216007, which already fits;
    // the loop matters when a list changes length.
    while (std::gcd(stride, combinations) != 1)
        ++stride;
    qint64 at = random.below(combinations);
    std::vector<QByteArray> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        at = (at + stride) % combinations;
        // The position is read as a number with mixed bases, size first and kind last. Position
        // 216007 leaves 7 (25kg), then 0 (no variety), then 0 (Tio Lucas), then 15: Margarina Tio
        // Lucas 25kg. What remains after the brand is always below the number of kinds.
        qint64 c = at;
        const char *size = sizes[c % sizesN];
        c /= sizesN;
        const char *variety = varieties[c % varietiesN];
        c /= varietiesN;
        const char *brand = brands[c % brandsN];
        c /= brandsN;
        QByteArray name = QByteArray(kinds[c]) + ' ' + brand;
        if (*variety)
            name += QByteArray(" ") + variety;
        name += QByteArray(" ") + size;
        names.push_back(name);
    }
    return names;
}

// A long tail: the product of rank r sells in proportion to 1 / (r + 20).
class Popularity {
public:
    Popularity(int products, Random &random)
    {
        order_.resize(size_t(products));
        for (int i = 0; i < products; ++i)
            order_[size_t(i)] = i;
        // A Fisher-Yates shuffle gives each rank a product, so the good sellers are spread over
        // the catalogue instead of being its first rows.
        for (int i = products - 1; i > 0; --i)
            std::swap(order_[size_t(i)], order_[size_t(random.below(i + 1))]);
        cumulative_.resize(size_t(products));
        double sum = 0;
        for (int r = 0; r < products; ++r) {
            // Rank 0 weighs 1/20, rank 20 half of that and rank 180 a tenth. Over 100000 products
            // the first one gets about 0.6 % of the sale lines.
            sum += 1.0 / (r + 20.0);
            cumulative_[size_t(r)] = sum;
        }
        // Scaled so that the last value is 1, the range that Random::unit draws from.
        for (double &c : cumulative_)
            c /= sum;
    }
    // Draws a product's index, not its rank. At least one product is needed, since the bound below
    // would wrap around on an empty list.
    int pick(Random &random) const
    {
        const double u = random.unit();
        // The first cumulative share not below u, found by binary search. With three products the
        // shares end at about 0.35, 0.68 and 1, so u = 0.5 picks rank 1.
        const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u);
        const size_t rank = std::min<size_t>(size_t(it - cumulative_.begin()), order_.size() - 1);
        return order_[rank];
    }

private:
    std::vector<int> order_;
    std::vector<double> cumulative_;
};

// Local midnight of the day `days` before the day of `now`, in the shop's zone.
inline qint64 dayStartBefore(qint64 now, int days, const QTimeZone &zone)
{
    // Days are counted on the calendar, not in steps of 86400 seconds. A negative count goes
    // forward: -1 gives tomorrow's midnight, which both callers use as the end of today.
    const QDate today = QDateTime::fromSecsSinceEpoch(now, zone).date();
    return QDateTime(today.addDays(-days), QTime(0, 0), zone).toSecsSinceEpoch();
}

// The statements that write a sale and all that goes with it.
class SaleWriter {
public:
    SaleWriter(sqlite3 *h, const Ids &ids, const std::vector<Product> &products, const Popularity &popularity,
               qint64 now)
        : h_(h), ids_(ids), products_(products), popularity_(popularity), now_(now),
          sale_(h, "INSERT INTO sales (id, created_at, updated_at, deleted_at, device_id, company_id, warehouse_id, "
                   "customer_id, document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, "
                   "created_by) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?11, ?12, ?13)"),
          item_(h, "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, unit_price_minor, "
                   "unit_cost_minor, total_minor, delivered_quantity_milli) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          payment_(h, "INSERT INTO payments (id, created_at, updated_at, device_id, company_id, sale_id, method, "
                      "amount_minor) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7)"),
          cash_(h, "INSERT INTO cash_movements (id, created_at, updated_at, device_id, cash_session_id, type, "
                   "amount_minor, reference_id, reason, user_id) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
          movement_(h, "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, "
                       "product_id, warehouse_id, movement_type, quantity_milli, balance_before_milli, "
                       "balance_after_milli, unit_cost_minor, reference_type, reference_id, reason, user_id) "
                       "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, ?9, ?10, ?11, ?12, ?13)"),
          account_(h, "INSERT INTO customer_account_movements (id, created_at, updated_at, device_id, company_id, "
                      "customer_id, sale_id, type, amount_minor, due_at) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
          return_(h, "INSERT INTO sale_returns (id, created_at, updated_at, device_id, company_id, sale_id, "
                     "document_number, type, total_minor, reason, created_by) "
                     "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, 'refund', ?7, 'Produto com defeito', ?8)"),
          returnItem_(h, "INSERT INTO sale_return_items (id, return_id, sale_item_id, product_id, quantity_milli, "
                         "refund_minor, restock) VALUES (?, ?, ?, ?, ?, ?, 1)"),
          session_(h, "INSERT OR IGNORE INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                      "opened_by, closed_by, status, opening_minor, closed_at) "
                      "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, 500000, ?8)"),
          expense_(h, "INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, category_id, "
                      "cash_session_id, description, amount_minor, payment_method, created_by) "
                      "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'cash', ?9)")
    {
    }

    // count sales spread over the opening hours of local day [dayStart,
    // dayEnd), after `after` and none after now.
    void writeDay(qint64 dayStart, qint64 dayEnd, qint64 after, int count, Random &random, int customers,
                  int openHour = 7)
    {
        // With the usual opening at 7 the window runs from 07:00 to 22:00, the 15 hours that
        // buildBigShop and topUpBigShop divide by. Starting one second past after keeps a top-up
        // from writing before the sales already there.
        const qint64 open = std::max(dayStart + openHour * 3600, after + 1);
        const qint64 close = std::min(dayEnd - 2 * 3600, now_);
        // Random::below needs a range above zero. A day that stops here gets no till and no
        // expenses either.
        if (close <= open || count <= 0)
            return;
        // The day's till: the last one is still open.
        const QByteArray session = idAt(dayStart * 1000, quint64(dayStart / 60), 's');
        // True for the day that now falls in, whose end is still ahead. Its till is written with
        // no closer and no closing time.
        const bool today = dayEnd > now_;
        session_.text(1, session).integer(2, dayStart + 7 * 3600).text(3, ids_.device).text(4, ids_.cashRegister)
            .text(5, ids_.user);
        if (today)
            session_.null(6).text(7, QByteArray("open")).null(8);
        else
            session_.text(6, ids_.user).text(7, QByteArray("closed")).integer(8, dayEnd - 2 * 3600);
        // The till's id comes from the day alone, and the statement is INSERT OR IGNORE, so a
        // second call for the same day keeps the row that is there and hangs its sales on it.
        session_.step();
        std::vector<qint64> times(static_cast<size_t>(count));
        for (qint64 &t : times)
            t = open + random.below(close - open);
        // Sales take their serial and document number in the order they are written, so sorting
        // first makes the numbers rise with the time.
        std::sort(times.begin(), times.end());
        for (qint64 t : times)
            writeSale(t, session, random, customers);
        // Two expenses a day.
        for (int e = 0; e < 2; ++e) {
            // Amounts run from 500 to 50499 minor units, at a moment inside the same window as the
            // sales.
            const qint64 at = open + random.below(close - open);
            expense_.text(1, idAt(at * 1000, ++serial_, 'e')).integer(2, at).text(3, ids_.device)
                .text(4, ids_.company).text(5, ids_.expenseCategory).text(6, session)
                .text(7, e == 0 ? QByteArray("Transporte") : QByteArray("Energia"))
                .integer(8, 500 + random.below(50000)).text(9, ids_.user).step();
        }
    }

    // Sales numbered from documents + 1 on.
    void continueNumbers(quint64 documents) { documents_ = documents; }
    // The last number used, not how many this writer wrote: after continueNumbers(1000) and five
    // sales it is 1005. writeSequences takes it from here.
    quint64 documentsWritten() const { return documents_; }

private:
    // For a device starting with a1b2, sale 42 in 2025 becomes VEN-2025-000042-A1B2. Six digits
    // are the least width, not a limit, and the number does not start over with the year, which is
    // read in UTC.
    QByteArray documentNumber(const char *prefix, qint64 at, quint64 number)
    {
        const int year = QDateTime::fromSecsSinceEpoch(at, QTimeZone::utc()).date().year();
        char text[64];
        std::snprintf(text, sizeof text, "%s-%d-%06llu-%s", prefix, year, (unsigned long long)number,
                      ids_.device.left(4).toUpper().replace('-', "").constData());
        return QByteArray(text);
    }

    // Draws the lines, then what becomes of the sale, and writes the sale row ahead of the rows
    // that refer to it. Their ids come from the one serial and differ by tag.
    void writeSale(qint64 at, const QByteArray &session, Random &random, int customers)
    {
        const quint64 serial = ++serial_;
        // The milliseconds go into the ids alone; created_at keeps whole seconds.
        const qint64 ms = at * 1000 + random.below(1000);
        const QByteArray id = idAt(ms, serial, 'a');
        // One to five, three on average.
        const int lines = 1 + int(random.below(5));
        struct Line {
            const Product *product;
            qint64 quantity;
            qint64 total;
            QByteArray id;
        };
        std::vector<Line> made;
        qint64 total = 0, cost = 0;
        for (int l = 0; l < lines; ++l) {
            const Product &p = products_[size_t(popularity_.pick(random))];
            // Two times in three a single unit; otherwise one to four. Whole units, as multiples
            // of 1000, keep the division in the line total exact: 3000 at a price of 250 gives
            // 750.
            const qint64 quantity = 1000 * (1 + (random.below(3) == 0 ? random.below(4) : 0));
            const qint64 lineTotal = quantity * p.price / 1000;
            total += lineTotal;
            cost += quantity * p.cost / 1000;
            // Eight slots a sale leave room for the five lines at most: sale 7 uses 56 to 60 and
            // sale 8 starts at 64. More than eight lines would run into the next sale's numbers.
            // The product is kept as a pointer, so the list must not change while the sale is
            // written.
            made.push_back({&p, quantity, lineTotal, idAt(ms, serial * 8 + quint64(l), 'i')});
        }
        // Most sales paid; some on credit, a few cancelled, returned or deleted.
        const double r = random.unit();
        QByteArray status = "paid";
        qint64 paid = total;
        bool credit = false, deleted = false;
        int returned = 0; // 1: one line back, 2: all of it
        // The limits are cumulative: 6 % credit, 1.5 % cancelled, 1 % partly returned, 0.5 %
        // wholly returned and 0.2 % deleted, the other 90.8 % staying paid. A draw of 0.08, for
        // example, is a partial return.
        if (r < 0.06) {
            credit = true;
            // Nothing, a quarter, half or three quarters, rounded down, so a credit sale is left
            // with something owed.
            paid = total * random.below(4) / 4;
            status = "partially_paid";
        } else if (r < 0.075) {
            status = "cancelled";
        } else if (r < 0.085) {
            status = "partially_refunded";
            returned = 1;
        } else if (r < 0.09) {
            status = "refunded";
            returned = 2;
        } else if (r < 0.092) {
            deleted = true;
        }
        // A credit sale needs a customer for its account rows; of the others one in five names
        // one.
        const QByteArray customer = credit || random.below(5) == 0 ? customerId(random.below(customers)) : QByteArray();
        // Cancelled and deleted sales use up a number too, so the last number equals the count of
        // sale rows, which topUpBigShop relies on.
        ++documents_;
        const QByteArray number = documentNumber("VEN", at, documents_);
        sale_.text(1, id).integer(2, at);
        // A deleted sale stays in the table with deleted_at set an hour after it was made, and its
        // lines, movements and payment are written like those of other sales.
        if (deleted)
            sale_.integer(3, at + 3600);
        else
            sale_.null(3);
        sale_.text(4, ids_.device).text(5, ids_.company).text(6, ids_.warehouse).textOrNull(7, customer)
            .text(8, number).text(9, status).integer(10, total).integer(11, cost).integer(12, paid)
            .text(13, ids_.user).step();
        // One sale item and one outgoing stock movement a line. The movements carry 0 as the
        // balance before and after, and inventory_balances is not touched here.
        for (const Line &line : made) {
            item_.text(1, line.id).text(2, id).text(3, line.product->id).text(4, line.product->name)
                .integer(5, line.quantity).integer(6, line.product->price).integer(7, line.product->cost)
                .integer(8, line.total).integer(9, line.quantity).step();
            // The distance from the start of the vector is the line's index, which holds because
            // line is a reference into made; a copy would break the arithmetic.
            movement_.text(1, idAt(ms, serial * 8 + quint64(&line - made.data()), 'm'))
                .integer(2, at).text(3, ids_.device).text(4, ids_.company).text(5, line.product->id)
                .text(6, ids_.warehouse).text(7, QByteArray("sale")).integer(8, -line.quantity)
                .integer(9, line.product->cost).text(10, QByteArray("sale")).text(11, id).text(12, "Venda " + number)
                .text(13, ids_.user).step();
        }
        if (paid > 0) {
            // Six in ten pay cash, two by card and two by mpesa. Cash alone also moves the till.
            const qint64 m = random.below(10);
            const QByteArray method = m < 6 ? "cash" : m < 8 ? "card" : "mpesa";
            payment_.text(1, idAt(ms, serial, 'p')).integer(2, at).text(3, ids_.device).text(4, ids_.company)
                .text(5, id).text(6, method).integer(7, paid).step();
            if (method == "cash")
                cash_.text(1, idAt(ms, serial, 'k')).integer(2, at).text(3, ids_.device).text(4, session)
                    .text(5, QByteArray("sale")).integer(6, paid).text(7, id).text(8, QByteArray("Venda"))
                    .text(9, ids_.user).step();
        }
        // The debt goes in as a positive amount due in 30 days. With a total of 10000 and 2500
        // paid, 7500 is owed.
        if (credit && paid < total) {
            account_.text(1, idAt(ms, serial, 'd')).integer(2, at).text(3, ids_.device).text(4, ids_.company)
                .text(5, customer).text(6, id).text(7, QByteArray("credit_sale")).integer(8, total - paid)
                .integer(9, at + 30 * 86400).step();
            const qint64 later = at + 86400 * (1 + random.below(30));
            // Seven in ten settle the whole rest 1 to 30 days later, as a negative amount that
            // cancels the debt, unless that day has not come yet. The sale row keeps its status.
            if (random.below(10) < 7 && later < now_)
                account_.text(1, idAt(later * 1000, serial, 'q')).integer(2, later).text(3, ids_.device)
                    .text(4, ids_.company).text(5, customer).text(6, id).text(7, QByteArray("payment"))
                    .integer(8, -(total - paid)).null(9).step();
        }
        // The goods come back ten minutes later with the opposite sign, so the sale's movements
        // add up to zero. Tag n keeps these ids apart from the outgoing ones, which use the same
        // serials.
        if (status == "cancelled") {
            for (const Line &line : made)
                movement_.text(1, idAt(ms, serial * 8 + quint64(&line - made.data()), 'n'))
                    .integer(2, at + 600).text(3, ids_.device).text(4, ids_.company).text(5, line.product->id)
                    .text(6, ids_.warehouse).text(7, QByteArray("sale_cancel")).integer(8, line.quantity)
                    .integer(9, line.product->cost).text(10, QByteArray("sale")).text(11, id)
                    .text(12, "Cancelamento " + number).text(13, ids_.user).step();
        }
        if (returned > 0) {
            // Within five days of the sale, but held before now so that a recent sale gets no
            // return in the future.
            const qint64 back = std::min(now_ - 1, at + random.below(5 * 86400));
            const QByteArray returnId = idAt(back * 1000, serial, 'r');
            // A partial return takes the first line, in its full quantity.
            const size_t lineCount = returned == 2 ? made.size() : 1;
            qint64 refund = 0;
            for (size_t l = 0; l < lineCount; ++l)
                refund += made[l].total;
            // The return reuses the sale's running number under its own prefix, with the year of
            // the return.
            return_.text(1, returnId).integer(2, back).text(3, ids_.device).text(4, ids_.company).text(5, id)
                .text(6, documentNumber("DEV", back, documents_)).integer(7, refund).text(8, ids_.user).step();
            for (size_t l = 0; l < lineCount; ++l)
                returnItem_.text(1, returnId + '-' + QByteArray::number(qint64(l))).text(2, returnId)
                    .text(3, made[l].id).text(4, made[l].product->id).integer(5, made[l].quantity)
                    .integer(6, made[l].total).step();
            cash_.text(1, idAt(back * 1000, serial, 'o')).integer(2, back).text(3, ids_.device).text(4, session)
                .text(5, QByteArray("refund")).integer(6, -refund).text(7, returnId).text(8, QByteArray("Devolução"))
                .text(9, ids_.user).step();
        }
    }

    sqlite3 *h_;
    // The ids, the products and the ranking are held by reference and must outlive the writer.
    const Ids &ids_;
    const std::vector<Product> &products_;
    const Popularity &popularity_;
    // The end of the file's time: no sale is drawn past it, and it decides which till stays open.
    qint64 now_;
    // The last document number given out; 0 means that the next sale is number 1.
    quint64 documents_ = 0;
    // Shared by sales and expenses and started over in each writer. After a top-up the new ids
    // differ from the ones in the file by their later times, not by this count.
    quint64 serial_ = 0;
    Raw sale_, item_, payment_, cash_, movement_, account_, return_, returnItem_, session_, expense_;
};

// The ordered picks let a build and a later top-up settle on the same rows. The user is the
// earliest one with a PIN.
inline Ids readIds(sqlite3 *h)
{
    Ids ids;
    ids.company = text(h, "SELECT id FROM companies");
    ids.device = text(h, "SELECT device_id FROM companies");
    ids.warehouse = text(h, "SELECT id FROM warehouses ORDER BY code LIMIT 1");
    ids.user = text(h, "SELECT id FROM users WHERE pin_hash IS NOT NULL ORDER BY created_at LIMIT 1");
    ids.unit = text(h, "SELECT id FROM units ORDER BY code LIMIT 1");
    ids.expenseCategory = text(h, "SELECT id FROM expense_categories ORDER BY id LIMIT 1");
    ids.cashRegister = text(h, "SELECT id FROM cash_registers ORDER BY id LIMIT 1");
    return ids;
}

inline std::vector<Product> readProducts(sqlite3 *h)
{
    // Ordered by id, which is the order the build made them in, as each product's id carries a
    // later millisecond than the one before.
    std::vector<Product> products;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(h, "SELECT id, name, cost_minor, sale_minor FROM products ORDER BY id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        products.push_back({QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))),
                            QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))),
                            sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3)});
    sqlite3_finalize(s);
    return products;
}

// The document counters past the numbers written, as the program keeps them.
inline void writeSequences(sqlite3 *h, const Ids &ids, quint64 documents)
{
    for (const char *type : {"sale", "sale_return"}) {
        // The numbers run on across the years, so each year's counter gets the same next value:
        // after sale 1000000 it is 1000001. Returns share the sales' numbers and so the same
        // bound. MAX keeps a counter that is already further on from going back.
        for (int year = 2020; year <= 2040; ++year)
            exec(h, QStringLiteral("INSERT INTO document_sequences (company_id, document_type, year, next_value) "
                                   "VALUES ('%1', '%2', %3, %4) ON CONFLICT DO UPDATE SET next_value = "
                                   "MAX(next_value, excluded.next_value)")
                        .arg(QString::fromUtf8(ids.company), QLatin1String(type))
                        .arg(year)
                        .arg(documents + 1)
                        .toUtf8()
                        .constData());
    }
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fills the overview's day sums as the program does, a step at a time.
inline void fillSums(AppDatabase &db, qint64 now)
{
    const auto start = std::chrono::steady_clock::now();
    const QTimeZone zone(QByteArrayLiteral("Africa/Maputo"));
    // In seconds, 7200 for Maputo. One offset serves the whole span because that zone has no
    // summer time.
    const qint64 offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(now, QTimeZone::utc()));
    int steps = 0;
    // A true answer means another step may be needed, so the loop ends at the first false one.
    while (reportsums::fillStep(db, offset))
        ++steps;
    std::printf("big shop: the overview's day sums filled in %.1f s, %d steps\n", secondsSince(start), steps);
}

} // namespace bigshop

// Makes the big shop's file at path, its sales ending at now.
inline void buildBigShop(const QString &path, qint64 now, const BigShopShape &shape = {})
{
    using namespace bigshop;
    const auto start = std::chrono::steady_clock::now();
    // The folder must exist already. The company has to be set up before readIds, which takes its
    // keys from those rows.
    auto db = AppDatabase::openFile(path);
    const Result<QString> made = SetupCompany(*db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"), benchPin(),
                                                        QStringLiteral("Mercearia Grande"), QStringLiteral("ana"));
    if (!made.isSuccess())
        throw std::runtime_error("the big shop could not be set up");
    sqlite3 *h = db->handle();
    const QTimeZone zone(QByteArrayLiteral("Africa/Maputo"));
    const qint64 first = dayStartBefore(now, shape.days - 1, zone);
    // The catalogue and the customers are dated 30 days before the first sale, so nothing is sold
    // before it exists.
    const qint64 before = first - 30 * 86400;
    // A fixed seed gives the same draws at each build, although the dates still follow now.
    Random random(20260101);
    // Indexes that serve reading would have to be kept up for millions of inserts;
    // buildReadIndexes makes them in one go after the commit.
    dropReadIndexes(h);
    // One transaction for the rows, since SQLite would otherwise commit after each statement.
    exec(h, "BEGIN");
    Ids ids = readIds(h);
    exec(h, QStringLiteral("INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, name) "
                           "VALUES ('ec-1', %1, %1, '%2', '%3', 'Geral')")
                .arg(before).arg(QString::fromUtf8(ids.device), QString::fromUtf8(ids.company)).toUtf8().constData());
    exec(h, QStringLiteral("INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, "
                           "warehouse_id, name) VALUES ('reg-1', %1, %1, '%2', '%3', '%4', 'Caixa 1')")
                .arg(before)
                .arg(QString::fromUtf8(ids.device), QString::fromUtf8(ids.company), QString::fromUtf8(ids.warehouse))
                .toUtf8()
                .constData());
    // Read again to pick up the expense category and the cash register just inserted; the first
    // reading gave the company, device and warehouse they needed.
    ids = readIds(h);

    // Categories and brands, customers and the catalogue.
    std::vector<QByteArray> categories, brands;
    {
        Raw category(h, "INSERT INTO categories (id, created_at, updated_at, device_id, company_id, name) "
                        "VALUES (?1, ?2, ?2, ?3, ?4, ?5)");
        Raw brand(h, "INSERT INTO brands (id, created_at, updated_at, device_id, company_id, name) "
                     "VALUES (?1, ?2, ?2, ?3, ?4, ?5)");
        for (int i = 0; i < 40; ++i) {
            categories.push_back(idAt(before * 1000, quint64(i), 'g'));
            category.text(1, categories.back()).integer(2, before).text(3, ids.device).text(4, ids.company)
                .text(5, QByteArray("Categoria ") + QByteArray::number(i + 1)).step();
        }
        for (int i = 0; i < 300; ++i) {
            brands.push_back(idAt(before * 1000, quint64(i), 'b'));
            brand.text(1, brands.back()).integer(2, before).text(3, ids.device).text(4, ids.company)
                .text(5, QByteArray("Marca ") + QByteArray::number(i + 1)).step();
        }
        Raw customer(h, "INSERT INTO customers (id, created_at, updated_at, device_id, company_id, name, phone) "
                        "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6)");
        // This count must match the 3000 passed to writeDay here and in topUpBigShop, or sales
        // would name customers that do not exist.
        for (int i = 0; i < 3000; ++i)
            customer.text(1, customerId(i)).integer(2, before).text(3, ids.device).text(4, ids.company)
                .text(5, QByteArray("Cliente ") + QByteArray::number(i + 1))
                .text(6, QByteArray("+25884") + QByteArray::number(1000000 + i)).step();
    }
    std::vector<Product> products;
    {
        Raw product(h, "INSERT INTO products (id, created_at, updated_at, device_id, company_id, sku, name, "
                       "category_id, brand_id, unit_id, cost_minor, sale_minor, minimum_stock_milli) "
                       "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
        Raw code(h, "INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, barcode, "
                    "primary_barcode) VALUES (?1, ?2, ?2, ?3, ?4, ?5, 1)");
        Raw balance(h, "INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                       "VALUES (?, ?, ?, ?)");
        const std::vector<QByteArray> names = productNames(shape.products, random);
        for (int i = 0; i < shape.products; ++i) {
            const qint64 cost = 2000 + random.below(200000);
            // The price is the cost plus 30 %, rounded down to a multiple of 50: a cost of 2345
            // gives 3048 and then 3000. Adding i to the id's time makes the ids rise in catalogue
            // order.
            Product p{idAt(before * 1000 + i, quint64(i), 'p'), names[size_t(i)], cost, cost * 13 / 10 / 50 * 50};
            const qint64 minimum = 1000 * random.below(20);
            product.text(1, p.id).integer(2, before).text(3, ids.device).text(4, ids.company)
                .text(5, QByteArray("SKU-") + QByteArray::number(100000 + i)).text(6, p.name)
                .text(7, categories[size_t(random.below(qint64(categories.size())))])
                .text(8, brands[size_t(random.below(qint64(brands.size())))]).text(9, ids.unit).integer(10, p.cost)
                .integer(11, p.price).integer(12, minimum).step();
            // 560 and ten digits make a barcode of 13, distinct because i is.
            code.text(1, idAt(before * 1000 + i, quint64(i), 'x')).integer(2, before).text(3, ids.device)
                .text(4, p.id).text(5, QByteArray("560") + QByteArray::number(1000000000LL + i)).step();
            const qint64 r = random.below(100);
            // Four in a hundred are out of stock and eight hold half their minimum, which is 0
            // when the minimum is; the others hold 5 to 204 units.
            const qint64 quantity = r < 4 ? 0 : r < 12 ? minimum / 2 : 1000 * (5 + random.below(200));
            balance.text(1, p.id).text(2, ids.warehouse).integer(3, quantity).integer(4, now).step();
            products.push_back(std::move(p));
        }
    }
    const Popularity popularity(shape.products, random);

    // The sales, day by day: more as the years go, fewer on Sundays; today's
    // up to now.
    std::vector<double> weights(size_t(shape.days));
    double total = 0;
    for (int d = 0; d < shape.days; ++d) {
        const qint64 dayStart = dayStartBefore(now, shape.days - 1 - d, zone);
        const int weekday = QDateTime::fromSecsSinceEpoch(dayStart + 43200, zone).date().dayOfWeek();
        // Growth is linear, from 1 on the first day to nearly 1.5 on the last, and a Sunday counts
        // half.
        double w = (1.0 + 0.5 * d / shape.days) * (weekday == 7 ? 0.5 : 1.0);
        if (d == shape.days - 1) {
            // The share of the 15 opening hours already gone: 0.5 at 14:30, and held to 0 before
            // 07:00 and to 1 after 22:00.
            const double opened = double(now - (dayStart + 7 * 3600)) / (15 * 3600.0);
            w *= std::clamp(opened, 0.0, 1.0);
        }
        weights[size_t(d)] = w;
        total += w;
    }
    SaleWriter writer(h, ids, products, popularity, now);
    int written = 0;
    double carried = 0;
    for (int d = 0; d < shape.days; ++d) {
        const qint64 dayStart = dayStartBefore(now, shape.days - 1 - d, zone);
        const qint64 dayEnd = dayStartBefore(now, shape.days - 2 - d, zone);
        // Fractions are carried over instead of lost. At 10.6 sales a day the first day writes 10
        // and keeps 0.6, and the next reaches 11.2 and writes 11.
        carried += shape.sales * weights[size_t(d)] / total;
        int count = int(carried);
        if (d == shape.days - 1)
            count = shape.sales - written;
        carried -= count;
        writer.writeDay(dayStart, dayEnd, dayStart, count, random, 3000);
        written += count;
        // A receipt of stock every week, for the most sold products and some others.
        if (d % 7 == 3) {
            Raw receipt(h, "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, "
                           "product_id, warehouse_id, movement_type, quantity_milli, balance_before_milli, "
                           "balance_after_milli, unit_cost_minor, reference_type, reason, user_id) "
                           "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, 'purchase', ?7, 0, 0, ?8, 'purchase', 'Compra', ?9)");
            const qint64 at = dayStart + 8 * 3600;
            // Products are drawn by popularity, so a good seller can come up more than once in a
            // delivery. Today's delivery is left out while 08:00 is still ahead.
            for (int k = 0; k < 300 && at < now; ++k) {
                const Product &p = products[size_t(popularity.pick(random))];
                receipt.text(1, idAt(at * 1000 + k, quint64(d) * 1000 + quint64(k), 'u')).integer(2, at)
                    .text(3, ids.device).text(4, ids.company).text(5, p.id).text(6, ids.warehouse)
                    .integer(7, 1000 * (12 + random.below(100))).integer(8, p.cost).text(9, ids.user).step();
            }
        }
        if (d % 100 == 99)
            std::printf("big shop: %d of %d days written, %.0f s\n", d + 1, shape.days, secondsSince(start));
    }
    // Inside the transaction, so the documents and their counters are committed together.
    writeSequences(h, ids, writer.documentsWritten());
    exec(h, "COMMIT");
    std::printf("big shop: rows written in %.0f s; building the indexes\n", secondsSince(start));
    buildReadIndexes(h);
    // After the indexes, so that the planner's statistics cover them as well.
    exec(h, "ANALYZE");
    fillSums(*db, now);
    // Moves the write-ahead log into the main file and empties it, so the size printed below
    // covers the data.
    exec(h, "PRAGMA wal_checkpoint(TRUNCATE)");
    std::printf("big shop: %d products, %lld sales, %lld sale lines: %.0f MB in %.0f s\n", shape.products,
                integer(h, "SELECT COUNT(*) FROM sales"), integer(h, "SELECT COUNT(*) FROM sale_items"),
                QFileInfo(path).size() / 1e6, secondsSince(start));
}

// The sales from the file's last one up to now, as many a day as of late, so
// that today has its sales when the file was made days ago.
inline void topUpBigShop(const QString &path, qint64 now)
{
    using namespace bigshop;
    auto db = AppDatabase::openFile(path);
    sqlite3 *h = db->handle();
    // Deleted and cancelled sales count too, so no new sale is placed before one that is already
    // there.
    const qint64 last = integer(h, "SELECT MAX(created_at) FROM sales");
    // Within half an hour the file is used as it stands.
    if (now - last < 1800)
        return;
    const auto start = std::chrono::steady_clock::now();
    const QTimeZone zone(QByteArrayLiteral("Africa/Maputo"));
    // Four whole weeks, so that Sundays weigh in evenly, and at least one sale a day.
    const qint64 perDay = std::max<qint64>(
        1, integer(h, QStringLiteral("SELECT COUNT(*) / 28 FROM sales WHERE created_at >= %1").arg(last - 28 * 86400)
                          .toUtf8()
                          .constData()));
    // Seeded from the time, so that a top-up does not replay the draws of the build or of an
    // earlier top-up.
    Random random{quint64(now)};
    exec(h, "BEGIN");
    const Ids ids = readIds(h);
    const std::vector<Product> products = readProducts(h);
    // A ranking shuffled with this run's seed, so the best sellers here are not those of the
    // build.
    const Popularity popularity(int(products.size()), random);
    // Closes the till left open by the last run, at the time of its last sale, before writeDay
    // opens today's.
    exec(h, QStringLiteral("UPDATE cash_sessions SET status = 'closed', closed_by = '%1', closed_at = %2 "
                           "WHERE status = 'open'")
                .arg(QString::fromUtf8(ids.user))
                .arg(last)
                .toUtf8()
                .constData());
    SaleWriter writer(h, ids, products, popularity, now);
    // Numbers run from 1 without gaps, one a sale row, so the count is also the last number used.
    writer.continueNumbers(quint64(integer(h, "SELECT COUNT(*) FROM sales")));
    // One more than the full days gone by, because a span can touch an extra calendar day. From
    // Monday 20:00 to Wednesday 08:00 is one full day, yet three dates, d = 2 to 0. A day with
    // nothing left to fill is skipped below.
    const qint64 days = (now - last) / 86400 + 1;
    for (qint64 d = days; d >= 0; --d) {
        const qint64 dayStart = dayStartBefore(now, int(d), zone);
        const qint64 dayEnd = dayStartBefore(now, int(d) - 1, zone);
        // Today opens at midnight: whatever the hour, today has sold.
        const int openHour = d == 0 ? 0 : 7;
        // The same window that writeDay works out, needed here to size the day before calling it.
        const qint64 from = std::max(last, dayStart + openHour * 3600);
        const qint64 to = std::min(now, dayEnd - 2 * 3600);
        if (to <= from)
            continue;
        // The daily rate scaled to the part of the day being filled: at 1200 a day, five open
        // hours give 401. The added one makes even a short window sell something.
        writer.writeDay(dayStart, dayEnd, last, int(perDay * (to - from) / (15 * 3600)) + 1, random, 3000, openHour);
    }
    // Raises the counters past the new numbers, so the program's next document does not repeat
    // one.
    writeSequences(h, ids, writer.documentsWritten());
    exec(h, "COMMIT");
    exec(h, "PRAGMA wal_checkpoint(TRUNCATE)");
    std::printf("big shop: topped up to now with the sales since %s in %.1f s\n",
                qPrintable(QDateTime::fromSecsSinceEpoch(last, zone).toString(Qt::ISODate)), secondsSince(start));
}

} // namespace korvane::bench
