// The camera list: only device nodes that capture video frames are offered.
#include <gtest/gtest.h>

#include "platform/os/HostInfo.h"
#include "support/TempRoot.h"

TEST(VideoDevices, MetadataNodesOfACameraAreLeftOut)
{
    // One webcam gives two nodes: the capture node (index 0) and its metadata node (index 1).
    mxtest::TempRoot sys;
    sys.write("video0/name", "HD Webcam\n");
    sys.write("video0/index", "0\n");
    sys.write("video1/name", "HD Webcam\n");
    sys.write("video1/index", "1\n");
    sys.write("video4/name", "Capture Card\n");  // no index attribute: a node of its own
    sys.write("video6/name", "Second Webcam\n");
    sys.write("video6/index", "0\n");
    // Device nodes that cannot be asked (plain files here) leave the decision to the index.
    mxtest::TempRoot dev;
    for (const char* node : {"video0", "video1", "video4", "video6"})
        dev.write(node, "");
    const std::vector<mxos::VideoDevice> devices = mxos::videoDevices(sys.path(), dev.path());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].index, 0);
    EXPECT_EQ(devices[1].index, 4);
    EXPECT_EQ(devices[2].index, 6);
    const std::vector<std::string> names = {"HD Webcam", "Capture Card", "Second Webcam"};
    EXPECT_EQ(mxos::videoDeviceNames(sys.path(), dev.path()), names);
}
