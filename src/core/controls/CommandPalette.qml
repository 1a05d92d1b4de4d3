import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The quick actions: each closes the dialog first, then acts.
Dialog {
    id: dialog
    objectName: "commandPalette"
    signal searchRequested()
    // The signed-in user's codes; nothing gated is offered until they are known.
    readonly property var granted: App.permissions && App.permissions.ready ? App.permissions.codes : []

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(360, parent ? parent.width - 32 : 360)
    padding: App.theme.spacingSmall
    topPadding: App.theme.spacingTight
    title: qsTr("Ações rápidas")
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.48) }

    header: Label {
        text: dialog.title
        color: App.theme.onSurface
        font.pixelSize: 17
        font.weight: Font.Bold
        leftPadding: App.theme.spacingWide
        rightPadding: App.theme.spacingWide
        topPadding: 18
        bottomPadding: App.theme.spacingSmall
        background: null
    }

    background: CardBackground {
        radius: 16
    }

    ColumnLayout {
        width: parent.width
        spacing: 0
        Repeater {
            // Only what the signed-in user may open, as the menus offer it.
            model: Shell.quickActionEntries(App.theme.language, dialog.granted)
            delegate: ItemDelegate {
                id: action
                focusPolicy: Qt.TabFocus
                required property var modelData
                objectName: "quickAction:" + (modelData.path.length > 0 ? modelData.label : "Pesquisa global")
                Layout.fillWidth: true
                implicitHeight: 46
                text: modelData.label
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 14
                    MaterialIcon { name: modelData.icon; size: 22; color: App.theme.primary }
                    Label {
                        Layout.fillWidth: true
                        text: action.text
                        color: App.theme.onSurface
                        font.pixelSize: App.theme.fontEmphasis
                    }
                }
                onClicked: {
                    const path = modelData.path
                    dialog.close()
                    if (path.length > 0)
                        App.router.go(path)
                    else
                        dialog.searchRequested()
                }
            }
        }
    }
}
