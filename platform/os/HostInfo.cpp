/*
 * Gathers facts about the host: its name, the IPv4 addresses of interfaces that are up, the
 * video-capture nodes listed under a sysfs class directory, and ANSI colour codes for standard
 * output. videoDevices walks the sysfs entries and asks each matching device node for its
 * capabilities through capturesVideo. When a node cannot be asked, nodeIndex decides instead; the
 * nodes left are sorted by the number in their name. videoDeviceNames keeps only their names, and
 * consoleColour relies on stdoutIsTerminal, so redirected output gets no escape codes.
 */
#include "platform/os/HostInfo.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

namespace fs = std::filesystem;

namespace mxos {

namespace {

/// Whether the device node captures video frames: 1 yes, 0 no, -1 it cannot be asked.
int capturesVideo(const std::string& devNode)
{
    const int fd = ::open(devNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A node that cannot be opened (absent, or no permission) gives -1, so the caller falls back
    // on the sysfs index.
    if (fd < 0)
        return -1;
    v4l2_capability cap{};
    const int rc = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
    ::close(fd);
    if (rc != 0)
        return -1;
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
    // covers the whole device; without the check a camera's metadata node would pass as a capture
    // node.
    const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) ? 1 : 0;
}

/// The sysfs "index" attribute of a node: 0 for the first node of a device, -1 when absent.
int nodeIndex(const fs::path& sysNode)
{
    std::ifstream in(sysNode / "index");
    int index = -1;
    // A missing file or non-numeric content fails the extraction and gives -1.
    if (in >> index)
        return index;
    return -1;
}

} // namespace

std::string hostName()
{
    // HOST_NAME_MAX is 64 on Linux; a larger buffer leaves room for any system.
    std::string name(256, '\0');
    // One byte is held back so a truncated name still ends in a null, which resize then cuts at.
    if (gethostname(name.data(), name.size() - 1) != 0)
        return std::string();
    name.resize(name.find('\0'));
    return name;
}

std::vector<std::string> ipv4Addresses()
{
    std::vector<std::string> out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        // The address check below also drops loopback addresses that appear on other interfaces.
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                out.push_back(ip.toString().toStdString());
        }
    }
    if (out.empty())
        out.emplace_back("127.0.0.1");
    return out;
}

std::vector<VideoDevice> videoDevices(const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<VideoDevice> out;
    std::error_code ec;
    fs::directory_iterator it(fs::path(sysRoot), ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string node = it->path().filename().string();
        // Only "video" followed by digits passes: "video" alone and names like "video0-meta" are
        // skipped, and at most six digits keeps atoi within int range; "video12" gives index 12.
        if (node.rfind("video", 0) != 0 || node.size() == 5)
            continue;
        const std::string digits = node.substr(5);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
            || digits.size() > 6)
            continue;
        int captures = capturesVideo((fs::path(devRoot) / node).string());
        if (captures < 0)
            captures = nodeIndex(it->path()) <= 0 ? 1 : 0;
        if (captures == 0)
            continue;
        VideoDevice dev;
        dev.index = std::atoi(digits.c_str());
        std::ifstream in(it->path() / "name");
        std::getline(in, dev.name);
        // Trailing newline, carriage return and spaces are trimmed; an empty name then falls back
        // to the node name, such as "video0".
        while (!dev.name.empty() && (dev.name.back() == '\n' || dev.name.back() == '\r'
                                     || dev.name.back() == ' '))
            dev.name.pop_back();
        if (dev.name.empty())
            dev.name = node;
        out.push_back(std::move(dev));
    }
    // Directory order is unspecified, so the result is sorted by index.
    std::sort(out.begin(), out.end(),
              [](const VideoDevice& a, const VideoDevice& b) { return a.index < b.index; });
    return out;
}

std::vector<std::string> videoDeviceNames(const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<std::string> names;
    for (const VideoDevice& d : videoDevices(sysRoot, devRoot))
        names.push_back(d.name);
    return names;
}

bool stdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

std::string consoleColour(ConsoleColour colour)
{
    if (!stdoutIsTerminal())
        return std::string();
    switch (colour) {
    case ConsoleColour::Red:
        return "\033[31m";
    case ConsoleColour::Yellow:
        return "\033[33m";
    case ConsoleColour::Green:
        return "\033[32m";
    // Default breaks out to the reset sequence returned below.
    case ConsoleColour::Default:
        break;
    }
    return "\033[0m";
}

} // namespace mxos
