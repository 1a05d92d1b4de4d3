import QtQuick
import QtQuick.Controls
import Korvane

// Shows the alerts the program asks for, each as its own modal card. No card
// outlives its page: moving to another page closes every card, and a card
// whose page went away is taken away too.
Item {
    id: host
    objectName: "appAlertHost"
    readonly property Item overlayItem: Overlay.overlay
    property var open: ({})

    function closeAll() {
        for (const id in open)
            open[id].close()
        const dropped = host.waiting
        host.waiting = []
        for (const request of dropped)
            App.alerts.finished(request.id)
    }

    // Loaded off the window's thread once start-up is over: made at the first
    // alert, its loading would stop the window's frames while it compiles.
    property Component dialogComponent: null
    // Alerts asked for while it loads, in order.
    property var waiting: []

    function prepare() {
        if (!host.dialogComponent)
            host.dialogComponent = Qt.createComponent("PremiumFeedbackDialog.qml", Component.Asynchronous)
    }
    function show(id, kind, title, message) {
        const dialog = host.dialogComponent.createObject(host.overlayItem, {
            alertId: id, kind: kind, title: title, message: message
        })
        host.open[id] = dialog
        dialog.finished.connect(function() {
            delete host.open[id]
            App.alerts.finished(id)
            dialog.destroy()
        })
        dialog.open()
    }
    function showWaiting() {
        if (!host.dialogComponent || host.dialogComponent.status === Component.Loading)
            return
        const shown = host.waiting
        host.waiting = []
        for (const request of shown)
            host.show(request.id, request.kind, request.title, request.message)
    }

    Timer {
        interval: 1500
        running: true
        onTriggered: host.prepare()
    }
    Connections {
        target: host.dialogComponent
        function onStatusChanged() { host.showWaiting() }
    }
    Connections {
        target: App.alerts
        function onRequested(id, kind, title, message) {
            host.prepare()
            host.waiting.push({ id: id, kind: kind, title: title, message: message })
            host.showWaiting()
        }
        function onDismissed(id) {
            if (host.open[id])
                host.open[id].close()
            host.waiting = host.waiting.filter(request => request.id !== id)
        }
    }
    Connections {
        target: App.router
        function onLocationChanged() { host.closeAll() }
    }
}
