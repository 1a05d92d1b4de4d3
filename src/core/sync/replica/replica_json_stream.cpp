/*
 * Splits one JSON object that arrives in arbitrary pieces into the raw text of its values. feed()
 * runs a state machine over the bytes: structural ones move state_, while keys and values are
 * captured by beginCapture and captureByte, which follow strings and nesting, and then go to the
 * callbacks. Progress is kept in fields, so a piece may end anywhere, even inside an escape.
 * finish() has to follow the last piece, because feed() cannot tell a cut object from one still
 * arriving.
 */
#include "core/sync/replica/replica_json_stream.h"

#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_json.h"

namespace korvane::replica {

namespace {
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

JsonObjectStream::JsonObjectStream(MemberFn onMember, StreamedFn isStreamed, MemberFn onElement)
    : onMember_(std::move(onMember)), isStreamed_(std::move(isStreamed)), onElement_(std::move(onElement))
{
}

void JsonObjectStream::fail(const char *what) const
{
    throw DriveFormatError(QStringLiteral("JSON inválido perto da posição %1: %2").arg(position_).arg(QString::fromUtf8(what)));
}

void JsonObjectStream::beginCapture(char c)
{
    buffer_.clear();
    depth_ = 0;
    inString_ = false;
    escape_ = false;
    scalar_ = false;
    // The first byte decides how the end will be found: a closing quote, depth back at 0, or the
    // byte after a scalar. It is dealt with here and not passed to captureByte, hence depth 1 for
    // a container.
    if (c == '"')
        inString_ = true;
    else if (c == '{' || c == '[')
        depth_ = 1;
    else if (c == '}' || c == ']' || c == ',' || c == ':')
        fail("valor em falta");
    else
        scalar_ = true;
}

bool JsonObjectStream::captureByte(char c, bool &consumed)
{
    consumed = true;
    // Brackets and commas in a string are plain text. A backslash shields the next byte, so in
    // "a\"b" the middle quote does not end the string.
    if (inString_) {
        if (escape_)
            escape_ = false;
        else if (c == '\\')
            escape_ = true;
        else if (c == '"') {
            inString_ = false;
            // At depth 0 the string is the value itself; deeper down it is only part of a
            // container that goes on.
            return depth_ == 0;
        }
        return false;
    }
    if (scalar_) {
        // A scalar has no closing byte of its own. The byte that ends it is reported as not
        // consumed, so that feed() can still treat it as structure.
        if (c == ',' || c == '}' || c == ']' || isSpace(c)) {
            consumed = false;
            return true;
        }
        if (c == '"' || c == '{' || c == '[' || c == ':')
            fail("valor mal formado");
        return false;
    }
    switch (c) {
    case '"':
        inString_ = true;
        return false;
    case '{':
    case '[':
        ++depth_;
        return false;
    case '}':
    case ']':
        // Either closer lowers the depth; whether it matches its opener shows when the raw text is
        // parsed.
        --depth_;
        return depth_ == 0;
    default:
        return false;
    }
}

void JsonObjectStream::completeMember()
{
    // The callback gets a reference to buffer_, which is cleared right afterwards, so it must copy
    // what it wants to keep.
    if (onMember_)
        onMember_(keyText_, buffer_);
    buffer_.clear();
}

void JsonObjectStream::completeElement()
{
    if (onElement_)
        onElement_(keyText_, buffer_);
    buffer_.clear();
}

void JsonObjectStream::feed(const char *data, qsizetype size)
{
    qsizetype i = 0;
    // Start of the bytes of the value being captured within this piece.
    qsizetype spanStart = capturing_ ? 0 : -1;
    // Appends only this piece's share of the value, up to but not including end; what earlier
    // pieces held is already in buffer_.
    auto endCapture = [&](qsizetype end) {
        if (end > spanStart)
            buffer_.append(data + spanStart, end - spanStart);
        spanStart = -1;
        capturing_ = false;
    };
    auto start = [&](char c) {
        beginCapture(c);
        capturing_ = true;
        spanStart = i;
    };

    while (i < size) {
        const char c = data[i];
        position_ = base_ + i;
        switch (state_) {
        case State::Start:
            if (c == '{')
                state_ = State::MemberOrEnd;
            else if (!isSpace(c))
                fail("esperava um objeto");
            ++i;
            break;
        case State::MemberOrEnd:
            if (c == '"') {
                state_ = State::Key;
                start(c);
            } else if (c == '}' && !sawMember_) {
                state_ = State::Done;
            } else if (!isSpace(c)) {
                fail("esperava um nome");
            }
            ++i;
            break;
        case State::Key: {
            bool consumed = false;
            const bool ended = captureByte(c, consumed);
            // A key is a string, so its closing quote belongs to it: stepping past the quote first
            // makes endCapture include it.
            ++i;
            if (ended) {
                endCapture(i);
                keyText_ = parseUtf8Json(buffer_).toString();
                buffer_.clear();
                state_ = State::Colon;
            }
            break;
        }
        case State::Colon:
            if (c == ':')
                state_ = State::Value;
            else if (!isSpace(c))
                fail("esperava ':'");
            ++i;
            break;
        case State::Value:
        case State::ArrayFirst:
        case State::Element: {
            if (!capturing_) {
                if (isSpace(c)) {
                    ++i;
                    break;
                }
                // Only arrays are streamed: a member named as streamed but holding another kind of
                // value is handed over whole through onMember_.
                if (state_ == State::Value && c == '[' && isStreamed_ && isStreamed_(keyText_)) {
                    state_ = State::ArrayFirst;
                    ++i;
                    break;
                }
                // An empty array ends without a call to onElement_. After a comma the state is
                // Element instead, so a closing bracket there reaches beginCapture and fails.
                if (state_ == State::ArrayFirst && c == ']') {
                    state_ = State::AfterValue;
                    ++i;
                    break;
                }
                if (state_ == State::ArrayFirst)
                    state_ = State::Element;
                start(c);
                ++i;
                // A one-character scalar may end right at the next byte; a
                // string or container needs its closing byte.
                break;
            }
            bool consumed = false;
            if (!captureByte(c, consumed)) {
                ++i;
                break;
            }
            // In 12, the comma ends the scalar without being consumed: i stays on it, the capture
            // holds just 12, and the next turn reads the comma in the new state.
            if (consumed)
                ++i;
            endCapture(i);
            if (state_ == State::Value) {
                completeMember();
                state_ = State::AfterValue;
            } else {
                completeElement();
                state_ = State::AfterElement;
            }
            break;
        }
        case State::AfterValue:
            if (c == ',') {
                // A comma needs another member after it.
                sawMember_ = true;
                state_ = State::MemberOrEnd;
            } else if (c == '}') {
                state_ = State::Done;
            } else if (!isSpace(c)) {
                fail("esperava ',' ou '}'");
            }
            ++i;
            break;
        case State::AfterElement:
            if (c == ',')
                state_ = State::Element;
            else if (c == ']')
                state_ = State::AfterValue;
            else if (!isSpace(c))
                fail("esperava ',' ou ']'");
            ++i;
            break;
        case State::Done:
            if (!isSpace(c))
                fail("conteúdo depois do fim");
            ++i;
            break;
        }
    }
    // The value goes on in the next piece. Its bytes so far are copied, since data belongs to the
    // caller, and the next call starts its span at 0.
    if (capturing_ && spanStart >= 0 && size > spanStart)
        buffer_.append(data + spanStart, size - spanStart);
    base_ += size;
}

void JsonObjectStream::finish()
{
    position_ = base_;
    if (state_ != State::Done)
        fail("objeto incompleto");
}

} // namespace korvane::replica
