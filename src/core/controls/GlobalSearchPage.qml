import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The full-window search over products, contacts and documents.
Popup {
    id: page
    objectName: "globalSearchPage"
    // What assistive tools announce when it opens.
    property string title: qsTr("Pesquisa global")
    readonly property alias query: field.text
    readonly property alias results: hits

    function openSearch() {
        field.text = ""
        open()
    }
    function choose(route) {
        close()
        App.router.go(route)
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onOpened: field.forceActiveFocus()

    // Held in a property: a model is not content of the popup.
    readonly property GlobalSearchModel model_: GlobalSearchModel {
        id: hits
        database: App.database
        language: App.theme.language
        query: field.text
    }

    background: Rectangle { color: App.theme.pageBackground }

    contentItem: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 64
            color: App.theme.pageBackground
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: App.theme.outlineVariant
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: App.theme.spacingSmall
                anchors.rightMargin: App.theme.spacingMedium
                spacing: App.theme.spacingSmall
                AdaptiveIconButton {
                    objectName: "searchBack"
                    glyph: PlatformGlyph.Back
                    tooltip: qsTr("Voltar")
                    onClicked: page.close()
                }
                TextField {
                    id: field
                    objectName: "globalSearchField"
                    Layout.fillWidth: true
                    implicitHeight: 44
                    placeholderText: qsTr("Pesquisar")
                    Accessible.name: qsTr("Pesquisa global")
                    leftPadding: App.theme.spacingLarge
                    rightPadding: App.theme.spacingLarge
                    topPadding: 0
                    bottomPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    selectByMouse: true
                    color: App.theme.onSurface
                    background: Rectangle {
                        radius: 20
                        color: App.theme.surface
                        border.width: field.activeFocus ? 2 : 1
                        border.color: field.activeFocus ? App.theme.primary : App.theme.outlineVariant
                    }
                }
                AbstractButton {
                    id: clearButton
                    objectName: "searchClear"
                    visible: field.text.length > 0
                    implicitWidth: 38
                    implicitHeight: 38
                    hoverEnabled: true
                    Accessible.name: qsTr("Limpar pesquisa")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Limpar pesquisa")
                    background: Rectangle {
                        radius: 4
                        color: clearButton.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.08) : "transparent"
                    }
                    contentItem: MaterialIcon { name: "clear"; size: 20; color: App.theme.onSurface }
                    onClicked: field.text = ""
                }
            }
        }
        ListView {
            id: list
            objectName: "globalSearchResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: hits
            delegate: ItemDelegate {
                focusPolicy: Qt.TabFocus
                required property int index
                required property string title
                required property string detail
                required property string route
                width: ListView.view.width
                implicitHeight: 60
                Accessible.name: title + " · " + detail
                contentItem: RowLayout {
                    spacing: App.theme.spacingLarge
                    MaterialIcon { glyph: PlatformGlyph.Search; size: 20; color: App.theme.onSurfaceVariant }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: title
                            color: App.theme.onSurface
                            font.pixelSize: App.theme.fontEmphasis
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: detail
                            color: App.theme.onSurfaceVariant
                            font.pixelSize: App.theme.fontCaption
                            elide: Text.ElideRight
                        }
                    }
                }
                onClicked: page.choose(route)
            }
        }
    }
}
