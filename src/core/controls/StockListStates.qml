import QtQuick
import QtQuick.Controls
import Korvane.Controls

// What a stock list shows instead of rows: a spinner until the first answer,
// the error with "Tentar novamente", or its empty sentence with the button
// that creates the first row.
Item {
    id: states
    property StreamListModel model: null
    // Loading also while the page itself waits (the company is not known yet).
    property bool waiting: false
    property string emptyText
    property string emptyIcon: "inventory_2"
    property string actionText: ""
    property string actionIcon: "add"
    signal action()

    AsyncLoadingPane {
        anchors.fill: parent
        visible: states.waiting || (states.model !== null && states.model.loading)
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: !states.waiting && states.model !== null && states.model.failed
        onRetry: states.model.retry()
    }

    Column {
        visible: !states.waiting && states.model !== null && states.model.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: states.emptyIcon
            size: 48
            color: App.theme.outline
        }
        Label {
            objectName: "emptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: states.emptyText
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontEmphasis
        }
        FilledButton {
            objectName: "emptyAction"
            visible: states.actionText.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: states.actionIcon
            text: states.actionText
            Accessible.name: text
            onClicked: states.action()
        }
    }
}
