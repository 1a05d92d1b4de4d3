import QtQuick
import QtQuick.Controls
import Korvane

// The frame of every dialog: centred over the window, modal, as wide as it
// asks up to the window's width, its title bold above. Forms (FormDialog)
// and dialogs with their own content and buttons build on it.
Dialog {
    id: dialog
    property real preferredWidth: 440

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(preferredWidth, (parent ? parent.width : preferredWidth) - 2 * App.theme.spacingLarge)
    modal: true
    focus: true
    padding: App.theme.spacingWide
    topPadding: App.theme.spacingTight

    header: Label {
        text: dialog.title
        font.pixelSize: App.theme.fontTitle
        font.weight: Font.Bold
        color: App.theme.onSurface
        wrapMode: Text.Wrap
        padding: App.theme.spacingWide
        bottomPadding: App.theme.spacingSmall
    }
}
