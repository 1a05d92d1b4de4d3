import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import Korvane.Alerts
import Korvane.Controls

// The narrow dashboard's header: brand, the bell and the local-data chip.
Rectangle {
    id: header
    objectName: "dashboardHeader"
    // 14-point text as rendered; the program applies no text scaling of its own.
    readonly property bool chipBelow: Shell.headerChipOnOwnLine(width - 32, metrics.font.pixelSize)

    implicitHeight: layout.implicitHeight + 20
    color: App.theme.surface
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: App.theme.outlineVariant
    }
    FontMetrics { id: metrics; font.pixelSize: App.theme.fontBody }

    ColumnLayout {
        id: layout
        x: 16
        y: 10
        width: parent.width - 32
        spacing: App.theme.spacingSmall
        RowLayout {
            Layout.fillWidth: true
            spacing: App.theme.spacingSmall
            BrandMark {
                Layout.fillWidth: true
                logoSize: 34
            }
            NotificationBell { iconSize: 21 }
            Loader {
                active: !header.chipBelow
                visible: active
                sourceComponent: chip
            }
        }
        Loader {
            active: header.chipBelow
            visible: active
            sourceComponent: chip
        }
    }

    Component {
        id: chip
        Rectangle {
            objectName: "sqliteChip"
            implicitWidth: chipRow.implicitWidth + 16
            implicitHeight: 28
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: App.theme.outlineVariant
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: App.theme.spacingTight
                MaterialIcon { name: "bolt"; size: 14; color: App.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: qsTr("SQLite local")
                    color: App.theme.onSurface
                    font.pixelSize: App.theme.fontCaption
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
