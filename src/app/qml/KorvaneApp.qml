import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvane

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

    RouterView {
        objectName: "routerView"
        anchors.fill: parent
    }
    AppUpdateHost {}
    AppAlertHost {}
}
