#pragma once

#include <QFuture>
#include <QUrl>

#include <chrono>

namespace korvane {

// Whether Google's API host answers at all: a GET of the Drive discovery
// document. Any status from 200 to 499 means the Internet is there; a 5xx, no
// connection, a failed name lookup or TLS, or no answer in time means not.
class ConnectivityService {
public:
    // Connecting (name lookup, TCP, TLS) and then the answer to the sent
    // request each have their own limit.
    struct Limits {
        std::chrono::milliseconds connect{std::chrono::seconds(4)};
        std::chrono::milliseconds response{std::chrono::seconds(5)};
    };

    // url: the reachability address of the Google settings.
    explicit ConnectivityService(QUrl url);
    ConnectivityService(QUrl url, Limits limits);

    // Never fails. Call it on a thread with an event loop.
    QFuture<bool> hasInternet() const;

private:
    QUrl url_;
    Limits limits_;
};

} // namespace korvane
