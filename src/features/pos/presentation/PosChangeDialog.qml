import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Pos

// "Troco a devolver": the change to hand back, after the sale is recorded.
DialogFrame {
    id: dialog
    objectName: "changeDialog"
    property string amountText
    property string message

    // Not shown (no header): it names the dialog for screen readers.
    title: qsTr("Troco a devolver")
    header: null
    preferredWidth: 380
    closePolicy: Popup.NoAutoClose
    topPadding: 24

    contentItem: ColumnLayout {
        spacing: 10
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            codePoint: 0xef63
            size: 40
            color: App.theme.primary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Troco a devolver")
            font.pixelSize: 18
            font.weight: Font.Bold
            color: App.theme.onSurface
        }
        Label {
            objectName: "changeAmount"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.amountText
            font.pixelSize: 34
            font.bold: true
            color: App.theme.primary
        }
        Label {
            objectName: "changeMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.message
            color: App.theme.onSurfaceVariant
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignHCenter
        Button {
            objectName: "changeDelivered"
            text: qsTr("Troco entregue")
            highlighted: true
            onClicked: dialog.close()
        }
    }
}
