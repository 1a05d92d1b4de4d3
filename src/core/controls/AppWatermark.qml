import QtQuick
import Korvane.Controls

// The company's logo, very faint, over the pages; clicks pass through.
Item {
    id: watermark
    objectName: "appWatermark"
    enabled: false

    Image {
        anchors.centerIn: parent
        width: watermark.width * 0.42
        height: watermark.height * 0.42
        source: App.branding ? App.branding.logoSource : "qrc:/assets/branding/korvane_logo_transparent.png"
        sourceSize.width: 512
        sourceSize.height: 512
        fillMode: Image.PreserveAspectFit
        opacity: 0.045
        smooth: true
    }
}
