import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The signed-in user, the sign-out button and where the data lives.
ColumnLayout {
    id: footer
    spacing: App.theme.spacingSmall

    UserFooterModel { id: user; database: App.database }
    Connections {
        target: App.router
        function onLocationChanged() { user.reload() }
    }
    Connections {
        target: App.permissions
        function onChanged() { user.reload() }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            radius: 17
            color: "#207A4B"
            Label {
                anchors.centerIn: parent
                text: user.initial
                color: "white"
                font.pixelSize: App.theme.fontEmphasis
                font.weight: Font.Bold
            }
        }
        Label {
            objectName: "footerUserName"
            Layout.fillWidth: true
            text: user.name
            color: App.theme.onSurface
            font.pixelSize: App.theme.fontBody
            font.weight: Font.Bold
            // A long name takes a second line rather than losing its end.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: App.theme.divider
    }
    AbstractButton {
        id: signOut
        objectName: "footerSignOut"
        Layout.fillWidth: true
        implicitHeight: 40
        hoverEnabled: true
        Accessible.name: qsTr("Terminar sessão")
        background: Rectangle {
            radius: 10
            color: Qt.rgba(App.theme.surfaceContainerHighest.r, App.theme.surfaceContainerHighest.g,
                           App.theme.surfaceContainerHighest.b, signOut.hovered ? 0.85 : 0.55)
        }
        contentItem: RowLayout {
            spacing: 10
            Item { Layout.preferredWidth: 4 }
            MaterialIcon {
                glyph: PlatformGlyph.Logout
                size: 18
                color: App.theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Terminar sessão")
                color: App.theme.onSurface
                font.pixelSize: App.theme.fontBody
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
        }
        onClicked: App.signOut()
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Dados neste dispositivo")
        color: App.theme.onSurfaceVariant
        font.pixelSize: 10
        font.italic: true
        horizontalAlignment: Text.AlignLeft
    }
}
