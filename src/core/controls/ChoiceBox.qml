import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvane.Controls

// A drop-down of fixed choices, as Qt's but for its text part: that only
// shows the choice, which assistive tools read from the box itself, so it
// stays out of their tree instead of showing there as a nameless field.
ComboBox {
    id: control

    contentItem: Text {
        leftPadding: control.mirrored ? 0 : App.theme.spacingMedium
        rightPadding: control.mirrored ? App.theme.spacingMedium : 0
        topPadding: 6
        bottomPadding: 6
        text: control.displayText
        font: control.font
        color: control.enabled ? control.Material.foreground : control.Material.hintTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
