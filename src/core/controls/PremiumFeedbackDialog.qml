import QtQuick
import QtQuick.Controls
import Korvane.Controls

// The alert card: a coloured icon tile, the title, the message and "Fechar".
// Only that button closes it.
Popup {
    id: dialog
    objectName: "appAlert"
    property int alertId: 0
    property int kind: AppAlerts.Success
    // Also what assistive tools announce when it opens.
    property string title
    property string message
    signal finished()

    readonly property real windowWidth: parent ? parent.width : 800
    readonly property real windowHeight: parent ? parent.height : 600
    readonly property bool narrow: windowWidth < 430
    readonly property bool short_: windowHeight < 650
    readonly property color kindColor: kind === AppAlerts.Error ? "#FF3B30" : kind === AppAlerts.Info ? "#FF9500" : "#34C759"
    readonly property string kindIcon: kind === AppAlerts.Error ? "close" : kind === AppAlerts.Info ? "priority_high" : "check"
    property real progress: 0
    readonly property real eased: 1 - Math.pow(1 - Math.max(0, Math.min(1, progress)), 3)

    function close_() {
        if (closing.running)
            return
        opening.stop()
        closing.start()
    }

    modal: true
    dim: true
    // The keyboard stays with the card: keys typed meanwhile reach no field behind it.
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    leftMargin: narrow ? App.theme.spacingWide : 24
    rightMargin: narrow ? App.theme.spacingWide : 24
    topMargin: short_ ? 14 : 28
    bottomMargin: short_ ? 14 : 28
    width: Math.min(narrow ? 280 : 300, windowWidth - leftMargin - rightMargin)
    height: Math.min(card.implicitHeight, short_ ? windowHeight - 28 : windowHeight - 56)
    x: (windowWidth - width) / 2
    y: (windowHeight - height) / 2
    background: null

    Overlay.modal: Rectangle {
        objectName: "alertBarrier"
        color: Qt.rgba(0, 0, 0, 0.48)
        Accessible.name: qsTr("Fechar")
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 220; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180; easing.type: Easing.InCubic }
            NumberAnimation { property: "scale"; from: 1; to: 0.92; duration: 180; easing.type: Easing.InCubic }
        }
    }

    onAboutToShow: opening.start()
    onClosed: finished()

    NumberAnimation { id: opening; target: dialog; property: "progress"; to: 1; duration: 680 }
    SequentialAnimation {
        id: closing
        NumberAnimation { target: dialog; property: "progress"; to: 0; duration: 360 }
        ScriptAction { script: dialog.close() }
    }

    contentItem: Item {
        implicitHeight: card.implicitHeight
        Item {
            id: cardFrame
            anchors.fill: parent
            opacity: dialog.eased
            scale: 1.08 - 0.08 * dialog.eased

            // Two soft shadows under the card: a close one and a wide, faint one
            // drawn as a few widening layers.
            Rectangle {
                anchors.fill: card
                anchors.topMargin: 2
                anchors.bottomMargin: -2
                radius: 18
                color: Qt.rgba(0, 0, 0, App.theme.dark ? 0.40 : 0.06)
            }
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    anchors.fill: card
                    anchors.topMargin: 18 - index * 2
                    anchors.bottomMargin: -18 - index * 4
                    anchors.leftMargin: 8 - index * 4
                    anchors.rightMargin: 8 - index * 4
                    radius: 18 + index * 4
                    color: Qt.rgba(0, 0, 0, (App.theme.dark ? 0.45 : 0.12) / 6)
                }
            }
            Rectangle {
                id: card
                objectName: "alertCard"
                anchors.fill: parent
                implicitHeight: content.implicitHeight + (dialog.narrow || dialog.short_ ? 18 : 22) + 16
                radius: 18
                color: App.theme.dark ? "#2C2C2E" : "white"
                border.width: 0.8
                border.color: App.theme.dark ? "#38383A" : "#E5E5EA"

                Flickable {
                    id: scroll
                    objectName: "alertScroll"
                    anchors.fill: parent
                    contentWidth: width
                    anchors.topMargin: dialog.narrow || dialog.short_ ? 18 : 22
                    anchors.leftMargin: App.theme.spacingWide
                    anchors.rightMargin: App.theme.spacingWide
                    anchors.bottomMargin: App.theme.spacingLarge
                    contentHeight: content.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    // A plain column, so wrapped texts take their height at the card's width.
                    Column {
                        id: content
                        objectName: "alertContent"
                        width: scroll.width
                        spacing: 0
                        Rectangle {
                            objectName: "alertIconTile"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 52
                            height: 52
                            radius: 14
                            color: Qt.rgba(dialog.kindColor.r, dialog.kindColor.g, dialog.kindColor.b, 0.14)
                            Rectangle {
                                anchors.centerIn: parent
                                width: 26
                                height: 26
                                radius: 13
                                color: dialog.kindColor
                                MaterialIcon {
                                    anchors.centerIn: parent
                                    name: dialog.kindIcon
                                    size: 16
                                    color: "white"
                                }
                            }
                        }
                        Item { width: 1; height: 14 }
                        Label {
                            objectName: "alertTitle"
                            width: parent.width
                            text: dialog.title
                            color: App.theme.onSurface
                            font.pixelSize: App.theme.fontEmphasis
                            font.weight: Font.Bold
                            font.letterSpacing: -0.25
                            lineHeight: 1.25
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                        Item { width: 1; height: 6 }
                        Label {
                            objectName: "alertMessage"
                            width: parent.width
                            text: dialog.message
                            color: App.theme.onSurfaceVariant
                            font.pixelSize: App.theme.fontSmall
                            lineHeight: 1.4
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        }
                        Item { width: 1; height: 18 }
                        AbstractButton {
                            id: closeButton
                            objectName: "alertClose"
                            width: parent.width
                            implicitHeight: 34
                            hoverEnabled: true
                            Accessible.name: qsTr("Fechar")
                            background: Rectangle {
                                radius: 10
                                color: App.theme.primary
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 10
                                    color: "white"
                                    opacity: closeButton.pressed ? 0.16 : closeButton.hovered ? 0.06 : 0
                                }
                            }
                            contentItem: Text {
                                text: qsTr("Fechar")
                                color: App.theme.onPrimary
                                font.pixelSize: App.theme.fontBody
                                font.weight: Font.DemiBold
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: dialog.close_()
                        }
                    }
                }
            }
        }
    }
}
