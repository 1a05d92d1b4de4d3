#include "core/controls/adaptive_shell.h"

#include "l10n/app_localizations.h"

#include <QLocale>
#include <QVariantMap>

namespace korvane {

namespace {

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
    static const std::vector<ShellDestination> list{
        {QStringLiteral("home"), QStringLiteral("/dashboard"), QStringLiteral("Visão geral"), QStringLiteral("Overview"), QStringLiteral("VISÃO GERAL")},
        {QStringLiteral("point_of_sale"), QStringLiteral("/pos"), QStringLiteral("Ponto de venda"), QStringLiteral("Point of sale"), QStringLiteral("OPERAÇÕES")},
        {QStringLiteral("inventory_2"), QStringLiteral("/products"), QStringLiteral("Produtos"), QStringLiteral("Products"), QStringLiteral("INVENTÁRIO")},
        {QStringLiteral("warehouse"), QStringLiteral("/inventory"), QStringLiteral("Stock"), QStringLiteral("Inventory"), QStringLiteral("INVENTÁRIO")},
        {QStringLiteral("shopping_cart"), QStringLiteral("/sales"), QStringLiteral("Vendas"), QStringLiteral("Sales"), QStringLiteral("OPERAÇÕES")},
        {QStringLiteral("local_shipping"), QStringLiteral("/deliveries"), QStringLiteral("Gestão de entregas"), QStringLiteral("Delivery management"), QStringLiteral("OPERAÇÕES")},
        {QStringLiteral("account_balance_wallet"), QStringLiteral("/debts"), QStringLiteral("Gestão de dívidas"), QStringLiteral("Debt management"), QStringLiteral("OPERAÇÕES")},
        {QStringLiteral("people"), QStringLiteral("/customers"), QStringLiteral("Clientes"), QStringLiteral("Customers"), QStringLiteral("GESTÃO")},
        {QStringLiteral("request_quote"), QStringLiteral("/quotes"), QStringLiteral("Cotações"), QStringLiteral("Quotes"), QStringLiteral("OPERAÇÕES")},
        {QStringLiteral("analytics"), QStringLiteral("/reports"), QStringLiteral("Relatórios"), QStringLiteral("Reports"), QStringLiteral("GESTÃO")},
        {QStringLiteral("settings"), QStringLiteral("/settings"), QStringLiteral("Configurações"), QStringLiteral("Settings"), QString()},
        {QStringLiteral("account_balance"), QStringLiteral("/finance"), QStringLiteral("Financeiro"), QStringLiteral("Finance"), QStringLiteral("GESTÃO")},
    };
    return list;
}

const std::vector<ShellDestination> &ShellNavigation::sellerDestinations()
{
    static const std::vector<ShellDestination> list{
        destinations()[1], // /pos
        destinations()[6], // /debts
        destinations()[5], // /deliveries
    };
    return list;
}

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

ShellNavigation::Layout ShellNavigation::layoutForWidth(double width)
{
    if (width < kTabletMinWidth)
        return Mobile;
    if (width < kDesktopMinWidth)
        return Tablet;
    return Desktop;
}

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
    return selected < kBottomBarEntries ? selected : kBottomBarEntries;
}

int ShellNavigation::sellerSelectedIndexFor(const QString &location)
{
    const auto &list = sellerDestinations();
    for (size_t i = 0; i < list.size(); ++i) {
        if (location.startsWith(list[i].path))
            return static_cast<int>(i);
    }
    return 0;
}

bool ShellNavigation::chipOnOwnLine(double innerWidth, double fourteenPointHeight)
{
    return innerWidth < 400 || fourteenPointHeight > 18;
}

QVariantList ShellNavigation::mainEntries(const QString &language) const
{
    QVariantList out;
    const auto &list = destinations();
    for (size_t i = 0; i < list.size(); ++i)
        out << entry(list[i], static_cast<int>(i), label(list[i], language));
    return out;
}

QVariantList ShellNavigation::desktopMenu(const QString &language) const
{
    // Headings are shown as written in both languages.
    static const std::vector<std::pair<QString, std::vector<int>>> sections{
        {QStringLiteral("VISÃO GERAL"), {0}},
        {QStringLiteral("OPERAÇÕES"), {1, 4, 5, 6, 8}},
        {QStringLiteral("INVENTÁRIO"), {2, 3}},
        {QStringLiteral("GESTÃO"), {7, 11, 9}},
    };
    QVariantList out;
    const auto &list = destinations();
    for (const auto &[heading, indexes] : sections) {
        out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("heading")}, {QStringLiteral("label"), heading}};
        for (int i : indexes)
            out << entry(list[static_cast<size_t>(i)], i, label(list[static_cast<size_t>(i)], language));
    }
    return out;
}

QVariantList ShellNavigation::bottomBarEntries(const QString &language) const
{
    QVariantList out;
    const auto &list = destinations();
    for (int i = 0; i < kBottomBarEntries; ++i)
        out << entry(list[static_cast<size_t>(i)], i, label(list[static_cast<size_t>(i)], language));
    out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("more")},
                       {QStringLiteral("icon"), QStringLiteral("more_horiz")},
                       {QStringLiteral("path"), QString()},
                       {QStringLiteral("label"), language == QLatin1String("en") ? QStringLiteral("More") : QStringLiteral("Mais")},
                       {QStringLiteral("index"), kBottomBarEntries}};
    return out;
}

QVariantList ShellNavigation::moreEntries(const QString &language) const
{
    QVariantList out;
    const auto &list = destinations();
    for (size_t i = kBottomBarEntries; i < list.size(); ++i)
        out << entry(list[i], static_cast<int>(i), label(list[i], language));
    return out;
}

QVariantList ShellNavigation::sellerEntries() const
{
    QVariantList out;
    const auto &list = sellerDestinations();
    for (size_t i = 0; i < list.size(); ++i)
        out << entry(list[i], static_cast<int>(i), list[i].portuguese);
    return out;
}

} // namespace korvane
