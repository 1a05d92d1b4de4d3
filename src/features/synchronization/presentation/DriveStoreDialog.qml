import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Synchronization

// "Selecione a loja": one option per shop on Drive, by its name and what
// tells it from others of that name, in the order given. chosen(index)
// follows once it has closed; -1 when closed without a choice.
DialogFrame {
    id: dialog
    objectName: "driveStoreDialog"
    title: qsTr("Selecione a loja")
    property var names: []
    property var details: []
    property int choice: -1
    signal chosen(int index)

    function ask(names, details) {
        dialog.names = names
        dialog.details = details
        open()
    }
    onAboutToShow: choice = -1
    onClosed: chosen(choice)

    preferredWidth: 420
    padding: App.theme.spacingSmall

    contentItem: ColumnLayout {
        spacing: 0
        Repeater {
            model: dialog.names
            delegate: ItemDelegate {
                id: option
                focusPolicy: Qt.TabFocus
                required property int index
                required property string modelData
                readonly property string detail: index < dialog.details.length ? dialog.details[index] : ""
                objectName: "driveStoreOption_" + index
                Layout.fillWidth: true
                text: modelData
                Accessible.name: detail.length > 0 ? modelData + ", " + detail : modelData
                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: option.text
                        textFormat: Text.PlainText
                        font.pixelSize: App.theme.fontEmphasis
                        color: App.theme.onSurface
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "driveStoreDetail_" + option.index
                        Layout.fillWidth: true
                        visible: option.detail.length > 0
                        text: option.detail
                        textFormat: Text.PlainText
                        font.pixelSize: App.theme.fontSmall
                        color: App.theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                }
                onClicked: {
                    dialog.choice = index
                    dialog.close()
                }
            }
        }
    }
}
