import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtMultimedia
import Korvane.Controls
import Korvane.Pos

// "Digitalizar produto": a full page over the window that gives back the
// first code it reads from the live camera view. Without a camera it says so
// and reads the code from a picture instead; going back gives nothing.
Popup {
    id: page
    objectName: "cameraScannerPage"
    // What assistive tools announce when it opens.
    property string title: qsTr("Digitalizar produto")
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
                services: App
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
                    anchors.leftMargin: App.theme.spacingSmall
                    spacing: App.theme.spacingSmall
                    AdaptiveIconButton {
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
                    ChoiceBox {
                        objectName: "cameraChoice"
                        Accessible.name: qsTr("Câmara")
                        Layout.rightMargin: App.theme.spacingMedium
                        Layout.preferredWidth: Math.min(260, page.width * 0.45)
                        visible: scanner.cameras.length > 1
                        model: scanner.cameras
                        currentIndex: scanner.cameraIndex
                        onActivated: function(index) { scanner.cameraIndex = index }
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Câmara")
                    }
                }
            }
            Item {
                objectName: "cameraView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: scanner.cameraAvailable
                clip: true
                Rectangle {
                    anchors.fill: parent
                    color: "black"
                }
                VideoOutput {
                    id: viewfinder
                    objectName: "cameraViewfinder"
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectCrop
                    Component.onCompleted: scanner.videoSink = viewfinder.videoSink
                }
                // Where to hold the code: a frame in the middle of the picture.
                Rectangle {
                    anchors.centerIn: parent
                    width: Math.min(parent.width * 0.7, 420)
                    height: width * 0.55
                    color: "transparent"
                    radius: 12
                    border.width: 3
                    border.color: "white"
                    opacity: 0.85
                }
                Label {
                    objectName: "cameraHint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 24
                    width: Math.min(parent.width - 32, implicitWidth + 32)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    padding: 10
                    text: qsTr("Aponte a câmara para o código de barras.")
                    color: "white"
                    background: Rectangle {
                        color: "black"
                        opacity: 0.6
                        radius: 8
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !scanner.cameraAvailable
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 440)
                    spacing: 10
                    MaterialIcon {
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
                        text: scanner.cameraSupport ? qsTr("Nenhuma câmara disponível neste computador.")
                                                    : qsTr("Não foi possível carregar o suporte de câmara do programa.")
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
                        Layout.topMargin: App.theme.spacingSmall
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
            OpenFileDialog {
                id: imageDialog
                objectName: "scanImageDialog"
                title: qsTr("Abrir imagem")
                filters: [qsTr("Imagens") + " (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
                onAccepted: scanner.readImage(selectedFile)
            }
        }
    }
}
