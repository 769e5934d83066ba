// A reason carried up from a lower layer in a std::string: the console reads the English line,
// the screen reads it with every name, path and tool text as it was written, whatever bytes
// they hold, and a broken frame never loses the text around it.
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "core/Log.h"
#include "core/gui/ReasonText.h"
#include "platform/os/Reason.h"
#include "support/SeededCheck.h"
#include "support/ShownBytes.h"
#include "support/TempRoot.h"

namespace {

using mx::Reason;
namespace reasons = mx::reasons;

using mxtest::onScreen;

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
        // Without a catalogue the screen reads the English line, the name byte for byte (a frame
        // byte as its code).
        EXPECT_EQ(mx::shownText(carried).toStdString(), "cannot write '/p/" + onScreen(name) + "': Permission denied");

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
    // A frame that does not decode is shown as what it holds, its frame bytes as their codes;
    // the text before it and complete reasons stay as they read.
    const std::string whole = Reason(reasons::MissingEntry).arg("mesh.bin");
    const struct
    {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"cut after the argument", whole.substr(0, whole.size() - 1), "\\x02missing \\x0E1mesh.bin\\x0F"},
        {"cut inside the argument", whole.substr(0, whole.size() - 4), "\\x02missing \\x0E1mesh.b"},
        {"a stray close", "before\x03 after", "before\\x03 after"},
        {"a place without its digit", std::string("x\x02y\x0e"), "x\\x02y\\x0E"},
        {"an escape at the end", std::string("tail\x10"), "tail\\x10"},
        {"a reason without a sentence", whole + "\x02\x03" + whole, "missing mesh.bin\\x02\\x03\\x02missing \\x0E1mesh.bin\\x0F\\x03"},
        {"a frame byte inside a sentence", "\x02no\x0fway\x03", "\\x02no\\x0Fway\\x03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mx::shownText(c.text).toStdString(), c.shown);
        EXPECT_EQ(mx::shownText(QString::fromStdString(c.text)).toStdString(), c.shown);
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

/// Byte strings made of what a received name may hold: the frame bytes, line breaks, quotes,
/// places ("%1", "%L2"), reasons' own words and frames, direction controls, UTF-8 of several
/// lengths and bytes that are no UTF-8, and any byte at all.
rc::Gen<std::string> hostileNames()
{
    static const std::vector<std::string> pieces = {
        "\x02", "\x03", "\x0e" "1", "\x0e", "\x0f", "\x10", "\n", "\r\n", "\t", std::string(1, '\0'), "\x7f",
        "\"", "'", "%", "%1", "%L2", "%%", "1", "\\", "\\x41", "<b>x</b>", "Permission denied",
        "\x02Permission denied\x03", "\x02" "cannot read '\x0e" "1x\x0f': \x0e" "2\x02No such file or directory\x03\x0f\x03",
        "\xc3\xa9", "\xe9\xa1\xb9\xe7\x9b\xae", "\xf0\x9f\x98\x80", "\xe2\x80\xae", "\xe2\x81\xa6", "\xc2\x85",
        "\xe2\x80\xa8", "\xef\xbf\xbd", "\xff", "\xc3", "\xe9\xa1", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80",
        "\x80", "\xe2\x90\x82"};
    return rc::gen::map(rc::gen::container<std::vector<std::string>>(rc::gen::oneOf(
                            rc::gen::elementOf(pieces), rc::gen::map(rc::gen::arbitrary<char>(), [](char c) {
                                return std::string(1, c);
                            }))),
                        [](const std::vector<std::string>& parts) {
                            std::string out;
                            for (const std::string& p : parts)
                                out += p;
                            return out;
                        });
}

/// A name of about size bytes made of the same pieces, for the sizes a property run does not reach.
std::string largeName(std::size_t size, unsigned seed)
{
    static const char* const pieces[] = {"\x02", "\x03", "\x0e" "1", "\x0f", "\x10", "\n", "%1", "\xff",
                                         "\xe2\x80\xae", "\xe9\xa1\xb9", "a", "Permission denied"};
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size)
        out += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    return out;
}

/// The texts a name goes into, the name shown in each as onScreen says: a composed sentence with
/// two places filled one after the other, a reason of a lower layer put into a composed text,
/// and a reason nested in a reason.
void expectShownAsWritten(const std::string& name, const std::string& other)
{
    const std::string nameShown = onScreen(name);
    const std::string otherShown = onScreen(other);
    const QString composed =
        QStringLiteral("item \"%1\" was renamed to \"%2\"").arg(mx::verbatim(name)).arg(mx::verbatim(other));
    EXPECT_EQ(mx::shownText(composed).toStdString(),
              "item \"" + nameShown + "\" was renamed to \"" + otherShown + "\"");
    // Through the status bar's channel (UTF-8 bytes) too.
    EXPECT_EQ(mx::shownText(composed.toStdString()), mx::shownText(composed));

    const std::string carried = Reason(reasons::CannotRead).arg(name).argCarried(mx::systemReason(ENOENT));
    const QString withReason =
        QStringLiteral("Can not load %1\n%2").arg(mx::verbatim(other)).arg(mx::reasonArg(carried));
    EXPECT_EQ(mx::shownText(withReason).toStdString(),
              "Can not load " + otherShown + "\ncannot read '" + nameShown + "': No such file or directory");

    const std::string nested =
        Reason(reasons::BundleRefused).arg(Reason(reasons::EntryTooLarge).arg(name).arg(7).arg(5)).carried();
    EXPECT_EQ(mx::shownText(nested).toStdString(),
              "the bundle is refused: " + nameShown + " holds 7 bytes, more than a bundle file may (5)");
}

TEST(ShownText, ANameIsShownByteForByteWhateverItHolds)
{
    // Cases a reader checks by eye: the names of the issue and their relatives.
    const struct
    {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\x02Permission denied\x03", "\\x02Permission denied\\x03"},
        {"a\x02" "b\x0e" "1c", "a\\x02b\\x0E1c"},
        {"two\nlines", "two\\x0Alines"},
        {"50%2 done %1", "50%2 done %1"},
        {"\xff\xfe" "x", "\\xFF\\xFEx"},
        {"\xe2\x80\xae" "gpj.exe", "\\u202Egpj.exe"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"<b>bold</b>", "<b>bold</b>"},
        {"\xe9\xa1\xb9\xe7\x9b\xae/\xe5\x9b\xbe.png", "\xe9\xa1\xb9\xe7\x9b\xae/\xe5\x9b\xbe.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onScreen(c.name), c.shown);
        expectShownAsWritten(c.name, c.name);
    }
}

TEST(ShownText, ArbitraryBytesAreShownAsTheyStand)
{
    mxtest::checkSeeded(
        "arbitrary names in composed texts and reasons",
        [] {
            const std::string name = *hostileNames();
            const std::string other = *hostileNames();
            expectShownAsWritten(name, other);
            RC_ASSERT(!::testing::Test::HasFailure());
        },
        0x5eed0067, 400, 200);
}

TEST(ShownText, MegabyteNamesAndDeepFramesAreShownWithoutRecursion)
{
    // A name of a megabyte, in every text it goes into.
    const std::string big = largeName(1 << 20, 1);
    expectShownAsWritten(big, largeName(1000, 2));

    // Text nobody escaped (a text of a tool, a file's bytes): whatever frames it holds, it is
    // shown without a crash and without losing a byte of it.
    const struct
    {
        const char* what;
        std::string text;
    } raw[] = {
        {"open places, 30,000 deep", [] {
             std::string s;
             for (int i = 0; i < 30000; ++i)
                 s += "\x02%1\x0e" "1";
             return s;
         }()},
        {"a megabyte of frame bytes", largeName(1 << 20, 3)},
        {"starts of reasons only", std::string(1 << 20, '\x02')},
        {"escapes only", std::string((1 << 20) + 1, '\x10')},
    };
    for (const auto& r : raw) {
        SCOPED_TRACE(r.what);
        const QString shown = mx::shownText(r.text);
        EXPECT_GE(shown.size(), QString::fromUtf8(mx::plainText(r.text).c_str()).size());
    }

    // Reasons nested 100,000 deep, each in a place of the one around it: the outer ones read as
    // reasons; deeper than the decoder goes, the rest is shown as its text, every byte of it.
    const int depth = 100000;
    const std::string shown = mx::shownText(mxtest::nestedReasons(depth, "core.bin")).toStdString();
    std::string expected;
    for (int i = 0; i < mx::kMaxReasonDepth; ++i)
        expected += "missing ";
    for (int i = mx::kMaxReasonDepth; i < depth; ++i)
        expected += "\\x02missing \\x0E1";
    expected += "core.bin";
    for (int i = mx::kMaxReasonDepth; i < depth; ++i)
        expected += "\\x0F\\x03";
    EXPECT_EQ(shown, expected);
}

// A sentence may name a place more than once, and a place's value may be a reason that does the
// same: shown whole, 16 levels of that would repeat the innermost value billions of times.
TEST(ShownText, PlacesNamedAgainAndAgainAreShownWithinABoundOfTheText)
{
    auto repeated = [](const std::string& sentence, const std::string& inner) {
        std::string out;
        for (int i = 0; i < mx::kMaxReasonDepth; ++i)
            out += "\x02" + sentence + "\x0e" "1";
        out += inner;
        for (int i = 0; i < mx::kMaxReasonDepth; ++i)
            out += "\x0f\x03";
        return out;
    };
    const std::string fourfold = repeated("%1%1%1", "name");
    const QString shown = mx::shownText(fourfold);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("namenamenamename")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "says it was cut";
    EXPECT_LE(shown.size(), 16 * static_cast<int>(fourfold.size()) + 65536 + 1);
    EXPECT_EQ(mx::shownText(QString::fromStdString(fourfold)), shown);

    // Nothing to show at the bottom: each value is worked out once, however often it is named.
    EXPECT_EQ(mx::shownText(repeated("%1%1%1%1%1%1%1", "")), QString());

    // A value named twice, as sentences do ("%1 ... (%1)"), is shown twice whatever its size.
    const std::string inner = Reason(reasons::CannotRead).arg(largeName(1 << 20, 4)).argCarried(mx::systemReason(ENOENT));
    const QString twice = mx::shownText("\x02read %1, again \x0e" "1" + inner + "\x0f\x03");
    const QString once = mx::shownText(inner);
    EXPECT_FALSE(once.endsWith(QChar(0x2026)));
    EXPECT_TRUE(twice == QStringLiteral("read ") + once + QStringLiteral(", again ") + once);
}

TEST(ShownText, ValuesThatSpellReasonsAreNotTranslated)
{
    // In the Chinese interface the reasons read in Chinese and a name that spells one stays the
    // name, frames and all.
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(MX_RUNTIME_DIR "/data/language/cn.qm")));
    QCoreApplication::installTranslator(&chinese);
    const QString denied = chinese.translate("Reason", "Permission denied");
    const QString noFile = chinese.translate("Reason", "No such file or directory");
    ASSERT_FALSE(denied.isEmpty());
    ASSERT_NE(denied, QStringLiteral("Permission denied"));

    const std::string names[] = {"\x02Permission denied\x03", "\x02No such file or directory\x03",
                                 "Permission denied", "%2"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string carried = Reason(reasons::CannotRead).arg(name).argCarried(mx::systemReason(EACCES));
        const QString shown = mx::shownText(QStringLiteral("%1 / %2").arg(mx::verbatim(name), mx::reasonArg(carried)));
        const QString expected = QString::fromStdString(onScreen(name)) + QStringLiteral(" / ") +
                                 chinese.translate("Reason", "cannot read '%1': %2")
                                     .arg(QString::fromStdString(onScreen(name)), denied);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(shown.count(denied), 1) << shown.toStdString();
        EXPECT_FALSE(shown.contains(noFile)) << shown.toStdString();
    }
    QCoreApplication::removeTranslator(&chinese);
}

} // namespace

