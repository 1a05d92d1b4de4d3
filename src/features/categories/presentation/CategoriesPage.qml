import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Categories
import Korvane.Controls

// "Categorias e marcas": the two flat lists that classify products, each
// searched, added to, renamed and removed. A removal is refused while live
// products still use the entry.
AppPage {
    id: page
    objectName: "CategoriesPage"
    title: qsTr("Categorias e marcas")
    showBack: true
    backFallback: "/products"

    readonly property var codes: App.permissions.codes
    readonly property bool canUpdate: codes.indexOf("products.update") >= 0
    readonly property bool canDelete: codes.indexOf("products.delete") >= 0

    CategoriesPageModel {
        id: taxonomy
        services: App
        onFormRefused: (message) => nameDialog.answer(message)
        onFormDone: nameDialog.answer("")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        TabBar {
            id: tabs
            objectName: "taxonomyTabs"
            // A reader announces the row of tabs by the page it switches.
            Accessible.name: page.title
            Layout.fillWidth: true
            TabButton {
                objectName: "tab:Categorias"
                text: qsTr("Categorias")
                font.capitalization: Font.MixedCase
                Accessible.name: text
            }
            TabButton {
                objectName: "tab:Marcas"
                text: qsTr("Marcas")
                font.capitalization: Font.MixedCase
                Accessible.name: text
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            CatalogList {
                kind: "category"
                model: taxonomy.categories
                total: taxonomy.categoryTotal
                icon_: "category"
                emptyText: qsTr("Ainda não existem categorias.")
                addLabel: qsTr("Nova categoria")
                newTitle: qsTr("Nova categoria")
                editTitle: qsTr("Editar categoria")
            }
            CatalogList {
                kind: "brand"
                model: taxonomy.brands
                total: taxonomy.brandTotal
                icon_: "local_offer"
                emptyText: qsTr("Ainda não existem marcas.")
                addLabel: qsTr("Nova marca")
                newTitle: qsTr("Nova marca")
                editTitle: qsTr("Editar marca")
            }
        }
    }

    component CatalogList: Item {
        id: list
        property string kind
        property var model
        property int total: 0
        property string icon_
        property string emptyText
        property string addLabel
        property string newTitle
        property string editTitle

        AdaptiveSearchField {
            id: search
            objectName: "taxonomySearch:" + list.kind
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: App.theme.spacingLarge
            placeholder: qsTr("Pesquisar categorias ou marcas")
            input.Accessible.name: qsTr("Pesquisar categorias ou marcas")
            onEdited: function(text) { taxonomy.setQuery(list.kind, text) }
        }

        Label {
            objectName: "taxonomyEmpty:" + list.kind
            anchors.centerIn: parent
            width: parent.width - 48
            visible: rows.count === 0
            text: list.total === 0 ? list.emptyText : qsTr("Nenhum resultado encontrado.")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: App.theme.onSurfaceVariant
        }

        ListView {
            id: rows
            objectName: "taxonomyList:" + list.kind
            anchors.top: search.bottom
            anchors.topMargin: App.theme.spacingSmall
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: list.model
            bottomMargin: 88
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: entry
                required property int index
                required property string entryId
                required property string name
                required property var version
                objectName: "entry:" + name
                width: rows.width
                height: 56
                Rectangle {
                    visible: entry.index > 0
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: App.theme.divider
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: App.theme.spacingLarge
                    anchors.rightMargin: App.theme.spacingSmall
                    spacing: App.theme.spacingLarge
                    MaterialIcon { name: list.icon_; size: 22; color: App.theme.onSurfaceVariant }
                    Label {
                        Layout.fillWidth: true
                        text: entry.name
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                    }
                    AbstractButton {
                        id: entryMenuButton
                        objectName: "entryMenu:" + entry.name
                        visible: page.canUpdate || page.canDelete
                        implicitWidth: 38
                        implicitHeight: 38
                        hoverEnabled: true
                        Accessible.name: qsTr("Mais opções: %1").arg(entry.name)
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Mais opções")
                        ToolTip.delay: 500
                        background: null
                        contentItem: Item { MaterialIcon { anchors.centerIn: parent; name: "more_vert"; size: 22; color: App.theme.onSurfaceVariant } }
                        onClicked: entryMenu.open()
                        Menu {
                            id: entryMenu
                            y: entryMenuButton.height
                            x: entryMenuButton.width - width
                            MenuItem {
                                objectName: "entryEdit:" + entry.name
                                text: qsTr("Editar")
                                visible: page.canUpdate
                                height: visible ? implicitHeight : 0
                                onTriggered: nameDialog.ask(list.kind, list.editTitle, entry.entryId, Number(entry.version), entry.name)
                            }
                            MenuItem {
                                id: removeItem
                                objectName: "entryRemove:" + entry.name
                                text: qsTr("Remover")
                                visible: page.canDelete
                                height: visible ? implicitHeight : 0
                                contentItem: Label {
                                    text: removeItem.text
                                    color: "#D32F2F"
                                    leftPadding: removeItem.leftPadding
                                    verticalAlignment: Text.AlignVCenter
                                }
                                onTriggered: {
                                    removeDialog.kind = list.kind
                                    removeDialog.entryId = entry.entryId
                                    removeDialog.message = qsTr("%1 será removido.").arg(entry.name)
                                    removeDialog.open()
                                }
                            }
                        }
                    }
                }
            }
        }

        FloatingAddButton {
            objectName: "taxonomyAdd:" + list.kind
            visible: page.canUpdate
            text: list.addLabel
            onClicked: nameDialog.ask(list.kind, list.newTitle, "", 0, "")
        }
    }

    NameDialog {
        id: nameDialog
        objectName: "taxonomyNameDialog"
        property string kind
        property string entryId
        property real version: 0
        function ask(which, title, id, entryVersion, name) {
            kind = which
            entryId = id
            version = entryVersion
            openWith(title, name)
        }
        // A taken name stays in the form with why; a blank one closes it and
        // stores nothing.
        closesOnAccept: false
        busy: taxonomy.busy
        onAcceptRequested: {
            if (text.trim().length === 0)
                close()
            else if (entryId.length > 0)
                taxonomy.rename(kind, entryId, version, text)
            else
                taxonomy.create(kind, text)
        }
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "taxonomyRemoveDialog"
        property string kind
        property string entryId
        title: qsTr("Remover registro?")
        onSubmitted: taxonomy.remove(kind, entryId)
    }
}
