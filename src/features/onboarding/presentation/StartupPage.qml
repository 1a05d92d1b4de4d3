import QtQuick
import Korvane

// The start page: a shop that is not set up yet goes to onboarding. Signing in
// comes with its own screen.
PlaceholderPage {
    id: page
    objectName: "StartupPage"
    title: qsTr("Entrar")

    function followState() {
        if (startup.state === StartupPageModel.NoCompany)
            App.router.go("/onboarding")
    }

    StartupPageModel {
        id: startup
        onStateChanged: page.followState()
    }
    // The answer may arrive before the page is complete.
    Component.onCompleted: followState()
}
