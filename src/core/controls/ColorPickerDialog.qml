import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// Picks one colour: a suggestion, or a saturation/value square and a hue bar,
// with a preview and its "#RRGGBB" code. picked follows "Usar esta cor";
// "Cancelar" or a tap beside the dialog picks nothing.
FormDialog {
    id: dialog
    property color initial: "#2F6BFF"
    property var suggestions: ["#2F6BFF", "#6750A4", "#00897B", "#2E7D32", "#F57C00", "#D32F2F",
                               "#C2185B", "#455A64", "#F9A825", "#689F38", "#00ACC1"]
    // The colour being chosen, kept as HSV so a grey keeps its hue.
    property real hue: 0
    property real saturation: 0
    property real value: 0
    property real alpha: 1
    // The colour given or tapped stays exact until the square or the bar moves it.
    property color exact: initial
    property bool moved: false
    readonly property color current: moved ? Qt.hsva(hue / 360, saturation, value, alpha) : exact
    readonly property string hex: hexOf(current)
    signal picked(color value)

    function hexOf(c) {
        const part = x => ("0" + Math.round(x * 255).toString(16)).slice(-2)
        return ("#" + part(c.r) + part(c.g) + part(c.b)).toUpperCase()
    }
    function setColor(c) {
        exact = c
        moved = false
        hue = c.hsvHue < 0 ? 0 : c.hsvHue * 360
        saturation = c.hsvSaturation
        value = c.hsvValue
        alpha = c.a
    }
    function clamp(x) { return Math.max(0, Math.min(1, x)) }
    function pickSquare(x, y, w, h) {
        moved = true
        saturation = clamp(x / w)
        value = 1 - clamp(y / h)
    }
    function pickHue(x, w) {
        moved = true
        hue = clamp(x / w) * 360
    }

    preferredWidth: 340
    acceptText: qsTr("Usar esta cor")
    acceptObjectName: "colorPickerUse"
    cancelObjectName: "colorPickerCancel"
    onAboutToShow: setColor(initial)
    onSubmitted: picked(current)

    Label {
        text: qsTr("Sugestões")
        font.pixelSize: App.theme.fontSmall
        font.weight: Font.DemiBold
        color: App.theme.onSurfaceVariant
    }
    Flow {
        Layout.fillWidth: true
        spacing: App.theme.spacingSmall
        Repeater {
            model: dialog.suggestions
            delegate: AbstractButton {
                id: swatch
                required property var modelData
                required property int index
                readonly property bool selected: Qt.colorEqual(modelData, dialog.current)
                objectName: "colorPickerSwatch" + index
                width: 28
                height: 28
                Accessible.name: dialog.hexOf(Qt.color(modelData))
                Accessible.role: Accessible.Button
                onClicked: dialog.setColor(Qt.color(modelData))
                background: Rectangle {
                    radius: 14
                    color: swatch.modelData
                    border.color: App.theme.outline
                    border.width: swatch.selected ? 3 : 1
                }
            }
        }
    }
    Label {
        Layout.topMargin: App.theme.spacingSmall
        text: qsTr("Escolher outra cor")
        font.pixelSize: App.theme.fontSmall
        font.weight: Font.DemiBold
        color: App.theme.onSurfaceVariant
    }
    Rectangle {
        id: square
        objectName: "colorPickerSquare"
        Layout.fillWidth: true
        Layout.preferredHeight: 160
        radius: 10
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "white" }
            GradientStop { position: 1; color: Qt.hsva(dialog.hue / 360, 1, 1, 1) }
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "black" }
            }
        }
        ColorThumb {
            fill: dialog.current
            x: dialog.saturation * square.width - width / 2
            y: (1 - dialog.value) * square.height - height / 2
        }
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            onPressed: mouse => dialog.pickSquare(mouse.x, mouse.y, width, height)
            onPositionChanged: mouse => dialog.pickSquare(mouse.x, mouse.y, width, height)
        }
    }
    Rectangle {
        id: hueBar
        objectName: "colorPickerHue"
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.preferredHeight: 22
        radius: 11
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0 / 6; color: "#FF0000" }
            GradientStop { position: 1 / 6; color: "#FFFF00" }
            GradientStop { position: 2 / 6; color: "#00FF00" }
            GradientStop { position: 3 / 6; color: "#00FFFF" }
            GradientStop { position: 4 / 6; color: "#0000FF" }
            GradientStop { position: 5 / 6; color: "#FF00FF" }
            GradientStop { position: 6 / 6; color: "#FF0000" }
        }
        ColorThumb {
            fill: Qt.hsva(dialog.hue / 360, 1, 1, 1)
            x: dialog.hue / 360 * hueBar.width - width / 2
            y: 2
        }
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            onPressed: mouse => dialog.pickHue(mouse.x, width)
            onPositionChanged: mouse => dialog.pickHue(mouse.x, width)
        }
    }
    RowLayout {
        Layout.topMargin: App.theme.spacingSmall
        spacing: App.theme.spacingMedium
        Rectangle {
            width: 44
            height: 44
            radius: 10
            color: dialog.current
            border.color: App.theme.outlineVariant
        }
        Label {
            objectName: "colorPickerHex"
            text: dialog.hex
            font.pixelSize: App.theme.fontSubtitle
            font.family: "monospace"
            color: App.theme.onSurface
        }
    }
}
