/*
 * Inserts sales, their lines and cash movements straight into the database, so the caller picks
 * times, statuses and totals and no selling logic derives them. Each sale row goes in before its
 * lines. Line ids and cash ids come from two counters that run for the life of the shop object.
 */
#pragma once

// A shop's sales, cash and stock written straight into the tables at chosen
// Maputo times, so every report figure can be worked out by hand.

#include "features/inventory/movement_fixture.h"

namespace korvane::test {

class ReportShop : public MovementShop {
public:
    struct Line {
        QString product;
        QString description;
        qint64 quantityMilli = 0;
        qint64 totalMinor = 0;
    };

    // The sale's total is stored as given and not checked against its lines. A non-empty company
    // moves the sale to that company and to warehouse wh-x.
    void addSale(const QString &id, Timestamp at, const QString &status, qint64 totalMinor, qint64 costMinor,
                 qint64 paidMinor, const std::vector<Line> &lines = {}, bool deleted = false,
                 const QString &company = {})
    {
        auto s = SalesCompanion::insert(id, at, at, deviceId, company.isEmpty() ? companyId : company,
                                        company.isEmpty() ? warehouseId : QStringLiteral("wh-x"),
                                        QStringLiteral("FT ") + id, totalMinor, totalMinor, costMinor, userId);
        s.status = status;
        s.paidMinor = paidMinor;
        if (deleted)
            s.deletedAt = std::optional<Timestamp>(at);
        db->insert(db->sales(), s);
        for (const Line &line : lines) {
            // The counter isn't reset per sale: two lines of s-1 become s-1-1 and s-1-2, and the
            // next sale's first line ends in -3.
            db->insert(db->saleItems(),
                       SaleItemsCompanion::insert(id + QStringLiteral("-") + QString::number(++items_), id,
                                                  line.product, line.description, line.quantityMilli, 0, 0,
                                                  line.totalMinor));
        }
    }

    void addCash(const QString &session, Timestamp at, qint64 amountMinor)
    {
        // The sign picks the kind: 500 is a sale, -500 an expense, and 0 an expense too.
        db->insert(db->cashMovements(),
                   CashMovementsCompanion::insert(QStringLiteral("cash-%1").arg(++cash_), at, at, deviceId, session,
                                                  amountMinor > 0 ? QStringLiteral("sale") : QStringLiteral("expense"),
                                                  amountMinor, QStringLiteral("Teste"), userId));
    }

    void deleteProduct(const QString &id)
    {
        // The row stays in the table, so sale lines that name the product still find it.
        db->execute(QStringLiteral("UPDATE products SET deleted_at = created_at WHERE id = ?"), {id});
    }

private:
    int items_ = 0;
    int cash_ = 0;
};

} // namespace korvane::test
