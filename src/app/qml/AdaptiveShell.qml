import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import Korvane.Controls

// The frame of the main window around the routed page: side menu, rail or
// bottom bar by width; a reduced frame for seller-only sessions.
FocusScope {
    id: shell
    objectName: "adaptiveShell"
    property string location
    // The view made for each routed page; it receives the router's match.
    property url pageHost
    readonly property int layout: Shell.layoutFor(width)
    readonly property bool sellerFrame: App.permissions ? App.permissions.sellerOnly : false
    readonly property bool showDashboardHeader: !sellerFrame && layout === Shell.Mobile && location === "/dashboard"
    readonly property Item pageItem: pageLoader.item as Item
    readonly property var granted: App.permissions && App.permissions.ready ? App.permissions.codes : undefined

    focus: true

    function openCommandPalette() { quickActions.open() }
    function openGlobalSearch() { searchPage.openSearch() }

    Loader {
        id: sideMenu
        active: !shell.sellerFrame && shell.layout === Shell.Desktop
        visible: active
        width: Shell.sideMenuWidth
        height: shell.height
        sourceComponent: SideMenu { location: shell.location }
    }
    Loader {
        id: rail
        active: !shell.sellerFrame && shell.layout === Shell.Tablet
        visible: active
        width: 96
        height: shell.height
        sourceComponent: NavigationRailView { location: shell.location }
    }
    Loader {
        id: sellerPanel
        active: shell.sellerFrame && shell.layout !== Shell.Mobile
        visible: active
        width: Shell.sellerPanelWidth
        height: shell.height
        sourceComponent: Rectangle {
            objectName: "sellerPanel"
            color: App.theme.surface
            ScrollableSideMenu {
                anchors.fill: parent
                BrandMark {
                    Layout.fillWidth: true
                    Layout.bottomMargin: App.theme.spacingMedium
                    logoSize: 74
                }
                Repeater {
                    model: Shell.sellerEntries(App.theme.language)
                    delegate: ShellMenuEntry {
                        required property var modelData
                        objectName: "sellerEntry:" + modelData.path
                        Layout.fillWidth: true
                        iconName: modelData.icon
                        label: modelData.label
                        path: modelData.path
                        selected: shell.location.startsWith(modelData.path)
                    }
                }
                Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }
                UserFooter { Layout.fillWidth: true }
            }
        }
    }
    Rectangle {
        id: verticalDivider
        visible: rail.active || sellerPanel.active
        x: rail.active ? rail.width : sellerPanel.width
        width: 1
        height: shell.height
        color: App.theme.divider
    }
    Loader {
        id: header
        active: shell.showDashboardHeader
        visible: active
        width: shell.width
        sourceComponent: DashboardHeader {}
    }

    Item {
        id: pageArea
        objectName: "shellPageArea"
        x: sideMenu.active ? sideMenu.width : (rail.active || sellerPanel.active) ? verticalDivider.x + 1 : 0
        y: header.active && header.item ? (header.item as Item).height : 0
        width: shell.width - x
        height: shell.height - y - (bottomBar.active ? 68 : 0)
        clip: true
        Loader {
            id: pageLoader
            objectName: "shellPageHost"
            anchors.fill: parent
        }
    }

    Loader {
        id: bottomBar
        active: shell.layout === Shell.Mobile
        visible: active
        y: shell.height - 68
        width: shell.width
        height: 68
        sourceComponent: BottomNavigationBar {
            objectName: "bottomBar"
            entries: shell.sellerFrame ? Shell.sellerBarEntries(App.theme.language)
                                       : Shell.bottomBarEntries(App.theme.language, shell.granted)
            selected: shell.sellerFrame ? Shell.sellerSelectedIndex(shell.location) : Shell.bottomBarIndex(shell.location)
            onChosen: function(index) {
                const entry = entries[index]
                if (entry.kind === "more")
                    more.open()
                else if (entry.kind === "signOut")
                    App.signOut()
                else
                    App.router.go(entry.path)
            }
        }
    }

    AppWatermark {
        anchors.fill: parent
        visible: !shell.sellerFrame
    }

    MoreSheet { id: more; parent: Overlay.overlay; granted: shell.granted }
    CommandPalette { id: quickActions; onSearchRequested: searchPage.openSearch() }
    GlobalSearchPage { id: searchPage }

    Shortcut {
        sequences: ["Ctrl+K", "Meta+K"]
        enabled: !shell.sellerFrame && shell.visible
        onActivated: quickActions.open()
    }
    Shortcut {
        sequence: "Ctrl+F"
        enabled: !shell.sellerFrame && shell.visible
        onActivated: searchPage.openSearch()
    }

    function showRoutedPage() {
        pageLoader.source = ""
        pageLoader.setSource(shell.pageHost, {
            pageUrl: App.router.pageUrl,
            pageProperties: App.router.pageProperties,
            gate: App.router.gate,
            permissions: App.router.gatePermissions
        })
    }
    Component.onCompleted: showRoutedPage()
    Connections {
        target: App.router
        function onLocationChanged() {
            // Each navigation inside the frame builds the new page.
            if (App.router.inShell)
                shell.showRoutedPage()
        }
    }
}
