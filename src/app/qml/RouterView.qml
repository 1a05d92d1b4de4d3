import QtQuick
import Korvane
import Korvane.Controls

// What the router shows: the sign-in and onboarding pages on their own, every
// other page inside the main window's frame, or the not-found page.
Item {
    id: view
    readonly property Item topLevelPage: topLevel.item as Item
    readonly property Item frame: shellFrame.item as Item

    function refresh() {
        topLevel.source = ""
        if (App.router.inShell) {
            return
        } else if (App.router.found) {
            topLevel.setSource(App.router.pageUrl, App.router.pageProperties)
        } else {
            topLevel.setSource(Qt.resolvedUrl("NotFoundPage.qml"), { location: App.router.location })
        }
    }

    Loader {
        id: topLevel
        objectName: "topLevelPage"
        anchors.fill: parent
        onLoaded: PageFade.start(item)
    }
    // Loaded by name so that start-up does not compile the frame before it
    // is needed.
    Loader {
        id: shellFrame
        objectName: "shellFrame"
        anchors.fill: parent
        source: App.router.inShell ? Qt.resolvedUrl("ShellFrame.qml") : ""
    }

    Component.onCompleted: refresh()
    Connections {
        target: App.router
        function onLocationChanged() { view.refresh() }
    }
}
