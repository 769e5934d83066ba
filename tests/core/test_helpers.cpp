/*
 * Unit tests for the path, file, text-conversion and number-formatting helpers, run against files
 * created under a temporary root folder. Most tests are table-driven: each row pairs an input with
 * the exact output expected, and the input is streamed into the failure message so a failing row
 * can be identified. Tests that check console output wrap the calls in gtest's stdout or stderr
 * capture. Checks that depend on the platform, such as /dev/full, sysfs or installed locales, run
 * only when that resource exists.
 */
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Helpers.h"
#include "support/TempRoot.h"

namespace fs = std::filesystem;

namespace {

// One row for splitPath: the input path and the folder, name and extension it should produce. An
// ext of "<as passed>" means the extension output is expected to keep whatever the caller put in
// it.
struct SplitCase
{
    std::string path;
    std::string dir, name, ext;
};

TEST(SplitPath, SplitsFolderNameAndExtension)
{
    // Rows cover a bare file, no extension, a leading dot (all extension, empty name), mixed
    // separators, several dots (only the last dot splits, so "x.tar.gz" gives name "x.tar"), a
    // trailing separator and an empty path.
    const std::vector<SplitCase> cases = {
        {"model.obj", "", "model", ".obj"},
        {"dir/noext", "dir/", "noext", "<as passed>"},
        {"dir/.hidden", "dir/", "", ".hidden"},
        {"a/b\\c.d.png", "a/", "b\\c.d", ".png"},  // the last '/' wins over a later '\'
        {"a\\b\\c.txt", "a\\b\\", "c", ".txt"},     // '\' only when there is no '/'
        {"/abs/x.tar.gz", "/abs/", "x.tar", ".gz"},
        {"dir/", "dir/", "", "<as passed>"},
        {"", "", "", "<as passed>"},
    };
    for (const SplitCase& c : cases) {
        // dir and name start as "junk" to prove splitPath always overwrites them, even with an
        // empty string. ext starts as the "<as passed>" marker so the rows without a dot can check
        // that it is left alone.
        std::string dir = "junk", name = "junk", ext = "<as passed>";
        splitPath(c.path, dir, name, ext);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

TEST(JoinPath, JoinsWithSlashAndNormalisesBackslashes)
{
    struct Case { std::string dir, file, expected; };
    // A non-empty file turns every '\\' in both parts into '/', and one leading separator of the
    // file merges with the dir's trailing one ("a/" + "/b\\c" gives "a/b/c"). A file starting with
    // '.' is returned as is, and an empty dir or empty file returns the other part unchanged.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"a\\b", "", "a\\b"},  // empty file: dir untouched, backslash kept
        {"a\\b", "c", "a/b/c"},
        {"root\\data", "x.png", "root/data/x.png"},
        {"a/", "/b\\c", "a/b/c"},
        {"a", "//b", "a//b"},  // only one leading separator is dropped
        {"a", "./x.png", "./x.png"},
        {"a", ".png", ".png"},
        {"", "f\\g", "f\\g"},  // empty dir: file unchanged
        {"a\\", "b", "a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinPath(c.dir, c.file), c.expected) << c.dir << " + " << c.file;
}

TEST(PathForms, BackslashAndSlashForms)
{
    // Both conversions only swap separators: the length is kept and an empty string stays empty.
    EXPECT_EQ(toBackslashPath("a/b/c.txt"), "a\\b\\c.txt");
    EXPECT_EQ(toBackslashPath(""), "");
    EXPECT_EQ(toSlashPath("a\\b/c"), "a/b/c");
}

TEST(FileExists, AcceptsEitherSeparator)
{
    // TempRoot gives a fresh folder per test; write creates any intermediate folders such as
    // "sub/" and returns the full path, and file joins a relative name onto the root.
    mxtest::TempRoot root;
    root.write("sub/f.txt", "x");
    EXPECT_TRUE(fileExists(root.file("sub/f.txt")));
    // The root joined with backslashes must still be found, so callers need not normalise
    // separators first; a folder also counts as existing.
    EXPECT_TRUE(fileExists(root.path() + "\\sub\\f.txt"));
    EXPECT_TRUE(fileExists(root.file("sub")));
    EXPECT_FALSE(fileExists(root.file("sub/missing")));
    // An empty path counts as missing rather than as the current folder.
    EXPECT_FALSE(fileExists(""));
}

TEST(MkDir, CreatesOneLevelAndReportsExistingAndFailures)
{
    mxtest::TempRoot root;
    // mkDir reports on stdout, so capture starts before the first call and all three messages land
    // in out.
    testing::internal::CaptureStdout();
    const int created = mkDir(root.path() + "\\made");  // '\' is read as '/'
    const int again = mkDir(root.file("made"));
    // Only one level is made: with "missing" absent the call fails and must leave no partial
    // folder behind.
    const int deep = mkDir(root.file("missing/child"));
    const std::string out = testing::internal::GetCapturedStdout();
    // Return codes: 1 when created, 0 when the folder already exists, -1 on failure.
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(fs::is_directory(root.file("made")));
    EXPECT_EQ(again, 0);
    EXPECT_EQ(deep, -1);
    EXPECT_FALSE(fs::exists(root.file("missing")));
    EXPECT_NE(out.find("mkdir ok\n"), std::string::npos);
    EXPECT_NE(out.find("dir exist:" + root.file("made") + "\n"), std::string::npos);
    EXPECT_NE(out.find("mkdir error:" + root.file("missing/child") + "\n"), std::string::npos);
}

TEST(Copy, CopiesBytesAndTruncatesTheDestination)
{
    mxtest::TempRoot root;
    // 200 KiB plus 17 bytes is not a multiple of a round block size, so a copy that drops or
    // repeats a final partial chunk shows up. The varying pattern includes zero bytes.
    std::string big(200 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 % 251);
    const std::string src = root.write("src.bin", big);
    // The destination starts at 400 KiB of 'x', twice the source, so a copy that did not truncate
    // would leave stale bytes after the copied data.
    const std::string dst = root.write("dst.bin", std::string(400 * 1024, 'x'));
    EXPECT_TRUE(vrk::cp(src, dst));
    EXPECT_EQ(mxtest::TempRoot::read(dst), big);

    // An empty source must still produce the destination at zero length, even when the destination
    // path uses backslashes.
    const std::string empty = root.write("empty.bin", "");
    EXPECT_TRUE(vrk::cp(empty, root.path() + "\\copy.bin"));
    EXPECT_TRUE(fs::exists(root.file("copy.bin")));
    EXPECT_EQ(fs::file_size(root.file("copy.bin")), 0u);
}

TEST(Copy, OntoItselfKeepsTheContent)
{
    mxtest::TempRoot root;
    // Copying a file onto itself, named the same, through "." or with backslashes, must return
    // true and must not empty the file before its content is read.
    const std::string src = root.write("d/same.txt", "precious");
    EXPECT_TRUE(vrk::cp(src, src));
    EXPECT_TRUE(vrk::cp(src, root.file("d/./same.txt")));
    EXPECT_TRUE(vrk::cp(src, root.path() + "\\d\\same.txt"));
    EXPECT_EQ(mxtest::TempRoot::read(src), "precious");
}

TEST(Copy, FailuresAreReported)
{
    mxtest::TempRoot root;
    const std::string src = root.write("a.txt", "abc");
    // Failure messages go to stderr. A missing source fails before any destination is created, and
    // a destination in a missing folder produces the "des" message even where /dev/full is absent.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vrk::cp(root.file("missing.txt"), root.file("out.txt")));
    EXPECT_FALSE(fs::exists(root.file("out.txt")));
    EXPECT_FALSE(vrk::cp(src, root.file("no/such/folder/out.txt")));
    // /dev/full accepts the buffered write and fails when it is flushed at close.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(vrk::cp(src, "/dev/full"));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vrk::cp failed can not read src."), std::string::npos);
    EXPECT_NE(err.find("vrk::cp failed can not read des."), std::string::npos);
}

TEST(ReadFileBytes, ReadsWholeFilesAndRefusesEmptyMissingAndShort)
{
    mxtest::TempRoot root;
    // Six bytes including a NUL and a CR LF pair, so a text-mode read or a C-string copy would
    // change them.
    const std::string content("a\0b\r\nc", 6);
    const std::string path = root.write("f.bin", content);
    std::vector<char> bytes;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(readFileBytes(path, bytes));
    // On success the only output is the size line, here 6.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file size:6\n");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);

    // bytes is pre-filled so each refusal can be checked to leave the caller's buffer as it was.
    // An empty file is refused rather than returned as an empty vector.
    const std::vector<char> before = {'k', 'e', 'e', 'p'};
    bytes = before;
    EXPECT_FALSE(readFileBytes(root.write("empty", ""), bytes));
    EXPECT_FALSE(readFileBytes(root.file("missing"), bytes));
    EXPECT_FALSE(readFileBytes(root.path(), bytes));  // a folder
    EXPECT_EQ(bytes, before);

    // sysfs reports 4096 bytes for its attributes but delivers only a few: a short read.
    const char* sysfsFile = "/sys/class/net/lo/address";
    if (fs::exists(sysfsFile) && fs::file_size(sysfsFile) == 4096) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(readFileBytes(sysfsFile, bytes));
        // The captured output is discarded; only the refusal and the untouched buffer matter here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(bytes, before);
    }
}

TEST(TextConversion, RoundTripsAndRejectsInvalidText)
{
    // The same text as UTF-8 bytes and as a wide literal, including a character above U+FFFF. The
    // ansi pair is expected to give the same results as the UTF-8 pair in the test environment.
    const std::string utf8 = "h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
    const std::wstring wide = L"h\u00E9llo \u4E2D\u6587 \U0001F600";
    EXPECT_EQ(ansiToWide(utf8), wide);
    EXPECT_EQ(wideToAnsi(wide), utf8);
    EXPECT_EQ(utf8ToWide(utf8), wide);
    EXPECT_EQ(wideToUtf8(wide), utf8);
    EXPECT_EQ(ansiToWide(""), L"");
    EXPECT_EQ(ansiToWide(std::string("ab\0cd", 5)), L"ab");  // stops at the first NUL

    const std::vector<std::string> invalid = {
        "\xFF", "abc\xC3", "\xC0\xAF" /* overlong '/' */, "\xED\xA0\x80" /* surrogate */,
        "\xF4\x90\x80\x80" /* above U+10FFFF */, "\xE4\xB8"};
    // The two families report bad input differently: the ansi functions print "convert error!" and
    // return an empty string, while the utf8 functions throw std::range_error, so each caller must
    // handle its own failure form.
    for (const std::string& bad : invalid) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ansiToWide(bad), L"");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "convert error!\n");
        EXPECT_THROW(utf8ToWide(bad), std::range_error);
    }
    // A lone high surrogate is invalid on the way back to bytes, with the same split between
    // printing and throwing.
    const std::wstring surrogate(1, static_cast<wchar_t>(0xD800));
    testing::internal::CaptureStdout();
    EXPECT_EQ(wideToAnsi(surrogate), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "convert error!\n");
    EXPECT_THROW(wideToUtf8(surrogate), std::range_error);
}

TEST(NumberText, FormatsIntegersAndSixDecimals)
{
    // The float and double forms always print six decimals with no exponent, so 0.0000004f rounds
    // to 0.000000 and 1e20 prints all 21 integer digits.
    EXPECT_EQ(intToString(-7), "-7");
    EXPECT_EQ(intToString(0), "0");
    EXPECT_EQ(intToString(2147483647), "2147483647");
    EXPECT_EQ(floatToString(1.5f), "1.500000");
    EXPECT_EQ(floatToString(-0.25f), "-0.250000");
    EXPECT_EQ(floatToString(100.0f), "100.000000");
    EXPECT_EQ(floatToString(0.0000004f), "0.000000");
    EXPECT_EQ(floatToString(0.1f), "0.100000");
    EXPECT_EQ(doubleToString(1e20), "100000000000000000000.000000");
    EXPECT_EQ(doubleToString(-1234.56789), "-1234.567890");
    // Rounding agrees with printf's "%f" in the C locale.
    for (double v : {0.0000005, 0.0000015, 2.5e-7, 123456.7890125, -0.0, 1e-12, 3.14159265358979}) {
        // These values sit on or near the sixth-decimal rounding boundary or are negative zero, so
        // any rounding that differs from printf would show up.
        EXPECT_EQ(doubleToString(v), stringFormat("%f", v)) << v;
    }
}

// A numpunct facet with ',' as the decimal point and '.' as a grouping separator every three
// digits. A formatter that consulted the global C++ locale would show these in its output.
struct CommaPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(NumberText, IgnoresACommaLocale)
{
    // locale::global returns the previous global locale, which is restored right after. A failing
    // EXPECT only records a failure, so the restore still runs and the change cannot leak into
    // later tests.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(floatToString(1234.5f), "1234.500000");
    EXPECT_EQ(doubleToString(-0.5), "-0.500000");
    std::locale::global(old);

    // The C library's numeric locale as the application switches it, when one is installed.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        // setlocale returns null for a locale that is not installed, so each name is checked only
        // where present, and LC_NUMERIC goes back to "C" before the next name.
        if (std::setlocale(LC_NUMERIC, name)) {
            EXPECT_EQ(floatToString(2.25f), "2.250000") << name;
            std::setlocale(LC_NUMERIC, "C");
        }
    }
}

TEST(StringFormat, HasNoLengthLimit)
{
    // 5000 characters is past any small fixed buffer, so the result must be sized from the
    // formatted length.
    const std::string longText(5000, 'y');
    EXPECT_EQ(stringFormat("%s-%d", longText.c_str(), 3), longText + "-3");
    EXPECT_EQ(stringFormat("%s", ""), "");
}

TEST(NamedArrayRecord, StoresNameAndComponents)
{
    const NamedArray a("SKEL0", 4);
    EXPECT_EQ(a.name, "SKEL0");
    EXPECT_EQ(a.components, 4);
    EXPECT_TRUE(a.data.empty());
}

TEST(ListFilesRecursive, AppendsRegularFilesSortedByPath)
{
    mxtest::TempRoot root;
    // Files are written in an order that is neither sorted nor grouped by folder.
    for (const char* f : {"t/z.json", "t/b/2.png", "t/a.txt", "t/b/1.png", "t/b/c/deep.bin", "t/M.txt"})
        root.write(f, "x");
    // An empty folder adds nothing; only regular files are listed.
    fs::create_directories(root.file("t/emptydir"));
    std::vector<std::string> files = {"existing"};
    // Six files are found but the result is 7, the vector's size after appending to the one
    // existing entry. Entries sort by byte value, so "M.txt" comes before "a.txt". The root is
    // passed with a backslash, yet the results use '/'.
    EXPECT_EQ(listFilesRecursive(root.path() + "\\t", files), 7);
    const std::string t = root.file("t/");
    const std::vector<std::string> expected = {"existing", t + "M.txt", t + "a.txt", t + "b/1.png",
                                               t + "b/2.png", t + "b/c/deep.bin", t + "z.json"};
    EXPECT_EQ(files, expected);

    // Failure returns -1 and appends nothing, which the unchanged size confirms.
    EXPECT_EQ(listFilesRecursive(root.file("missing"), files), -1);
    EXPECT_EQ(listFilesRecursive(root.file("t/a.txt"), files), -1);  // not a folder
    EXPECT_EQ(files.size(), expected.size());
}

} // namespace

TEST(SafeFileName, RefusesWhatCouldLeaveItsFolder)
{
    // Accepted names include spaces, '+', non-ASCII text and a leading dot. Rejected are the empty
    // name, "." and "..", any "..", both separators, a colon, wildcard and redirection characters,
    // and control characters.
    const struct
    {
        const char* name;
        bool safe;
    } rows[] = {
        {"robot", true},     {"c++ head", true},  {"名字", true},    {".hidden", true},
        {"", false},         {".", false},        {"..", false},     {"a..b", false},
        {"a/b", false},      {"a\\b", false},     {"c:", false},     {"a*", false},
        {"a?", false},       {"a\"b", false},     {"<a>", false},    {"a|b", false},
        {"tab\there", false}, {"nl\n", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isSafeFileName(row.name), row.safe) << row.name;
}

TEST(JsonEscape, EscapesQuotesBackslashesAndControls)
{
    EXPECT_EQ(jsonEscape("plain name"), "plain name");
    EXPECT_EQ(jsonEscape("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(jsonEscape("l1\nl2\t\x01"), "l1\\nl2\\t\\u0001");
    EXPECT_EQ(jsonEscape("名字"), "名字");
}
