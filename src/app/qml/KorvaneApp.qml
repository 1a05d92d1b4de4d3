import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvane
import Korvane.Controls

// The application window: the themes made from the palette, the router's
// pages and the alert host.
ApplicationWindow {
    id: window
    objectName: "korvaneWindow"
    title: "Korvane"
    width: 1280
    height: 800
    minimumWidth: 360
    minimumHeight: 480
    visible: true

    Material.theme: App.theme.dark ? Material.Dark : Material.Light
    Material.primary: App.theme.primary
    Material.accent: App.theme.primary
    Material.background: App.theme.pageBackground
    Material.foreground: App.theme.onSurface

    color: App.theme.pageBackground
    Behavior on color { ColorAnimation { duration: 200 } }

    // Work on the shop's file after the start, said while it runs.
    footer: Pane {
        objectName: "startupWorkBar"
        visible: App.startupWork.checking || App.startupWork.indexing
        padding: App.theme.spacingTight
        Label {
            objectName: "startupWorkText"
            width: parent.width
            wrapMode: Text.WordWrap
            font.pixelSize: App.theme.fontCaption
            text: App.startupWork.checking
                  ? qsTr("A verificar o arquivo da loja: %1 %. As alterações esperam pelo fim da verificação.")
                        .arg(App.startupWork.checkPercent)
                  : qsTr("A preparar os índices da loja (%1 de %2). As listas podem demorar um pouco mais.")
                        .arg(Math.min(App.startupWork.indexesDone + 1, App.startupWork.indexesTotal))
                        .arg(App.startupWork.indexesTotal)
        }
    }

    RouterView {
        objectName: "routerView"
        anchors.fill: parent
    }
    AppUpdateHost {}
    AppAlertHost {}
    FocusRing {}
}
