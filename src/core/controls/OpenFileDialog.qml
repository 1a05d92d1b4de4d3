import QtQuick
import QtQuick.Dialogs
import Korvane.Controls

// The open dialog used when picking a file (a product's picture, a logo).
// filters are written as "Imagens (*.png *.jpg)". File names match in their
// letter case here, and phone and camera pictures are named FOTO.JPG, so
// each extension is offered in capitals too.
FileDialog {
    id: dialog
    objectName: "openFileDialog"
    fileMode: FileDialog.OpenFile
    property var filters: []
    nameFilters: dialog.filters.map(filter => filter.replace(/\*\.(\w+)/g, (pattern, extension) =>
        "*." + extension.toLowerCase() + " *." + extension.toUpperCase()))
}
