#pragma once

// Fetching from a server the test started on this machine, and finding a port for one.

#include <unistd.h>

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace mxtest {

/// What a GET brought back: status 0 when no answer came (refused, timed out).
struct HttpReply
{
    int status = 0;
    QByteArray body;
};

/// GETs url, waiting at most 3 s.
inline HttpReply httpGet(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(3000);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    reply->deleteLater();
    return out;
}

/// A loopback port from first up to first + 10000 that nothing listens on right now (each test
/// program starts at its own place, so that programs run side by side rarely meet); 0 when none.
inline int freeLocalPort(int first)
{
    for (int port = first + static_cast<int>(getpid() % 8000); port < first + 10000; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
            return port;
    }
    return 0;
}

} // namespace mxtest
