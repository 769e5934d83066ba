/*
 * Checks for a new release over HTTP and keeps the answer as a file. ReleaseCheckSettings::load
 * takes the address, an on/off switch and a timeout from data/config/releasecheck.json over the
 * built-in values. chkversion refuses any address that is not http or https with a host, then
 * either hands the address to an installed test injector or sends a GET through its own manager.
 * Each answer passes through storeVersionReply, which writes it to the target path through
 * QSaveFile only if there is no error, it fits in kMaxReplyBytes and it is a JSON object with a
 * string tag_name. chkversionThread waits an optional delay and then runs one check.
 */
#include "app/NetController.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <rapidjson/document.h>

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"

namespace {

NetController::ReplyInjector& injector()
{
    // A function-local static: one injector is shared by every controller and is built on first
    // use. While it is empty, chkversion goes to the network.
    static NetController::ReplyInjector instance;
    return instance;
}

} // namespace

// Each setting keeps its built-in value when the file is missing, cannot be parsed, or has a
// member of the wrong type. timeoutMs is taken only when positive, so 0 or -5 leaves the default.
ReleaseCheckSettings ReleaseCheckSettings::load(const std::string& rootPath)
{
    ReleaseCheckSettings settings;
    settings.url = g_releaseCheckUrl;
    std::vector<char> bytes;
    if (!readFileBytes(joinPath(rootPath, "data/config/releasecheck.json"), bytes))
        return settings;
    rapidjson::Document doc;
    mx::parseJson(bytes.data(), bytes.size(), doc);
    if (doc.HasParseError() || !doc.IsObject()) {
        mxTrace("releasecheck.json parse Error, using the built-in settings\n");
        return settings;
    }
    if (doc.HasMember("url") && doc["url"].IsString())
        settings.url = doc["url"].GetString();
    if (doc.HasMember("enabled") && doc["enabled"].IsBool())
        settings.enabled = doc["enabled"].GetBool();
    if (doc.HasMember("timeoutMs") && doc["timeoutMs"].IsInt() && doc["timeoutMs"].GetInt() > 0)
        settings.timeoutMs = doc["timeoutMs"].GetInt();
    return settings;
}

bool isWebAddress(const QString& url)
{
    // StrictMode rejects loosely written input. A file URL or a bare path has no host, so it fails
    // here before the scheme is even looked at.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The manager has no Qt parent, so its lifetime is handled by hand: the destructor deletes it, or
// the finished handler does.
NetController::NetController() : QObject(nullptr), m_manager(new QNetworkAccessManager(nullptr)) {}

NetController::~NetController()
{
    // A manager with a request out deletes itself with its reply; an unused one goes now.
    if (!m_requestSent)
        delete m_manager;
}

void NetController::setReplyInjector(ReplyInjector inject)
{
    injector() = std::move(inject);
}

// True means the request was sent or queued, not that anything was stored. The outcome of storing
// is only logged.
bool NetController::chkversion(const std::string& targetPath)
{
    mxTrace("NetController::chkversion\n");
    const ReleaseCheckSettings settings =
        ReleaseCheckSettings::load(MainDataHolder::getInstance()->m_rootPath);
    if (!settings.enabled) {
        mxTrace("release check is switched off\n");
        return false;
    }
    const QString url = QString::fromStdString(settings.url);
    if (!isWebAddress(url)) {
        mxTrace("release check address refused: %s\n", settings.url.c_str());
        return false;
    }

    if (injector()) {
        // Tests: the answer arrives through the event loop as a real one would.
        const InjectedReply reply = injector()(url);
        QTimer::singleShot(0, [targetPath, reply] {
            storeVersionReply(targetPath, reply.status, reply.error, reply.body);
        });
        return true;
    }

    QNetworkRequest request;
    request.setRawHeader("User-Agent", "Chrome/62.0.3202.94");
    // The default TLS configuration verifies the peer; an answer from an impostor is refused.
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setTransferTimeout(settings.timeoutMs);
    QNetworkAccessManager* manager = m_manager;
    // The handler runs directly in the manager's thread when the reply finishes, then schedules
    // the manager's own deletion. m_requestSent stops the destructor from deleting it a second
    // time.
    connect(manager, &QNetworkAccessManager::finished, manager,
            [targetPath, manager](QNetworkReply* reply) {
                writeVersionReply(targetPath, reply);
                manager->deleteLater();
            },
            Qt::DirectConnection);
    sendGet(request, url);
    m_requestSent = true;
    return true;
}

void NetController::sendGet(QNetworkRequest& request, const QString& url)
{
    request.setUrl(QUrl(url));
    QNetworkReply* reply = m_manager->get(request);
    connect(reply, SIGNAL(finished()), this, SLOT(finished()));
    // The transfer is aborted as soon as the received bytes or the announced total pass the cap.
    // For example, an announced total of kMaxReplyBytes + 1 stops the reply before its body
    // arrives.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxReplyBytes || total > kMaxReplyBytes) {
            mxTrace("release answer larger than %lld bytes, stopped\n", static_cast<long long>(kMaxReplyBytes));
            reply->abort();
        }
    });
}

void NetController::finished()
{
    if (auto* reply = qobject_cast<QNetworkReply*>(sender()))
        reply->deleteLater();
}

bool NetController::storeVersionReply(const std::string& targetPath, int status,
                                      const QString& error, const QByteArray& body)
{
    // The status is only traced. A non-empty error wins over any body.
    mxTrace("\n status is: %d \n", status);
    if (!error.isEmpty()) {
        mxTrace("Error: %s \n", error.toLocal8Bit().constData());
        return false;
    }
    if (body.size() > kMaxReplyBytes) {
        mxTrace("release answer larger than %lld bytes, not stored\n", static_cast<long long>(kMaxReplyBytes));
        return false;
    }
    rapidjson::Document doc;
    mx::parseJson(body.constData(), size_t(body.size()), doc);
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("tag_name") ||
        !doc["tag_name"].IsString()) {
        mxTrace("release answer without a tag_name, not stored\n");
        return false;
    }
    QSaveFile file(QString::fromStdString(toSlashPath(targetPath)));
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        mxTrace("Error! NetController::chkversion \n");
        return false;
    }
    mxTrace("Write Finished! \n");
    return true;
}

bool writeVersionReply(const std::string& targetPath, QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    // The error reads as the numeric code and the text, joined by a comma. When an error is set,
    // the body is left empty.
    if (reply->error() != QNetworkReply::NoError)
        error = QStringLiteral("%1,%2").arg(int(reply->error())).arg(reply->errorString());
    // Never more than one byte over the cap, so that an oversized answer is refused unread.
    const QByteArray body = error.isEmpty() ? reply->read(NetController::kMaxReplyBytes + 1) : QByteArray();
    reply->deleteLater();
    return NetController::storeVersionReply(targetPath, status, error, body);
}

void chkversionThread(int delayMs)
{
    mxTrace("chkversion thread\n");
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    mxTrace("chkversion thread wake up\n");
    const std::string path =
        joinPath(MainDataHolder::getInstance()->m_rootPath, "data/config/gitversion.json");
    // The controller is local and is destroyed when this function returns. If no request went out,
    // its manager is deleted with it.
    NetController controller;
    if (controller.chkversion(path))
        mxTrace("chkversion thread end\n");
    else
        mxTrace("version check error\n");
}
