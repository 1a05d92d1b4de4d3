/*
 * Signs requests with the session's token and replaces that token once Google stops taking it.
 * Both send overloads wrap the body in a OnceBody and go through sendOnce, which ties the body's
 * life to the reply. A caller whose request was refused hands the token it used to renew() and can
 * send again when that future ends. The token and the running renewal sit in a state shared with
 * the renewal's callback, so an answer that comes after the client is gone still has somewhere to
 * land.
 */
#include "core/network/bearer_client.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstring>

namespace korvane {

namespace {

// A request body that can be read once only. Qt's HTTP/1.1 client sends a
// request again at once, by itself, when a connection closes before the
// answer; with a body it cannot rewind it reports the lost connection
// instead, so the retry schedule of the caller is the only one and an upload
// never reaches Drive twice behind its back.
class OnceBody : public QIODevice {
public:
    explicit OnceBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    explicit OnceBody(QIODevice *inner) : inner_(inner) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 size() const override { return inner_ ? inner_->size() : bytes_.size(); }
    qint64 bytesAvailable() const override
    {
        const qint64 left = inner_ ? inner_->bytesAvailable() : bytes_.size() - at_;
        return left + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        if (inner_)
            return inner_->read(data, max);
        // Clamped to what is left: with 10 bytes, at_ at 8 and max 4, it copies 2, and at the end
        // it returns 0.
        const qint64 n = std::min(max, bytes_.size() - at_);
        if (n > 0)
            std::memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    QIODevice *inner_ = nullptr;
    qint64 at_ = 0;
};

QNetworkReply *sendOnce(QNetworkAccessManager &network, QNetworkRequest request, const QByteArray &verb,
                        OnceBody *body)
{
    // Without this Qt reads a sequential body into a buffer of its own, which it could rewind and
    // send again.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply *reply = network.sendCustomRequest(request, verb, body);
    body->setParent(reply);
    return reply;
}

} // namespace

BearerClient::BearerClient(QString accessToken, std::unique_ptr<QNetworkAccessManager> inner, Renewal renewal)
    : state_(std::make_shared<State>()), inner_(std::move(inner)), renewal_(std::move(renewal))
{
    state_->token = std::move(accessToken);
}

BearerClient::~BearerClient() = default;

QNetworkReply *BearerClient::send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body)
{
    if (!inner_)
        throw TransportError(QStringLiteral("O cliente HTTP da sessão Google já foi fechado."));
    request.setRawHeader("Authorization", "Bearer " + state_->token.toUtf8());
    // Qt cannot work out the length of an unbuffered sequential body, so it has to be stated.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    return sendOnce(*inner_, std::move(request), verb, new OnceBody(body));
}

QNetworkReply *BearerClient::send(QNetworkRequest request, const QByteArray &verb, QIODevice *body)
{
    if (!inner_)
        throw TransportError(QStringLiteral("O cliente HTTP da sessão Google já foi fechado."));
    request.setRawHeader("Authorization", "Bearer " + state_->token.toUtf8());
    return sendOnce(*inner_, std::move(request), verb, new OnceBody(body));
}

QFuture<void> BearerClient::renew(const QString &usedToken)
{
    if (!inner_)
        return async::failed<void>(
            std::make_exception_ptr(TransportError(QStringLiteral("O cliente HTTP da sessão Google já foi fechado."))));
    // Two requests refused with token A share one renewal: the second finds A still current and
    // gets the running future. A third that reports A after B was stored returns at once.
    if (state_->token != usedToken)
        return async::ready();
    if (state_->renewing)
        return *state_->renewing;
    if (!renewal_)
        return async::failed<void>(std::make_exception_ptr(
            StateError(QStringLiteral("O Google recusou o acesso ao Drive. Volte a ligar a conta Google."))));
    QFuture<QString> fresh;
    try {
        fresh = renewal_();
    } catch (...) {
        // A renewal that throws instead of returning a future ends on the same path as one that
        // fails later.
        fresh = async::failed<QString>(std::current_exception());
    }
    async::Promise<void> done;
    state_->renewing = done.future();
    async::whenFinished(fresh, [state = state_, done](QFuture<QString> settled) {
        // Cleared before done settles, so a caller that reacts by calling renew() again starts a
        // new attempt instead of getting this finished one. On failure the old token stays.
        state->renewing.reset();
        try {
            const QString token = settled.result();
            if (token.isEmpty())
                throw StateError(QStringLiteral("O Google recusou o acesso ao Drive. Volte a ligar a conta Google."));
            state->token = token;
            done.resolve();
        } catch (...) {
            done.fail(std::current_exception());
        }
    });
    return done.future();
}

void BearerClient::close()
{
    // An empty inner_ is what marks the client closed; token() still works, as state_ is kept.
    inner_.reset();
}

} // namespace korvane
