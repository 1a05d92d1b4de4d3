import QtQuick
import QtQuick.Shapes
import Korvane.Settings

// A circle painted with a sweep through the hues: the custom-colour button.
Shape {
    id: circle
    ShapePath {
        strokeColor: "transparent"
        fillGradient: ConicalGradient {
            centerX: circle.width / 2
            centerY: circle.height / 2
            angle: 0
            GradientStop { position: 0.0; color: "#FF0000" }
            GradientStop { position: 0.166; color: "#FFFF00" }
            GradientStop { position: 0.333; color: "#00FF00" }
            GradientStop { position: 0.5; color: "#00FFFF" }
            GradientStop { position: 0.666; color: "#0000FF" }
            GradientStop { position: 0.833; color: "#FF00FF" }
            GradientStop { position: 1.0; color: "#FF0000" }
        }
        PathAngleArc {
            centerX: circle.width / 2
            centerY: circle.height / 2
            radiusX: circle.width / 2
            radiusY: circle.height / 2
            startAngle: 0
            sweepAngle: 360
        }
    }
}
