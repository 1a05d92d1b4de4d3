import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Dashboard

// Five products of a ranking: position, name, quantity sold and revenue.
DashboardCard {
    id: ranking
    property var rows
    property bool ready: false
    // The rows are an older period's, shown dimmed while the chosen one's are read.
    property bool stale: false
    opacity: stale ? 0.4 : 1

    ColumnLayout {
        width: parent.width
        spacing: App.theme.spacingSmall
        Label {
            visible: !ranking.ready && !ranking.stale
            text: "…"
            color: App.theme.onSurfaceVariant
        }
        Label {
            objectName: ranking.objectName + "Empty"
            visible: ranking.ready && ranking.rows.count === 0
            text: qsTr("Sem vendas neste período.")
            color: App.theme.onSurfaceVariant
        }
        Repeater {
            model: ranking.rows
            delegate: RowLayout {
                required property int position
                required property string name
                required property string sold
                required property string money
                objectName: ranking.objectName + "Row_" + position
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    implicitWidth: 26
                    implicitHeight: 26
                    radius: 13
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
                    Label { anchors.centerIn: parent; text: position; font.weight: Font.Bold; color: App.theme.primary }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: name
                        elide: Text.ElideRight
                        color: App.theme.onSurface
                        font.weight: Font.Medium
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("%1 vendidos").arg(sold)
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontCaption
                    }
                }
                Label {
                    objectName: ranking.objectName + "Money_" + position
                    text: money
                    font.weight: Font.Bold
                    color: App.theme.onSurface
                }
            }
        }
    }
}
