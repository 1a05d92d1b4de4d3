import QtQuick
import QtQuick.Controls as T

// The shop's texts are shown as written: a name such as "Cabo <HDMI>" must
// not be read as markup (losing words, or fetching what it names).
T.Label {
    textFormat: Text.PlainText
}
