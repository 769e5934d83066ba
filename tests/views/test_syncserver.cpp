// The phone-sync dialog: its URL and address choice, and the server it runs (started, serving the
// current bundle only, stopped with the dialog).
#include "views/SyncServerDialogController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QValidator>
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <qrcodegen/qrcodegen.hpp>

#include "core/MainDataHolder.h"
#include "support/LocalHttp.h"
#include "support/TempRoot.h"

namespace {

using Reply = mxtest::HttpReply;

Reply fetch(const QString& url) { return mxtest::httpGet(url); }

/// A port in the dialog's range that nothing listens on right now.
int freePort() { return mxtest::freeLocalPort(20000); }

QColor light(SyncServerDialogController& d)
{
    return d.findChild<QLabel*>("label_status")->palette().color(QPalette::WindowText);
}

TEST(SyncServerUrl, TypeCodesAndUrl)
{
    const struct { int bundleType; int code; } rows[] = {
        {0, 2}, {1, 4}, {2, 3}, {3, 1}, {7, 1}, {8, 1}, {-1, 1}, {999, 1}};
    for (const auto& row : rows)
        EXPECT_EQ(SyncServerDialogController::typeCode(row.bundleType), row.code) << row.bundleType;
    EXPECT_EQ(SyncServerDialogController::buildUrl("192.168.1.20", "13157", "curitem", 1, 2),
              "http://192.168.1.20:13157/curitem?t=4&bodytype=2");
    EXPECT_EQ(SyncServerDialogController::buildUrl("10.0.0.1", "8080", "x", 0, 8),
              "http://10.0.0.1:8080/x?t=2&bodytype=8");
}

TEST(SyncServerUrl, AddressChoice)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SyncServerDialogController::chooseAddress(V{"10.0.0.5", "192.168.0.9"}), "192.168.0.9");
    EXPECT_EQ(SyncServerDialogController::chooseAddress(V{"10.192.0.1", "192.168.0.9"}), "10.192.0.1");
    EXPECT_EQ(SyncServerDialogController::chooseAddress(V{"10.0.0.5", "172.16.0.2"}), "172.16.0.2");
    EXPECT_EQ(SyncServerDialogController::chooseAddress(V{}), "127.0.0.1");
}

TEST(SyncServerUrl, ItemNames)
{
    for (const char* good : {"curitem", "a-b_C9"})
        EXPECT_TRUE(SyncServerDialogController::isValidItem(good)) << good;
    for (const char* bad : {"", "a/b", "..", "a b", "x\"y", "a?b", "\xc3\xa9"})
        EXPECT_FALSE(SyncServerDialogController::isValidItem(bad)) << bad;
}

class SyncServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "the dialog needs a display";
        auto holder = MainDataHolder::getInstance();
        m_saved = {holder->m_rootPath, holder->m_projectName};
        m_savedTypes = {holder->m_bundleType, holder->m_bodyType};
        holder->m_rootPath = m_root.path();
        holder->m_projectName = "demo";
        holder->m_bundleType = BundleType_glass;
        holder->m_bodyType = BodyType_Female;
        m_bundle = std::string("PK\x03\x04 bundle bytes \x00\x01\x02", 21);
        m_root.write("Projects/demo/build/iOS/demo_debug.bundle", m_bundle);
        std::filesystem::create_directories(m_root.file("data/tools/server"));
        std::filesystem::copy_file(MX_SOURCE_DIR "/data/tools/server/index.js",
                                   m_root.file("data/tools/server/index.js"));
    }
    void TearDown() override
    {
        if (!mxtest::haveDisplay())
            return;
        auto holder = MainDataHolder::getInstance();
        holder->m_rootPath = m_saved.first;
        holder->m_projectName = m_saved.second;
        holder->m_bundleType = m_savedTypes.first;
        holder->m_bodyType = m_savedTypes.second;
    }

    /// Starts the server on 127.0.0.1 and waits until it answers.
    bool startLocal(SyncServerDialogController& d, int port)
    {
        d.m_ip = "127.0.0.1";
        d.m_port = std::to_string(port);
        d.OnButtonClicked();
        if (!QTest::qWaitFor([&] { return d.m_serverRunning; }, 10000))
            return false;
        return QTest::qWaitFor([&] { return fetch(base(port) + "/nothing").status == 404; }, 10000);
    }
    static QString base(int port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    mxtest::TempRoot m_root;
    std::string m_bundle;
    std::pair<std::string, std::string> m_saved;
    std::pair<int, int> m_savedTypes;
};

TEST_F(SyncServerTest, DefaultsAndEdits)
{
    SyncServerDialogController d(nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("SyncServer"));
    EXPECT_EQ(d.m_port, "13157");
    EXPECT_EQ(d.m_item, "curitem");
    EXPECT_FALSE(d.m_serverRunning);
    EXPECT_EQ(light(d), QColor(Qt::red));
    EXPECT_TRUE(d.m_qrPixmap.isNull());  // no placeholder image in this root

    auto* port = d.findChild<QLineEdit*>("port_lineEdit");
    auto* item = d.findChild<QLineEdit*>("item_lineEdit");
    auto* ip = d.findChild<QLineEdit*>("ip_lineEdit");
    ASSERT_TRUE(port && item && ip);
    int pos = 0;
    for (QString text : {QStringLiteral("1999"), QStringLiteral("30001")})
        EXPECT_NE(port->validator()->validate(text, pos), QValidator::Acceptable) << text.toStdString();
    for (QString text : {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("a b")})
        EXPECT_NE(item->validator()->validate(text, pos), QValidator::Acceptable) << text.toStdString();
    QString badIp = QStringLiteral("256.1.1.1");
    EXPECT_NE(ip->validator()->validate(badIp, pos), QValidator::Acceptable);

    port->setText("8080");
    emit port->editingFinished();
    EXPECT_EQ(d.m_port, "8080");
    EXPECT_NE(d.url().find(":8080/curitem?t=4&bodytype=2"), std::string::npos);
}

TEST_F(SyncServerTest, ServesTheCurrentBundleOnly)
{
    const int port = freePort();
    ASSERT_GT(port, 0);
    SyncServerDialogController d(nullptr);
    ASSERT_TRUE(startLocal(d, port));
    EXPECT_EQ(light(d), QColor(Qt::green));
    ASSERT_FALSE(d.m_qrPixmap.isNull());
    EXPECT_EQ(d.m_qrPixmap.size(), QSize(180, 180));
    // Every module of the URL's code is drawn at (j * mw, i * mh), no quiet zone.
    const qrcodegen::QrCode qr =
        qrcodegen::QrCode::encodeText(d.url().c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    const QImage image = d.m_qrPixmap.toImage();
    const double m = 180.0 / qr.getSize();
    int wrong = 0;
    for (int i = 0; i < qr.getSize(); ++i)
        for (int j = 0; j < qr.getSize(); ++j) {
            const QColor c = image.pixelColor(static_cast<int>((j + 0.5) * m), static_cast<int>((i + 0.5) * m));
            wrong += (c == QColor(Qt::black)) != qr.getModule(j, i);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(d.url().find("http://127.0.0.1:"), std::string::npos);

    const Reply ok = fetch(base(port) + "/curitem?t=4&bodytype=2");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, QByteArray(m_bundle.data(), static_cast<int>(m_bundle.size())));

    for (const char* path : {"/", "/curitem/x", "/Curitem", "/data/tools/server/index.js",
                             "/Projects/demo/build/iOS/demo_debug.bundle", "/%2e%2e/%2e%2e/etc/passwd"})
        EXPECT_EQ(fetch(base(port) + path).status, 404) << path;

    // A repack is served at once.
    m_root.write("Projects/demo/build/iOS/demo_debug.bundle", "PK\x03\x04 new");
    EXPECT_EQ(fetch(base(port) + "/curitem").body, QByteArray("PK\x03\x04 new"));
}

TEST_F(SyncServerTest, StartAgainStopsTheOldServerAndCloseStopsAll)
{
    const int port = freePort();
    ASSERT_GT(port, 0);
    SyncServerDialogController d(nullptr);
    ASSERT_TRUE(startLocal(d, port));
    QPointer<QProcess> first = d.m_processes.front();
    ASSERT_TRUE(startLocal(d, port));  // the same port is free again: the old server is gone
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(d.m_processes.size(), 1u);
    EXPECT_EQ(d.m_processes.front()->state(), QProcess::Running);

    d.close();
    EXPECT_TRUE(d.m_closed);
    EXPECT_FALSE(d.m_serverRunning);
    EXPECT_TRUE(d.m_processes.empty());
    EXPECT_EQ(light(d), QColor(Qt::red));
    EXPECT_EQ(fetch(base(port) + "/curitem").status, 0);  // nobody listens
}

TEST_F(SyncServerTest, FailuresTurnTheLightRed)
{
    SyncServerDialogController d(nullptr);
    // A server that cannot run (script missing): the process starts, ends, the light is red.
    std::filesystem::remove(m_root.file("data/tools/server/index.js"));
    d.m_ip = "127.0.0.1";
    d.m_port = std::to_string(freePort());
    d.OnButtonClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !d.m_processes.empty() && d.m_processes.back()->state() == QProcess::NotRunning;
    }, 10000));
    EXPECT_FALSE(d.m_serverRunning);
    EXPECT_EQ(light(d), QColor(Qt::red));

    // An item that is not a plain name never reaches a command line.
    d.m_item = "../x";
    d.OnButtonClicked();
    EXPECT_TRUE(d.m_processes.empty());
    EXPECT_EQ(light(d), QColor(Qt::red));
}

} // namespace

TEST_F(SyncServerTest, ServesNoBundleReachedThroughALink)
{
    // A received project may plant links where the bundle lies; the server answers only a
    // regular file in the real build folder, never the user's files the links name.
    namespace fs = std::filesystem;
    const std::string secret = "PK\x03\x04 the user's own file";
    m_root.write("home/demo_debug.bundle", secret);
    m_root.write("home/iOS/demo_debug.bundle", secret);
    m_root.write("Projects/demo/res/copy.bundle", secret);
    const std::string bundle = m_root.file("Projects/demo/build/iOS/demo_debug.bundle");
    struct Row { const char* what; std::function<void()> plant; };
    const Row rows[] = {
        {"the bundle a link out", [&] { fs::remove(bundle); fs::create_symlink(m_root.file("home/demo_debug.bundle"), bundle); }},
        {"the bundle a link inside", [&] { fs::remove(bundle); fs::create_symlink("../../res/copy.bundle", bundle); }},
        {"build/iOS a link", [&] {
             fs::remove_all(m_root.file("Projects/demo/build/iOS"));
             fs::create_directory_symlink(m_root.file("home"), m_root.file("Projects/demo/build/iOS"));
         }},
        {"the bundle a hard link to a file elsewhere", [&] {
             fs::remove(bundle);
             fs::create_hard_link(m_root.file("home/demo_debug.bundle"), bundle);
         }},
        {"build a link", [&] {
             fs::remove_all(m_root.file("Projects/demo/build"));
             fs::create_directory_symlink(m_root.file("home"), m_root.file("Projects/demo/build"));
         }},
    };
    const int port = freePort();
    ASSERT_GT(port, 0);
    SyncServerDialogController d(nullptr);
    ASSERT_TRUE(startLocal(d, port));
    for (const Row& row : rows) {
        fs::remove_all(m_root.file("Projects/demo/build"));
        m_root.write("Projects/demo/build/iOS/demo_debug.bundle", m_bundle);
        ASSERT_EQ(fetch(base(port) + "/curitem").status, 200) << row.what;
        row.plant();
        const Reply reply = fetch(base(port) + "/curitem");
        EXPECT_EQ(reply.status, 404) << row.what;
        EXPECT_FALSE(reply.body.contains("the user's own file")) << row.what;
    }
}

namespace {

/// The resident memory of process pid in KiB (0 when it cannot be read).
long residentKib(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

} // namespace

TEST(SyncServerLoad, ManySlowPhonesKeepItsMemoryBounded)
{
    // An 8 MB bundle asked for by 200 phones at once that then take nothing: the server may
    // answer some of them later, but its memory must not grow with their number.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed";
    mxtest::TempRoot root;
    std::string bundle(std::size_t(8) << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : bundle) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    const std::string path = root.write("Projects/demo/build/iOS/demo_debug.bundle", bundle);
    const int port = freePort();
    ASSERT_GT(port, 0);
    QProcess server;
    server.start(node, {QStringLiteral(MX_SOURCE_DIR "/data/tools/server/index.js"), QStringLiteral("1"),
                        QString::number(port), QStringLiteral("curitem"), QString::fromStdString(path),
                        QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(server.waitForStarted(5000));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetch(base + "/nothing").status == 404; }, 10000));
    const Reply first = fetch(base + "/curitem");
    ASSERT_EQ(first.status, 200);
    ASSERT_TRUE(first.body == QByteArray(bundle.data(), static_cast<int>(bundle.size())));
    const long idle = residentKib(server.processId());
    ASSERT_GT(idle, 0);

    std::vector<std::unique_ptr<QTcpSocket>> phones;
    for (int i = 0; i < 200; ++i) {
        auto phone = std::make_unique<QTcpSocket>();
        phone->setReadBufferSize(4096);  // takes a little, then nothing more
        QTcpSocket* raw = phone.get();
        QObject::connect(raw, &QTcpSocket::connected, raw,
                         [raw] { raw->write("GET /curitem HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
        phone->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        phones.push_back(std::move(phone));
    }
    long peak = idle;
    for (int look = 0; look < 30; ++look) {
        QTest::qWait(100);
        peak = std::max(peak, residentKib(server.processId()));
    }
    EXPECT_LT(peak - idle, 64L * 1024) << "from " << idle << " KiB to " << peak << " KiB";

    // Once the slow phones go, a phone is served the whole bundle again.
    phones.clear();
    Reply again;
    EXPECT_TRUE(QTest::qWaitFor([&] { again = fetch(base + "/curitem"); return again.status == 200; }, 10000))
        << again.status;
    EXPECT_EQ(again.body.size(), static_cast<int>(bundle.size()));
    server.closeWriteChannel();
    if (!server.waitForFinished(3000)) {
        server.kill();
        server.waitForFinished(3000);
    }
}

namespace {

/// The sync server's script run by node on 127.0.0.1 for bundle; stopped when it goes.
class NodeServer
{
public:
    /// limits, when given, shortens the server's rate check (its MX_SYNC_TEST_LIMITS).
    NodeServer(const std::string& bundle, int port, const QString& limits = QString())
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty() || port <= 0)
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("MX_SYNC_TEST_LIMITS"));
        if (!limits.isEmpty())
            environment.insert(QStringLiteral("MX_SYNC_TEST_LIMITS"), limits);
        m_process.setProcessEnvironment(environment);
        m_process.start(node, {QStringLiteral(MX_SOURCE_DIR "/data/tools/server/index.js"), QStringLiteral("1"),
                               QString::number(port), QStringLiteral("curitem"), QString::fromStdString(bundle),
                               QStringLiteral("127.0.0.1")});
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        m_ready = m_process.waitForStarted(5000) &&
                  QTest::qWaitFor([&] { return fetch(m_base + "/nothing").status == 404; }, 10000);
    }
    ~NodeServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool ready() const { return m_ready; }
    Reply get() const { return fetch(m_base + "/curitem"); }

private:
    QProcess m_process;
    QString m_base;
    bool m_ready = false;
};

/// A raw connection to the server from the loopback address from (127.0.0.x), which sends
/// request and then reads at most a few KiB.
std::unique_ptr<QTcpSocket> connectFrom(const QString& from, int port, const QByteArray& request)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(4096);
    socket->bind(QHostAddress(from));
    QTcpSocket* raw = socket.get();
    QObject::connect(raw, &QTcpSocket::connected, raw, [raw, request] {
        if (!request.isEmpty())
            raw->write(request);
    });
    socket->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return socket;
}

/// A bundle of size bytes that no other file has.
std::string bundleOf(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    bytes.replace(0, 4, "PK\x03\x04");
    return bytes;
}

} // namespace

// Connections that send no request (or stop in its headers) from 64 addresses fill every place:
// they are dropped within a few seconds and a phone is served. Two answers asked for at once by
// one slow phone: the second is told to come back, while another phone is served.
TEST(SyncServerLoad, IdleConnectionsGoAndEachPhoneHoldsOneAnswer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    mxtest::TempRoot root;
    const std::string bundle = bundleOf(std::size_t(8) << 20, 777);
    const std::string path = root.write("Projects/demo/build/iOS/demo_debug.bundle", bundle);
    const int port = freePort();
    NodeServer server(path, port);
    ASSERT_TRUE(server.ready());

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 64; ++i)
        idle.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(2 + i), port,
                                   i % 2 ? QByteArray("GET /curitem HTTP/1.1\r\nHost: 12") : QByteArray()));
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    Reply reply;
    EXPECT_TRUE(QTest::qWaitFor([&] { reply = server.get(); return reply.status == 200; }, 10000)) << reply.status;
    EXPECT_EQ(reply.body.size(), static_cast<int>(bundle.size()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(idle.begin(), idle.end(), [](const std::unique_ptr<QTcpSocket>& s) {
                return s->state() == QAbstractSocket::UnconnectedState;
            });
        },
        10000))
        << "idle connections still open after " << clock.elapsed() << " ms";
    EXPECT_LT(clock.elapsed(), 9000);
    idle.clear();

    const QByteArray get("GET /curitem HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto first = connectFrom(QStringLiteral("127.0.0.90"), port, get);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->bytesAvailable() > 0; }, 5000));
    EXPECT_TRUE(first->peek(64).startsWith("HTTP/1.1 200")) << first->peek(64).toStdString();
    auto second = connectFrom(QStringLiteral("127.0.0.90"), port, get);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->bytesAvailable() > 0; }, 5000));
    EXPECT_TRUE(second->peek(64).startsWith("HTTP/1.1 503")) << second->peek(64).toStdString();
    EXPECT_EQ(server.get().status, 200) << "another phone waits for the slow one";
}

// A loop swaps build/iOS between the real folder and a link to a folder of the user's whose
// bundle has the same name, as fast as it can, while a phone fetches the bundle: no answer ever
// holds the user's file.
TEST(SyncServerLoad, AFolderLinkSwappedInIsNeverFollowed)
{
    namespace fs = std::filesystem;
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    mxtest::TempRoot root;
    const std::string bundle = bundleOf(4096, 1);
    const std::string secret = bundleOf(4096, 2);
    const std::string path = root.write("Projects/demo/build/iOS/demo_debug.bundle", bundle);
    root.write("home/iOS/demo_debug.bundle", secret);
    root.write("home/build/iOS/demo_debug.bundle", secret);
    const std::string build = root.file("Projects/demo/build");
    fs::create_directory_symlink(root.file("home/iOS"), build + "/iOS.swap");
    fs::create_directory_symlink(root.file("home/build"), root.file("Projects/demo/build.swap"));
    const int port = freePort();
    NodeServer server(path, port);
    ASSERT_TRUE(server.ready());

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        const std::string pairs[2][2] = {{build + "/iOS", build + "/iOS.swap"},
                                         {build, root.file("Projects/demo/build.swap")}};
        for (long n = 0; !stop; ++n) {
            const auto& pair = pairs[(n / 2) % 4 == 3 ? 1 : 0];
            if (::renameat2(AT_FDCWD, pair[0].c_str(), AT_FDCWD, pair[1].c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    int served = 0;
    int leaked = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 4000 && served + leaked < 3000) {
        const Reply reply = server.get();
        if (reply.status != 200)
            continue;
        if (reply.body == QByteArray(secret.data(), static_cast<int>(secret.size())))
            ++leaked;
        else if (reply.body == QByteArray(bundle.data(), static_cast<int>(bundle.size())))
            ++served;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, 0) << "of " << served + leaked << " answers";
    EXPECT_GT(served, 0) << "the loop left no moment to serve the bundle";
    EXPECT_GT(swaps.load(), 100);
}

namespace {

bool haveNode() { return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(); }

std::string address(int third, int fourth) { return "127.0." + std::to_string(third) + "." + std::to_string(fourth); }

} // namespace

// Eight addresses hold eight idle connections each, every connection the server keeps, and eight
// more each hold an answer read at four times the minimum rate, every answer it sends at once;
// all of them come back as soon as the server lets one go. Phones at further addresses are still
// answered, each with the whole bundle (the last one reads it at 2 MiB a second while the others
// come back), under the shipped limits.
TEST(SyncServerShare, OneMorePhoneIsAnsweredWhileOthersHoldEverySlot)
{
    if (!haveNode())
        GTEST_SKIP() << "node is not installed";
    mxtest::TempRoot root;
    const std::string bundle = bundleOf(std::size_t(8) << 20, 4242);
    const int port = freePort();
    NodeServer server(root.write("Projects/demo/build/iOS/demo_debug.bundle", bundle), port);
    ASSERT_TRUE(server.ready());

    std::vector<std::string> crowd;
    for (int i = 1; i <= 8; ++i)
        crowd.push_back(address(1, i));
    mxtest::IdleCrowd idle(crowd, 8, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.open() == 64; }, 10000)) << idle.open();
    std::vector<std::unique_ptr<mxtest::SlowReader>> readers;
    for (int i = 1; i <= 8; ++i)
        readers.push_back(std::make_unique<mxtest::SlowReader>(address(2, i), port, "/curitem", 4 * 16384.0, true));
    const auto holding = [&] {
        return std::count_if(readers.begin(), readers.end(), [](const auto& r) { return r->holding(); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding() == 8; }, 10000)) << holding() << " answers held";

    const QByteArray whole(bundle.data(), static_cast<int>(bundle.size()));
    for (int phone = 1; phone <= 3; ++phone) {
        Reply reply;
        int asked = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                ++asked;
                reply = mxtest::httpGetFrom(address(3, phone), port, "/curitem", phone == 3 ? 2 << 20 : 0);
                return reply.status == 200;
            },
            20000))
            << "phone " << phone << ": " << reply.status << " after " << asked << " requests";
        EXPECT_TRUE(reply.body == whole) << "phone " << phone << ": " << reply.body.size() << " bytes";
    }
}

// A phone that takes 1 KiB a second is dropped once a window of the rate check has passed, and
// its address is answered again; one beside it at four times the minimum rate keeps its answer.
// With a shortened check and with the shipped limits (16 KiB a second over 10 s), side by side.
TEST(SyncServerShare, ReadersBelowTheMinimumRateAreDropped)
{
    if (!haveNode())
        GTEST_SKIP() << "node is not installed";
    struct Row
    {
        const char* what;
        QString limits;
        double minRate;
        double windowSeconds;
    };
    const Row rows[] = {
        {"a 2 s window", QStringLiteral("minRate=262144,window=2000"), 262144, 2},
        {"the shipped limits", QString(), 16384, 10},
    };
    mxtest::TempRoot root;
    const std::string bundle = bundleOf(std::size_t(8) << 20, 99);
    const std::string path = root.write("Projects/demo/build/iOS/demo_debug.bundle", bundle);
    const QByteArray whole(bundle.data(), static_cast<int>(bundle.size()));
    struct Run
    {
        std::unique_ptr<NodeServer> server;
        int port = 0;
        std::unique_ptr<mxtest::SlowReader> slow, kept;
    };
    std::vector<Run> runs;
    for (const Row& row : rows) {
        Run run;
        run.port = freePort();
        run.server = std::make_unique<NodeServer>(path, run.port, row.limits);
        ASSERT_TRUE(run.server->ready()) << row.what;
        const int n = static_cast<int>(runs.size());
        run.slow = std::make_unique<mxtest::SlowReader>(address(4, 2 * n + 1), run.port, "/curitem", 1024.0);
        run.kept = std::make_unique<mxtest::SlowReader>(address(4, 2 * n + 2), run.port, "/curitem", 4 * row.minRate);
        runs.push_back(std::move(run));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Row& row = rows[i];
        Run& run = runs[i];
        EXPECT_TRUE(QTest::qWaitFor([&] { return run.slow->ended(); }, static_cast<int>(row.windowSeconds * 1000) + 10000))
            << row.what << ": the slow reader still holds its answer after " << run.slow->received() << " bytes";
        EXPECT_EQ(run.slow->status(), 200) << row.what;
        EXPECT_LT(run.slow->received(), static_cast<std::int64_t>(bundle.size() / 2)) << row.what;
        // The reader above the minimum keeps its answer for a quarter window more at its rate.
        const std::int64_t then = run.kept->received();
        (void)QTest::qWaitFor([&] { return run.kept->ended() || run.kept->received() > then + row.minRate * row.windowSeconds; },
                        static_cast<int>(row.windowSeconds * 1000) + 10000);
        EXPECT_TRUE(run.kept->holding()) << row.what << ": dropped after " << run.kept->received() << " bytes";
        const Reply again = mxtest::httpGetFrom(address(4, 2 * static_cast<int>(i) + 1), run.port, "/curitem");
        EXPECT_EQ(again.status, 200) << row.what;
        EXPECT_TRUE(again.body == whole) << row.what << ": " << again.body.size() << " bytes";
    }
}
