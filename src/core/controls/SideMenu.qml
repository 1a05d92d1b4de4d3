import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The desktop menu: brand, the sections and their entries, then settings and
// the signed-in user at the foot. The foot stays in view; the entries above
// it scroll when the window is too low for all of them.
Rectangle {
    id: side
    objectName: "sideMenu"
    property string location
    readonly property int selected: Shell.selectedIndex(location)
    readonly property var granted: App.permissions && App.permissions.ready ? App.permissions.codes : undefined
    readonly property var rows: Shell.desktopMenu(App.theme.language, granted)

    color: App.theme.surface
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: App.theme.divider
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        ScrollableSideMenu {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BrandMark {
                Layout.fillWidth: true
                Layout.bottomMargin: 6
                logoSize: 74
            }
            Repeater {
                model: side.rows
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    visible: modelData.kind !== "foot"
                    spacing: 0
                    Label {
                        visible: modelData.kind === "heading"
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: App.theme.spacingTight
                        Layout.leftMargin: App.theme.spacingMedium
                        text: modelData.label
                        color: "#6B7C93"
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        font.letterSpacing: 0.6
                    }
                    ShellMenuEntry {
                        visible: modelData.kind === "entry"
                        objectName: modelData.kind === "entry" ? "menuEntry:" + modelData.path : ""
                        Layout.fillWidth: true
                        iconName: modelData.icon || ""
                        label: modelData.label
                        path: modelData.path || ""
                        selected: modelData.kind === "entry" && modelData.index === side.selected
                    }
                }
            }
            Item { Layout.fillHeight: true; Layout.minimumHeight: 4 }
        }

        ColumnLayout {
            objectName: "sideMenuFoot"
            Layout.fillWidth: true
            Layout.leftMargin: App.theme.spacingLarge
            Layout.rightMargin: App.theme.spacingLarge
            Layout.topMargin: App.theme.spacingSmall
            Layout.bottomMargin: App.theme.spacingMedium
            spacing: 2
            Repeater {
                model: side.rows
                delegate: ShellMenuEntry {
                    required property var modelData
                    visible: modelData.kind === "foot"
                    objectName: modelData.kind === "foot" ? "menuEntry:" + modelData.path : ""
                    Layout.fillWidth: true
                    iconName: modelData.icon || ""
                    label: modelData.label
                    path: modelData.path || ""
                    selected: modelData.index === side.selected
                }
            }
            Item { Layout.preferredHeight: 8 }
            UserFooter { Layout.fillWidth: true }
        }
    }
}
