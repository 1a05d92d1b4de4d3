import QtQuick
import QtQuick.Controls
import Korvane

// Shows the alerts the program asks for, each as its own modal card.
Item {
    id: host
    objectName: "appAlertHost"
    readonly property Item overlayItem: Overlay.overlay

    // Made on the first alert, so start-up does not compile it.
    property Component dialogComponent: null
    Connections {
        target: App.alerts
        function onRequested(id, kind, title, message) {
            if (!host.dialogComponent)
                host.dialogComponent = Qt.createComponent("PremiumFeedbackDialog.qml")
            const dialog = host.dialogComponent.createObject(host.overlayItem, {
                alertId: id, kind: kind, title: title, message: message
            })
            dialog.finished.connect(function() {
                App.alerts.finished(id)
                dialog.destroy()
            })
            dialog.open()
        }
    }
}
