#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// Every barcode found in one camera frame or picture, in the order the reader
// reports them; empty texts are kept so the caller sees what was detected.
QStringList readBarcodesFromImage(const QImage &image);

// Turns the detections of a camera view into at most one code: the first
// barcode of a detection, when it has text. Once a code was given, later
// detections are ignored, so a page closes only once.
class CameraScanSession {
public:
    std::optional<QString> onDetection(const QStringList &barcodes);
    // Reads a frame and feeds what it holds to onDetection.
    std::optional<QString> onFrame(const QImage &frame) { return onDetection(readBarcodesFromImage(frame)); }
    bool handled() const { return handled_; }

private:
    bool handled_ = false;
};

} // namespace korvane
