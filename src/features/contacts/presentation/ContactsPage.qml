import QtQuick
import Korvane

// Stands in for the contact list until it is built.
PlaceholderPage {
    objectName: "ContactsPage"
    property int kind: ContactKind.Customer
    title: kind === ContactKind.Supplier ? qsTr("Fornecedores") : qsTr("Clientes")
}
