// Replacing files safely: a reader sees the old or the new file, never a part, and a failed
// write or copy leaves the destination as it was.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/MainDataHolder.h"

#include "core/Helpers.h"
#include "core/ProjectReads.h"
#include "core/SafeWrite.h"
#include "platform/os/Reason.h"
#include "platform/os/Cancel.h"
#include "support/FolderSnapshot.h"
#include "support/HolderReset.h"
#include "support/TempRoot.h"
#include "support/TestConsent.h"
#include "tavo/TavoMemory.h"

namespace fs = std::filesystem;
using mxtest::TempRoot;

// With a backup asked for, the bytes the file held before the write go to file + ".bak". A later
// write without a backup leaves that .bak holding "old". No project paths are set here, and
// writeFileSafely follows a link at the name, while writePiecesQuickly in the next test replaces
// one.
TEST(SafeWrite, ReplacesWholeFilesAndKeepsTheBackupAskedFor)
{
    TempRoot root;
    const std::string file = root.write("p/p.mxproj", "old");
    std::string error;
    ASSERT_TRUE(mx::writeFileSafely(file, "new", true, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "new");
    EXPECT_EQ(TempRoot::read(file + ".bak"), "old");
    // An empty write is a valid write: the file ends up with zero bytes rather than being left as
    // "old".
    ASSERT_TRUE(mx::writeFileSafely(file, "", false, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "");
    EXPECT_EQ(TempRoot::read(file + ".bak"), "old");
    // No temporary file stays behind.
    int entries = 0;
    // The folder must hold exactly p.mxproj and p.mxproj.bak, so any temporary name left beside
    // them would raise the count to 3.
    for (const auto& e : fs::directory_iterator(root.file("p"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
    // A link keeps being a link; the file it names gets the bytes.
    fs::create_symlink(file, root.file("link"));
    ASSERT_TRUE(mx::writeFileSafely(root.file("link"), "via link", false, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(root.file("link")));
    EXPECT_EQ(TempRoot::read(file), "via link");
}

TEST(SafeWrite, PiecesGoOutInOrderAndALinkAtThePathIsReplaced)
{
    TempRoot root;
    std::string error;
    // The result must be exactly 4 + 300000 + 4 bytes in list order, so the two empty pieces add
    // nothing and the large piece is neither cut nor repeated.
    const std::string big(300000, 'b');
    const std::vector<std::string_view> pieces{"head", "", big, "", "tail"};
    const std::string file = root.write("out/m.bin", "old");
    ASSERT_TRUE(mx::writePiecesQuickly(file, pieces, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "head" + big + "tail");
    // An empty list of pieces still replaces the file, truncating "old" to nothing.
    ASSERT_TRUE(mx::writePiecesQuickly(file, {}, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "");
    // A link planted at the name is replaced by the file; what it named keeps its bytes.
    const std::string target = root.write("elsewhere.txt", "keep");
    // The link at out/link.bin points outside out/. The write must put a regular file in its place
    // instead of writing into elsewhere.txt.
    fs::create_symlink(target, root.file("out/link.bin"));
    ASSERT_TRUE(mx::writePiecesQuickly(root.file("out/link.bin"), {"a", "b"}, &error)) << error;
    EXPECT_FALSE(fs::is_symlink(root.file("out/link.bin")));
    EXPECT_EQ(TempRoot::read(root.file("out/link.bin")), "ab");
    EXPECT_EQ(TempRoot::read(target), "keep");
}

// Each bad copy must fail through both mx::copyFileSafely and vrk::cp, give a non-empty error, and
// leave keep.txt and folder/inner as they were. The cases cover a folder as source, a missing
// source, a folder as destination and a destination in a folder that does not exist.
TEST(SafeWrite, FailuresLeaveTheDestinationAsItWas)
{
    TempRoot root;
    const std::string keep = root.write("keep.txt", "precious");
    fs::create_directories(root.file("folder/inner"));
    std::string error;
    // One failing copy: name labels the failure message, src and dst are the two paths handed to
    // both copy functions.
    struct Case { const char* name; std::string src; std::string dst; };
    const Case copies[] = {
        {"folder onto a file", root.file("folder"), keep},
        {"missing source", root.file("missing.txt"), keep},
        {"file onto a folder", keep, root.file("folder")},
        {"into a missing folder", keep, root.file("nowhere/x.txt")},
    };
    for (const Case& c : copies) {
        error.clear();
        EXPECT_FALSE(mx::copyFileSafely(c.src, c.dst, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FALSE(vrk::cp(c.src, c.dst)) << c.name;
        EXPECT_EQ(TempRoot::read(keep), "precious") << c.name;
        EXPECT_TRUE(fs::is_directory(root.file("folder/inner"))) << c.name;
    }
    // Writing a file at a folder's path must fail without disturbing the folder or what it holds.
    // The failed copy into nowhere/ must not have created that folder either.
    EXPECT_FALSE(mx::writeFileSafely(root.file("folder"), "x", false, &error));
    EXPECT_TRUE(fs::is_directory(root.file("folder/inner")));
    EXPECT_FALSE(fs::exists(root.file("nowhere")));

    // Three bytes with a NUL in the middle, so a copy that stopped at the first zero byte would
    // leave keep.txt one byte long.
    const std::string src = root.write("src.bin", std::string("a\0b", 3));
    ASSERT_TRUE(vrk::cp(src, keep));
    EXPECT_EQ(TempRoot::read(keep), std::string("a\0b", 3));
}

namespace {

// stat follows links, so this is the mode of the file a link names. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits. A failed stat gives 0,
// which matches none of the modes tested.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// For each mode the destination is written and then copied over. Both times it must keep its own
// mode, not take the source's mode or a default one. Every mode in the list is nonzero, so a
// missing file cannot pass through modeOf's 0.
TEST(SafeWrite, TheReplacedFileKeepsItsPermissionsAndHardLinksAreNotWrittenThrough)
{
    mxtest::HolderReset reset;
    TempRoot root;
    std::string error;
    for (const mode_t mode : {mode_t(0700), mode_t(0600), mode_t(0755), mode_t(0640)}) {
        const std::string file = root.write("keep.sh", "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(mx::writeFileSafely(file, "new", true, &error)) << error;
        // std::oct makes the failure message show the mode in octal, as in the list above.
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
        EXPECT_EQ(TempRoot::read(file), "new");
        const std::string src = root.write("src.bin", "copied");
        ASSERT_TRUE(mx::copyFileSafely(src, file, &error)) << error;
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
    // A second name of the destination keeps the old bytes: the write never goes in place.
    const std::string file = root.write("p/out.bundle", "old");
    const std::string other = root.file("elsewhere.bundle");
    // The two names now share one inode. A write that truncated and refilled that inode would make
    // other read "new" as well.
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    ASSERT_TRUE(mx::writeFileSafely(file, "new", false, &error)) << error;
    EXPECT_EQ(TempRoot::read(file), "new");
    EXPECT_EQ(TempRoot::read(other), "old");
}

// The holder paths put dst inside project p. That makes the copy go through the project's checks,
// and for the second row lets the source be read through the project folder.
TEST(SafeWrite, ACopyHoldsOneBlockWhateverTheFileSizeAndStopsBetweenBlocksWhenCancelled)
{
    mxtest::HolderReset reset;
    TempRoot root;
    auto holder = MainDataHolder::getInstance();
    holder->m_rootPath = root.path();
    holder->m_projectsPath = root.file("Projects");
    holder->m_projectPath = root.file("Projects/p");
    // 24u << 20 is 24 MiB. Each byte comes from its index, so the contents vary along the file and
    // a block copied twice, dropped or out of order breaks the equality check.
    std::string bytes(24u << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    // From a file the user chose outside the projects, and from one inside the project (read
    // through the project's folder handle), into the project's res/.
    struct Row { const char* name; std::string src; };
    const Row rows[] = {
        {"chosen file", root.write("home/big.bin", bytes)},
        {"project file", root.write("Projects/p/mesh/big.bin", bytes)},
    };
    fs::create_directories(root.file("Projects/p/res"));
    const std::string dst = root.file("Projects/p/res/big.bin");
    for (const Row& row : rows) {
        // dst is removed first so each row copies to a name that does not exist yet. A leftover
        // from the first row cannot make the second pass.
        fs::remove(dst);
        std::string error;
        // held is what peak.stop() reports for the span of the copy. It must stay below 4 MiB
        // (4194304 bytes) against a 24 MiB file, so the copy cannot read the whole file into
        // memory.
        tavotest::PeakMemory peak;
        ASSERT_TRUE(mx::copyFileSafely(row.src, dst, &error)) << row.name << ": " << error;
        const std::size_t held = peak.stop();
        EXPECT_TRUE(TempRoot::read(dst) == bytes) << row.name;
        EXPECT_LT(held, std::size_t(4) << 20) << row.name << ": the copy held " << held << " bytes";
    }

    // A Cancel while a large copy runs: it stops before the next block, the copy made so far
    // goes and the file it was to replace keeps its bytes.
    const std::string large = root.write("home/large.bin", std::string(96u << 20, 'x'));
    // The copy can finish before the canceller sees its temporary file. Up to three tries are
    // made, and the loop ends at the first one that stops midway.
    bool stoppedMidway = false;
    for (int attempt = 0; attempt < 3 && !stoppedMidway; ++attempt) {
        mx::CancelFlag flag;
        std::atomic<bool> done{false};
        std::chrono::steady_clock::time_point cancelledAt{};
        // The thread polls res/ until it sees a name starting ".big.bin.tmp" that holds some
        // bytes. It then records the time and cancels. cancelledAt is read only after join, which
        // orders the write before the read.
        std::thread canceller([&] {
            // Cancel once the copy's temporary file beside the destination holds some bytes.
            while (!done) {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(root.file("Projects/p/res"), ec)) {
                    const std::string n = e.path().filename().string();
                    // rfind with position 0 only matches at the start, so this is a prefix test.
                    // ec is checked after file_size because the temporary file can vanish between
                    // listing and sizing.
                    if (n.rfind(".big.bin.tmp", 0) == 0 && fs::file_size(e.path(), ec) > 0 && !ec) {
                        cancelledAt = std::chrono::steady_clock::now();
                        flag.cancel();
                        return;
                    }
                }
            }
        });
        std::string error;
        bool copied = false;
        {
            // The flag is bound only for this block. The scope has ended before answeredAt is
            // taken.
            mx::CancelScope scope(&flag);
            copied = mx::copyFileSafely(large, dst, &error);
        }
        const auto answeredAt = std::chrono::steady_clock::now();
        done = true;
        canceller.join();
        // A finished copy is accepted only if the flag was never raised. dst now holds large.bin,
        // so it is put back to the 24 MiB bytes, because a later try compares dst with bytes.
        if (copied) {
            ASSERT_FALSE(flag.cancelled()) << "a cancelled copy reported success";
            fs::remove(dst);
            ASSERT_TRUE(mx::copyFileSafely(rows[0].src, dst, &error)) << error;
            continue; // the copy was quicker than the canceller: try again
        }
        stoppedMidway = true;
        EXPECT_EQ(mx::plainText(error), "cancelled");
        // The copy must answer within half a second of the cancel, which it can only do by
        // checking between blocks rather than at the end.
        EXPECT_LT(std::chrono::duration<double>(answeredAt - cancelledAt).count(), 0.5);
        EXPECT_TRUE(TempRoot::read(dst) == bytes) << "the file the copy was to replace changed";
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root.file("Projects/p/res")))
            names.push_back(e.path().filename().string());
        // Only big.bin may remain, so the temporary file from the cancelled copy must be gone.
        EXPECT_EQ(names, std::vector<std::string>{"big.bin"}) << "the cancelled copy left a file behind";
    }
    EXPECT_TRUE(stoppedMidway) << "no copy could be cancelled while it ran";
}

// Inside the projects path, a link at the destination is replaced by a regular file, whether it is
// a build output, the open project's file or another project's file. Writing the new file again
// afterwards, with or without a backup, must still leave the outside file untouched.
TEST(SafeWrite, LinksInsideTheProjectAreReplacedAndNeverWrittenThrough)
{
    mxtest::HolderReset reset;
    TempRoot root;
    auto holder = MainDataHolder::getInstance();
    holder->m_rootPath = root.path();
    holder->m_projectsPath = root.file("Projects");
    holder->m_projectPath = root.file("Projects/p");
    const std::string outside = root.write("home/precious.txt", "precious");
    fs::create_directories(root.file("home/dir"));
    fs::create_directories(root.file("Projects/p/build/iOS"));
    fs::create_directories(root.file("Projects/p/res"));
    const std::string src = root.write("src.bin", "bundle bytes");
    std::string error;

    // A planted link to a file outside: the link is replaced, the outside file keeps its bytes.
    struct Case { const char* name; std::string link; bool backup; };
    const Case links[] = {
        {"bundle in build", root.file("Projects/p/build/iOS/p_debug.bundle"), false},
        {"project file with backup", root.file("Projects/p/p.mxproj"), true},
        {"another project", root.file("Projects/q.mxproj"), false},
    };
    for (const Case& c : links) {
        fs::create_symlink(outside, c.link);
        ASSERT_TRUE(mx::copyFileSafely(src, c.link, &error)) << c.name << ": " << error;
        EXPECT_FALSE(fs::is_symlink(c.link)) << c.name;
        EXPECT_EQ(TempRoot::read(c.link), "bundle bytes") << c.name;
        EXPECT_EQ(TempRoot::read(outside), "precious") << c.name;
        // After the copy the name is a regular file. This write checks that a later write,
        // including one making a .bak, also stays off the outside file.
        ASSERT_TRUE(mx::writeFileSafely(c.link, "second", c.backup, &error)) << c.name << ": " << error;
        EXPECT_EQ(TempRoot::read(outside), "precious") << c.name;
    }
    // The backup's own place may hold a planted link too.
    const std::string proj = root.file("Projects/p/p.mxproj");
    // The .bak made by the backup write above holds "bundle bytes". It is swapped for a link out,
    // and the next backup must replace that link with a regular file holding "second".
    fs::remove(proj + ".bak");
    fs::create_symlink(outside, proj + ".bak");
    ASSERT_TRUE(mx::writeFileSafely(proj, "third", true, &error)) << error;
    EXPECT_EQ(TempRoot::read(proj + ".bak"), "second");
    EXPECT_FALSE(fs::is_symlink(proj + ".bak"));
    EXPECT_EQ(TempRoot::read(outside), "precious");

    // A planted link to a folder outside: nothing is written there, the write is refused.
    fs::create_directory_symlink(root.file("home/dir"), root.file("Projects/p/build/Android"));
    error.clear();
    EXPECT_FALSE(mx::copyFileSafely(src, root.file("Projects/p/build/Android/p.bundle"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(root.file("home/dir/p.bundle")));

    // Outside the projects a link keeps being followed (a configuration kept elsewhere).
    const std::string config = root.write("home/config.json", "{}");
    fs::create_symlink(config, root.file("config.json"));
    ASSERT_TRUE(mx::writeFileSafely(root.file("config.json"), "{\"a\":1}", false, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(root.file("config.json")));
    EXPECT_EQ(TempRoot::read(config), "{\"a\":1}");
}

// ---- the folder handle: names that try to leave the folder ---------------------------------------

namespace {

/// A project folder p beside a "home" folder it must never reach, with links planted in p.
struct Planted
{
    // Owns the temporary tree, so each Planted starts from a fresh copy of the links and files
    // below.
    TempRoot root;
    std::string p;
    std::string home;
    Planted()
    {
        p = root.file("p");
        home = root.file("home");
        root.write("home/secret.txt", "secret");
        root.write("home/dir/inner.txt", "inner");
        ::chmod(root.file("home/secret.txt").c_str(), 0600);
        root.write("p/a/f.txt", "in project");
        // Relative targets resolve from p/, so "../home" reaches the home folder beside p. abslink
        // reaches the same folder by an absolute path, inlink stays inside at p/a, and dangling
        // names a file that does not exist.
        fs::create_directory_symlink("../home", root.file("p/link"));
        fs::create_symlink("../home/secret.txt", root.file("p/flink"));
        fs::create_symlink("../home/missing.txt", root.file("p/dangling"));
        fs::create_directory_symlink(home, root.file("p/abslink"));
        fs::create_directory_symlink("a", root.file("p/inlink"));
    }
};

// One value for each FolderRoot operation that runOp dispatches to.
enum class Op { Write, Read, Remove, RemoveAll, MakeFolders, List, ClearBelow };

struct NameCase
{
    const char* name;
    Op op;
    std::string path;        // relative to p, or absolute when it starts with "@" (root-relative)
    // ok and okWalk differ only where a link stays inside p. The openat2 mode lets such a link
    // through, the walk refuses it.
    bool ok;                 // with openat2
    bool okWalk;             // with the part-by-part walk
    // Checked only when the row expects a refusal; success rows leave it empty.
    const char* errorNames;  // a text the refusal must hold
};

// The operation's result is returned. The read bytes and listed entries are thrown away, and a
// write always puts "new". The return after the switch is reached only for a value outside the
// enum.
bool runOp(mx::FolderRoot& folder, Op op, const std::string& name, std::string* error)
{
    std::string bytes;
    std::vector<mx::FolderEntry> entries;
    switch (op) {
    case Op::Write: return folder.writeFile(name, "new", error);
    case Op::Read: return folder.readFile(name, &bytes, error);
    case Op::Remove: return folder.removeFile(name, error);
    case Op::RemoveAll: return folder.removeAll(name, error);
    case Op::MakeFolders: return folder.makeFolders(name, error);
    case Op::List: return folder.list(name, &entries, error);
    case Op::ClearBelow: return folder.removeFilesBelow(name, error);
    }
    return false;
}

} // namespace

TEST(FolderRoot, NamesThatLeadOutsideAreRefusedAndTheOutsideStaysAsItWas)
{
    // In rows that succeed, a write, remove or remove-all of a name whose last part is a link acts
    // on the link itself. An operation that would pass through a folder link, or act on "link/.",
    // is refused. "a/../link" counts as the top-level link, and "." as the folder itself.
    const NameCase cases[] = {
        {"write through a folder link", Op::Write, "link/x.txt", false, false, "link"},
        {"write to link/", Op::Write, "link/", false, false, "folder"},
        {"write to link/.", Op::Write, "link/.", false, false, "folder"},
        {"write a/../link/x", Op::Write, "a/../link/x.txt", false, false, "link"},
        {"write ../home", Op::Write, "../home/x.txt", false, false, "outside"},
        {"write an absolute path elsewhere", Op::Write, "@home/x.txt", false, false, "outside"},
        {"write through an absolute link", Op::Write, "abslink/x.txt", false, false, "abslink"},
        {"write over a file link replaces it", Op::Write, "flink", true, true, ""},
        {"write over a dangling link replaces it", Op::Write, "dangling", true, true, ""},
        {"write a/../link replaces the link", Op::Write, "a/../link", true, true, ""},
        {"write by absolute path inside", Op::Write, "@p/a/new.txt", true, true, ""},
        {"read a file link out", Op::Read, "flink", false, false, "flink"},
        {"read through a folder link", Op::Read, "link/secret.txt", false, false, "link"},
        {"read a dangling link", Op::Read, "dangling", false, false, "dangling"},
        {"read through a link inside", Op::Read, "inlink/f.txt", true, false, "inlink"},
        {"remove link/ removes the link", Op::Remove, "link/", true, true, ""},
        {"remove a file link", Op::Remove, "flink", true, true, ""},
        {"remove through a link", Op::Remove, "link/secret.txt", false, false, "link"},
        {"remove all of link/", Op::RemoveAll, "link/", true, true, ""},
        {"remove all of link/.", Op::RemoveAll, "link/.", false, false, "link"},
        {"remove all of a/../link", Op::RemoveAll, "a/../link", true, true, ""},
        {"remove all through a link", Op::RemoveAll, "link/dir", false, false, "link"},
        {"remove all of the folder itself", Op::RemoveAll, ".", false, false, "itself"},
        {"make a folder through a link", Op::MakeFolders, "link/new", false, false, "link"},
        {"make a folder through a link inside", Op::MakeFolders, "inlink/new", false, false, "inlink"},
        {"make a folder over ..", Op::MakeFolders, "../new", false, false, "outside"},
        {"list a folder link", Op::List, "link", false, false, "link"},
        {"list link/.", Op::List, "link/.", false, false, "link"},
        {"list an absolute link", Op::List, "abslink/", false, false, "abslink"},
        {"clear below a folder link", Op::ClearBelow, "link", false, false, "link"},
        {"clear below link/.", Op::ClearBelow, "link/.", false, false, "link"},
    };
    // Every row runs once per mode. setUseOpenat2 is set on the class, so it is restored to true
    // at the end for the tests that follow.
    for (const bool kernel : {true, false}) {
        mx::FolderRoot::setUseOpenat2(kernel);
        for (const NameCase& c : cases) {
            // A fresh tree for every row, since successful rows replace or remove the planted
            // links.
            Planted planted;
            const std::string before = mxtest::folderSnapshot(planted.home);
            mx::FolderRoot folder(planted.p);
            ASSERT_TRUE(folder.isOpen());
            // A leading "@" makes the rest of the name relative to the temporary root, giving an
            // absolute path inside or outside p.
            const std::string name = c.path[0] == '@' ? planted.root.file(c.path.substr(1)) : c.path;
            std::string error;
            const bool ok = runOp(folder, c.op, name, &error);
            const bool expected = kernel ? c.ok : c.okWalk;
            const std::string row = std::string(c.name) + (kernel ? " (openat2)" : " (walk)");
            EXPECT_EQ(ok, expected) << row << ": " << error;
            if (!expected) {
                EXPECT_NE(error.find(c.errorNames), std::string::npos) << row << ": " << error;
            }
            // The home snapshot must not change in any row, including the ones expected to
            // succeed, so a success that wrote through a link would still fail.
            EXPECT_EQ(mxtest::folderSnapshot(planted.home), before) << row;
            EXPECT_FALSE(fs::exists(planted.root.file("home/x.txt"))) << row;
            EXPECT_FALSE(fs::exists(planted.root.file("new"))) << row;
            EXPECT_FALSE(fs::exists(planted.root.file("home/new"))) << row;
            // No temporary file stays beside a target.
            for (const auto& e : fs::directory_iterator(planted.p))
                EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << row;
        }
    }
    mx::FolderRoot::setUseOpenat2(true);
}

// Each case turns one work folder of the project into a link to home. checkProjectFolders must
// refuse it, name that folder in single quotes in the plain text, and say "link".
TEST(FolderRoot, TheProjectsWorkFoldersAreCheckedBeforeAnythingChanges)
{
    struct Case { const char* name; const char* folder; };
    const Case cases[] = {
        {"out a link", "out"},         {"build/iOS a link", "build/iOS"}, {"build a link", "build"},
        {"fcopy a link", "fcopy"},     {"tmpFace a link", "tmpFace"},     {"mask_work a link", "mask_work"},
    };
    for (const Case& c : cases) {
        Planted planted;
        // build/iOS can only be a link inside a real build folder. Its "../home" then resolves
        // against p/build, but it is still a link and must still be refused.
        if (std::string(c.folder).rfind("build/", 0) == 0)
            fs::create_directories(planted.root.file("p/build"));
        fs::create_directory_symlink("../home", planted.root.file(std::string("p/") + c.folder));
        std::string error;
        EXPECT_FALSE(mx::checkProjectFolders(planted.p, &error)) << c.name;
        EXPECT_NE(mx::plainText(error).find(std::string("'") + c.folder + "'"), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("link"), std::string::npos) << c.name << ": " << error;
    }
    // The links Planted always puts in p are not work folders, so a tree without work-folder links
    // passes.
    Planted clean;
    std::string error;
    EXPECT_TRUE(mx::checkProjectFolders(clean.p, &error)) << error;
}

/// The holder as the editor sets it with project p of root open (data/ the editor's data).
void openProjectP(const TempRoot& root)
{
    auto holder = MainDataHolder::getInstance();
    holder->m_rootPath = root.path();
    holder->m_dataPath = root.file("data");
    holder->m_projectsPath = root.file("Projects");
    holder->m_projectPath = root.file("Projects/p");
}

using mxtest::TestConsent;

// While a project from elsewhere is open, a file of another project is copied in only when the
// user agreed to it, or from the project a Save As came from, inside that folder: a link there
// to a third project is not followed. The user's own project copies as before.
TEST(ProjectReads, AnotherProjectsFileIsCopiedOnlyWithConsent)
{
    mxtest::HolderReset reset;
    TempRoot root;
    openProjectP(root);
    root.write("Projects/p/res/keep.txt", "");
    root.write("Projects/other/res/x.png", "the other project's");
    root.write("Projects/old/res/y.png", "the project saved as p");
    // A relative link inside the old project that reaches the other project's x.png.
    fs::create_symlink("../../other/res/x.png", root.file("Projects/old/res/link.png"));
    struct Row
    {
        const char* what;
        const char* src;
        bool strict, agreed, carried, copied;
    };
    // strict false stands for the user's own project, where any file copies. With strict true, a
    // file copies only if it was agreed to or lies under the carried folder. A link inside the
    // carried folder that leads to a third project is refused.
    const Row rows[] = {
        {"the user's own project", "Projects/other/res/x.png", false, false, false, true},
        {"from elsewhere", "Projects/other/res/x.png", true, false, false, false},
        {"from elsewhere, agreed to", "Projects/other/res/x.png", true, true, false, true},
        {"the project saved as this one", "Projects/old/res/y.png", true, false, true, true},
        {"a link out of the project saved as this one", "Projects/old/res/link.png", true, false, true, false},
    };
    const std::string dst = root.file("Projects/p/res/out.png");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(dst);
        TestConsent consent;
        consent.strict = row.strict;
        if (row.agreed)
            consent.agree(root.file(row.src));
        if (row.carried)
            consent.carried = root.file("Projects/old");
        std::string error;
        // A refused copy must not create dst. Its error must name the source file, which is
        // checked below.
        EXPECT_EQ(mx::copyFileSafely(root.file(row.src), dst, &error), row.copied) << error;
        EXPECT_EQ(fs::exists(dst), row.copied);
        if (row.copied) {
            EXPECT_EQ(TempRoot::read(dst), TempRoot::read(root.file(row.src)));
        } else {
            EXPECT_NE(error.find(fs::path(row.src).filename().string()), std::string::npos) << error;
        }
    }
}

// Every kind of file a project names has a cap: a file over it (a sparse one, so that nothing
// is written) is refused before it is read, inside the project and outside with consent, and the
// reason names the file; a caller's smaller cap holds, and a small file of the kind reads.
TEST(ProjectReads, EachKindOverItsCapIsRefusedBeforeItIsRead)
{
    mxtest::HolderReset reset;
    TempRoot root;
    openProjectP(root);
    // An upper-case name and a name of no listed kind must still get a nonzero cap from readCapOf.
    const char* const names[] = {"m.obj", "M.OBJ", "f.fbx", "f.pc2", "m.mtl", "s.js", "s.lua", "d.json", "p.mxproj", "x.bin"};
    for (const char* folder : {"Projects/p/res", "home"}) {
        for (const char* name : names) {
            const std::string path = root.write(std::string(folder) + "/" + name, "");
            SCOPED_TRACE(path);
            const std::uintmax_t cap = mx::readCapOf(path);
            ASSERT_GT(cap, 0u);
            // cap + 1 is the smallest size over the cap. truncate extends the empty file to it as
            // a sparse file, so no bytes are written.
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cap + 1)), 0);
            TestConsent consent;
            consent.strict = true;
            consent.agree(path);
            // bytes starting as "untouched" shows that the refusal came before anything was read
            // into it.
            std::string bytes = "untouched", error;
            EXPECT_FALSE(mx::readProjectFile(path, &bytes, &error));
            EXPECT_EQ(bytes, "untouched");
            EXPECT_NE(error.find(name), std::string::npos) << error;
            EXPECT_NE(error.find("too large"), std::string::npos) << error;
            // An explicit cap is the caller's: a smaller one holds too.
            ASSERT_EQ(::truncate(path.c_str(), 100), 0);
            // 100 bytes against an explicit cap of 99 is refused. The same file read with the
            // kind's default cap goes through and returns all 100 bytes.
            EXPECT_FALSE(mx::readProjectFile(path, &bytes, &error, 99)) << name;
            EXPECT_TRUE(mx::readProjectFile(path, &bytes, &error)) << error;
            EXPECT_EQ(bytes.size(), 100u);
            fs::remove(path);
        }
    }
}

// A read under a Cancel (an import the user cancelled) stops and says so, for a file inside the
// project as for one outside it; the same read goes through when nobody cancels.
TEST(ProjectReads, ACancelledReadStopsAndSaysSo)
{
    mxtest::HolderReset reset;
    TempRoot root;
    openProjectP(root);
    const std::string bytes(1u << 20, 'v');
    for (const std::string& path : {root.write("home/m.obj", bytes), root.write("Projects/p/res/m.obj", bytes)}) {
        SCOPED_TRACE(path);
        TestConsent consent;
        consent.strict = true;
        consent.agree(path);
        mx::CancelFlag flag;
        flag.cancel();
        std::string read = "untouched", error;
        {
            mx::CancelScope scope(&flag);
            EXPECT_FALSE(mx::readProjectFile(path, &read, &error));
        }
        EXPECT_EQ(read, "untouched");
        EXPECT_EQ(mx::plainText(error), "cancelled");
        EXPECT_TRUE(mx::readProjectFile(path, &read, &error)) << error;
        EXPECT_EQ(read.size(), bytes.size());
    }
}

// The door for reads: inside the project through its folder only; outside (but for the editor's
// data/) only with consent while a project from elsewhere is open; what is left out is named.
TEST(ProjectReads, OutsideFilesNeedConsentAndLinksOutAreLeftOutAndNamed)
{
    mxtest::HolderReset reset;
    TempRoot root;
    openProjectP(root);
    root.write("Projects/p/res/a.png", "inside");
    root.write("data/ref/d.png", "shipped");
    root.write("home/photos/private.png", "private");
    root.write("home/photos/beside.png", "beside");
    root.write("home/photos/deeper/below.png", "below");
    root.write("home/other.png", "other");
    // out.png is an absolute link from the project to private.png, and dir is a relative link from
    // res/ to home/photos. The pipe is a FIFO, which a plain open for reading would wait on until
    // a writer came.
    fs::create_symlink(root.file("home/photos/private.png"), root.file("Projects/p/res/out.png"));
    fs::create_directory_symlink("../../../home/photos", root.file("Projects/p/res/dir"));
    fs::create_symlink("a.png", root.file("Projects/p/res/in.png"));
    ASSERT_EQ(::mkfifo(root.file("Projects/p/res/pipe.png").c_str(), 0600), 0);

    struct Row
    {
        const char* what;
        std::string path;
        bool strict;
        bool read;       // the bytes come back
        bool leftOut;    // the door remembers it, named
    };
    // A link out stays refused even with strict false, and a name with ../ is judged where it
    // leads. The pipe is refused without a record. Outside, a name beside the chosen file is
    // readable, but one in a folder below it is not.
    const Row rows[] = {
        {"a file of the project", root.file("Projects/p/res/a.png"), true, true, false},
        {"a link inside the project", root.file("Projects/p/res/in.png"), true, true, false},
        {"a link out of the project", root.file("Projects/p/res/out.png"), false, false, true},
        {"a folder link out of the project", root.file("Projects/p/res/dir/private.png"), false, false, true},
        {"a ../ way out of the project", root.file("Projects/p/res/../../../home/other.png"), true, false, true},
        {"a pipe in the project", root.file("Projects/p/res/pipe.png"), true, false, false},
        {"the editor's data", root.file("data/ref/d.png"), true, true, false},
        {"outside, a project from elsewhere", root.file("home/other.png"), true, false, true},
        {"outside, the user's own project", root.file("home/other.png"), false, true, false},
        {"outside, agreed to", root.file("home/photos/private.png"), true, true, false},
        {"beside a file the user chose", root.file("home/photos/beside.png"), true, true, false},
        {"below the folder of a chosen file", root.file("home/photos/deeper/below.png"), true, false, true},
        {"missing outside", root.file("home/none.png"), true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestConsent consent;
        consent.strict = row.strict;
        consent.choose(root.file("home/photos/private.png"));
        std::string bytes, error;
        EXPECT_EQ(mx::readProjectFile(row.path, &bytes, &error), row.read) << error;
        EXPECT_EQ(mx::isReadableProjectFile(row.path), row.read);
        if (!row.read) {
            EXPECT_FALSE(error.empty());
        }
        // Each row takes the list, so a record left out by one row must not show up in the next.
        const std::vector<mx::LeftOutRead> leftOut = mx::takeLeftOutReads();
        EXPECT_EQ(!leftOut.empty(), row.leftOut);
        for (const mx::LeftOutRead& read : leftOut)
            EXPECT_EQ(fs::path(read.path).filename(), fs::path(row.path).filename()) << read.line;
    }
}
