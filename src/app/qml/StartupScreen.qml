import QtQuick
import QtQuick.Window
import Korvane
import Korvane.Controls

// Shown from the first moment while the shop's file is opened and checked:
// the brand and a running bar, nothing to press. Plain Qt Quick only, so it
// draws before the controls of the main window have loaded. The colours are
// the default palette's: the shop's own is inside the file being checked.
Window {
    id: window
    objectName: "startupScreen"
    required property ThemeController theme

    title: "Korvane"
    width: 1280
    height: 800
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    color: theme.surface

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: window.theme.surface }
            GradientStop {
                position: 1
                color: Qt.rgba(window.theme.primary.r, window.theme.primary.g, window.theme.primary.b, 0.07)
            }
        }
    }

    Column {
        id: content
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14

        Image {
            objectName: "startupLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            // A texture of its own (see StartupScreen::showUntil).
            source: "image://startup/korvane_logo_144.png"
            fillMode: Image.PreserveAspectFit
            sourceSize.width: 144
            sourceSize.height: 144
            smooth: true
        }
        Text {
            objectName: "startupTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            // Glyphs drawn by the system's rasterizer: quicker to make ready
            // for the program's very first frame than distance fields.
            renderType: Text.NativeRendering
            text: "Korvane"
            font.pixelSize: 26
            font.bold: true
            color: window.theme.onSurface
        }
        Text {
            objectName: "startupStep"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            renderType: Text.NativeRendering
            wrapMode: Text.WordWrap
            text: qsTr("A abrir os dados da loja…")
            font.pixelSize: 15
            color: window.theme.onSurface
        }

        // Indeterminate: the check cannot tell how far it is.
        Rectangle {
            objectName: "startupProgress"
            width: parent.width
            height: 4
            radius: 2
            clip: true
            color: Qt.rgba(window.theme.primary.r, window.theme.primary.g, window.theme.primary.b, 0.18)
            Rectangle {
                id: runner
                width: parent.width * 0.3
                height: parent.height
                radius: 2
                color: window.theme.primary
                NumberAnimation on x {
                    from: -runner.width
                    to: content.width
                    duration: 1300
                    loops: Animation.Infinite
                    easing.type: Easing.InOutQuad
                }
            }
        }

        Text {
            objectName: "startupHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            renderType: Text.NativeRendering
            wrapMode: Text.WordWrap
            text: qsTr("A verificar o arquivo de dados. Num arquivo grande, pode levar alguns segundos.")
            font.pixelSize: 12
            color: window.theme.onSurfaceVariant
        }
    }
}
