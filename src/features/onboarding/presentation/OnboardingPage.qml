import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "OnboardingPage"
    title: qsTr("Bem-vindo ao Korvane")
}
