import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "BackupPage"
    title: qsTr("Backup e restauração")
    showBack: true
}
