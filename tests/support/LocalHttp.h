#pragma once

// Fetching from a server the test started on this machine, and finding a port for one; phones at
// loopback addresses of their own (127.x.y.z), some of which read slowly or only hold connections.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

/// A TCP connection to 127.0.0.1:port made from the loopback address from, each send and receive
/// waiting at most 5 s; -1 when it cannot be made.
inline int openFrom(const std::string& from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Whether the server has closed or reset connection fd; the kernel knows at once, even while
/// what the server sent before is still unread.
inline bool endedByServer(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state != TCP_ESTABLISHED;
}

/// The request for path that a phone sends.
inline std::string getRequest(const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

/// GETs path from 127.0.0.1:port as a phone at the address from that reads as fast as it can, or
/// at most bytesPerSecond when that is given; status 0 when no whole answer came within 30 s.
inline HttpReply httpGetFrom(const std::string& from, int port, const std::string& path, double bytesPerSecond = 0)
{
    HttpReply out;
    const int fd = openFrom(from, port);
    if (fd < 0)
        return out;
    const std::string request = getRequest(path);
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        ssize_t n = 1;
        while (n > 0 && std::chrono::steady_clock::now() < start + std::chrono::seconds(30)) {
            std::size_t size = sizeof buffer;
            if (bytesPerSecond > 0) {
                const double allowed = bytesPerSecond *
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
                    static_cast<double>(answer.size());
                if (allowed < 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                size = std::min(size, static_cast<std::size_t>(allowed));
            }
            n = ::recv(fd, buffer, size, 0);
            if (n > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (n < 0)
            answer.clear();
    }
    ::close(fd);
    const std::size_t head = answer.find("\r\n\r\n");
    const std::size_t length = answer.find("Content-Length: ");
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || head == std::string::npos || length == std::string::npos ||
        length > head)
        return out;
    const std::string body = answer.substr(head + 4);
    if (std::to_string(body.size()) != answer.substr(length + 16, answer.find("\r\n", length) - length - 16))
        return out;  // cut short
    out.status = std::atoi(answer.c_str() + 9);
    out.body = QByteArray(body.data(), static_cast<int>(body.size()));
    return out;
}

/// A phone at the address from that asks 127.0.0.1:port for path and then takes at most
/// bytesPerSecond of the answer (its bytes counted from the request on, so that a late turn of its
/// thread catches up), on a thread of its own. With comeBack it asks again whenever the server
/// ends its connection.
class SlowReader
{
public:
    SlowReader(std::string from, int port, std::string path, double bytesPerSecond, bool comeBack = false)
        : m_thread([=] { run(from, port, path, bytesPerSecond, comeBack); })
    {
    }
    ~SlowReader()
    {
        m_stop = true;
        m_thread.join();
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    /// The status of the answer on the current connection; 0 before its first line came.
    int status() const { return m_status; }
    /// Whether the server ended the current connection (without comeBack, the only one).
    bool ended() const { return m_ended; }
    /// Whether an answer with the bundle is being taken right now.
    bool holding() const { return !m_ended && m_status == 200; }
    /// The bytes taken on the current connection.
    std::int64_t received() const { return m_received; }

private:
    void run(const std::string& from, int port, const std::string& path, double rate, bool comeBack)
    {
        using Clock = std::chrono::steady_clock;
        const std::string request = getRequest(path);
        while (!m_stop) {
            const int fd = openFrom(from, port);
            const Clock::time_point start = Clock::now();
            std::string head;
            std::int64_t got = 0;
            if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
                char buffer[65536];
                while (!m_stop) {
                    const double allowed = rate * std::chrono::duration<double>(Clock::now() - start).count() - got;
                    if (allowed >= 1) {
                        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, static_cast<std::size_t>(allowed)), MSG_DONTWAIT);
                        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                            break;
                        if (n > 0) {
                            got += n;
                            m_received = got;
                            if (head.size() < 12)
                                head.append(buffer, std::min(12 - head.size(), static_cast<std::size_t>(n)));
                            if (head.size() == 12 && m_status == 0)
                                m_status = std::atoi(head.c_str() + 9);
                        }
                    }
                    if (endedByServer(fd))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            m_ended = !m_stop;
            if (fd >= 0)
                ::close(fd);
            if (!comeBack)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_status = 0;
            m_received = 0;
            m_ended = false;
        }
        while (!m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_status{0};
    std::atomic<std::int64_t> m_received{0};
    std::thread m_thread;
};

/// perAddress connections to 127.0.0.1:port from each of the addresses that send nothing, held on
/// a thread of their own: each one the server ends or refuses is opened again.
class IdleCrowd
{
public:
    IdleCrowd(std::vector<std::string> addresses, int perAddress, int port)
        : m_thread([=] { run(addresses, perAddress, port); })
    {
    }
    ~IdleCrowd()
    {
        m_stop = true;
        m_thread.join();
    }
    IdleCrowd(const IdleCrowd&) = delete;
    IdleCrowd& operator=(const IdleCrowd&) = delete;

    /// The connections open right now.
    int open() const { return m_open; }

private:
    void run(const std::vector<std::string>& addresses, int perAddress, int port)
    {
        std::vector<std::pair<std::string, int>> places;
        for (const std::string& address : addresses)
            for (int i = 0; i < perAddress; ++i)
                places.emplace_back(address, -1);
        while (!m_stop) {
            int open = 0;
            for (auto& [address, fd] : places) {
                if (fd >= 0 && endedByServer(fd)) {
                    ::close(fd);
                    fd = -1;
                }
                if (fd < 0)
                    fd = openFrom(address, port);
                open += fd >= 0 && !endedByServer(fd);
            }
            m_open = open;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (auto& place : places)
            if (place.second >= 0)
                ::close(place.second);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::thread m_thread;
};

} // namespace mxtest
