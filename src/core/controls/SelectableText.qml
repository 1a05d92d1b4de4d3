import QtQuick
import Korvane.Controls

// Text the user may select and copy (a phrase to type, a value to report);
// assistive tools read it as text, where a plain TextEdit stays out of their
// tree.
TextEdit {
    readOnly: true
    selectByMouse: true
    color: App.theme.onSurface
    selectionColor: App.theme.primary
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
