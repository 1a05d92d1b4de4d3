import QtQuick
import QtQuick.Controls
import Korvane.Controls
import Korvane.Onboarding

// The maker's mark on the sign-in card: "by" and the wordmark; a link to the
// maker's site when the installation names one.
Item {
    id: mark
    objectName: "makerSignature"
    property url url
    property string host
    signal openRequested()

    readonly property bool linked: host.length > 0

    implicitWidth: row.implicitWidth + 12
    implicitHeight: Math.max(22, row.implicitHeight + 6)
    // A link only where the installation names the site: then Tab reaches
    // it and Enter or Space opens it, as a click does.
    activeFocusOnTab: linked
    Accessible.role: linked ? Accessible.Link : Accessible.StaticText
    Accessible.name: "by QUORIX"
    Accessible.onPressAction: if (linked) openRequested()
    Keys.onReturnPressed: if (linked) openRequested()
    Keys.onEnterPressed: if (linked) openRequested()
    Keys.onSpacePressed: if (linked) openRequested()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: App.theme.onSurface
        opacity: area.containsMouse && mark.linked ? 0.06 : 0
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Text {
            text: "by"
            font.italic: true
            font.pointSize: 10
            color: Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.38)
            anchors.verticalCenter: parent.verticalCenter
        }
        // The wordmark, drawn in the theme's text colour so it reads on light and dark.
        Text {
            text: "QUORIX"
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 1.6
            color: App.theme.onSurface
            opacity: 0.8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: mark.linked
        cursorShape: mark.linked ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: mark.openRequested()
    }
    ToolTip.visible: area.containsMouse && mark.linked
    ToolTip.text: mark.host
}
