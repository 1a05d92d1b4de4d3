#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace korvane::replica {

// Reads one JSON object pushed in pieces, without holding it whole: each
// top-level member is handed over as its raw UTF-8 text, except the members
// named as streamed arrays, whose elements are handed over one by one.
// Structure errors throw DriveFormatError; the pieces handed over are checked when
// the caller parses them.
class JsonObjectStream {
public:
    using MemberFn = std::function<void(const QString &key, const QByteArray &raw)>;
    using StreamedFn = std::function<bool(const QString &key)>;

    JsonObjectStream(MemberFn onMember, StreamedFn isStreamed = {}, MemberFn onElement = {});

    void feed(const char *data, qsizetype size);
    void feed(const QByteArray &bytes) { feed(bytes.constData(), bytes.size()); }
    // Throws unless the object was complete.
    void finish();

private:
    enum class State {
        Start,
        MemberOrEnd,
        Key,
        Colon,
        Value,
        AfterValue,
        ArrayFirst,
        Element,
        AfterElement,
        Done
    };

    void beginCapture(char c);
    // Feeds c to the running capture; true when the value ended. consumed
    // tells whether c belongs to the value.
    bool captureByte(char c, bool &consumed);
    void completeMember();
    void completeElement();
    [[noreturn]] void fail(const char *what) const;

    MemberFn onMember_;
    StreamedFn isStreamed_;
    MemberFn onElement_;
    State state_ = State::Start;
    bool sawMember_ = false;
    QString keyText_;
    QByteArray buffer_;
    // capture
    int depth_ = 0;
    bool inString_ = false;
    bool escape_ = false;
    bool scalar_ = false;
    bool capturing_ = false;
    qint64 base_ = 0;     // bytes fed before the current piece
    qint64 position_ = 0; // for messages
};

} // namespace korvane::replica
