import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Security

// "Utilizadores e permissões": every user with the role's name; adding users,
// custom roles, switching users on and off and changing PINs, each offered
// only to viewers who may do it.
AppPage {
    id: page
    objectName: "UsersPage"
    title: qsTr("Utilizadores e permissões")
    showBack: true

    // The codes are empty until they are known: nothing is offered meanwhile.
    readonly property bool manages: App.permissions.codes.indexOf("users.manage") >= 0

    UsersPageModel {
        id: users
        services: App
        onRolesReady: newUserDialog.openFresh()
        onPermissionsReady: roleDialog.openFresh()
        // Each form stays open until its change is written or refused.
        onFormRefused: (message) => {
            newUserDialog.answer(message)
            pinDialog.answer(message)
            roleDialog.answer(message)
        }
        onFormDone: {
            newUserDialog.answer("")
            pinDialog.answer("")
            roleDialog.answer("")
        }
    }

    actions: [
        Button {
            objectName: "newRoleButton"
            visible: page.manages
            flat: true
            enabled: !users.busy
            Accessible.name: qsTr("Novo perfil")
            contentItem: Row {
                spacing: 6
                Text {
                    text: "\uef3d"
                    font.family: MaterialIcons.family
                    font.pixelSize: 20
                    color: App.theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: qsTr("Novo perfil")
                    font.pixelSize: App.theme.fontBody
                    font.weight: Font.Medium
                    color: App.theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: users.prepareNewRole()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: users.users.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: users.users.failed
        onRetry: users.users.retry()
    }

    ListView {
        id: list
        objectName: "usersList"
        anchors.fill: parent
        visible: users.users.count > 0
        clip: true
        model: users.users
        bottomMargin: 88
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: row
            required property int index
            required property string userId
            required property string name
            required property string username
            required property bool active
            required property string roleName
            required property string initial
            required property bool pinChangeable
            required property bool switchable
            objectName: "userRow:" + username
            width: ListView.view.width
            height: 72

            Rectangle {
                visible: row.index > 0
                anchors.left: parent.left
                anchors.right: parent.right
                height: 1
                color: App.theme.divider
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: App.theme.spacingLarge
                anchors.rightMargin: App.theme.spacingMedium
                spacing: App.theme.spacingLarge

                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 20
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
                    Label {
                        anchors.centerIn: parent
                        text: row.initial
                        font.pixelSize: App.theme.fontSubtitle
                        font.weight: Font.DemiBold
                        color: App.theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        font.pixelSize: App.theme.fontEmphasis
                        color: row.active ? App.theme.onSurface : App.theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "userSubtitle:" + row.username
                        Layout.fillWidth: true
                        text: qsTr(row.username + " · " + row.roleName)
                        font.pixelSize: App.theme.fontSmall
                        color: App.theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                ToolButton {
                    objectName: "changePin:" + row.username
                    // Never on a user holding a right the viewer lacks.
                    visible: row.pinChangeable
                    Accessible.name: qsTr("Alterar PIN de") + " " + row.name
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Alterar PIN")
                    contentItem: MaterialIcon {
                        codePoint: 0xf042
                        size: 22
                        color: App.theme.onSurfaceVariant
                    }
                    onClicked: pinDialog.openFor(row.userId, row.name)
                }
                Switch {
                    id: activeSwitch
                    objectName: "active:" + row.username
                    visible: page.manages
                    enabled: row.switchable
                    checked: row.active
                    Accessible.name: row.name
                    onToggled: users.setActive(row.userId, checked)
                    Connections {
                        target: users
                        function onActiveRefused(userId) {
                            if (userId === row.userId)
                                activeSwitch.checked = Qt.binding(() => row.active)
                        }
                    }
                }
            }
        }
    }

    // For viewers who manage users.
    FloatingAddButton {
        objectName: "addUserButton"
        visible: page.manages
        enabled: !users.busy
        text: qsTr("Adicionar")
        iconName: "person_add"
        onClicked: users.prepareNewUser()
    }

    AccountDialog {
        id: newUserDialog
        objectName: "newUserDialog"
        title: qsTr("Novo utilizador")
        preferredWidth: 420
        acceptText: qsTr("Criar")

        function openFresh() {
            nameField.clear()
            usernameField.clear()
            pinField.clear()
            roleBox.currentIndex = 0
            open()
            nameField.forceActiveFocus()
        }
        closesOnAccept: false
        busy: users.busy
        onAcceptRequested: users.createUser(nameField.text, usernameField.text,
                                            roleBox.currentIndex >= 0 ? roleBox.currentValue : "", pinField.text)

        AccountFieldLabel { text: qsTr("Nome") }
        TextField {
            id: nameField
            objectName: "newUserName"
            Layout.fillWidth: true
            Accessible.name: qsTr("Nome")
        }
        AccountFieldLabel { text: qsTr("Utilizador") }
        TextField {
            id: usernameField
            objectName: "newUserUsername"
            Layout.fillWidth: true
            Accessible.name: qsTr("Utilizador")
        }
        AccountFieldLabel { text: qsTr("Perfil") }
        ChoiceBox {
            id: roleBox
            objectName: "newUserRole"
            Layout.fillWidth: true
            model: users.roles
            textRole: "name"
            valueRole: "id"
            Accessible.name: qsTr("Perfil")
        }
        AccountFieldLabel { text: qsTr("PIN de acesso (4–12 dígitos)") }
        SecureTextField {
            id: pinField
            objectName: "newUserPin"
            Layout.fillWidth: true
            accessibleName: qsTr("PIN de acesso (4–12 dígitos)")
        }
    }

    AccountDialog {
        id: pinDialog
        objectName: "changePinDialog"
        property string userId
        property string userName
        title: qsTr("Alterar PIN de") + " " + userName
        preferredWidth: 400
        acceptText: qsTr("Alterar PIN")

        function openFor(id, name) {
            userId = id
            userName = name
            newPin.clear()
            confirmPin.clear()
            open()
            newPin.forceActiveFocus()
        }
        closesOnAccept: false
        busy: users.busy
        onAcceptRequested: users.changePin(userId, newPin.text, confirmPin.text)

        AccountFieldLabel { text: qsTr("Novo PIN (4–12 dígitos)") }
        SecureTextField {
            id: newPin
            objectName: "changePinNew"
            Layout.fillWidth: true
            accessibleName: qsTr("Novo PIN (4–12 dígitos)")
        }
        AccountFieldLabel { text: qsTr("Confirmar novo PIN") }
        SecureTextField {
            id: confirmPin
            objectName: "changePinConfirm"
            Layout.fillWidth: true
            accessibleName: qsTr("Confirmar novo PIN")
        }
    }

    AccountDialog {
        id: roleDialog
        objectName: "roleDialog"
        property var chosen: []
        title: qsTr("Perfil personalizado")
        preferredWidth: 520
        acceptText: qsTr("Criar perfil")

        function openFresh() {
            roleName.clear()
            chosen = []
            open()
            roleName.forceActiveFocus()
        }
        function toggle(code, on) {
            const next = chosen.filter(c => c !== code)
            if (on)
                next.push(code)
            chosen = next
        }
        closesOnAccept: false
        busy: users.busy
        onAcceptRequested: users.createRole(roleName.text, chosen)

        AccountFieldLabel { text: qsTr("Nome do perfil") }
        TextField {
            id: roleName
            objectName: "roleNameField"
            Layout.fillWidth: true
            Accessible.name: qsTr("Nome do perfil")
        }
        Item { Layout.preferredHeight: 12 }
        Repeater {
            model: users.permissionRows
            delegate: CheckDelegate {
                id: permissionRow
                required property string code
                required property string description
                objectName: "permission:" + code
                Layout.fillWidth: true
                // The right in words, in the user's language.
                text: qsTr(description)
                padding: App.theme.spacingTight
                checked: roleDialog.chosen.indexOf(code) >= 0
                onToggled: roleDialog.toggle(code, checked)
                contentItem: Label {
                    rightPadding: permissionRow.indicator.width + permissionRow.spacing
                    text: permissionRow.text
                    font.pixelSize: App.theme.fontBody
                    color: App.theme.onSurface
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
