import QtQuick
import Korvane
import Korvane.Controls

// The main window's frame around every page but sign-in and onboarding.
SessionAccessGate {
    location: App.router.path
    child: Component {
        AdaptiveShell {
            location: App.router.path
            pageHost: Qt.resolvedUrl("RoutePageHost.qml")
        }
    }
}
