#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace korvane {

// Tells a keyboard-wedge scanner from a person typing: a scanner types a code
// as a fast burst ended by Enter. Every key, the Enter included, must follow
// the previous one within maxKeyGap, and the code must be minLength long.
class BarcodeKeyboardDecoder {
public:
    explicit BarcodeKeyboardDecoder(qint64 maxKeyGapMillis = 80, int minLength = 4);

    // One key press: its text ("\n" or "\r" for Enter) and when it happened.
    // Returns the code when this key ends one.
    std::optional<QString> add(const QString &character, Timestamp time);

    qint64 maxKeyGapMillis() const { return maxKeyGapMillis_; }
    int minLength() const { return minLength_; }
    QString buffer() const { return buffer_; }

private:
    qint64 maxKeyGapMillis_;
    int minLength_;
    QString buffer_;
    std::optional<Timestamp> lastKeyAt_;
};

} // namespace korvane
