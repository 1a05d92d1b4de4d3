import QtQuick
import QtQuick.Controls
import Korvane.Controls

// A single choice among a few segments ({label, value, icon}); the segment
// whose value equals value is selected, and a tap (or Tab and Enter) reports
// its value; a click leaves the keyboard focus where it was.
Rectangle {
    id: control
    property var segments: []
    property var value
    // The selected segment shows a check mark before its label.
    property bool checkMark: true
    signal chosen(var value)

    implicitHeight: 38
    implicitWidth: 280
    radius: 19
    color: "transparent"
    border.width: 1
    border.color: App.theme.outline
    clip: true

    Row {
        anchors.fill: parent
        Repeater {
            model: control.segments
            delegate: AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: control.value === modelData.value
                objectName: "segment:" + modelData.label
                width: control.width / Math.max(1, control.segments.length)
                height: control.height
                focusPolicy: Qt.TabFocus
                checkable: true
                checked: selected
                Accessible.name: qsTr(modelData.label)
                Accessible.role: Accessible.RadioButton
                onClicked: control.chosen(modelData.value)
                background: Rectangle {
                    color: segment.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.16) : "transparent"
                    Rectangle {
                        visible: segment.index > 0
                        width: 1
                        height: parent.height
                        color: App.theme.outline
                    }
                }
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        MaterialIcon {
                            readonly property bool checks: segment.selected && control.checkMark
                            objectName: "segmentIcon:" + segment.modelData.label
                            visible: checks || (segment.modelData.icon || "").length > 0
                            name: checks ? "check" : (segment.modelData.icon || "")
                            size: 18
                            color: segment.selected ? App.theme.primary : App.theme.onSurfaceVariant
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: qsTr(segment.modelData.label)
                            font.weight: Font.Medium
                            color: App.theme.onSurface
                            elide: Text.ElideRight
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
