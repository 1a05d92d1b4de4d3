import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The narrow window's bar: entries with an indicator behind the selected icon.
Rectangle {
    id: bar
    property var entries: []
    property int selected: 0
    signal chosen(int index)

    implicitHeight: 68
    color: App.theme.navigationBackground
    Rectangle {
        width: parent.width
        height: 1
        color: App.theme.outlineVariant
    }

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 1
        spacing: 0
        Repeater {
            model: bar.entries
            delegate: AbstractButton {
                id: item
                required property var modelData
                required property int index
                readonly property bool isSelected: index === bar.selected
                objectName: "barEntry:" + modelData.label
                // An entry the user may not open stays in its place, greyed.
                enabled: modelData.enabled !== false
                opacity: enabled ? 1 : 0.38
                Layout.fillWidth: true
                Layout.fillHeight: true
                hoverEnabled: true
                Accessible.name: modelData.label
                background: null
                contentItem: Item {
                    Rectangle {
                        id: indicator
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 8
                        width: 56
                        height: 30
                        radius: 15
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
                        anchors.top: indicator.bottom
                        anchors.topMargin: App.theme.spacingTight
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: parent.width - 4
                        text: item.modelData.label
                        color: item.isSelected ? App.theme.onSurface : App.theme.onSurfaceVariant
                        font.pixelSize: 11
                        font.weight: item.isSelected ? Font.Bold : Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                    }
                }
                onClicked: bar.chosen(index)
            }
        }
    }
}
