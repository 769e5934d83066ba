// A project folder received from someone else may hold links to the user's other files. Packing
// it never deletes, writes or publishes anything outside the project: a sibling "home" folder
// stays byte-identical (names, bytes, modes), no bundle entry comes from it, and every refusal or
// left-out entry names its cause.
#include "PackFixture.h"

#include "core/ObjMesh.h"
#include "core/gui/ReasonText.h"
#include "platform/os/ProcessRunner.h"
#include "support/FolderSnapshot.h"

#include <functional>
#include <map>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

/// The entries of a zip with their bytes, read back by the archiver.
std::map<std::string, std::string> zipEntries(const std::string &zip)
{
    const std::string archiver = PackController::findArchiver();
    const mxos::ProcessResult list = mxos::ProcessRunner::run(archiver, {"l", "-slt", zip});
    std::map<std::string, std::string> entries;
    std::istringstream lines(list.stdOut);
    std::string line;
    bool started = false;
    while (std::getline(lines, line)) {
        if (line.rfind("----------", 0) == 0)
            started = true;
        if (started && line.rfind("Path = ", 0) == 0) {
            const std::string name = line.substr(7);
            entries[name] = mxos::ProcessRunner::run(archiver, {"e", "-so", zip, name}).stdOut;
        }
    }
    return entries;
}

const char kSecret[] = "-----BEGIN PRIVATE KEY----- home";

} // namespace

class PackLinkTest : public PackFixture
{
public:
    void TestBody() override {}
    using PackFixture::SetUp;
    using PackFixture::TearDown;
    using PackFixture::add2d;
    using PackFixture::root;
    using PackFixture::writePng;

    /// The user's files beside the projects: a key, a folder of settings, an archive.
    void plantHome()
    {
        root.write("home/id_rsa", kSecret);
        ::chmod(root.file("home/id_rsa").c_str(), 0600);
        root.write("home/dir/autostart.desktop", "[Desktop Entry] home");
        root.write("home/other.zip", "not a zip, home");
    }

    std::string project(const std::string &relative) const { return root.file("Projects/demo/" + relative); }

    void link(const std::string &target, const std::string &at)
    {
        fs::create_directories(fs::path(project(at)).parent_path());
        fs::create_symlink(target, project(at));
    }
};

struct LinkRow
{
    const char *what;
    int packType;
    std::function<void(PackLinkTest &)> plant;
    bool packOk;                         ///< the pack succeeds (with the problems named)
    std::vector<std::string> named;      ///< parts of the refusal or of the problems
    std::vector<std::string> inBundle;   ///< entries the bundle still holds
};

TEST(PackLinks, AReceivedProjectsLinksNeverReachTheUsersOtherFiles)
{
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "no 7-Zip installed";
    const std::vector<LinkRow> rows = {
        {"out/ a relative link to home", PackType_Auto,
         [](PackLinkTest &t) {
             fs::remove_all(t.project("out"));
             t.link("../../home", "out");
         },
         false, {"'out'", "link", "../../home"}, {}},
        {"a link to a folder inside out/", PackType_Auto,
         [](PackLinkTest &t) { t.link(t.root.file("home/dir"), "out/x"); }, true, {}, {"2d_desc.json"}},
        {"build/iOS a link", PackType_Auto,
         [](PackLinkTest &t) { t.link(t.root.file("home/dir"), "build/iOS"); }, false, {"'build/iOS'", "link"}, {}},
        {"the bundle's .part name a link", PackType_Auto,
         [](PackLinkTest &t) { t.link(t.root.file("home/id_rsa"), "build/iOS/demo_debug.bundle.part"); }, true, {},
         {"2d_desc.json"}},
        {"the Android .mp3.part name a link", PackType_Auto,
         [](PackLinkTest &t) { t.link(t.root.file("home/id_rsa"), "build/Android/demo_debug.mp3.part"); }, true, {},
         {"2d_desc.json"}},
        {"the bundle itself a link", PackType_Auto,
         [](PackLinkTest &t) { t.link(t.root.file("home/id_rsa"), "build/iOS/demo_debug.bundle"); }, true, {},
         {"2d_desc.json"}},
        {"fcopy/ a link to a folder", PackType_Auto,
         [](PackLinkTest &t) { t.link(t.root.file("home"), "fcopy"); }, false, {"'fcopy'", "link"}, {}},
        {"fcopy/<sub> over a linked out/<sub>", PackType_Step2,
         [](PackLinkTest &t) {
             t.root.write("Projects/demo/out/keep.txt", "kept");
             t.root.write("Projects/demo/fcopy/autostart/evil.desktop", "[Desktop Entry] evil");
             t.link(t.root.file("home/dir"), "out/autostart");
         },
         true, {"autostart"}, {"keep.txt"}},
        {"an fcopy/ entry linked to a private file", PackType_Auto,
         [](PackLinkTest &t) {
             t.root.write("Projects/demo/fcopy/readme.txt", "readme");
             t.link(t.root.file("home/id_rsa"), "fcopy/id_rsa");
         },
         true, {"fcopy/id_rsa"}, {"readme.txt", "2d_desc.json"}},
        {"out/keys a link for the archiver", PackType_Step2,
         [](PackLinkTest &t) {
             t.root.write("Projects/demo/out/keep.txt", "kept");
             t.link(t.root.file("home"), "out/keys");
             t.link(t.root.file("home/id_rsa"), "out/key.pem");
         },
         true, {"out/keys", "out/key.pem"}, {"keep.txt"}},
        {"dangling links and a file over a folder in fcopy/", PackType_Step2,
         [](PackLinkTest &t) {
             t.root.write("Projects/demo/out/conf/inner.txt", "a folder in out");
             t.root.write("Projects/demo/fcopy/a.txt", "a");
             t.root.write("Projects/demo/fcopy/conf", "a file over the folder");
             t.root.write("Projects/demo/fcopy/sub/c.txt", "c");
             t.root.write("Projects/demo/fcopy/z.txt", "z");
             t.link(t.root.file("home/missing"), "fcopy/dangling");
             t.link("../nowhere", "fcopy/sub/gone");
         },
         true, {"fcopy/dangling", "fcopy/sub/gone", "fcopy/conf"}, {"a.txt", "sub/c.txt", "z.txt", "conf/inner.txt"}},
        {"the zip a link to another archive", PackType_Auto,
         [](PackLinkTest &t) { t.link(t.root.file("home/other.zip"), "zip/demo.zip"); }, true, {}, {"2d_desc.json"}},
    };
    for (const LinkRow &row : rows) {
        SCOPED_TRACE(row.what);
        PackLinkTest t;
        t.SetUp();
        t.plantHome();
        t.add2d("s", t.writePng("art/s_00000.png", 4, 4), 1.0f);
        row.plant(t);
        const std::string home = mxtest::folderSnapshot(t.root.file("home"));

        PackResult result;
        const bool ok = PackController::pack(row.packType, true, "demo", &result);
        EXPECT_EQ(ok, row.packOk) << result.error.toStdString();
        // As the box shows it.
        const QString said = mx::shownText(ok ? PackController::problems().join("\n") : result.error);
        for (const std::string &part : row.named)
            EXPECT_TRUE(said.contains(QString::fromStdString(part))) << "'" << said.toStdString() << "' lacks " << part;

        EXPECT_EQ(mxtest::folderSnapshot(t.root.file("home")), home);
        EXPECT_FALSE(fs::exists(t.root.file("home/dir/evil.desktop")));
        if (ok) {
            // The bundles are files of the project, and none of their entries comes from home.
            const std::string bundle = t.project("build/iOS/demo_debug.bundle");
            struct stat st {};
            ASSERT_EQ(::lstat(bundle.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(mxtest::TempRoot::read(bundle), mxtest::TempRoot::read(t.project("zip/demo.zip")));
            EXPECT_EQ(mxtest::TempRoot::read(t.project("build/Android/demo_debug.mp3")),
                      mxtest::TempRoot::read(bundle));
            const std::map<std::string, std::string> entries = zipEntries(bundle);
            for (const std::string &entry : row.inBundle)
                EXPECT_TRUE(entries.count(entry)) << entry;
            for (const auto &entry : entries) {
                EXPECT_EQ(entry.second.find("home"), std::string::npos) << entry.first;
                EXPECT_EQ(entry.first.find("id_rsa"), std::string::npos);
                EXPECT_EQ(entry.first.find("evil"), std::string::npos);
            }
        }
        t.TearDown();
    }
}

TEST(PackLinks, TheWritersTemporaryNamesAreNeverWrittenThrough)
{
    // ImageBuffer used <file>.part and ObjMesh <file>.tmp: links planted there, or at the
    // file itself, are replaced or left alone, never written through.
    PackLinkTest t;
    t.SetUp();
    t.plantHome();
    const std::string out = t.project("out/");
    for (const char *name : {"pic.png", "pic.png.part", "mesh.obj.tmp", "mesh.mtl.tmp", "mesh.obj"})
        t.link(t.root.file("home/id_rsa"), std::string("out/") + name);
    const std::string home = mxtest::folderSnapshot(t.root.file("home"));

    ImageBuffer image;
    image.create(2, 2, 4, nullptr);
    EXPECT_TRUE(image.imwrite(out + "pic.png"));
    ObjMesh mesh;
    EXPECT_NO_THROW(mesh.saveObj((out + "mesh.obj").c_str()));
    mesh.saveMtl((out + "mesh.mtl").c_str());

    EXPECT_EQ(mxtest::folderSnapshot(t.root.file("home")), home);
    for (const char *name : {"pic.png", "mesh.obj", "mesh.mtl"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((out + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }
    ImageBuffer back;
    EXPECT_TRUE(back.imread(out + "pic.png"));
    EXPECT_EQ(back.width, 2);
    t.TearDown();
}
