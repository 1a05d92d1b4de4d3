/*
 * Runs the contact service against the database held by a Shop, then reads the rows back with
 * plain SQL, so what was stored is checked apart from what the call returned. The Shop is built
 * anew in each test, so no row or version carries over from one to the next. Edits and removals
 * pass the version the caller last saw, and the stored version decides whether they go through.
 * The search tests feed the output of likePattern to the statement from listSql and compare the
 * ids found.
 */
#include "features/contacts/domain/contact_service.h"
#include "features/debts/debt_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// There is no filter on deleted_at, so a removed customer can still be read and its deletion time
// checked.
ResultRow customer(Shop &shop, const QString &id)
{
    return shop.db->selectSingle("SELECT name, phone, version, deleted_at, balance_minor FROM customers WHERE id = ?",
                                 {id});
}

// The customers the list shows for a typed search.
QStringList searched(Shop &shop, const QString &typed)
{
    // The pattern is made once and bound to both parameters of the statement. The ids keep the
    // order of the result rows, and the callers compare whole lists, so a change of order in the
    // listing fails them too.
    const QString p = ContactService::likePattern(typed);
    QStringList found;
    for (const ResultRow &r : shop.db->select(ContactService::listSql(ContactTable::Customers, true), {p, p}))
        found << r.text(u"id");
    return found;
}

} // namespace

class TestContactService : public QObject {
    Q_OBJECT

private slots:
    void addsTrimmedRowsOfBothKinds()
    {
        Shop shop;
        ContactService contacts(*shop.db, shop.uuids, shop.clock);
        // The name has blanks at both ends and the phone is nothing but blanks: the first must be
        // stored as "Ana", the second as NULL rather than as an empty text.
        const auto c = contacts.add(ContactTable::Customers, shop.companyId, shop.deviceId, "  Ana  ", "   ");
        const auto s = contacts.add(ContactTable::Suppliers, shop.companyId, shop.deviceId, "Grossista", " 84 1 ");
        QVERIFY(c.isSuccess() && s.isSuccess());
        const ResultRow row = customer(shop, c.value());
        QCOMPARE(row.text(u"name"), QStringLiteral("Ana"));
        QVERIFY(row.value(u"phone").isNull());
        // Trimming cuts only the ends: " 84 1 " keeps its inner blank and becomes "84 1".
        QCOMPARE(shop.db->selectSingle("SELECT phone FROM suppliers WHERE id = ?", {s.value()}).at(0).toText(),
                 QStringLiteral("84 1"));
        // A blank name is refused in the words of the contact's kind.
        QCOMPARE(contacts.add(ContactTable::Customers, shop.companyId, shop.deviceId, "  ", "1").failure().message(),
                 ContactService::kBlankNameMessage);
        QCOMPARE(contacts.add(ContactTable::Suppliers, shop.companyId, shop.deviceId, " ", "1").failure().message(),
                 QStringLiteral("Informe o nome do fornecedor."));
        QCOMPARE(contacts.add(ContactTable::Suppliers, shop.companyId, shop.deviceId, QString(161, 'x'), "")
                     .failure()
                     .message(),
                 ContactService::kLongNameMessage);
        // One customer and one supplier were accepted, so a total of 2 shows that the three
        // refused calls left no row behind.
        QCOMPARE(shop.count("customers") + shop.count("suppliers"), qint64(2));
    }

    void editsCheckTheVersionInsideTheWrite()
    {
        Shop shop;
        addCustomerNamed(shop, "c1", "Ana");
        ContactService contacts(*shop.db, shop.uuids, shop.clock);
        // Two screens list version 1; the first edit wins, the second is refused.
        QVERIFY(contacts.updateCustomer("c1", 1, " Ana Maria ", "").isSuccess());
        const auto stale = contacts.updateCustomer("c1", 1, "Ana B", "82");
        QVERIFY(stale.isFailure());
        QCOMPARE(stale.failure().message(), ContactService::kStaleMessage);
        const ResultRow row = customer(shop, "c1");
        QCOMPARE(row.text(u"name"), QStringLiteral("Ana Maria"));
        // One accepted edit takes the version from 1 to 2; the refused one must not raise it
        // again.
        QCOMPARE(row.integer(u"version"), qint64(2));
        // Removal makes the same version check, so a caller still holding version 1 cannot delete
        // the edited row.
        QCOMPARE(contacts.removeCustomer("c1", 1).failure().message(), ContactService::kStaleMessage);
        QVERIFY(customer(shop, "c1").value(u"deleted_at").isNull());
        // Version 2 is the current one here, so the refusal can only come from the blank name.
        QCOMPARE(contacts.updateCustomer("c1", 2, "  ", "").failure().message(), ContactService::kBlankNameMessage);
    }

    void removalReadsTheStoredBalance()
    {
        Shop shop;
        addCustomerNamed(shop, "c1", "Ana", false, 0);
        ContactService contacts(*shop.db, shop.uuids, shop.clock);
        // A credit sale raised the balance after the list was read; the
        // version stayed, the stored balance did not.
        shop.db->execute("UPDATE customers SET balance_minor = 500 WHERE id = 'c1'");
        // Version 1 still matches, so the refusal has to come from the 500 read from the table at
        // removal.
        QCOMPARE(contacts.removeCustomer("c1", 1).failure().message(), ContactService::kOwesMessage);
        // A balance below zero means the customer owes nothing, and the removal goes through.
        shop.db->execute("UPDATE customers SET balance_minor = -10 WHERE id = 'c1'");
        QVERIFY(contacts.removeCustomer("c1", 1).isSuccess());
        const ResultRow row = customer(shop, "c1");
        QVERIFY(!row.value(u"deleted_at").isNull());
        // The row is kept with a deletion time, and the removal counts as a change: version 1
        // becomes 2.
        QCOMPARE(row.integer(u"version"), qint64(2));
    }

    void searchTakesWildcardsLiterally()
    {
        Shop shop;
        addCustomerNamed(shop, "c1", "Loja 50% Maria");
        addCustomerNamed(shop, "c2", "Loja 500 Maria");
        addCustomerNamed(shop, "c3", "maria_b");
        addCustomerNamed(shop, "c4", "Ana", /*deleted*/ true);
        const auto names = [&](const QString &typed) { return searched(shop, typed); };
        // If the percent sign acted as a wildcard, "50%" would also find "Loja 500 Maria".
        QCOMPARE(names("50%"), QStringList{"c1"});
        QCOMPARE(names(" MARIA "), (QStringList{"c1", "c2", "c3"}));
        QCOMPARE(names("a_b"), QStringList{"c3"});
        // The only name containing "ana" belongs to the deleted c4, so the list stays empty.
        QCOMPARE(names("ana"), QStringList{});
    }

    // Typed without accents or capitals, a name is found as written.
    void searchIgnoresAccentsAndCase()
    {
        Shop shop;
        addCustomerNamed(shop, "c1", "José Macuácua");
        addCustomerNamed(shop, "c2", "JOÃO Tembe");
        addCustomerNamed(shop, "c3", "Josefa");
        const auto names = [&](const QString &typed) { return searched(shop, typed); };
        QCOMPARE(names("jose"), (QStringList{"c1", "c3"}));
        // Typing the accent does not narrow the search: "José" still finds "Josefa", so the typed
        // text and the stored name are both compared without accents.
        QCOMPARE(names("José"), (QStringList{"c1", "c3"}));
        QCOMPARE(names("macuacua"), QStringList{"c1"});
        QCOMPARE(names("joao"), QStringList{"c2"});
        QCOMPARE(names("TEMBE"), QStringList{"c2"});
    }
};

// The guiless main needs no display. The moc file is included below it because the Q_OBJECT class
// is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestContactService)
#include "test_contact_service.moc"
