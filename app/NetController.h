#pragma once

#include <functional>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

/// The release-check settings, read from data/config/releasecheck.json below the root folder:
/// {"url": "...", "enabled": true, "timeoutMs": 15000}. A missing file or member keeps the
/// built-in value (g_releaseCheckUrl, on, 15 s).
struct ReleaseCheckSettings
{
    std::string url;
    bool enabled = true;
    int timeoutMs = 15000;

    static ReleaseCheckSettings load(const std::string& rootPath);
};

/// Fetches the latest-release information into a file. The request keeps TLS peer verification
/// and a transfer timeout; the answer is stored only when it is a JSON object with a string
/// "tag_name", so a broken or hostile answer never replaces the last good one.
class NetController : public QObject
{
    Q_OBJECT

public:
    /// What a test puts in place of the network: given the address, returns the HTTP status,
    /// an error text (empty for success) and the body.
    struct InjectedReply
    {
        int status = 200;
        QString error;
        QByteArray body;
    };
    using ReplyInjector = std::function<InjectedReply(const QString& url)>;

    /// The largest answer taken: a release description is a few kilobytes. A larger answer is
    /// stopped as soon as its size shows and nothing of it is stored.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;

    NetController();
    ~NetController() override;

    /// Sends the request for the release information; the answer lands in targetPath later
    /// (through the event loop). False when the check is switched off or the address is not
    /// http or https.
    bool chkversion(const std::string& targetPath);
    /// Sets the address on the request, issues the GET, connects the reply's finished() and
    /// aborts the reply once it announces or brings more than kMaxReplyBytes.
    void sendGet(QNetworkRequest& request, const QString& url);

    /// Replaces the network for every later check (nullptr: the network again). Tests use it
    /// so that no check leaves the machine.
    static void setReplyInjector(ReplyInjector injector);
    /// Stores body at targetPath when it is a usable release answer (no error, at most
    /// kMaxReplyBytes, a JSON object with a string "tag_name"); returns whether it was written.
    static bool storeVersionReply(const std::string& targetPath, int status, const QString& error,
                                  const QByteArray& body);

public slots:
    /// Schedules the deletion of the sending reply.
    void finished();

private:
    /// Owned by itself once a request is out: it must outlive this controller until the reply
    /// has been handled, and deletes itself then.
    QNetworkAccessManager* m_manager = nullptr;
    bool m_requestSent = false;
};

/// Handles a finished release-information reply (see NetController::storeVersionReply).
bool writeVersionReply(const std::string& targetPath, QNetworkReply* reply);

/// Waits delayMs on the calling thread, then asks a NetController to fetch the release
/// information into data/config/gitversion.json below the working folder.
void chkversionThread(int delayMs);

/// True when the address may be opened in a browser: http or https only.
bool isWebAddress(const QString& url);
