import QtQuick
import QtQuick.Controls
import Korvane.Controls

// The frame of every dialog: centred over the window, modal, as wide as it
// asks up to the window's width, its title bold above. Forms (FormDialog)
// and dialogs with their own content and buttons build on it.
Dialog {
    id: dialog
    property real preferredWidth: 440
    // A press beside the dialog closes it (Escape always does).
    property bool dismissOnOutsideTap: true
    // Neither Escape nor a press beside it closes it (while it works, or a
    // dialog of its own is open above it).
    property bool holdOpen: false
    // The second click of the double-click that opened the dialog lands
    // beside it: that press must not close it again.
    readonly property bool outsideTapCloses: dismissOnOutsideTap && !justOpened.running

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(preferredWidth, (parent ? parent.width : preferredWidth) - 2 * App.theme.spacingLarge)
    modal: true
    focus: true
    padding: App.theme.spacingWide
    topPadding: App.theme.spacingTight
    closePolicy: holdOpen ? Popup.NoAutoClose
                          : outsideTapCloses ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    onAboutToShow: justOpened.restart()

    Timer {
        id: justOpened
        interval: PlatformControls.doubleClickInterval()
    }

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
