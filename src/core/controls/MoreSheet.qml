import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The narrow window's "Mais" sheet: the other destinations and sign-out.
Drawer {
    id: sheet
    objectName: "moreSheet"
    // What assistive tools announce when it opens.
    property string title: qsTr("Mais")
    // The signed-in user's permission codes, undefined while not known.
    property var granted
    edge: Qt.BottomEdge
    modal: true
    width: parent ? parent.width : 0
    height: Math.min(column.implicitHeight + 24, parent ? parent.height * 0.9 : 600)
    padding: 0
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.48) }

    background: Rectangle {
        color: App.theme.surface
        radius: 16
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A positioner, not a layout: the entries are rebuilt when the language
        // changes while the sheet is closed, and a layout there kept the old
        // entries until the next resize used them after they were gone.
        Column {
            id: column
            x: 8
            y: 12
            width: sheet.width - 16
            spacing: 0
            Item {
                width: column.width
                height: 12
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 4
                    radius: 2
                    color: App.theme.outline
                }
            }
            Repeater {
                model: Shell.moreEntries(App.theme.language, sheet.granted)
                delegate: Loader {
                    id: moreRow
                    required property var modelData
                    width: column.width
                    sourceComponent: modelData.kind === "heading" ? headingRow : entryRow
                    Component {
                        id: headingRow
                        Label {
                            leftPadding: App.theme.spacingLarge
                            topPadding: 10
                            bottomPadding: 2
                            text: moreRow.modelData.label
                            color: "#6B7C93"
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            font.letterSpacing: 0.6
                        }
                    }
                    Component {
                        id: entryRow
                        ItemDelegate {
                            focusPolicy: Qt.TabFocus
                            objectName: "moreEntry:" + moreRow.modelData.path
                            implicitHeight: 44
                            text: moreRow.modelData.label
                            Accessible.name: moreRow.modelData.label
                            contentItem: RowLayout {
                                spacing: App.theme.spacingLarge
                                MaterialIcon { name: moreRow.modelData.icon; size: 22; color: App.theme.onSurfaceVariant }
                                Label {
                                    Layout.fillWidth: true
                                    text: moreRow.modelData.label
                                    color: App.theme.onSurface
                                    font.pixelSize: App.theme.fontEmphasis
                                    elide: Text.ElideRight
                                }
                            }
                            onClicked: {
                                const path = moreRow.modelData.path
                                sheet.close()
                                App.router.go(path)
                            }
                        }
                    }
                }
            }
            ItemDelegate {
                focusPolicy: Qt.TabFocus
                objectName: "moreSignOut"
                width: column.width
                implicitHeight: 48
                text: qsTr("Terminar sessão")
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: App.theme.spacingLarge
                    MaterialIcon { glyph: PlatformGlyph.Logout; size: 22; color: App.theme.onSurfaceVariant }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Terminar sessão")
                        color: App.theme.onSurface
                        font.pixelSize: App.theme.fontEmphasis
                    }
                }
                onClicked: {
                    sheet.close()
                    App.signOut()
                }
            }
        }
    }
}
