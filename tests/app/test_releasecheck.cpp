// The release check: which answers are stored, the comparison with the editor's version, the
// skipped version, the address setting, and that no test reaches the network.
#include <algorithm>
#include <filesystem>

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/MxEditor.h"
#include "app/NetController.h"
#include "core/MainDataHolder.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

// Registered during static initialisation, so gtest runs OfflineReleaseCheck's SetUp before any
// test in this binary. Tests that install their own reply injector or settings call
// OfflineReleaseCheck().SetUp() again at their end to put that state back.
const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

// Runs a nested event loop for 20 ms so queued signals, such as a reply delivered through the
// event loop, are handled. Work that is not queued yet, or that takes longer than those 20 ms, is
// not waited for.
void processPending()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// A release answer with a string tag_name and one asset. The stored-file checks compare against it
// byte for byte, so the text stored must be exactly the body received.
const char* const kRelease =
    "{\"tag_name\":\"v4.2.0\",\"assets\":[{\"browser_download_url\":\"https://example.org/MxEditor-4.2.0.zip\"}]}";

} // namespace

// Each row restores a stored answer with tag v1.0.0, then passes storeVersionReply a status of 200
// with the row's error text and body. Only a JSON object whose tag_name is a string, with an empty
// error text, replaces the file and returns true.
TEST(ReleaseCheck, OnlyAnswersWithAStringTagNameAreStored)
{
    mxtest::TempRoot root;
    const std::string target = root.file("gitversion.json");
    const struct
    {
        const char* name;
        QString error;
        QByteArray body;
        bool stored;
    } rows[] = {
        {"release", {}, kRelease, true},
        {"not json", {}, "<html>rate limited</html>", false},
        {"no tag", {}, "{\"message\":\"Not Found\"}", false},
        {"numeric tag", {}, "{\"tag_name\":42}", false},
        {"array", {}, "[\"tag_name\"]", false},
        {"transport error", QStringLiteral("5,Operation canceled"), kRelease, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Rewritten in every row so each row starts from the same last good answer, whatever the
        // row before it stored.
        root.write("gitversion.json", "{\"tag_name\":\"v1.0.0\"}");
        // Every row uses status 200, so the transport-error row, which carries a good body, is
        // refused on its error text alone.
        EXPECT_EQ(NetController::storeVersionReply(target, 200, r.error, r.body), r.stored);
        // A refused answer keeps the last good one.
        EXPECT_EQ(mxtest::TempRoot::read(target), r.stored ? std::string(kRelease) : "{\"tag_name\":\"v1.0.0\"}");
    }
}

// The rows accept http and https, including a loopback address with a port, and refuse file,
// javascript, ftp, an empty string and a bare path.
TEST(ReleaseCheck, OnlyWebAddressesAreOpened)
{
    const struct
    {
        const char* url;
        bool ok;
    } rows[] = {
        {"https://example.org/a.zip", true}, {"http://127.0.0.1:9/x", true},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"", false},
        {"ftp://example.org/a", false}, {"/usr/bin/xterm", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(isWebAddress(QString::fromLatin1(r.url)), r.ok) << r.url;
}

TEST(ReleaseCheck, TheAddressIsASettingAndTheCheckCanBeOff)
{
    mxtest::TempRoot root;
    root.cd();
    // Both the working directory and the singleton's root point at the temp folder, so the
    // releasecheck.json written below data/config there is the one chkversion reads.
    MainDataHolder::getInstance()->m_rootPath = root.path();
    // No settings file exists yet, so load falls back to g_releaseCheckUrl with the check on.
    EXPECT_EQ(ReleaseCheckSettings::load(root.path()).url, g_releaseCheckUrl);
    EXPECT_TRUE(ReleaseCheckSettings::load(root.path()).enabled);

    QStringList asked;
    // Stands in for the network: each request records its URL in asked and gets kRelease as its
    // body, with the reply's other fields left at their defaults.
    NetController::setReplyInjector([&](const QString& url) {
        asked << url;
        NetController::InjectedReply reply;
        reply.body = kRelease;
        return reply;
    });
    root.write("data/config/releasecheck.json", "{\"url\":\"http://127.0.0.1:9/latest\",\"timeoutMs\":500}");
    const std::string target = root.file("data/config/gitversion.json");
    {
        // net is destroyed before the event loop runs, yet the answer is stored afterwards, so
        // delivering it does not depend on the NetController still existing.
        NetController net;
        EXPECT_TRUE(net.chkversion(target));
    }
    EXPECT_FALSE(fs::exists(target));  // the answer arrives through the event loop
    processPending();
    EXPECT_EQ(asked, QStringList{QStringLiteral("http://127.0.0.1:9/latest")});
    EXPECT_EQ(mxtest::TempRoot::read(target), kRelease);

    // Switching the check off, or naming an address that isWebAddress refuses, makes chkversion
    // return false without a request; asked still holds only the single URL from above.
    for (const char* setting : {"{\"enabled\":false}", "{\"url\":\"file:///etc/passwd\"}"}) {
        SCOPED_TRACE(setting);
        root.write("data/config/releasecheck.json", setting);
        NetController net;
        EXPECT_FALSE(net.chkversion(target));
    }
    EXPECT_EQ(asked.size(), 1);
    // The injector above captures the local asked by reference, so the global environment's
    // offline state is set again before asked goes out of scope.
    OfflineReleaseCheck().SetUp();
}

// A local HTTP server answering one GET with a body of `size` bytes that would be a good release
// answer if it were taken whole, written as fast as the client reads it.
class ReleaseServer
{
public:
    // The connection handler collects request bytes until the blank line that ends the headers,
    // answers once (m_answered), then writes the body through feed. With announceLength the head
    // carries Content-Length. Without it, the head says Connection: close, and the end of the body
    // is marked by closing the socket.
    ReleaseServer(qint64 size, bool announceLength) : m_size(size), m_announce(announceLength)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                if (!m_request.contains("\r\n\r\n") || m_answered)
                    return;
                m_answered = true;
                QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
                head += m_announce ? "Content-Length: " + QByteArray::number(m_size) + "\r\n" : QByteArray("Connection: close\r\n");
                socket->write(head + "\r\n");
                feed(socket);
            });
            // Each time written bytes leave the socket, feed tops the queue up again, so the body
            // is produced only as fast as the client drains it.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
            // Set both when the client aborts and when the server closes after a body without a
            // length; the test waits on it.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_closed = true;
                socket->deleteLater();
            });
        });
        // No port is given, so the system picks a free one; url() reads it back through
        // serverPort().
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/latest").arg(m_server.serverPort()); }
    qint64 sent() const { return m_sent; }
    bool closed() const { return m_closed; }

private:
    // Writes while fewer than 64 KiB wait in the socket. The first chunk starts with the 28-byte
    // prefix, and room is what is left after it, capped at 64 KiB. The chunk that reaches m_size
    // exactly ends in the two bytes "} that close pad and the object. For 4 KiB: room = min(4096 −
    // 0 − 28, 65536) = 4068, and 28 + 4068 = 4096, so one chunk of prefix, 4066 x and "} makes a
    // 4096-byte body with tag v9.9.9.
    void feed(QTcpSocket* socket)
    {
        static const QByteArray prefix = "{\"tag_name\":\"v9.9.9\",\"pad\":\"";
        while (m_answered && m_sent < m_size && socket->bytesToWrite() < (1 << 16)) {
            QByteArray chunk;
            if (m_sent == 0)
                chunk = prefix;
            const qint64 room = std::min<qint64>(m_size - m_sent - chunk.size(), 1 << 16);
            if (m_sent + chunk.size() + room == m_size)
                chunk += QByteArray(int(room - 2), 'x') + "\"}";
            else
                chunk += QByteArray(int(room), 'x');
            m_sent += socket->write(chunk);
        }
        // Without Content-Length the client can only see the end as the connection closing, so
        // once every byte is written and flushed the server disconnects.
        if (m_sent >= m_size && !m_announce && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Request bytes so far; the headers can arrive over several readyRead signals.
    QByteArray m_request;
    qint64 m_size;
    bool m_announce;
    bool m_answered = false;
    // Counts body bytes only, as returned by write; the head is not included.
    qint64 m_sent = 0;
    bool m_closed = false;
};

// The answer is read with a cap: one larger than a release description (a 60 MB body announced
// by its length, or 2 MiB sent without one) is stopped long before its end and nothing is
// stored; a release answer of ordinary size is stored. The server runs on this machine.
TEST(ReleaseCheck, AnAnswerOverTheCapIsStoppedAndNotStored)
{
    mxtest::TempRoot root;
    root.cd();
    MainDataHolder::getInstance()->m_rootPath = root.path();
    NetController::setReplyInjector(nullptr);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const std::string target = root.file("data/config/gitversion.json");
    const struct
    {
        const char* name;
        qint64 size;
        bool announce;
        bool stored;
    } rows[] = {
        {"4 KiB release", 4 << 10, true, true},
        {"60 MB announced", 60'000'000, true, false},
        {"2 MiB without a length", 2 << 20, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Removed in each row so the exists checks below see only this row's outcome.
        fs::remove(target);
        ReleaseServer server(r.size, r.announce);
        // A 20 s timeout, longer than any transfer here needs, so the outcome comes from the cap
        // and not from the timer.
        root.write("data/config/releasecheck.json",
                   "{\"url\":\"" + server.url().toStdString() + "\",\"timeoutMs\":20000}");
        {
            // As in the settings test, net is gone right after starting the check; the transfer
            // goes on through the event loop.
            NetController net;
            ASSERT_TRUE(net.chkversion(target));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.closed() || fs::exists(target); }, 30000));
        // Lets a reply handler that is still queued finish before the file is checked.
        processPending();
        EXPECT_EQ(fs::exists(target), r.stored);
        if (!r.stored) {
            // 16 << 20 is 16 MiB. Because the server writes only as the client reads, the 60 MB
            // body stays under that only if the client stopped reading early.
            EXPECT_LT(server.sent(), 16 << 20) << "the answer was not read to its end";
        }
    }
    OfflineReleaseCheck().SetUp();
}

TEST(ReleaseCheck, NewerReleaseIsOfferedAndCanBeSkipped)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;  // its start-up check finds no stored answer and shows nothing
    EXPECT_TRUE(prompt.asked.empty());

    struct Case
    {
        const char* name;
        const char* stored;  // gitversion.json, nullptr: none
        bool isAsync;
        bool offered;        // the download box
        bool latestBox;      // "This version is the latest version."
    };
    // Local version is 4.1.2. isAsync true is the start-up check and false the menu check. For the
    // same or an older release, the menu check shows the "latest" box and the start-up check shows
    // nothing. A broken answer shows nothing either way.
    const Case cases[] = {
        {"no answer yet", nullptr, false, false, false},
        {"same version, menu", "{\"tag_name\":\"v4.1.2\"}", false, false, true},
        {"same version, start-up", "{\"tag_name\":\"v4.1.2\"}", true, false, false},
        {"older release", "{\"tag_name\":\"v4.0.9\"}", false, false, true},
        {"newer patch", "{\"tag_name\":\"v4.1.3\"}", true, true, false},
        {"newer major with assets", kRelease, false, true, false},
        {"broken answer", "not json", false, false, false},
        {"answer without tag", "{}", false, false, true},  // "0.0.0" is not newer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root.file("data/config/gitversion.json"));
        if (c.stored)
            root.write("data/config/gitversion.json", c.stored);
        prompt.asked.clear();
        // Button 2 is Cancel of Download, Skip this version and Cancel, so no row downloads or
        // records a skip that would change the rows after it.
        prompt.answers = {2};  // Cancel
        editor.checkversion(c.isAsync);
        // At most one box per check, and none when there is nothing to offer or confirm.
        ASSERT_EQ(prompt.asked.size(), (c.offered || c.latestBox) ? 1u : 0u);
        if (c.offered) {
            EXPECT_EQ(prompt.asked[0].title, QStringLiteral("MxEditor Update"));
            EXPECT_EQ(prompt.asked[0].buttons, (QStringList{"Download", "Skip this version", "Cancel"}));
            EXPECT_TRUE(prompt.asked[0].text.startsWith(QStringLiteral("New Version : v4.")));
            EXPECT_TRUE(prompt.asked[0].text.contains(QStringLiteral("Local Version : V4.1.2")));
        }
        if (c.latestBox) {
            EXPECT_TRUE(prompt.asked[0].text.startsWith(QStringLiteral("This version is the latest version.")));
        }
    }

    // Skip 4.2.0: the start-up check stays quiet about it, the menu check still offers it.
    root.write("data/config/gitversion.json", kRelease);
    prompt.asked.clear();
    // Button 1, Skip this version, on the offer of v4.2.0; the skip is written to
    // ignoreversion.json as the tag without its leading v.
    prompt.answers = {1};
    editor.checkversion(true);
    EXPECT_EQ(mxtest::TempRoot::read(root.file("data/config/ignoreversion.json")), "{\n\"MxEditor\":\"4.2.0\"\n}");
    prompt.asked.clear();
    // With 4.2.0 skipped, the start-up check stays silent and compareVersions(true) reports it as
    // ignored; the menu check below still shows a box.
    editor.checkversion(true);
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_TRUE(editor.compareVersions(true).ignored);
    prompt.answers = {2};
    editor.checkversion(false);
    EXPECT_EQ(prompt.asked.size(), 1u);
    // A newer release than the skipped one is offered again.
    root.write("data/config/gitversion.json", "{\"tag_name\":\"v4.2.1\"}");
    // 4.2.1 is past the skipped 4.2.0, so it is newer and not ignored; this answer has no assets,
    // so downloadUrl is empty.
    const MxEditor::VersionCheck check = editor.compareVersions(true);
    EXPECT_FALSE(check.ignored);
    EXPECT_TRUE(check.newer);
    EXPECT_EQ(check.downloadUrl, "");
}

TEST(AboutBox, ShowsTheListedVersionsAndZeroForMissingOnes)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    // All four versions are read from version.json. A non-string value ("Avix":7) or a missing key
    // gives 0.0.0; a broken or missing file gives 0.0.0 for all four.
    const struct
    {
        const char* file;  // nullptr: no version.json
        const char* expected[4];
    } rows[] = {
        {"{\"MxEditor\":\"4.1.2\",\"Tavo SDK\":\"6.7.0\",\"Script\":\"1.3.0\",\"Avix\":\"2.1.0\"}",
         {"MxEditor V4.1.2", "(Tavo SDK >= V6.7.0)", "(Script V1.3.0)", "(Avix V2.1.0)"}},
        {"{\"MxEditor\":\"5.0.0\",\"Avix\":7}", {"MxEditor V5.0.0", "(Tavo SDK >= V0.0.0)", "(Script V0.0.0)", "(Avix V0.0.0)"}},
        {"broken", {"MxEditor V0.0.0", "(Tavo SDK >= V0.0.0)", "(Script V0.0.0)", "(Avix V0.0.0)"}},
        {nullptr, {"MxEditor V0.0.0", "(Tavo SDK >= V0.0.0)", "(Script V0.0.0)", "(Avix V0.0.0)"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file ? r.file : "missing");
        fs::remove(root.file("data/config/version.json"));
        if (r.file)
            root.write("data/config/version.json", r.file);
        prompt.asked.clear();
        editor.OnAbout();
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].title, QStringLiteral("About MxEditor"));
        // Each About box carries a 128×128 picture and exactly the Website and Cancel buttons.
        EXPECT_EQ(prompt.asked[0].picture, QSize(128, 128)) << "the editor's picture is shown";
        EXPECT_EQ(prompt.asked[0].buttons, (QStringList{"Website", "Cancel"}));
        // An empty first line, then each line after the blanks that centre it in the box: 14,
        // 9, 15 and 18 of them.
        const QStringList lines = prompt.asked[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 5);
        EXPECT_EQ(lines[0], QString());
        const int blanks[4] = {14, 9, 15, 18};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lines[i + 1], QString(blanks[i], QLatin1Char(' ')) + QString::fromLatin1(r.expected[i]));
    }
}

TEST(ReleaseCheck, VersionsCompareAsNumbers)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    // The rows need numeric parts. 4.1.10 is newer than 4.1.2, and 4.1.9 is not newer than 4.1.10,
    // which text order gets wrong. 4.1 and 4.1.0 compare equal, so a missing part counts as zero.
    // v10.0.0 beats 4.1.2 although "1" sorts before "4".
    const struct
    {
        const char* local;
        const char* tag;
        bool newer;
    } rows[] = {
        {"4.1.2", "v4.1.10", true}, {"4.1.2", "v4.1.2", false}, {"4.1.2", "v4.2", true},
        {"4.1", "v4.1.0", false},   {"4.1.10", "v4.1.9", false}, {"4.1.2", "v10.0.0", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.local) + " vs " + r.tag);
        // Both files are rewritten in every row; valid shows both parsed before newer is compared.
        root.write("data/config/version.json", std::string("{\"MxEditor\":\"") + r.local + "\"}");
        root.write("data/config/gitversion.json", std::string("{\"tag_name\":\"") + r.tag + "\"}");
        const MxEditor::VersionCheck check = editor.compareVersions(false);
        ASSERT_TRUE(check.valid);
        EXPECT_EQ(check.newer, r.newer);
        // Asked from the menu, the answer comes with the editor's picture either way.
        prompt.asked.clear();
        // Two answers are queued, but one box is shown per row: three buttons when the release is
        // newer, two otherwise.
        prompt.answers = {2, 1};
        editor.checkversion(false);
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].picture, QSize(128, 128));
        EXPECT_EQ(prompt.asked[0].buttons.size(), r.newer ? 3 : 2);
    }
}

TEST(ReleaseCheck, DeeplyNestedVersionFilesAreRefusedNotRecursedInto)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    prepareAppRoot(root);
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    MxEditor editor;
    // A million open brackets: a recursive parser runs out of stack long before the end.
    const std::string deep(1000000, '[');
    // Each row makes one of the two files a million-bracket array. The check comes back neither
    // valid nor newer, and the process surviving compareVersions shows the parse did not recurse
    // through the brackets.
    const struct
    {
        const char* file;
        std::string local, release;
    } rows[] = {
        {"version.json", deep, "{\"tag_name\":\"v9.0.0\"}"},
        {"gitversion.json", "{\"MxEditor\":\"4.1.2\"}", deep},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        root.write("data/config/version.json", r.local);
        root.write("data/config/gitversion.json", r.release);
        const MxEditor::VersionCheck check = editor.compareVersions(false);
        EXPECT_FALSE(check.valid);
        EXPECT_FALSE(check.newer);
    }
}
