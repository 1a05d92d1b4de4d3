import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "UsersPage"
    title: qsTr("Utilizadores e permissões")
    showBack: true
}
