import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// A titled choice among a few options ({label, caption, value}); the option
// whose value equals current is selected, a tap reports its value.
SettingsCard {
    id: card
    property string iconName
    property string title
    property string caption
    property var options: []
    property var current
    signal chosen(var value)

    RowLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingMedium
        Rectangle {
            width: 40
            height: 40
            radius: 10
            color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
            MaterialIcon {
                anchors.centerIn: parent
                name: card.iconName
                size: 22
                color: App.theme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: card.title
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.Bold
                color: App.theme.onSurface
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: card.caption
                font.pixelSize: App.theme.fontSmall
                color: App.theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
    }
    Repeater {
        model: card.options
        delegate: ItemDelegate {
            id: option
            focusPolicy: Qt.TabFocus
            required property var modelData
            readonly property bool selected: modelData.value === card.current
            objectName: card.objectName + "_" + modelData.value
            Layout.fillWidth: true
            padding: App.theme.spacingMedium
            Accessible.name: modelData.label
            Accessible.role: Accessible.RadioButton
            Accessible.checked: selected
            onClicked: card.chosen(modelData.value)
            background: Rectangle {
                radius: 10
                color: option.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.08) : "transparent"
                border.color: option.selected ? App.theme.primary : App.theme.outlineVariant
                Behavior on color { ColorAnimation { duration: 160 } }
                Behavior on border.color { ColorAnimation { duration: 160 } }
            }
            contentItem: RowLayout {
                spacing: App.theme.spacingMedium
                MaterialIcon {
                    name: option.selected ? "check_circle" : "radio_button_unchecked"
                    size: 22
                    color: option.selected ? App.theme.primary : App.theme.outline
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: option.modelData.label
                        font.pixelSize: App.theme.fontBody
                        font.weight: Font.Medium
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        Layout.fillWidth: true
                        text: option.modelData.caption
                        font.pixelSize: App.theme.fontCaption
                        color: App.theme.onSurfaceVariant
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
