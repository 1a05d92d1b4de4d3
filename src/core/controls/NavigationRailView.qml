import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The tablet menu: every destination as an icon, the selected one labelled.
Rectangle {
    id: rail
    objectName: "navigationRail"
    property string location
    readonly property int selected: Shell.selectedIndex(location)
    readonly property var granted: App.permissions && App.permissions.ready ? App.permissions.codes : undefined

    implicitWidth: 96
    color: App.theme.navigationBackground

    Flickable {
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 0
            y: 12
            width: rail.width
            spacing: App.theme.spacingTight
            BrandMark {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: App.theme.spacingSmall
                logoOnly: true
                logoSize: 74
            }
            Repeater {
                model: Shell.mainEntries(App.theme.language, rail.granted)
                delegate: AbstractButton {
                    id: item
                    required property var modelData
                    readonly property bool isSelected: modelData.index === rail.selected
                    objectName: "railEntry:" + modelData.path
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: rail.width - 8
                    implicitHeight: isSelected ? 62 : 44
                    hoverEnabled: true
                    Accessible.name: modelData.label
                    ToolTip.visible: hovered && !isSelected
                    ToolTip.text: modelData.label
                    ToolTip.delay: 400
                    background: null
                    contentItem: Item {
                        Rectangle {
                            id: indicator
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 4
                            width: 56
                            height: 32
                            radius: 16
                            color: item.isSelected ? App.theme.primary
                                 : item.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.08)
                                 : "transparent"
                            Behavior on color { ColorAnimation { duration: 200 } }
                            MaterialIcon {
                                anchors.centerIn: parent
                                name: item.modelData.icon
                                size: 22
                                color: item.isSelected ? "white" : App.theme.onSurfaceVariant
                            }
                        }
                        Label {
                            visible: item.isSelected
                            anchors.top: indicator.bottom
                            anchors.topMargin: App.theme.spacingTight
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: parent.width
                            text: item.modelData.label
                            color: App.theme.onSurface
                            font.pixelSize: App.theme.fontCaption
                            font.weight: Font.Bold
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                        }
                    }
                    onClicked: App.router.go(modelData.path)
                }
            }
        }
    }
}
