import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The shop's logo, trade name and subtitle (or the logo alone).
Item {
    id: mark
    property bool logoOnly: false
    property real logoSize: 74
    readonly property var branding: App.branding

    implicitWidth: logoOnly ? logoSize : Math.max(logoSize, column.implicitWidth)
    implicitHeight: logoOnly ? logoSize : column.implicitHeight

    ColumnLayout {
        id: column
        width: mark.width
        spacing: App.theme.spacingTight
        Image {
            objectName: "brandLogo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: mark.logoSize
            Layout.preferredHeight: mark.logoSize
            source: mark.branding ? mark.branding.logoSource : "qrc:/assets/branding/korvane_logo_transparent.png"
            sourceSize.width: mark.logoSize * 2
            sourceSize.height: mark.logoSize * 2
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            asynchronous: false
        }
        Label {
            objectName: "brandTradeName"
            visible: !mark.logoOnly
            Layout.fillWidth: true
            text: mark.branding ? mark.branding.tradeName : "Korvane"
            color: App.theme.onSurface
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.ExtraBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "brandSubtitle"
            visible: !mark.logoOnly
            Layout.fillWidth: true
            text: mark.branding ? mark.branding.subtitle : "Gestão de Stock"
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontCaption
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
