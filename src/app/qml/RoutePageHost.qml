import QtQuick
import Korvane
import Korvane.Controls

// One routed page inside the frame, behind the route's own gate. Its inputs
// are fixed when it is made; the frame makes a new one per navigation.
Item {
    id: host
    objectName: "routePageHost"
    property url pageUrl
    property var pageProperties: ({})
    property int gate: AppRouter.NoGate
    property var permissions: []
    property Loader pageLoader: null
    readonly property Item page: pageLoader ? pageLoader.item as Item : null

    Component {
        id: pageComponent
        Loader {
            objectName: "routedPage"
            Component.onCompleted: {
                host.pageLoader = this
                setSource(host.pageUrl, host.pageProperties)
            }
            onLoaded: PageFade.start(item)
        }
    }
    Component {
        id: singleGate
        PermissionGate {
            permission: host.permissions.length > 0 ? host.permissions[0] : ""
            child: pageComponent
        }
    }
    Component {
        id: anyGate
        AnyPermissionGate {
            permissions: host.permissions
            child: pageComponent
        }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: host.gate === AppRouter.PermissionGate ? singleGate
                       : host.gate === AppRouter.AnyPermissionGate ? anyGate
                       : pageComponent
    }
}
