import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The frame of the point-of-sale dialogs: centred, modal, a bold title and
// the dialog's own buttons at the bottom.
Dialog {
    id: dialog
    property real preferredWidth: 440

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(preferredWidth, (parent ? parent.width : preferredWidth) - 24)
    modal: true
    focus: true
    padding: 20
    topPadding: 8
    header: Label {
        text: dialog.title
        font.pixelSize: 19
        font.weight: Font.Bold
        color: App.theme.onSurface
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 6
    }
}
