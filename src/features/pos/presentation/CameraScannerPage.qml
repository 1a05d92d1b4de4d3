import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Korvane

// "Digitalizar produto": a full page over the window that gives back the
// first code it reads. Without a camera it says so and reads the code from a
// picture instead; going back gives nothing.
Popup {
    id: page
    objectName: "cameraScannerPage"
    signal codeScanned(string code)

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    background: Rectangle { color: App.theme.pageBackground }

    contentItem: Loader {
        // A new scan session every time the page opens.
        active: page.visible
        sourceComponent: ColumnLayout {
            spacing: 0
            CameraScannerModel {
                id: scanner
                onCodeRead: function(code) {
                    page.close()
                    page.codeScanned(code)
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 56
                color: App.theme.pageBackground
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: App.theme.outlineVariant
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    spacing: 8
                    PosIconButton {
                        objectName: "cameraBack"
                        codePoint: 0xe5c4
                        tooltip: qsTr("Voltar")
                        onClicked: page.close()
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Digitalizar produto")
                        font.pixelSize: 17
                        font.weight: Font.Bold
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 440)
                    spacing: 10
                    PosIcon {
                        Layout.alignment: Qt.AlignHCenter
                        codePoint: 0xe04c
                        size: 56
                        color: App.theme.onSurfaceVariant
                    }
                    Label {
                        objectName: "noCameraText"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("Nenhuma câmara disponível neste computador.")
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: App.theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("Use o leitor de código de barras ou abra uma imagem com o código.")
                        color: App.theme.onSurfaceVariant
                    }
                    FilledButton {
                        objectName: "openBarcodeImage"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 8
                        iconName: ""
                        text: qsTr("Abrir imagem")
                        enabled: !scanner.busy
                        onClicked: imageDialog.open()
                    }
                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        visible: scanner.busy
                        running: scanner.busy
                    }
                    Label {
                        objectName: "scanMessage"
                        Layout.fillWidth: true
                        visible: scanner.message.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr(scanner.message)
                        color: App.theme.error
                    }
                }
            }
            FileDialog {
                id: imageDialog
                title: qsTr("Abrir imagem")
                fileMode: FileDialog.OpenFile
                nameFilters: [qsTr("Imagens") + " (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
                onAccepted: scanner.readImage(selectedFile)
            }
        }
    }
}
