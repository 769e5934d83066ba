// The face-tracking layer's contract: handles, parameters, bindings, rendering, faces, bad input.
#include "platform/tavo/tavo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An empty zip archive is a bundle with nothing to draw.
const std::string kZip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
// A 1 x 1 opaque red PNG: a picture bundle.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63"
    "\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x56\xc7\x2f\x0d\x00\x00\x00\x00\x49\x45\x4e\x44"
    "\xae\x42\x60\x82",
    70);

// Wraps mxCreateItemFromPackage for a whole byte string; the tests below expect a positive handle
// for a usable bundle and 0 for anything refused.
int create(const std::string& bytes)
{
    return mxCreateItemFromPackage(bytes.data(), static_cast<int>(bytes.size()));
}

// Reads back every recorded call as text, in the order the calls were made.
std::vector<std::string> calls()
{
    std::vector<std::string> out;
    for (int i = 0; i < mxTestCallCount(); ++i) {
        // A 256-byte buffer is ample for the call texts checked here.
        std::string text(256, '\0');
        const int n = mxTestGetCall(i, &text[0], static_cast<int>(text.size()));
        // The returned count includes the terminating zero, so n - 1 characters are kept:
        // "mxSetFocalLengthScale(1.500000)" gives 32 and keeps 31. A result of 0 or less gives an
        // empty string.
        text.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
        out.push_back(text);
    }
    return out;
}

class TavoTest : public ::testing::Test
{
protected:
    // The reset runs both before and after each test so that no test depends on what an earlier
    // one left behind.
    void SetUp() override { mxTestReset(); }
    void TearDown() override { mxTestReset(); }
};

TEST_F(TavoTest, SetupChecksItsInput)
{
    // A null pointer and sizes of zero or below are refused with 0 even when a real bundle is
    // passed; only the full empty archive is accepted.
    EXPECT_EQ(mxSetup(nullptr, 10, nullptr), 0);
    EXPECT_EQ(mxSetup(kZip.data(), 0, nullptr), 0);
    EXPECT_EQ(mxSetup(kZip.data(), -3, nullptr), 0);
    EXPECT_EQ(mxSetup(kZip.data(), static_cast<int>(kZip.size()), nullptr), 1);
    EXPECT_NE(std::string(mxGetVersion()), "");
    EXPECT_EQ(mxLoadAnimModel(nullptr, 4), 0);
    EXPECT_EQ(mxLoadTongueModel(kZip.data(), 4), 1);
}

TEST_F(TavoTest, ValidBundlesGetIncreasingHandlesOthersZero)
{
    struct Row { std::string bytes; bool valid; };
    const std::vector<Row> rows = {
        {kZip, true}, {kPng, true}, {kZip, true},
        {std::string("PK\x03\x04rest-of-archive", 19), false},  // a zip header and nothing behind it
        {kPng.substr(0, 40), false},                             // a truncated picture
        {std::string("GIF89a...", 9), false},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), false},
        {std::string("not a bundle"), false}, {std::string("PK"), false},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false}, {std::string(), false},
    };
    // This starts at 0, so the first valid handle must already be positive, and each later valid
    // handle must exceed the one before it.
    int last = 0;
    for (const Row& row : rows) {
        const int h = create(row.bytes);
        if (row.valid) {
            EXPECT_GT(h, last) << row.bytes;
            last = h;
        } else {
            EXPECT_EQ(h, 0) << row.bytes;
        }
    }
    EXPECT_EQ(mxCreateItemFromPackage(nullptr, 20), 0);
    EXPECT_EQ(mxCreateItemFromPackage(kZip.data(), -1), 0);

    // Handles are never reused, not even after a destroy or a reset.
    EXPECT_EQ(mxDestroyItem(last), 1);
    // A second destroy of the same handle finds nothing and returns 0.
    EXPECT_EQ(mxDestroyItem(last), 0);
    mxTestReset();
    // Even after a reset, the next handle is still higher than the highest one given out before
    // it.
    EXPECT_GT(create(kZip), last);
}

TEST_F(TavoTest, ParametersRoundTripPerItem)
{
    const int a = create(kZip);
    const int b = create(kZip);
    EXPECT_EQ(mxItemSetParamd(a, "alpha", 0.25), 1);
    EXPECT_EQ(mxItemSetParamd(b, "alpha", 2.0), 1);
    EXPECT_DOUBLE_EQ(mxItemGetParamd(a, "alpha"), 0.25);
    EXPECT_DOUBLE_EQ(mxItemGetParamd(b, "alpha"), 2.0);
    // A name that was never set reads as 0.0, the same value a failed read gives.
    EXPECT_DOUBLE_EQ(mxItemGetParamd(a, "missing"), 0.0);

    const double v[3] = {1.5, 2.5, 3.5};
    EXPECT_EQ(mxItemSetParamdv(a, "colour", v, 3), 1);
    // Reading a list as a single number yields its first element, 1.5 here.
    EXPECT_DOUBLE_EQ(mxItemGetParamd(a, "colour"), 1.5);

    EXPECT_EQ(mxItemSetParams(a, "name", "héllo world"), 1);
    std::vector<char> buf(512, 'x');
    // sizeof counts the terminating zero, so the call returns the bytes written including it.
    EXPECT_EQ(mxItemGetParams(a, "name", buf.data(), 512), static_cast<int>(sizeof("héllo world")));
    EXPECT_STREQ(buf.data(), "héllo world");
    EXPECT_EQ(mxItemSetParams(a, "empty", ""), 1);
    EXPECT_EQ(mxItemGetParams(a, "empty", buf.data(), 512), 1);  // > 0: the buffer holds ""
    // Too small a buffer, a number read as text, or a missing name: 0 and the buffer untouched.
    char small[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(mxItemGetParams(a, "name", small, 4), 0);
    EXPECT_EQ(small[0], 'q');
    EXPECT_EQ(mxItemGetParams(a, "alpha", buf.data(), 512), 0);
    EXPECT_EQ(mxItemGetParams(a, "nothing", buf.data(), 512), 0);

    // Overwriting changes the kind.
    EXPECT_EQ(mxItemSetParamd(a, "name", 7.0), 1);
    EXPECT_DOUBLE_EQ(mxItemGetParamd(a, "name"), 7.0);
    EXPECT_EQ(mxItemGetParams(a, "name", buf.data(), 512), 0);
}

TEST_F(TavoTest, ParameterCallsRefuseBadInput)
{
    const int a = create(kZip);
    char buf[16];
    // Handles that were never created (a + 100, or 0), a null name or an empty name are each
    // refused before anything is stored.
    EXPECT_EQ(mxItemSetParamd(a + 100, "x", 1.0), 0);
    EXPECT_EQ(mxItemSetParamd(0, "x", 1.0), 0);
    EXPECT_EQ(mxItemSetParamd(a, nullptr, 1.0), 0);
    EXPECT_EQ(mxItemSetParamd(a, "", 1.0), 0);
    EXPECT_EQ(mxItemSetParamdv(a, "v", nullptr, 3), 0);
    EXPECT_EQ(mxItemSetParamdv(a, "v", nullptr, 0), 1);  // an empty list is a value
    EXPECT_EQ(mxItemSetParams(a, "s", nullptr), 0);
    EXPECT_DOUBLE_EQ(mxItemGetParamd(a, nullptr), 0.0);
    // A null buffer or a zero size is refused even though "s" is never set here.
    EXPECT_EQ(mxItemGetParams(a, "s", nullptr, 16), 0);
    EXPECT_EQ(mxItemGetParams(a, "s", buf, 0), 0);
    // A destroyed item keeps nothing.
    EXPECT_EQ(mxItemSetParamd(a, "x", 1.0), 1);
    mxDestroyItem(a);
    EXPECT_DOUBLE_EQ(mxItemGetParamd(a, "x"), 0.0);
}

TEST_F(TavoTest, BindAndUnbind)
{
    const int ctl = create(kZip);
    const int item = create(kZip);
    const int other = create(kPng);
    EXPECT_EQ(mxBindItems(ctl, &item, 1), 1);
    EXPECT_EQ(mxTestIsBound(ctl, item), 1);
    // A binding that already exists is refused rather than counted twice.
    EXPECT_EQ(mxBindItems(ctl, &item, 1), 0);  // already bound
    EXPECT_EQ(mxTestIsBound(ctl, other), 0);

    // 999 is used as a handle this test never created.
    const int bad = 999;
    EXPECT_EQ(mxBindItems(bad, &item, 1), 0);      // unknown controller
    EXPECT_EQ(mxBindItems(ctl, &bad, 1), 0);       // unknown item
    EXPECT_EQ(mxBindItems(ctl, &ctl, 1), 0);       // not to itself
    EXPECT_EQ(mxBindItems(ctl, nullptr, 1), 0);
    EXPECT_EQ(mxBindItems(ctl, &other, 0), 0);

    EXPECT_EQ(mxUnbindItems(ctl, &item, 1), 1);
    EXPECT_EQ(mxTestIsBound(ctl, item), 0);
    EXPECT_EQ(mxUnbindItems(ctl, &item, 1), 0);

    // Destroying either side drops the binding.
    mxBindItems(ctl, &other, 1);
    mxDestroyItem(other);
    EXPECT_EQ(mxTestIsBound(ctl, other), 0);
    mxBindItems(ctl, &item, 1);
    mxDestroyItem(ctl);
    EXPECT_EQ(mxTestIsBound(ctl, item), 0);
}

TEST_F(TavoTest, RenderChecksItsArgumentsAndCopiesTheInput)
{
    // A bundle with nothing to draw on a frame without a face: the output is the input.
    const int item = create(kZip);
    // Four bytes per pixel for a 3 x 2 frame gives 24 bytes. The values i * 7 wrap modulo 256, so
    // every byte differs and any reordering would show.
    std::vector<unsigned char> in(4 * 3 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 7);
    const std::vector<unsigned char> original = in;
    // The zero handle in the list does not make the render fail.
    const int items[2] = {item, 0};
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_EQ(mxRenderItemsEx(4, out.data(), 4, in.data(), 3, 2, 1, items, 2), 1);
    EXPECT_EQ(out, original);
    EXPECT_EQ(in, original);

    // Each of these calls changes one argument of an otherwise accepted call: 3 for the first
    // argument, a null input, a zero fifth argument, and a null item list with a count of 2. A
    // null list with a count of 0 is accepted.
    EXPECT_EQ(mxRenderItemsEx(3, in.data(), 4, in.data(), 3, 2, 2, items, 2), 0);
    EXPECT_EQ(mxRenderItemsEx(4, in.data(), 4, nullptr, 3, 2, 2, items, 2), 0);
    EXPECT_EQ(mxRenderItemsEx(4, in.data(), 4, in.data(), 0, 2, 2, items, 2), 0);
    EXPECT_EQ(mxRenderItemsEx(4, in.data(), 4, in.data(), 3, 2, 2, nullptr, 2), 0);
    EXPECT_EQ(mxRenderItemsEx(4, in.data(), 4, in.data(), 3, 2, 2, nullptr, 0), 1);
}

TEST_F(TavoTest, NoFaceWithoutTheHookSimulatedFacesOtherwise)
{
    float points[MX_LANDMARK_FLOATS] = {};
    // With no simulated faces, tracking reports none, reads fail and the identifier is -1.
    EXPECT_EQ(mxIsTracking(), 0);
    EXPECT_EQ(mxGetFaceInfo(0, "landmarks", points, MX_LANDMARK_FLOATS), 0);
    EXPECT_EQ(mxGetFaceIdentifier(0), -1);

    std::vector<float> landmarks(2 * MX_LANDMARK_FLOATS);
    for (size_t i = 0; i < landmarks.size(); ++i)
        landmarks[i] = static_cast<float>(i);
    const int ids[2] = {41, 42};
    ASSERT_EQ(mxTestSimulateFaces(2, ids, landmarks.data()), 1);
    EXPECT_EQ(mxIsTracking(), 2);
    EXPECT_EQ(mxGetFaceIdentifier(1), 42);
    EXPECT_EQ(mxGetFaceIdentifier(2), -1);
    ASSERT_EQ(mxGetFaceInfo(1, "landmarks", points, MX_LANDMARK_FLOATS), 1);
    // landmarks[i] is i, so face 1's block starts at MX_LANDMARK_FLOATS. A first value of 150 and
    // a last value of 299 show that the block is 150 floats wide.
    EXPECT_FLOAT_EQ(points[0], 150.0f);
    EXPECT_FLOAT_EQ(points[149], 299.0f);
    // A buffer one float short of a full set is refused.
    EXPECT_EQ(mxGetFaceInfo(0, "landmarks", points, 149), 0);
    EXPECT_EQ(mxGetFaceInfo(0, "pose", points, MX_LANDMARK_FLOATS), 0);
    EXPECT_EQ(mxGetFaceInfo(0, nullptr, points, MX_LANDMARK_FLOATS), 0);
    EXPECT_EQ(mxGetFaceInfo(0, "landmarks", nullptr, MX_LANDMARK_FLOATS), 0);

    // The face limit caps what is reported.
    EXPECT_EQ(mxSetMaxFaces(1), 1);
    // Lowering the limit to 1 caps the two simulated faces at once, without simulating again.
    EXPECT_EQ(mxIsTracking(), 1);
    EXPECT_EQ(mxSetMaxFaces(0), 1);  // ignored
    mxSetMaxFaces(4);
    // Zero faces with null arrays clears the simulation, while a negative count is refused.
    EXPECT_EQ(mxTestSimulateFaces(0, nullptr, nullptr), 1);
    EXPECT_EQ(mxIsTracking(), 0);
    EXPECT_EQ(mxTestSimulateFaces(-1, nullptr, nullptr), 0);
}

TEST_F(TavoTest, RecordsCallsOnlyWhileRecording)
{
    const int item = create(kZip);
    EXPECT_EQ(mxTestCallCount(), 0);
    mxTestRecordCalls(1);
    const double v[2] = {1.0, 2.0};
    mxItemSetParamd(item, "alpha", 0.5);
    mxItemSetParamdv(item, "vec", v, 2);
    mxItemSetParams(item, "text", "abc");
    // The call is recorded even though binding an item to itself is refused, so the log follows
    // calls, not outcomes.
    mxBindItems(item, &item, 1);
    mxSetFocalLengthScale(1.5f);
    // Numbers are written with six decimals, lists in brackets and strings without quotes.
    const std::vector<std::string> expected = {
        "mxItemSetParamd(" + std::to_string(item) + ",alpha,0.500000)",
        "mxItemSetParamdv(" + std::to_string(item) + ",vec,[1.000000,2.000000])",
        "mxItemSetParams(" + std::to_string(item) + ",text,abc)",
        "mxBindItems(" + std::to_string(item) + ",[" + std::to_string(item) + "],1)",
        "mxSetFocalLengthScale(1.500000)",
    };
    EXPECT_EQ(calls(), expected);
    char tiny[4];
    // Four bytes cannot hold any recorded call, and index 99 is past the five entries; both give
    // 0.
    EXPECT_EQ(mxTestGetCall(0, tiny, 4), 0);
    EXPECT_EQ(mxTestGetCall(99, tiny, 4), 0);
    mxTestRecordCalls(0);
    mxItemSetParamd(item, "alpha", 0.5);
    // Once recording is off, the later call is not added and the count stays at five.
    EXPECT_EQ(mxTestCallCount(), 5);
}

} // namespace
