import QtQuick
import QtQuick.Dialogs
import Korvane.Controls

// The save dialog used when exporting files. Its button says what it does;
// Qt's own dialog would say "Open".
FileDialog {
    objectName: "saveFileDialog"
    fileMode: FileDialog.SaveFile
    acceptLabel: qsTr("Guardar")
}
