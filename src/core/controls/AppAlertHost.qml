import QtQuick
import QtQuick.Controls
import Korvane.Controls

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
    }

    // Loaded off the window's thread once start-up is over, so start-up does
    // not compile it and the first alert does not stop the window's frames
    // while it loads. An alert asked for sooner waits for it, as it always had.
    property Component dialogComponent: null
    Timer {
        interval: 1500
        running: true
        onTriggered: {
            if (!host.dialogComponent)
                host.dialogComponent = Qt.createComponent("PremiumFeedbackDialog.qml", Component.Asynchronous)
        }
    }
    Connections {
        target: App.alerts
        function onRequested(id, kind, title, message) {
            if (!host.dialogComponent || host.dialogComponent.status === Component.Loading)
                host.dialogComponent = Qt.createComponent("PremiumFeedbackDialog.qml")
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
        function onDismissed(id) {
            if (host.open[id])
                host.open[id].close()
        }
    }
    Connections {
        target: App.router
        function onLocationChanged() { host.closeAll() }
    }
}
