/*
 * Decodes barcodes from a still picture with ZXing and lets a scan session give out one code at
 * most; onFrame passes the list from readBarcodesFromImage straight to onDetection.
 */
#include "core/scanner/image_barcode_reader.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace korvane {

QStringList readBarcodesFromImage(const QImage &image)
{
    QStringList codes;
    if (image.isNull())
        return codes;
    // One known layout for the reader whatever the camera delivers.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only points into gray's pixels, so gray must outlive the decoding. QImage pads rows
    // to four bytes: 13 pixels take 16, hence bytesPerLine.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    for (const auto &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            codes.append(QString::fromStdString(result.text()));
    }
    return codes;
}

std::optional<QString> CameraScanSession::onDetection(const QStringList &barcodes)
{
    if (handled_ || barcodes.isEmpty())
        return std::nullopt;
    const QString &first = barcodes.first();
    if (first.isEmpty())
        return std::nullopt;
    // Set only when a code is given out, so an empty detection leaves the session open for the
    // next frame.
    handled_ = true;
    return first;
}

} // namespace korvane
