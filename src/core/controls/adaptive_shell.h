#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace korvane {

// One place of the main menu.
struct ShellDestination {
    QString icon;    // Material icon name
    QString path;
    QString portuguese;
    QString english;
    QString section; // desktop heading, empty for the menu's foot
    // The codes of which one opens the page (none: every user); the menus
    // leave out what the signed-in user may not open.
    QStringList permissions;
    // An entry for users without this code only: those with it reach the
    // page from another entry's page (users and backups from the settings).
    QString reachedThrough = {};
};

// The rules of the main window frame: which layout a width gets, which menu
// entry a location selects, and the entries of each menu.
class ShellNavigation : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON

    Q_PROPERTY(int sideMenuWidth READ sideMenuWidth CONSTANT)
    Q_PROPERTY(int sellerPanelWidth READ sellerPanelWidth CONSTANT)

public:
    enum Layout { Mobile, Tablet, Desktop };
    Q_ENUM(Layout)

    static constexpr int kTabletMinWidth = 700;
    static constexpr int kDesktopMinWidth = 1100;
    static constexpr int kBottomBarEntries = 4;

    using QObject::QObject;

    static const std::vector<ShellDestination> &destinations();
    static const std::vector<ShellDestination> &sellerDestinations();
    // The quick actions, in order; the search's has no path. Only the
    // search's label follows the language.
    static const std::vector<ShellDestination> &quickActions();
    // The label in the language: English for "en", Portuguese otherwise.
    static QString label(const ShellDestination &d, const QString &language);
    // Whether the menus show the destination to a user holding granted; an
    // invalid granted (the codes not known yet) shows the main destinations.
    static bool shown(const ShellDestination &d, const QVariant &granted);

    static Layout layoutForWidth(double width);
    // The first destination whose path is a text prefix of the location, else 0.
    static int selectedIndexFor(const QString &location);
    // The bottom bar's entry: one of the first four, else 4 ("Mais").
    static int bottomBarIndexFor(const QString &location);
    static int sellerSelectedIndexFor(const QString &location);
    // The dashboard header's chip moves under the row on narrow headers or
    // large text.
    static bool chipOnOwnLine(double innerWidth, double fourteenPointHeight);

    Q_INVOKABLE int layoutFor(double width) const { return layoutForWidth(width); }
    Q_INVOKABLE int selectedIndex(const QString &location) const { return selectedIndexFor(location); }
    Q_INVOKABLE int bottomBarIndex(const QString &location) const { return bottomBarIndexFor(location); }
    Q_INVOKABLE int sellerSelectedIndex(const QString &location) const { return sellerSelectedIndexFor(location); }
    Q_INVOKABLE bool headerChipOnOwnLine(double innerWidth, double fourteenPointHeight) const
    {
        return chipOnOwnLine(innerWidth, fourteenPointHeight);
    }

    // Entries as maps of icon, label, path, index (and kind/section for the
    // desktop menu and the more sheet), ready for the views; granted is the
    // signed-in user's permission codes, left out while they are not known.
    Q_INVOKABLE QVariantList mainEntries(const QString &language, const QVariant &granted = {}) const;
    Q_INVOKABLE QVariantList desktopMenu(const QString &language, const QVariant &granted = {}) const;
    // The bar keeps its places; an entry the user may not open is marked
    // "enabled": false (granted as for the other lists).
    Q_INVOKABLE QVariantList bottomBarEntries(const QString &language, const QVariant &granted = {}) const;
    Q_INVOKABLE QVariantList moreEntries(const QString &language, const QVariant &granted = {}) const;
    Q_INVOKABLE QVariantList sellerEntries(const QString &language) const;
    // The quick actions the signed-in user may open (icon, path, label), by
    // the menus' rule; granted as for the other lists.
    Q_INVOKABLE QVariantList quickActionEntries(const QString &language, const QVariant &granted) const;
    // The seller's bottom bar: their entries, then signing out, which no
    // other part of the narrow seller frame offers.
    Q_INVOKABLE QVariantList sellerBarEntries(const QString &language) const;

    int sideMenuWidth() const { return 318; }
    int sellerPanelWidth() const { return 310; }
};

} // namespace korvane
