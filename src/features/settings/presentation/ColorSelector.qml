import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// One colour of the palette: the preset swatches and a custom-colour button
// that opens the colour picker.
ColumnLayout {
    id: selector
    property string label
    property var presets: []
    // Each swatch is named by its colour, after the palette slot it sets.
    property var presetNames: []
    property string customName: qsTr("Personalizar")
    property color current
    property bool custom: false
    signal chosen(color value)
    signal customRequested()

    Layout.fillWidth: true
    spacing: App.theme.spacingSmall

    Label {
        Layout.fillWidth: true
        text: selector.label
        font.pixelSize: App.theme.fontBody
        font.weight: Font.DemiBold
        color: App.theme.onSurface
    }
    Flow {
        Layout.fillWidth: true
        spacing: 10
        Repeater {
            model: selector.presets
            delegate: AbstractButton {
                id: swatch
                required property var modelData
                required property int index
                readonly property bool selected: Qt.colorEqual(modelData, selector.current)
                objectName: selector.objectName + "_swatch" + index
                width: 38
                height: 38
                Accessible.name: selector.label + ": " + (selector.presetNames[index] || modelData.toString())
                Accessible.role: Accessible.Button
                Accessible.checked: selected
                onClicked: selector.chosen(modelData)
                background: Rectangle {
                    radius: 19
                    color: swatch.modelData
                    border.width: 3
                    border.color: swatch.selected ? App.theme.onSurface : "transparent"
                    Behavior on border.color { ColorAnimation { duration: 160 } }
                    Rectangle {
                        z: -1
                        anchors.fill: parent
                        anchors.topMargin: 3
                        radius: 19
                        color: Qt.rgba(swatch.modelData.r, swatch.modelData.g, swatch.modelData.b, 0.28)
                    }
                }
                contentItem: MaterialIcon {
                    name: "check"
                    size: 18
                    color: "white"
                    opacity: swatch.selected ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 160 } }
                }
            }
        }
        AbstractButton {
            id: customButton
            objectName: selector.objectName + "_custom"
            width: 38
            height: 38
            Accessible.name: selector.label + ": " + selector.customName
            Accessible.role: Accessible.Button
            Accessible.checked: selector.custom
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Personalizar")
            onClicked: selector.customRequested()
            background: Rectangle {
                radius: 19
                color: selector.custom ? selector.current : "transparent"
                border.width: 3
                border.color: selector.custom ? App.theme.onSurface : "transparent"
                ConicalGradientCircle {
                    anchors.fill: parent
                    visible: !selector.custom
                }
            }
            contentItem: MaterialIcon {
                name: selector.custom ? "check" : "colorize"
                size: 18
                color: "white"
            }
        }
    }
}
