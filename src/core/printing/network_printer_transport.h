#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <stdexcept>

namespace korvane {

// The printer could not be reached or did not take every byte.
class PrinterConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A raw TCP connection to a network receipt printer, opened for each send
// and closed after it; nothing is read back. The timeout bounds the whole
// send: name lookup, connecting, writing and closing.
class NetworkPrinterTransport {
public:
    static constexpr quint16 kDefaultPort = 9100;
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    explicit NetworkPrinterTransport(QString host, quint16 port = kDefaultPort,
                                     std::chrono::milliseconds timeout = kDefaultTimeout)
        : host_(std::move(host)), port_(port), timeout_(timeout)
    {
    }

    const QString &host() const { return host_; }
    quint16 port() const { return port_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // Blocks until every byte was written and the connection closed; throws
    // PrinterConnectionError with the socket's error otherwise.
    void send(const QByteArray &bytes) const;

private:
    QString host_;
    quint16 port_;
    std::chrono::milliseconds timeout_;
};

} // namespace korvane
