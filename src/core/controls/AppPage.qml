import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A page with the program's app bar: title in bold on the page colour, a thin
// bottom border, an optional back button and actions on the right.
Page {
    id: page
    property bool showBack: false
    property string backFallback: ""
    property alias actions: actionRow.data
    Accessible.name: title

    background: Rectangle { color: App.theme.pageBackground }

    header: Rectangle {
        implicitHeight: 56
        color: App.theme.pageBackground
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: App.theme.outlineVariant
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: page.showBack ? App.theme.spacingSmall : App.theme.spacingWide
            anchors.rightMargin: App.theme.spacingMedium
            spacing: App.theme.spacingSmall
            AdaptiveBackButton {
                objectName: "appBarBack"
                visible: page.showBack
                fallbackPath: page.backFallback
            }
            Label {
                objectName: "appBarTitle"
                Layout.fillWidth: true
                text: page.title
                color: App.theme.onSurface
                font.pixelSize: 17
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Row {
                id: actionRow
                spacing: App.theme.spacingTight
            }
        }
    }
}
