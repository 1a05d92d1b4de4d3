import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Synchronization

// "Selecione a loja": one option per shop on Drive, by its name, in the
// order given. chosen(index) follows once it has closed; -1 when closed
// without a choice.
DialogFrame {
    id: dialog
    objectName: "driveStoreDialog"
    title: qsTr("Selecione a loja")
    property var names: []
    property int choice: -1
    signal chosen(int index)

    function ask(names) {
        dialog.names = names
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
                required property int index
                required property string modelData
                objectName: "driveStoreOption_" + index
                Layout.fillWidth: true
                text: modelData
                Accessible.name: modelData
                onClicked: {
                    dialog.choice = index
                    dialog.close()
                }
            }
        }
    }
}
