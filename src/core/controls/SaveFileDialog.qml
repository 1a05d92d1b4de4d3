import QtQuick
import QtQuick.Dialogs

// The save dialog used when exporting files.
FileDialog {
    objectName: "saveFileDialog"
    fileMode: FileDialog.SaveFile
}
