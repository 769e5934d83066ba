#pragma once

#include <string>
#include <vector>

namespace mxos {

/// This computer's name (gethostname); empty when it cannot be read.
std::string hostName();

/// Dotted IPv4 addresses of the network interfaces that are up, loopback excluded, in interface
/// order; "127.0.0.1" alone when there is no other.
std::vector<std::string> ipv4Addresses();

/// One video-capture device node.
struct VideoDevice
{
    int index = -1;    ///< N of /dev/videoN (the camera index to open)
    std::string name;  ///< the driver's device name
};

/// Video devices listed under sysRoot (normally /sys/class/video4linux) that capture video
/// frames, sorted by index. A camera usually has a second node for its metadata; such nodes are
/// left out. The device node devRoot/videoN is asked for its capabilities; when it cannot be
/// asked, the node's "index" attribute decides (0, or none, is the capture node).
std::vector<VideoDevice> videoDevices(const std::string& sysRoot = "/sys/class/video4linux",
                                      const std::string& devRoot = "/dev");
/// The names of videoDevices(), in the same order.
std::vector<std::string> videoDeviceNames(const std::string& sysRoot = "/sys/class/video4linux",
                                          const std::string& devRoot = "/dev");

/// Console text colours.
enum class ConsoleColour { Default, Red, Yellow, Green };

/// True when the standard output is a terminal.
bool stdoutIsTerminal();
/// The ANSI sequence that selects colour on the standard output; empty when stdout is not a
/// terminal.
std::string consoleColour(ConsoleColour colour);

} // namespace mxos
