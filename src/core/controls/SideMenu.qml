import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The desktop menu: brand, the sections and their entries, settings and the
// signed-in user at the foot.
Rectangle {
    id: side
    objectName: "sideMenu"
    property string location
    readonly property int selected: Shell.selectedIndex(location)
    readonly property var rows: Shell.desktopMenu(App.theme.language)
    readonly property var settingsEntry: Shell.mainEntries(App.theme.language)[10]

    color: App.theme.surface
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: App.theme.divider
    }

    ScrollableSideMenu {
        anchors.fill: parent
        anchors.rightMargin: 1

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
                spacing: 0
                Label {
                    visible: modelData.kind === "heading"
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    Layout.bottomMargin: 4
                    Layout.leftMargin: 12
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
        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }
        ShellMenuEntry {
            objectName: "menuEntry:/settings"
            Layout.fillWidth: true
            iconName: side.settingsEntry.icon
            label: side.settingsEntry.label
            path: side.settingsEntry.path
            selected: side.selected === 10
        }
        Item { Layout.preferredHeight: 10 }
        UserFooter { Layout.fillWidth: true }
    }
}
