import QtQuick
import QtQuick.Dialogs

// The open dialog used when picking a file (a product's picture).
FileDialog {
    objectName: "openFileDialog"
    fileMode: FileDialog.OpenFile
}
