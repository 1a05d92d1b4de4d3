/*
 * Builds the navigation rows for the desktop menu, the bottom bar, its "more" list and the
 * seller's menu, all drawn from one fixed list of destinations. A page's position in that list is
 * its index: the menu groups and the seller's list point at pages by it, and the selection
 * functions answer with it. For each row shown() weighs the user's granted codes, label() picks
 * the text and entry() packs both into a map. The lists are built on first use and stay the same
 * afterwards; the language and the grants come in with each call.
 */
#include "core/controls/adaptive_shell.h"

#include "l10n/app_localizations.h"
#include "l10n/localized_text.h"

#include <QLocale>
#include <algorithm>
#include <QVariantMap>

namespace korvane {

namespace {

// The index must come from the list the matching selection function searches: destinations() for
// selectedIndexFor(), sellerDestinations() for sellerSelectedIndexFor().
QVariantMap entry(const ShellDestination &d, int index, const QString &label)
{
    return QVariantMap{{QStringLiteral("kind"), QStringLiteral("entry")},
                       {QStringLiteral("icon"), d.icon},
                       {QStringLiteral("path"), d.path},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("index"), index}};
}

} // namespace

const std::vector<ShellDestination> &ShellNavigation::destinations()
{
    const auto codes = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *code : list)
            out << QString::fromLatin1(code);
        return out;
    };
    // Order matters: sellerDestinations() and menuSections() refer to these rows by number, and
    // the bottom bar takes the first ones, so a new page belongs at the end, with its number added
    // to a menu section. An empty section sends a row to the desktop menu's foot. Empty
    // permissions open it to every user; of several codes, one is enough. The last field, where
    // given, names the code whose holders reach the page another way and so do not get the row.
    static const std::vector<ShellDestination> list{
        {QStringLiteral("home"), QStringLiteral("/dashboard"), QStringLiteral("Visão geral"), QStringLiteral("Overview"), QStringLiteral("VISÃO GERAL"), {}},
        {QStringLiteral("point_of_sale"), QStringLiteral("/pos"), QStringLiteral("Ponto de venda"), QStringLiteral("Point of sale"), QStringLiteral("OPERAÇÕES"), codes({"sales.create"})},
        {QStringLiteral("inventory_2"), QStringLiteral("/products"), QStringLiteral("Produtos"), QStringLiteral("Products"), QStringLiteral("INVENTÁRIO"), codes({"products.view"})},
        {QStringLiteral("warehouse"), QStringLiteral("/inventory"), QStringLiteral("Stock"), QStringLiteral("Inventory"), QStringLiteral("INVENTÁRIO"), codes({"inventory.view"})},
        {QStringLiteral("shopping_cart"), QStringLiteral("/sales"), QStringLiteral("Vendas"), QStringLiteral("Sales"), QStringLiteral("OPERAÇÕES"), codes({"sales.create"})},
        {QStringLiteral("local_shipping"), QStringLiteral("/deliveries"), QStringLiteral("Gestão de entregas"), QStringLiteral("Delivery management"), QStringLiteral("OPERAÇÕES"), codes({"sales.create"})},
        {QStringLiteral("account_balance_wallet"), QStringLiteral("/debts"), QStringLiteral("Gestão de dívidas"), QStringLiteral("Debt management"), QStringLiteral("OPERAÇÕES"), codes({"sales.create"})},
        {QStringLiteral("people"), QStringLiteral("/customers"), QStringLiteral("Clientes"), QStringLiteral("Customers"), QStringLiteral("GESTÃO"), {}},
        {QStringLiteral("request_quote"), QStringLiteral("/quotes"), QStringLiteral("Cotações"), QStringLiteral("Quotes"), QStringLiteral("OPERAÇÕES"), {}},
        {QStringLiteral("analytics"), QStringLiteral("/reports"), QStringLiteral("Relatórios"), QStringLiteral("Reports"), QStringLiteral("GESTÃO"), codes({"reports.view"})},
        {QStringLiteral("settings"), QStringLiteral("/settings"), QStringLiteral("Configurações"), QStringLiteral("Settings"), QString(), codes({"settings.manage"})},
        {QStringLiteral("account_balance"), QStringLiteral("/finance"), QStringLiteral("Financeiro"), QStringLiteral("Finance"), QStringLiteral("GESTÃO"), codes({"reports.view"})},
        // Pages no other entry leads to for every user who may open them.
        {QStringLiteral("shopping_basket"), QStringLiteral("/purchases"), QStringLiteral("Compras"), QStringLiteral("Purchases"), QStringLiteral("INVENTÁRIO"), codes({"purchases.create"})},
        {QStringLiteral("storefront"), QStringLiteral("/suppliers"), QStringLiteral("Fornecedores"), QStringLiteral("Suppliers"), QStringLiteral("INVENTÁRIO"), {}},
        {QStringLiteral("payments"), QStringLiteral("/cash"), QStringLiteral("Caixa"), QStringLiteral("Cash register"), QStringLiteral("GESTÃO"), {}},
        {QStringLiteral("receipt_long"), QStringLiteral("/expenses"), QStringLiteral("Despesas"), QStringLiteral("Expenses"), QStringLiteral("GESTÃO"), {}},
        {QStringLiteral("manage_accounts"), QStringLiteral("/settings/users"), QStringLiteral("Utilizadores"), QStringLiteral("Users"), QString(), codes({"users.manage", "users.reset_admin_pin"}), QStringLiteral("settings.manage")},
        {QStringLiteral("backup"), QStringLiteral("/settings/backup"), QStringLiteral("Backup"), QStringLiteral("Backup"), QString(), codes({"backup.manage"}), QStringLiteral("settings.manage")},
    };
    return list;
}

// Copies of three main rows in the seller's own order, so the indexes differ: "/debts" is 6 in the
// main list and 1 here.
const std::vector<ShellDestination> &ShellNavigation::sellerDestinations()
{
    static const std::vector<ShellDestination> list{
        destinations()[1], // /pos
        destinations()[6], // /debts
        destinations()[5], // /deliveries
    };
    return list;
}

const std::vector<ShellDestination> &ShellNavigation::quickActions()
{
    // An action leads to a page, and is offered to whom the menu offers that
    // page, or the entry it is reached through ("/settings/sync" through
    // "/settings"): one rule for both.
    const auto gateOf = [](const QString &path) {
        // The longest fitting path wins, so a page with a row of its own is gated by that row and
        // not by its parent. "/settings/sync" has none, fits "/settings" and takes
        // settings.manage. The added slash keeps a path that merely starts with the same letters
        // from matching. An empty path finds no row and gets no permissions, so the search is
        // offered to everyone.
        const ShellDestination *through = nullptr;
        for (const ShellDestination &d : destinations()) {
            const bool leads = path == d.path || path.startsWith(d.path + QLatin1Char('/'));
            if (!path.isEmpty() && leads && (!through || d.path.size() > through->path.size()))
                through = &d;
        }
        return through ? through->permissions : QStringList();
    };
    const auto action = [&](const char *icon, const char *path, const char *portuguese, const char *english) {
        ShellDestination d{QString::fromLatin1(icon), QString::fromLatin1(path), QString::fromUtf8(portuguese),
                           QString::fromUtf8(english), QString(), {}};
        // Only the permissions are taken over. The field that hides a row from those who reach it
        // another way stays empty, so it never hides an action.
        d.permissions = gateOf(d.path);
        return d;
    };
    static const std::vector<ShellDestination> list{
        action("add_box", "/products", "Adicionar produto", "Adicionar produto"),
        action("point_of_sale", "/pos", "Nova venda", "Nova venda"),
        action("shopping_cart", "/purchases", "Nova compra", "Nova compra"),
        action("search", "", "Pesquisa global", "Global search"), // the search opens over any page
        action("sync", "/settings/sync", "Sincronizar", "Sincronizar"),
    };
    return list;
}

QVariantList ShellNavigation::quickActionEntries(const QString &language, const QVariant &granted) const
{
    QVariantList out;
    for (const ShellDestination &d : quickActions()) {
        if (shown(d, granted))
            out << QVariantMap{{QStringLiteral("icon"), d.icon},
                               {QStringLiteral("path"), d.path},
                               {QStringLiteral("label"),
                                language == QLatin1String("en") ? d.english : d.portuguese}};
    }
    return out;
}

// Five pages take their text from the localizations, so for them the names in destinations() are
// not used here. The language must be exactly "en" to give English; any other value gives
// Portuguese.
QString ShellNavigation::label(const ShellDestination &d, const QString &language)
{
    const QLocale locale(language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("pt"));
    const AppLocalizations &l10n = AppLocalizations::of(locale);
    if (d.path == QLatin1String("/dashboard"))
        return l10n.navDashboard();
    if (d.path == QLatin1String("/products"))
        return l10n.navProducts();
    if (d.path == QLatin1String("/inventory"))
        return l10n.navInventory();
    if (d.path == QLatin1String("/sales"))
        return l10n.navSales();
    if (d.path == QLatin1String("/settings"))
        return l10n.navSettings();
    return language == QLatin1String("en") ? d.english : d.portuguese;
}

bool ShellNavigation::shown(const ShellDestination &d, const QVariant &granted)
{
    // No grants at all is not the same as an empty list. Unset, every row shows except those
    // reached through another page; an empty list leaves just the rows that ask for no permission.
    if (!granted.isValid() || granted.isNull())
        return d.reachedThrough.isEmpty();
    const QStringList codes = granted.toStringList();
    // This comes before the permissions, since it hides a row from users who do hold its code.
    // With users.manage alone "/settings/users" shows; with settings.manage as well it does not,
    // and the "/settings" row leads there.
    if (!d.reachedThrough.isEmpty() && codes.contains(d.reachedThrough))
        return false;
    return d.permissions.isEmpty() ||
           std::any_of(d.permissions.cbegin(), d.permissions.cend(), [&](const QString &c) { return codes.contains(c); });
}

// Each limit belongs to the wider layout: a width of exactly kTabletMinWidth is already Tablet.
ShellNavigation::Layout ShellNavigation::layoutForWidth(double width)
{
    if (width < kTabletMinWidth)
        return Mobile;
    if (width < kDesktopMinWidth)
        return Tablet;
    return Desktop;
}

// Matches by prefix, so a page below an entry selects it: "/products/new" gives 2. The first match
// in list order wins, which makes "/settings/backup" answer 10, the place of "/settings". A
// location that fits nothing gives 0, the dashboard.
int ShellNavigation::selectedIndexFor(const QString &location)
{
    const auto &list = destinations();
    for (size_t i = 0; i < list.size(); ++i) {
        if (location.startsWith(list[i].path))
            return static_cast<int>(i);
    }
    return 0;
}

int ShellNavigation::bottomBarIndexFor(const QString &location)
{
    const int selected = selectedIndexFor(location);
    // Pages past the bar all select the "more" entry, which bottomBarEntries() numbers
    // kBottomBarEntries.
    return selected < kBottomBarEntries ? selected : kBottomBarEntries;
}

int ShellNavigation::sellerSelectedIndexFor(const QString &location)
{
    const auto &list = sellerDestinations();
    for (size_t i = 0; i < list.size(); ++i) {
        if (location.startsWith(list[i].path))
            return static_cast<int>(i);
    }
    // With no match the point of sale is selected, the first of the seller's pages.
    return 0;
}

// Either reason is enough, a narrow line or tall text. Both limits are exclusive: 400 wide with a
// height of 18 gives false, 399 wide or a height of 19 gives true.
bool ShellNavigation::chipOnOwnLine(double innerWidth, double fourteenPointHeight)
{
    return innerWidth < 400 || fourteenPointHeight > 18;
}

QVariantList ShellNavigation::mainEntries(const QString &language, const QVariant &granted) const
{
    QVariantList out;
    const auto &list = destinations();
    for (size_t i = 0; i < list.size(); ++i) {
        // The index stays the position in the full list, so hidden rows leave gaps. With
        // products.view alone the rows carry 0, 2, 7, 8, 13, 14 and 15; a caller must compare the
        // selection with "index", not with the row's place.
        if (shown(list[i], granted))
            out << entry(list[i], static_cast<int>(i), label(list[i], language));
    }
    return out;
}

namespace {

// The menu's groups, each destination once, so the menu reads as a few
// headings rather than one long list. Headings are shown as written in both
// languages; the settings and what only some users reach through them stand
// at the foot, under no heading.
const std::vector<std::pair<QString, std::vector<int>>> &menuSections()
{
    // The numbers are positions in destinations(), used without a bounds check, and their order is
    // the order shown: finance (11) stands before reports (9). The last group must hold the rows
    // whose section is empty, because desktopMenu() finds the foot by that and not by this table.
    static const std::vector<std::pair<QString, std::vector<int>>> sections{
        {QStringLiteral("VISÃO GERAL"), {0}},
        {QStringLiteral("OPERAÇÕES"), {1, 4, 5, 6, 8}},
        {QStringLiteral("INVENTÁRIO"), {2, 3, 12, 13}},
        {QStringLiteral("GESTÃO"), {7, 11, 14, 15, 9}},
        {QString(), {10, 16, 17}},
    };
    return sections;
}

QVariantList sectionRows(const QString &language, const QVariant &granted, size_t firstIndex)
{
    QVariantList out;
    const auto &list = ShellNavigation::destinations();
    for (const auto &[heading, indexes] : menuSections()) {
        QVariantList rows;
        for (int i : indexes) {
            const ShellDestination &d = list[static_cast<size_t>(i)];
            // firstIndex is compared with the position in destinations(), not with the place in
            // the group, so the bar's pages drop out of whichever group holds them.
            if (static_cast<size_t>(i) >= firstIndex && ShellNavigation::shown(d, granted))
                rows << entry(d, i, ShellNavigation::label(d, language));
        }
        // A heading goes out only once its group has a row to show, so no heading stands over
        // nothing.
        if (rows.isEmpty())
            continue;
        if (!heading.isEmpty())
            out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("heading")}, {QStringLiteral("label"), heading}};
        // Appends the rows one by one: the result is one flat list, each heading just before its
        // rows.
        out << rows;
    }
    return out;
}

} // namespace

QVariantList ShellNavigation::desktopMenu(const QString &language, const QVariant &granted) const
{
    QVariantList out = sectionRows(language, granted, 0);
    // The foot's entries are drawn apart, under the flexible space.
    for (auto it = out.begin(); it != out.end();) {
        const QVariantMap row = it->toMap();
        const int index = row.value(QStringLiteral("index"), -1).toInt();
        // Headings carry no index and read as -1 here, so the kind must be tested first; the other
        // way round -1 would be used as a position in the list.
        if (row.value(QStringLiteral("kind")).toString() == u"entry" && destinations()[size_t(index)].section.isEmpty()) {
            QVariantMap foot = row;
            foot[QStringLiteral("kind")] = QStringLiteral("foot");
            *it = foot;
        }
        ++it;
    }
    return out;
}

// Unlike the menus, the bar keeps a page the user may not open and marks it not enabled. Its slots
// therefore stay put for all users, and a slot's place equals its index, which bottomBarIndexFor()
// relies on.
QVariantList ShellNavigation::bottomBarEntries(const QString &language, const QVariant &granted) const
{
    QVariantList out;
    const auto &list = destinations();
    for (int i = 0; i < kBottomBarEntries; ++i) {
        const ShellDestination &d = list[static_cast<size_t>(i)];
        QVariantMap e = entry(d, i, label(d, language));
        e.insert(QStringLiteral("enabled"), shown(d, granted));
        out << e;
    }
    // Has no path to go to and no "enabled" key, so whoever draws the bar must tell it by its
    // kind.
    out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("more")},
                       {QStringLiteral("icon"), QStringLiteral("more_horiz")},
                       {QStringLiteral("path"), QString()},
                       {QStringLiteral("label"), language == QLatin1String("en") ? QStringLiteral("More") : QStringLiteral("Mais")},
                       {QStringLiteral("index"), kBottomBarEntries}};
    return out;
}

// Pages the bar shows as not enabled are left out here too, as the cut goes by position. The
// settings rows keep the kind "entry"; only desktopMenu() turns them into "foot".
QVariantList ShellNavigation::moreEntries(const QString &language, const QVariant &granted) const
{
    // What the bottom bar does not hold, grouped as on the desktop.
    return sectionRows(language, granted, kBottomBarEntries);
}

// Takes no grants: the seller's pages are listed whatever codes the user holds.
QVariantList ShellNavigation::sellerEntries(const QString &language) const
{
    QVariantList out;
    const auto &list = sellerDestinations();
    for (size_t i = 0; i < list.size(); ++i)
        out << entry(list[i], static_cast<int>(i), label(list[i], language));
    return out;
}

QVariantList ShellNavigation::sellerBarEntries(const QString &language) const
{
    QVariantList out = sellerEntries(language);
    // The size is read before the row is added, so after three pages this one gets index 3.
    // sellerSelectedIndexFor() answers 0 to 2, so signing out is never the selected entry.
    out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("signOut")},
                       {QStringLiteral("icon"), QStringLiteral("logout")},
                       {QStringLiteral("path"), QString()},
                       {QStringLiteral("label"), translateAppText(language, QStringLiteral("Terminar sessão"))},
                       {QStringLiteral("index"), int(out.size())}};
    return out;
}

} // namespace korvane

#include "moc_adaptive_shell.cpp"
