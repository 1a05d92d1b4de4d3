import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Pos

// The quantity of a weighed product: the field takes the weight, the
// subtotal follows each keystroke, and a refusal stays under the field.
DialogFrame {
    id: dialog
    objectName: "weightDialog"
    property PosCartModel model
    property string error: ""
    property bool confirmedClose: false

    readonly property var info: model ? model.weight : ({})
    title: info.verb ? info.verb + " · " + info.productName : ""
    preferredWidth: 420
    onAboutToShow: {
        confirmedClose = false
        error = ""
        field.text = info.text || ""
    }
    onOpened: field.forceActiveFocus()
    onClosed: if (!confirmedClose && model) model.cancelWeight()

    // The cart answers with weightRefused (the dialog stays) or weightClosed.
    function confirm() { model.confirmWeight(field.text) }

    Connections {
        target: dialog.model
        function onWeightRefused(message) { dialog.error = message }
        function onWeightClosed() {
            dialog.confirmedClose = true
            dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: App.theme.spacingSmall
        Label {
            text: dialog.info.priceLine || ""
            color: App.theme.onSurfaceVariant
        }
        Label {
            text: "Quantidade (%1)".arg(dialog.info.unitCode || "")
            font.pixelSize: App.theme.fontCaption
            color: App.theme.primary
        }
        TextField {
            id: field
            objectName: "weightField"
            Layout.fillWidth: true
            Accessible.name: qsTr("Quantidade")
            inputMethodHints: (dialog.info.decimals || 0) > 0 ? Qt.ImhFormattedNumbersOnly : Qt.ImhDigitsOnly
            selectByMouse: true
            onTextChanged: dialog.error = ""
            Keys.onReturnPressed: dialog.confirm()
            Keys.onEnterPressed: dialog.confirm()
        }
        Label {
            objectName: "weightError"
            visible: dialog.error.length > 0
            Layout.fillWidth: true
            text: dialog.error
            wrapMode: Text.Wrap
            font.pixelSize: App.theme.fontCaption
            color: App.theme.error
        }
        Label {
            objectName: "weightSubtotal"
            text: "Subtotal: " + (dialog.model ? dialog.model.weightSubtotal(field.text) : "")
            font.weight: Font.DemiBold
            color: App.theme.onSurface
        }
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Cancelar")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "weightConfirm"
            text: qsTr("Confirmar")
            highlighted: true
            onClicked: dialog.confirm()
        }
    }
}
