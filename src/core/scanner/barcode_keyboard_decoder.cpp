#include "core/scanner/barcode_keyboard_decoder.h"

namespace korvane {

BarcodeKeyboardDecoder::BarcodeKeyboardDecoder(qint64 maxKeyGapMillis, int minLength)
    : maxKeyGapMillis_(maxKeyGapMillis), minLength_(minLength)
{
}

std::optional<QString> BarcodeKeyboardDecoder::add(const QString &character, Timestamp time)
{
    // Compared in microseconds so a gap of 80.5 ms is already too slow.
    if (lastKeyAt_ && time.micros() - lastKeyAt_->micros() > maxKeyGapMillis_ * 1000)
        buffer_.clear();
    lastKeyAt_ = time;

    if (character == u"\n" || character == u"\r") {
        QString code = buffer_;
        buffer_.clear();
        lastKeyAt_.reset();
        if (code.size() >= minLength_)
            return code;
        return std::nullopt;
    }
    // Keys naming no single character (shift, arrows, composed text) are skipped.
    if (character.size() == 1)
        buffer_ += character;
    return std::nullopt;
}

} // namespace korvane
