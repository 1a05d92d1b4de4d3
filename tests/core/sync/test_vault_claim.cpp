/*
 * Checks how a vault claim is written to and read from JSON, and how the one active claim of a
 * shop is picked from a list. The claims of a shop form a chain through their parent ids: the
 * tests expect the id at its end, or an error when the chain has no single start or does not run
 * straight through all of the shop's claims. Reading failures arrive as DriveFormatError, chain
 * failures as StateError, and the tests compare their texts. The tests share no state, so their
 * order does not matter.
 */
#include "core/network/drive_errors.h"
#include "core/sync/drive_vault_identity.h"
#include "core/sync/vault_claim.h"

#include <QtTest>

using namespace korvane;

namespace {

// Derives the shop name and installation id from the arguments, so claim("B", "shop", "acc", "A")
// carries "Loja shop" and "inst-B". Leaving the parent out makes a root, the start of a chain.
VaultClaim claim(const QString &id, const QString &company, const QString &account,
                 std::optional<QString> parent = std::nullopt)
{
    return VaultClaim{id, company, QStringLiteral("Loja ") + company, account, QStringLiteral("inst-") + id, parent};
}

} // namespace

// The test table stores its columns by meta-type, so the list type has to be declared before
// addColumn and QFETCH name it. The macro specialises a Qt template and must stand outside any
// namespace.
Q_DECLARE_METATYPE(QList<VaultClaim>)

class TestVaultClaim : public QObject {
    Q_OBJECT

private slots:
    void writesTheMembersInOrder()
    {
        const VaultClaim root{"c1", "co1", QStringLiteral("Mercearia \"Sol\""), "acc", "inst", std::nullopt};
        // Comparing the text, not a parsed value, fixes the member order, the lack of blanks, the
        // escaped quotes and the written null of a root.
        QCOMPARE(root.toJson().toJsonText(),
                 QStringLiteral("{\"schema\":2,\"id\":\"c1\",\"companyId\":\"co1\",\"companyName\":\"Mercearia \\\"Sol\\\"\","
                                "\"accountId\":\"acc\",\"installationId\":\"inst\",\"parent\":null}"));
        // Only the parent differs from the root, so checking the end of the text is enough here.
        VaultClaim child = root;
        child.parent = QStringLiteral("c0");
        QVERIFY(child.toJson().toJsonText().endsWith(QStringLiteral("\"parent\":\"c0\"}")));
        QCOMPARE(VaultClaim::fromJson(child.toJson()), child);
        QCOMPARE(VaultClaim::fromJson(root.toJson()), root);
        QCOMPARE(root.fileName(), QStringLiteral("korvane-v2-claim-c1.json"));
    }

    void rejectsOtherSchemasAndTypes_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message"); // empty: a type error of its own
        // Valid members for the schema rows, which leaves the schema as the one thing wrong in
        // them. The later rows turn this round: schema 2 with one member spoilt.
        const QString rest = QStringLiteral("\"id\":\"c\",\"companyId\":\"co\",\"companyName\":\"n\",\"accountId\":\"a\",\"installationId\":\"i\",\"parent\":null}");
        QTest::newRow("schema 1") << QStringLiteral("{\"schema\":1,") + rest << QStringLiteral("Formato de associação não suportado.");
        QTest::newRow("schema missing") << QStringLiteral("{") + rest << QStringLiteral("Formato de associação não suportado.");
        QTest::newRow("schema as text") << QStringLiteral("{\"schema\":\"2\",") + rest << QStringLiteral("Formato de associação não suportado.");
        QTest::newRow("id a number") << QStringLiteral("{\"schema\":2,\"id\":7,\"companyId\":\"co\",\"companyName\":\"n\",\"accountId\":\"a\",\"installationId\":\"i\",\"parent\":null}") << QString();
        QTest::newRow("accountId missing") << QStringLiteral("{\"schema\":2,\"id\":\"c\",\"companyId\":\"co\",\"companyName\":\"n\",\"installationId\":\"i\",\"parent\":null}") << QString();
        QTest::newRow("parent a number") << QStringLiteral("{\"schema\":2,\"id\":\"c\",\"companyId\":\"co\",\"companyName\":\"n\",\"accountId\":\"a\",\"installationId\":\"i\",\"parent\":3}") << QString();
    }

    void rejectsOtherSchemasAndTypes()
    {
        QFETCH(QString, json);
        QFETCH(QString, message);
        try {
            VaultClaim::fromJson(parseJson(json));
            QFAIL("no error");
        } catch (const DriveFormatError &e) {
            // A type error may have any wording except the schema one, which would mean that the
            // wrong check had refused the text.
            if (!message.isEmpty())
                QCOMPARE(e.message(), message);
            else
                QVERIFY(e.message() != QStringLiteral("Formato de associação não suportado."));
        }
    }

    void activeFollowsTheShopsChain_data()
    {
        QTest::addColumn<QList<VaultClaim>>("claims");
        QTest::addColumn<QString>("expected"); // claim id, or the error text

        const QString noMatch = QStringLiteral("A conta Google não corresponde à loja.");
        const QString roots = QStringLiteral("Há associações concorrentes. A sincronização foi suspensa; contacte o suporte.");
        const QString forked = QStringLiteral("Transferências concorrentes detetadas. Contacte o suporte antes de sincronizar.");

        QTest::newRow("one root") << QList<VaultClaim>{claim("A", "shop", "acc")} << QStringLiteral("A");
        // The follower comes before its parent, so the answer cannot depend on the order of the
        // list.
        QTest::newRow("root and follower") << QList<VaultClaim>{claim("B", "shop", "acc", "A"), claim("A", "shop", "acc")}
                                           << QStringLiteral("B");
        // A is followed by B and B by C, listed as A, C, B. C is the only id that no claim names
        // as parent.
        QTest::newRow("chain of three") << QList<VaultClaim>{claim("A", "shop", "acc"), claim("C", "shop", "acc", "B"),
                                                             claim("B", "shop", "acc", "A")}
                                        << QStringLiteral("C");
        QTest::newRow("other shops ignored whatever their account")
            << QList<VaultClaim>{claim("X", "other", "someone"), claim("A", "shop", "acc"), claim("Y", "other", "acc")}
            << QStringLiteral("A");
        QTest::newRow("no claim of the shop") << QList<VaultClaim>{claim("X", "other", "acc")} << noMatch;
        // B continues the chain correctly but under another account. The whole shop is refused;
        // the answer does not fall back to A.
        QTest::newRow("claim of the shop by another account")
            << QList<VaultClaim>{claim("A", "shop", "acc"), claim("B", "shop", "intruder", "A")} << noMatch;
        QTest::newRow("two roots") << QList<VaultClaim>{claim("A", "shop", "acc"), claim("B", "shop", "acc")} << roots;
        // A and B name each other, so there are zero roots, which gives the same error as two.
        QTest::newRow("no root") << QList<VaultClaim>{claim("A", "shop", "acc", "B"), claim("B", "shop", "acc", "A")}
                                 << roots;
        QTest::newRow("two followers") << QList<VaultClaim>{claim("A", "shop", "acc"), claim("B", "shop", "acc", "A"),
                                                            claim("C", "shop", "acc", "A")}
                                       << forked;
        // A alone is a good chain, but B hangs from an id not in the list. Returning A would hide
        // B, so a claim the chain cannot reach is an error.
        QTest::newRow("parent nobody has") << QList<VaultClaim>{claim("A", "shop", "acc"), claim("B", "shop", "acc", "ghost")}
                                           << forked;
        // A walk from A ends at once and never meets B and C, which point at each other. They must
        // still be noticed.
        QTest::newRow("loop beside the root") << QList<VaultClaim>{claim("A", "shop", "acc"), claim("B", "shop", "acc", "C"),
                                                                   claim("C", "shop", "acc", "B")}
                                              << forked;
    }

    void activeFollowsTheShopsChain()
    {
        QFETCH(QList<VaultClaim>, claims);
        QFETCH(QString, expected);
        QString got;
        try {
            // The id and the error text land in the same variable, so one comparison covers both
            // outcomes and an unexpected error shows its text in the failure.
            got = DriveVaultIdentity::active(claims, QStringLiteral("shop"), QStringLiteral("acc")).id;
        } catch (const StateError &e) {
            got = e.message();
        }
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestVaultClaim)
#include "test_vault_claim.moc"
