import QtQuick
import QtQuick.Window
import Korvane.Controls

// A product's picture in a box of exactly its width and height: the picture
// (a file, or "asset://<key>" among the program's own), the placeholder when
// there is none, the broken-picture icon when it cannot be shown. The box
// keeps its size and rounded corners in all three.
Item {
    id: box
    property string imagePath: ""
    // "cover" fills the box and crops; "contain" shows the whole picture.
    property string fit: "cover"
    property real radius: 8
    // "none", "loading", "picture" or "broken".
    readonly property string shown: imagePath.length === 0 ? "none"
                                    : picture.status === Image.Error || picture.broken ? "broken"
                                    : picture.status === Image.Ready ? "picture" : "loading"

    implicitWidth: 48
    implicitHeight: 48

    Rectangle {
        objectName: "productImageBackground"
        anchors.fill: parent
        radius: box.radius
        visible: box.shown !== "picture"
        color: App.theme.surfaceContainerHighest
    }

    MaterialIcon {
        objectName: box.shown === "broken" ? "productImageBroken" : "productImagePlaceholder"
        anchors.centerIn: parent
        visible: box.shown === "none" || box.shown === "broken"
        name: box.shown === "broken" ? "broken_image" : "inventory_2"
        size: Math.max(14, Math.min(box.width, box.height) * 0.42)
        color: App.theme.onSurfaceVariant
    }

    Image {
        id: picture
        objectName: "productImagePicture"
        anchors.fill: parent
        visible: status === Image.Ready && !broken
        // The provider answers a picture it cannot show with one clear pixel.
        readonly property bool broken: status === Image.Ready && implicitWidth === 1 && implicitHeight === 1
                                       && sourceSize.width > 1
        // Drawn by the picture provider at the shown size, already fitted and rounded.
        readonly property real scale_: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        source: box.imagePath.length > 0 && box.width > 0 && box.height > 0
                ? "image://productpicture/" + box.fit + "/" + Math.round(box.radius * scale_) + "/"
                  + encodeURIComponent(box.imagePath)
                : ""
        sourceSize.width: Math.ceil(box.width * scale_)
        sourceSize.height: Math.ceil(box.height * scale_)
        // A picture replaced under the same name must show anew.
        cache: false
        asynchronous: true
        fillMode: Image.Stretch
    }
}
