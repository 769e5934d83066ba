// A reason carried up from a lower layer in a std::string: the console reads the English line,
// the screen reads it with every name, path and tool text as it was written, whatever bytes
// they hold, and a broken frame never loses the text around it.
#include <string>

#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/gui/ReasonText.h"
#include "platform/os/Reason.h"
#include "support/TempRoot.h"

namespace {

using mx::Reason;
namespace reasons = mx::reasons;

TEST(CarriedReason, NamesReachTheConsoleAndTheScreenAsWritten)
{
    // Names built from the reasons' own words, places and the frame bytes themselves.
    const std::string names[] = {
        "missing x",
        "empty picture",
        "Permission denied",
        "x is a folder",
        "50%2 done %1",
        "a\x02" "b\x03" "c\x0e" "1d\x0f" "e\x10" "f",
        "\xe9\xa1\xb9\xe7\x9b\xae/\xe5\x9b\xbe.png",  // 项目/图.png
        "",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string carried =
            Reason(reasons::CannotWrite).arg("/p/" + name).argCarried(mx::systemReason(EACCES));
        const std::string english = "cannot write '/p/" + name + "': Permission denied";
        EXPECT_EQ(mx::plainText(carried), english);
        // Without a catalogue the screen reads the English line, byte for byte.
        EXPECT_EQ(mx::shownText(carried).toStdString(), english);

        // A reason nested in another, inside text a caller composed around it.
        const std::string nested = "Pack failed: " +
                                   Reason(reasons::BundleRefused)
                                       .arg(Reason(reasons::EntryTooLarge).arg(name).arg(7).arg(5))
                                       .carried() +
                                   " (50%2 done)";
        const std::string nestedEnglish = "Pack failed: the bundle is refused: " + name +
                                          " holds 7 bytes, more than a bundle file may (5) (50%2 done)";
        EXPECT_EQ(mx::plainText(nested), nestedEnglish);
    }
}

TEST(CarriedReason, BrokenFramesAreShownAsTheirText)
{
    const std::string whole = Reason(reasons::MissingEntry).arg("mesh.bin");
    const struct
    {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"cut after the argument", whole.substr(0, whole.size() - 1), "missing mesh.bin"},
        {"cut inside the argument", whole.substr(0, whole.size() - 4), "missing mesh.b"},
        {"a stray close", "before\x03 after", "before after"},
        {"a place without its digit", std::string("x\x02y\x0e"), "xy"},
        {"an escape at the end", std::string("tail\x10"), "tail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mx::shownText(c.text).toStdString(), c.shown);
    }
}

TEST(CarriedReason, EverySystemErrorReadsAsTheSystemSaysIt)
{
    for (int err : {ENOENT, EACCES, EPERM, ENOSPC, EROFS, ELOOP, ENOTDIR, EISDIR, EEXIST, EIO, ENOTEMPTY, EXDEV,
                    EDQUOT, ENAMETOOLONG, EBUSY, EMFILE}) {
        SCOPED_TRACE(err);
        EXPECT_EQ(mx::plainText(mx::systemReason(err)), std::strerror(err));
    }
}

TEST(CarriedReason, TheConsoleAndTheLogReadTheEnglishLine)
{
    const std::string carried = Reason(reasons::LinkedFolderNotUsed).arg("out").arg("/p/missing x").arg("../home");
    const std::string english = "'out' in '/p/missing x' is a link to '../home'; linked folders are not used";
    {
        TraceCapture console;
        mxTrace("pack refused: %s\n", carried.c_str());
        printWarning("%s\n", carried.c_str());
        EXPECT_EQ(console.text(), "pack refused: " + english + "\n" + english + "\n");
    }
    mxtest::TempRoot root;
    const std::string log = root.file("editor.log");
    ASSERT_TRUE(openLogFile(log.c_str()));
    MX_LOG_INFO("refused: %s\n", carried.c_str());
    closeLogFile();
    const std::string written = mxtest::TempRoot::read(log);
    EXPECT_NE(written.find("refused: " + english + "\n"), std::string::npos) << written;
}

} // namespace
