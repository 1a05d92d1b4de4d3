import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// Two or three joined choices of which exactly one is on ("Adicionar" /
// "Remover"). Each segment: { value, text, danger }.
RowLayout {
    id: choice
    property var segments: []
    property string value: segments.length > 0 ? segments[0].value : ""
    property string accessibleName: ""
    spacing: 0

    Repeater {
        model: choice.segments
        delegate: AbstractButton {
            id: segment
            required property var modelData
            required property int index
            readonly property bool on: choice.value === modelData.value
            readonly property color tone: modelData.danger ? "#D32F2F" : App.theme.primary
            objectName: "segment:" + modelData.value
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: 40
            checkable: true
            checked: on
            hoverEnabled: true
            Accessible.name: choice.accessibleName.length > 0 ? choice.accessibleName + ": " + modelData.text : modelData.text
            Accessible.role: Accessible.RadioButton
            onClicked: choice.value = modelData.value

            background: Rectangle {
                radius: 8
                color: segment.on ? Qt.rgba(segment.tone.r, segment.tone.g, segment.tone.b, 0.14) : "transparent"
                border.width: 1
                border.color: segment.on ? segment.tone : App.theme.outline
            }
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon {
                        visible: segment.on
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 16
                        color: segment.tone
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.text
                        color: segment.modelData.danger ? "#D32F2F" : App.theme.onSurface
                        font.weight: segment.on ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }
}
