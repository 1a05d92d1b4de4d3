#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

namespace korvane::test {

// Stands in for the person's browser during sign-in: asks the consent page,
// takes its redirect back to the program's loopback address and, unless told
// not to, follows it. Keeps what it saw.
class RedirectBrowser : public QObject {
public:
    explicit RedirectBrowser(QObject *parent = nullptr);

    // Starts the visit; returns at once.
    void open(const QUrl &consentUrl);

    bool followCallback = true;

    QList<QUrl> opened;
    QUrl callback;          // where the consent page sent the browser
    int callbackStatus = 0; // answer of the program's loopback server (0: none yet)
    QByteArray callbackBody;
    bool callbackFailed = false; // the loopback server did not answer

    // One GET, waited for (at most timeoutMs); status 0 when nothing answered.
    struct Page {
        int status = 0;
        QByteArray body;
        QUrl location;
    };
    Page get(const QUrl &url, int timeoutMs = 5000);

private:
    QNetworkAccessManager network_;
};

} // namespace korvane::test
