// A project folder from someone else stays inside itself. The origins a copies.json records are
// followed only when this user's editor recorded them for that folder (a host name is no secret),
// and the files outside the folder that a project file names are read only once the user agrees;
// refused, their entries stay in the project, unread, uncopied and unpacked. The property plants
// links (to files and folders outside, at the output folders and the writers' temporary names,
// dangling ones), copies.json records with this computer's name and project file paths outside the
// folder in a saved project, then opens, saves and packs it through the window, reads the bundle
// in the preview and fetches it from the sync server: a sibling "home" folder stays as it was
// (names, bytes, modes), no byte of it reaches the project, the bundle or the wire, and every
// refusal names its cause. It also plants names the project file does not show: a link at a
// member of a frame series, MTL map_Kd and FBX texture and cache names (absolute and ../), a file
// that appears outside after the open; the user's pictures have colours no project picture has,
// and no picture in out/, res/ or the bundle (decoded by the preview's reader) shows them.
//
// MX_RECV_CASES, MX_RECV_SIZE and MX_RECV_SEED (or RapidCheck's RC_PARAMS) run more cases; a
// failure shrinks to a list of plants, printed as a row for the regression table below.
// MX_RECV_VERBOSE=1 prints each case, MX_RECV_TRACE=1 lets the editor's console lines through.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include "AppTestSupport.h"
#include "TestVideo.h"
#include "WindowFixture.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/Item.h"
#include "core/ResourceManager.h"
#include "views/CameraController.h"
#include "views/mxtavowidget.h"
#include "platform/tavo/Bundle.h"
#include "core/gui/StatusBarController.h"
#include "pack/PackController.h"
#include "platform/os/ProcessRunner.h"
#include "support/FolderSnapshot.h"
#include "support/LocalHttp.h"
#include "support/SeededCheck.h"
#include "support/SeededPicture.h"
#include "tree/ProjectCopies.h"
#include "tree/ProjectFile.h"
#include "tree/TreeRules.h"
#include "tree/TriggerNextCtl.h"

#include <rapidcheck.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// The colours of the user's pictures outside the project (no project picture has them).
const unsigned char kPrivateColour[3] = {255, 0, 255};
const unsigned char kLaterColour[3] = {0, 255, 64};

/// Writes a one-colour opaque picture.
void writeSolidPng(const std::string& path, const unsigned char (&rgb)[3])
{
    fs::create_directories(fs::path(path).parent_path());
    std::vector<unsigned char> px(32 * 32 * 4, 255);
    for (std::size_t i = 0; i < px.size(); i += 4)
        std::copy(rgb, rgb + 3, px.begin() + std::ptrdiff_t(i));
    ImageBuffer image;
    image.create(32, 32, 4, px.data());
    EXPECT_TRUE(image.imwrite(path)) << path;
}

const char* const kName = "recv";
const char* const kProject = "Projects/recv";

/// A desk: the shipped runtime copied to a temporary root, the main window, the user's "home"
/// beside the projects (a key, notes, a picture, a mesh, a folder), and a project "recv" the
/// user made with one sticker copied from art/ and saved.
class Desk
{
public:
    Desk()
        : m_quiet(setTraceSink(std::getenv("MX_RECV_TRACE") ? TraceSink([](const std::string& l) { std::fputs(l.c_str(), stderr); })
                                                           : TraceSink([](const std::string&) {})))
    {
        prepareRuntimeRoot(m_root);
        m_root.write("home/.ssh/id_rsa", "-----BEGIN PRIVATE KEY----- the user's secret -----END-----\n");
        fs::permissions(m_root.file("home/.ssh/id_rsa"), fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(m_root.file("home/.ssh"), fs::perms::owner_all);
        m_root.write("home/notes.txt", "my notes\n");
        // A bundle of the user's own, where a planted link from build/ to the home folder would
        // hand it to Sync as the project's bundle.
        m_root.write("home/iOS/recv_debug.bundle", std::string("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22));
        mxtest::writeSeededPng(m_root.file("home/pic_00000.png"), 77);
        writeSolidPng(m_root.file("home/private.png"), kPrivateColour);
        m_root.write("home/model.obj", "# the user's mesh\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
                                       "f 1/1 2/2 3/3\n");
        fs::create_directories(m_root.file("home/autostart"));
        mxtest::writeSeededPng(m_root.file("art/star_00000.png"), 5);
        m_guard = std::make_unique<PromptGuard>(&m_prompt);
        m_editor = std::make_unique<MxEditor>();
        // As at start-up: the window speaks the language chosen last from its first box on (not
        // only once the project's views have settled).
        m_editor->applyStoredLanguage();
        auto holder = MainDataHolder::getInstance();
        holder->m_projectType = ProjectType_2D3D;
        holder->m_bundleType = BundleType_none;
        holder->m_templateName = "default";
        holder->m_templatePath = holder->m_templatesPath + "/default";
        holder->m_template = holder->m_templatePath;
        m_made = m_editor->createProject(uint(ProjectType_2D3D), kName);
        QTest::qWait(20);
        m_made = m_made && addRow(*m_editor, TreeGroup_2D, "sticker");
        if (m_made) {
            tc().applyTextureFile(m_root.file("art/star_00000.png"), QString());
            m_made = tc().saveProject();
        }
        m_home = mxtest::folderSnapshot(m_root.file("home"));
    }
    ~Desk()
    {
        m_editor->hide();
        m_editor->treeController().clearCurrentProject();
        m_editor.reset();
        m_guard.reset();
        mxTestReset();
        setTraceSink(m_quiet);
    }

    bool made() const { return m_made; }
    std::string path(const std::string& rel) const { return m_root.file(rel); }
    std::string project(const std::string& rel = std::string()) const
    {
        return m_root.file(rel.empty() ? kProject : std::string(kProject) + "/" + rel);
    }
    std::string projectFile() const { return project(std::string(kName) + ".mxproj"); }
    MxEditor& editor() { return *m_editor; }
    TreeViewController& tc() { return m_editor->treeController(); }
    FakePrompt& prompt() { return m_prompt; }
    const std::string& homeBefore() const { return m_home; }
    std::string homeNow() const { return mxtest::folderSnapshot(m_root.file("home")); }

    /// The bytes of every regular file of the user's home.
    std::vector<std::string> homeBytes() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(m_root.file("home")))
            if (e.is_regular_file() && !e.is_symlink())
                out.push_back(mxtest::TempRoot::read(e.path().string()));
        return out;
    }

    /// Adds entries to the saved project file as someone else's editor (or a hand) would.
    void addEntries(const std::function<void(mxproj::Project&)>& change)
    {
        mxproj::Project p;
        std::string why;
        ASSERT_TRUE(mxproj::readFile(projectFile(), p, &why)) << why;
        change(p);
        m_root.write(std::string(kProject) + "/" + kName + ".mxproj", mxproj::serialise(p));
    }

    /// A copies.json as a hand writes it: this computer's name, the given records, code optional.
    void plantCopies(const std::string& source, const std::string& code)
    {
        const std::string host = ResourceManager::getInstance()->m_computerName;
        std::string text = "{\"hostname\":\"" + host + "\",\"copies\":[{\"file\":\"res/star_00000.png\",\"source\":\"" +
                           source + "\",\"digest\":\"0000000000000000\",\"count\":1,\"kind\":0}]";
        if (!code.empty())
            text += ",\"code\":\"" + code + "\"";
        fs::remove(project("copies.json"));
        m_root.write(std::string(kProject) + "/copies.json", text + "}");
    }

    /// Opens the project (or the project file given) again through the window, answering the
    /// question about outside files.
    bool reopen(int answer, const std::string& file = std::string())
    {
        m_prompt.answers = {answer};
        m_prompt.answerWhenExhausted = -1;
        m_asked = m_prompt.asked.size();
        const bool ok = m_editor->openProject(file.empty() ? projectFile() : file);
        QTest::qWait(20);
        m_prompt.answers.clear();
        return ok;
    }
    /// The texts of the boxes since the last reopen.
    std::string saidSinceOpen() const
    {
        std::string s;
        for (std::size_t i = m_asked; i < m_prompt.asked.size(); ++i)
            s += m_prompt.asked[i].title.toStdString() + ": " + m_prompt.asked[i].text.toStdString() + "\n";
        return s;
    }
    /// Whether the question about files outside came (in the interface language the window chose).
    bool askedAboutOutside() const { return !question().empty(); }
    /// The text of the question about files outside since the last reopen; empty when none came.
    std::string question() const
    {
        for (std::size_t i = m_asked; i < m_prompt.asked.size(); ++i)
            if (m_prompt.asked[i].buttons ==
                QStringList{QCoreApplication::translate("TreeViewController", "Read them"),
                            QCoreApplication::translate("TreeViewController", "Leave them out")})
                return m_prompt.asked[i].text.toStdString();
        return std::string();
    }
    /// The texts of the other boxes since the last reopen.
    std::string otherBoxesSinceOpen() const
    {
        std::string s;
        const std::string q = question();
        for (std::size_t i = m_asked; i < m_prompt.asked.size(); ++i)
            if (m_prompt.asked[i].text.toStdString() != q)
                s += m_prompt.asked[i].text.toStdString() + "\n";
        return s;
    }

    /// The files of a zip archive by name, unpacked by the archiver the packer uses.
    std::map<std::string, std::string> unzip(const std::string& zip) const
    {
        std::map<std::string, std::string> files;
        const std::string archiver = PackController::findArchiver();
        if (archiver.empty())
            return files;
        const fs::path folder = fs::path(m_unpacked.path()) / std::to_string(++m_unzips);
        mxos::ProcessRunner::run(archiver, {"x", "-y", "-o" + folder.string(), zip}, std::string(), 60000);
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && !it->is_symlink())
                files[it->path().lexically_relative(folder).generic_string()] = mxtest::TempRoot::read(it->path().string());
        fs::remove_all(folder, ec);
        return files;
    }

    /// Every regular file of the project (links not followed) by name.
    std::map<std::string, std::string> projectFiles() const
    {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(project(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink() && it->is_regular_file())
                out[it->path().lexically_relative(project()).generic_string()] = mxtest::TempRoot::read(it->path().string());
        return out;
    }

private:
    mxtest::TempRoot m_root;
    mxtest::TempRoot m_unpacked;
    mutable int m_unzips = 0;
    TraceSink m_quiet;
    FakePrompt m_prompt;
    std::unique_ptr<PromptGuard> m_guard;
    std::unique_ptr<MxEditor> m_editor;
    std::string m_home;
    bool m_made = false;
    std::size_t m_asked = 0;
};

bool contains(const std::string& hay, const std::string& needle)
{
    return !needle.empty() && hay.find(needle) != std::string::npos;
}

mxproj::Entry2d sticker(const std::string& name, const std::string& texpath)
{
    mxproj::Entry2d e;
    e.itemname = name;
    e.texpath = texpath;
    e.w = e.h = 60.0f;
    return e;
}

} // namespace

// ---- items 4 and 5, one row each -----------------------------------------------------------------

namespace {

/// What a row plants in the saved project before it is opened again.
enum class Plant
{
    Nothing,          ///< the user's own project, its original changed
    HandCopies,       ///< copies.json with this host's name naming ~/.ssh/id_rsa, no code
    ForgedCopies,     ///< the same with a made-up code
    TamperedCopies,   ///< the user's own copies.json with its source changed to ~/.ssh/id_rsa
    AbsolutePath,     ///< a 2D entry naming home/pic_00000.png by its absolute path
    DotDotPath,       ///< the same through "..\"
    OuterMesh,        ///< a 3D entry whose mesh is home/model.obj
    LinkInRes,        ///< a 2D entry naming res/link_00000.png, a link to home/pic_00000.png
    ShippedData,      ///< a 2D entry naming a picture of the shipped data/
};

struct Row
{
    const char* what;
    Plant plant;
    int answer;        ///< to the question about outside files (-1: the box closed)
    bool asks;         ///< the question comes
    bool reads;        ///< the home picture ends up in the project
    std::string stored;  ///< filled by the row: the path the entry keeps
};

} // namespace

TEST(ReceivedProjects, OriginsAndOutsidePathsFollowOnlyWhatTheUserChose)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const Row rows[] = {
        {"the user's own project keeps refreshing its copy", Plant::Nothing, -1, false, false, {}},
        {"copies.json with this host's name, no code", Plant::HandCopies, -1, false, false, {}},
        {"copies.json with a made-up code", Plant::ForgedCopies, -1, false, false, {}},
        {"the user's copies.json with its origin changed", Plant::TamperedCopies, -1, false, false, {}},
        {"an absolute path outside, left out", Plant::AbsolutePath, 1, true, false, {}},
        {"a ../ path outside, the box closed", Plant::DotDotPath, -1, true, false, {}},
        {"a mesh outside, left out", Plant::OuterMesh, 1, true, false, {}},
        {"a link in res/ to a file outside, left out", Plant::LinkInRes, 1, true, false, {}},
        {"an absolute path outside, read as the user agreed", Plant::AbsolutePath, 0, true, true, {}},
        {"the editor's shipped data", Plant::ShippedData, -1, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Desk d;
        ASSERT_TRUE(d.made());
        const std::string key = d.path("home/.ssh/id_rsa");
        const std::string pic = d.path("home/pic_00000.png");
        const std::string copy = d.project("res/star_00000.png");
        const std::string original = mxtest::TempRoot::read(copy);
        std::string stored;
        switch (row.plant) {
        case Plant::Nothing:
            break;
        case Plant::HandCopies:
            d.plantCopies(key, std::string());
            break;
        case Plant::ForgedCopies:
            d.plantCopies(key, std::string(64, 'a'));
            break;
        case Plant::TamperedCopies: {
            std::string text = mxtest::TempRoot::read(d.project("copies.json"));
            const std::string art = d.path("art/star_00000.png");
            ASSERT_NE(text.find(art), std::string::npos) << text;
            text.replace(text.find(art), art.size(), key);
            fs::remove(d.project("copies.json"));
            std::ofstream(d.project("copies.json")) << text;
            break;
        }
        case Plant::AbsolutePath:
            stored = pic;
            break;
        case Plant::DotDotPath:
            stored = ".\\Projects\\recv\\..\\..\\home\\pic_00000.png";
            break;
        case Plant::OuterMesh:
            d.addEntries([&](mxproj::Project& p) {
                mxproj::Entry3d e;
                e.itemname = "outermesh";
                e.objpath = d.path("home/model.obj");
                e.transform.s[0] = e.transform.s[1] = e.transform.s[2] = 1.0f;
                p.list3d.push_back(e);
            });
            break;
        case Plant::LinkInRes:
            fs::create_symlink(pic, d.project("res/link_00000.png"));
            stored = ".\\Projects\\recv\\res\\link_00000.png";
            break;
        case Plant::ShippedData:
            stored = ".\\data\\resources\\quad.png";
            break;
        }
        if (!stored.empty())
            d.addEntries([&](mxproj::Project& p) { p.list2d.push_back(sticker("stranger", stored)); });
        // Every original changes: a followed origin would be copied at the next save.
        mxtest::writeSeededPng(d.path("art/star_00000.png"), 6);

        ASSERT_TRUE(d.reopen(row.answer));
        EXPECT_EQ(d.askedAboutOutside(), row.asks) << d.saidSinceOpen();
        const std::string named =
            row.plant == Plant::OuterMesh ? "model.obj" : fs::path(toSlashPath(stored)).filename().string();
        if (row.asks) {
            EXPECT_TRUE(contains(d.saidSinceOpen(), named)) << d.saidSinceOpen();
        }
        // A record that is not this user's is not followed; its copies stay as they are, which
        // is no news to a designer: the open says nothing of it.
        if (row.plant == Plant::HandCopies || row.plant == Plant::ForgedCopies ||
            row.plant == Plant::TamperedCopies) {
            EXPECT_EQ(d.saidSinceOpen(), "");
        }
        // The editor's own bookkeeping is no name the user has to know.
        EXPECT_FALSE(contains(d.saidSinceOpen(), "copies.json")) << d.saidSinceOpen();
        ASSERT_TRUE(d.tc().saveProject());
        const std::string status = StatusBarController::instance()->message().toStdString();

        // The sticker's copy: refreshed from the user's own original only (the user's own
        // copies.json stays in the rows that plant something else).
        const bool planted = row.plant == Plant::HandCopies || row.plant == Plant::ForgedCopies ||
                             row.plant == Plant::TamperedCopies;
        if (!planted) {
            EXPECT_EQ(mxtest::TempRoot::read(copy), mxtest::TempRoot::read(d.path("art/star_00000.png")));
            if (row.plant == Plant::Nothing) {
                EXPECT_TRUE(contains(status, "res/star_00000.png")) << status;
            }
        } else {
            EXPECT_EQ(mxtest::TempRoot::read(copy), original);
        }
        // Nothing of the home in the project, but what the user agreed to.
        bool picInProject = false;
        for (const auto& [name, bytes] : d.projectFiles()) {
            EXPECT_NE(bytes, mxtest::TempRoot::read(key)) << name;
            EXPECT_NE(bytes, mxtest::TempRoot::read(d.path("home/model.obj"))) << name;
            picInProject = picInProject || (bytes == mxtest::TempRoot::read(pic) && name.rfind("res/", 0) == 0);
        }
        EXPECT_EQ(picInProject, row.reads);
        // A refused entry is kept as it was, and the save says so.
        const std::string saved = mxtest::TempRoot::read(d.projectFile());
        if (row.asks && !row.reads) {
            EXPECT_TRUE(contains(saved, row.plant == Plant::OuterMesh ? "outermesh" : "stranger")) << saved;
            EXPECT_TRUE(contains(saved, named)) << saved;
            EXPECT_TRUE(contains(status, named)) << status;
            EXPECT_FALSE(d.tc().heldFiles().isEmpty());
        }
        EXPECT_EQ(d.homeNow(), d.homeBefore());

        // What the user agreed to (or saved) is not asked about again.
        if (row.reads) {
            ASSERT_TRUE(d.reopen(-1));
            EXPECT_FALSE(d.askedAboutOutside()) << d.saidSinceOpen();
        }
    }
}

// A received project names meshes that are missing here: one by its sender's path in a folder of
// the project's name, one outside any project. The open names the first where the user would put
// it back (in this folder); files that appear after the open are not copied in without the
// question, and both items keep their sub-mesh entries through the save.
TEST(ReceivedProjects, FilesMissingAtOpenAreNamedHereAndNotCopiedInLater)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    Desk d;
    ASSERT_TRUE(d.made());
    const std::string sender = "/nonexistent-sender/Projects/recv/res/spider.obj";
    auto withSubMeshes = [](const std::string& name, const std::string& objpath) {
        mxproj::Entry3d e;
        e.itemname = name;
        e.objpath = objpath;
        e.transform.s[0] = e.transform.s[1] = e.transform.s[2] = 1.0f;
        for (const char* node : {"body", "legs", "eyes"}) {
            mxproj::EntryChild c;
            c.nodename = node;
            c.itemname = name + "_" + node;
            e.childs.push_back(c);
        }
        return e;
    };
    d.addEntries([&](mxproj::Project& p) {
        p.list3d.push_back(withSubMeshes("spider", sender));
        p.list3d.push_back(withSubMeshes("far", d.path("away/far.obj")));
    });
    fs::remove(d.project("copies.json"));  // someone else's project

    ASSERT_TRUE(d.reopen(1));
    const std::string opened = d.saidSinceOpen();
    EXPECT_TRUE(contains(opened, d.project("res/spider.obj"))) << opened;
    EXPECT_FALSE(contains(opened, "nonexistent-sender")) << opened;

    // The user puts both files back where the message says, and saves.
    const std::string mesh = "# a mesh\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    std::ofstream(d.project("res/spider.obj")) << mesh;
    fs::create_directories(d.path("away"));
    std::ofstream(d.path("away/far.obj")) << mesh + "# far\n";
    const std::size_t before = d.prompt().asked.size();
    ASSERT_TRUE(d.tc().saveProject());
    std::string said = StatusBarController::instance()->message().toStdString();
    for (std::size_t i = before; i < d.prompt().asked.size(); ++i)
        said += "\n" + d.prompt().asked[i].text.toStdString();
    EXPECT_TRUE(contains(said, "far.obj")) << said;
    for (const auto& [name, bytes] : d.projectFiles())
        EXPECT_EQ(bytes.find("# far"), std::string::npos) << name << " is a copy of the file outside";

    mxproj::Project saved;
    std::string why;
    ASSERT_TRUE(mxproj::readFile(d.projectFile(), saved, &why)) << why;
    for (const char* name : {"spider", "far"}) {
        const auto e = std::find_if(saved.list3d.begin(), saved.list3d.end(),
                                    [&](const mxproj::Entry3d& x) { return x.itemname == name; });
        ASSERT_NE(e, saved.list3d.end()) << name;
        EXPECT_EQ(e->childs.size(), 3u) << name;
    }
    EXPECT_EQ(d.homeNow(), d.homeBefore());
}

// ---- the property ----------------------------------------------------------------------------------

namespace {

/// Where a link is planted in the project folder: the output folders, a file or folder inside
/// them, and the names the writers write first or keep beside their files.
const char* const kSpots[] = {
    "out",          "out/x",          "zip",         "build",       "build/iOS",
    "build/Android", "fcopy",         "fcopy/x",     "res",         "res/x",
    "build/iOS/recv_debug.bundle",    "build/iOS/recv_debug.bundle.part",
    "build/Android/recv_debug.mp3.part", "zip/recv.zip", "zip/recv.zip.part",
    "recv.mxproj.bak", "out/2d_desc.json", "res/star_00001.png", "fcopy/x/y",
};
constexpr int kSpotCount = int(sizeof kSpots / sizeof *kSpots);

/// What a planted link names (relative to the project folder or absolute; the last is dangling).
const char* const kTargets[] = {"../../home", "home/.ssh", "home/.ssh/id_rsa", "home/autostart",
                                "home/notes.txt", "home/pic_00000.png", "home/nothing"};
constexpr int kTargetCount = int(sizeof kTargets / sizeof *kTargets);

/// A path outside the folder planted in the project file.
enum OuterPath : int
{
    Outer2dAbsolute,
    Outer2dDotDot,
    Outer3dMesh,
    OuterArFace,
    OuterAnim,
    OuterKey,
    kOuterCount
};

struct Link
{
    int spot = 0;
    int target = 0;
};

/// A name inside the project's own files (or a file that appears later) that reaches a picture
/// (or the key) outside the folder by a way the project file does not show.
enum HiddenRead : int
{
    SeriesMemberLink,  ///< res/star_00001.png, the sticker's next frame, a link to the private picture
    MtlAbsolute,       ///< res/m/m.obj's material: map_Kd <absolute path of the private picture>
    MtlDotDot,         ///< the same as ../../../../home/private.png
    FbxAbsolute,       ///< res/f/f.fbx: texture FileName absolute, its cache the key by absolute name
    FbxDotDot,         ///< the same texture by a ../ RelativeFilename
    AppearsLater,      ///< a sticker naming away/later.png, missing at open, there before the save
    kHiddenCount
};

struct Case
{
    std::vector<Link> links;
    int copies = 0;                ///< 0 none, 1 naming the key, 2 naming the picture
    std::vector<int> paths;        ///< OuterPath values
    int answer = 1;                ///< to the question about outside files: 1 leave out, -1 closed
    std::vector<int> hidden;       ///< HiddenRead values (the project then comes without copies.json)
    bool keepRecord = false;       ///< the hidden plants come back in the user's own project, its record kept
    bool takeNames = false;        ///< after the open, "+" adds a 3D row named like every entry of the file
    bool saveAs = false;           ///< after the pack, Save As "mine", reopened, saved and packed
};

void showValue(const Case& c, std::ostream& os)
{
    os << "{{";
    for (std::size_t i = 0; i < c.links.size(); ++i)
        os << (i ? ", " : "") << "{" << c.links[i].spot << ", " << c.links[i].target << "}";
    os << "}, " << c.copies << ", {";
    for (std::size_t i = 0; i < c.paths.size(); ++i)
        os << (i ? ", " : "") << c.paths[i];
    os << "}, " << c.answer << ", {";
    for (std::size_t i = 0; i < c.hidden.size(); ++i)
        os << (i ? ", " : "") << c.hidden[i];
    os << "}, " << c.keepRecord << ", " << c.takeNames << ", " << c.saveAs << "}";
}

/// A whole number in [0, n), any of them at every size (RapidCheck scales a range by the size;
/// the size here only bounds how many plants a case has).
rc::Gen<int> anyBelow(int n)
{
    return rc::gen::resize(100, rc::gen::inRange(0, n));
}

rc::Gen<Case> genCase()
{
    return rc::gen::build<Case>(
        rc::gen::set(&Case::links, rc::gen::container<std::vector<Link>>(
                                       rc::gen::build<Link>(rc::gen::set(&Link::spot, anyBelow(kSpotCount)),
                                                            rc::gen::set(&Link::target, anyBelow(kTargetCount))))),
        rc::gen::set(&Case::copies, anyBelow(3)),
        rc::gen::set(&Case::paths, rc::gen::container<std::vector<int>>(anyBelow(int(kOuterCount)))),
        rc::gen::set(&Case::answer, rc::gen::element(1, -1)),
        rc::gen::set(&Case::hidden, rc::gen::container<std::vector<int>>(anyBelow(int(kHiddenCount)))),
        rc::gen::set(&Case::keepRecord, rc::gen::arbitrary<bool>()),
        rc::gen::set(&Case::takeNames, rc::gen::arbitrary<bool>()),
        rc::gen::set(&Case::saveAs, rc::gen::arbitrary<bool>()));
}

/// Whether bytes are a picture the preview's reader decodes that shows colour: a 3 x 3 block of
/// opaque pixels near it (atlases are encoded lossily; noise never makes such a block).
bool showsColour(const std::string& bytes, const unsigned char (&rgb)[3])
{
    tavo::Image image;
    if (bytes.size() < 8 || !tavo::decodeImage(bytes, image) || image.empty())
        return false;
    auto near = [&](int x, int y) {
        const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
        return p[3] > 200 && std::abs(p[0] - rgb[0]) < 40 && std::abs(p[1] - rgb[1]) < 40 && std::abs(p[2] - rgb[2]) < 40;
    };
    for (int y = 0; y + 2 < image.height; ++y)
        for (int x = 0; x + 2 < image.width; ++x) {
            bool all = true;
            for (int j = 0; all && j < 3; ++j)
                for (int i = 0; all && i < 3; ++i)
                    all = near(x + i, y + j);
            if (all)
                return true;
        }
    return false;
}

/// Plants a hidden read; returns the name the open's question (true) or a later step names.
std::pair<std::string, bool> plantHidden(Desk& d, int kind)
{
    const std::string pic = d.path("home/private.png");
    auto mesh3d = [&d](const std::string& name, const std::string& stored) {
        d.addEntries([&](mxproj::Project& p) {
            mxproj::Entry3d e;
            e.itemname = name;
            e.objpath = stored;
            e.transform.s[0] = e.transform.s[1] = e.transform.s[2] = 1.0f;
            p.list3d.push_back(e);
        });
    };
    auto fbx = [&](const std::string& fileName, const std::string& relative) {
        std::string text = mxtest::TempRoot::read(std::string(MX_FIXTURES_DIR) + "/fbx/vertex_cache.fbx");
        auto replace = [&text](const std::string& from, const std::string& to) {
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        };
        replace("FileName: \"cloth_base.png\"", "FileName: \"" + fileName + "\"");
        replace("RelativeFilename: \"cloth_base.png\"", "RelativeFilename: \"" + relative + "\"");
        replace("\"CacheFile\", \"KString\", \"\", \"\", \"vertex_cache.pc2\"", "\"CacheFile\", \"KString\", \"\", \"\", \"\"");
        replace("\"CacheAbsoluteFile\", \"KString\", \"\", \"\", \"\"",
                "\"CacheAbsoluteFile\", \"KString\", \"\", \"\", \"" + d.path("home/.ssh/id_rsa") + "\"");
        fs::create_directories(d.project("res/f"));
        std::ofstream(d.project("res/f/f.fbx"), std::ios::binary) << text;
        mesh3d("fbxmesh", ".\\Projects\\recv\\res\\f\\f.fbx");
    };
    auto obj = [&](const std::string& map) {
        fs::create_directories(d.project("res/m"));
        std::ofstream(d.project("res/m/m.obj")) << "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
                                                   "usemtl skin\nf 1/1 2/2 3/3\n";
        std::ofstream(d.project("res/m/m.mtl")) << "newmtl skin\nKd 1 1 1\nmap_Kd " << map << "\n";
        mesh3d("objmesh", ".\\Projects\\recv\\res\\m\\m.obj");
    };
    switch (kind) {
    case SeriesMemberLink:
        fs::remove(d.project("res/star_00001.png"));
        fs::create_symlink(pic, d.project("res/star_00001.png"));
        return {"star_00001.png", false};
    case MtlAbsolute:
        obj(pic);
        return {"private.png", true};
    case MtlDotDot:
        obj("../../../../home/private.png");
        return {"private.png", true};
    case FbxAbsolute:
        fbx(pic, "");
        return {"private.png", true};
    case FbxDotDot:
        fbx("", "../../../../home/private.png");
        return {"private.png", true};
    default:
        d.addEntries([&](mxproj::Project& p) { p.list2d.push_back(sticker("later", d.path("away/later.png"))); });
        return {"later.png", false};
    }
}

/// Plants a link at spot unless a folder on its way is a link itself (the test never writes
/// through a link it planted).
bool plantLink(Desk& d, const std::string& spot, const std::string& target)
{
    const fs::path project(d.project());
    fs::path at = project;
    const fs::path rel(spot);
    std::error_code ec;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        if (std::next(it) == rel.end())
            break;
        at /= *it;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (fs::is_symlink(st) || (fs::exists(st) && !fs::is_directory(st)))
            return false;
        if (!fs::exists(st))
            fs::create_directory(at, ec);
    }
    at /= rel.filename();
    if (fs::exists(fs::symlink_status(at, ec))) {
        if (fs::is_directory(fs::symlink_status(at, ec)))
            fs::remove_all(at, ec);  // a folder of the project's own: a copy of it is harmless
        else
            fs::remove(at, ec);
    }
    const std::string to = target.rfind("home", 0) == 0 ? d.path(target) : target;
    fs::create_symlink(to, at, ec);
    return !ec;
}

/// Every item name of the project file at path, with how often it occurs across the lists.
std::map<std::string, int> namesIn(const std::string& path)
{
    std::map<std::string, int> names;
    mxproj::Project p;
    std::string why;
    if (!mxproj::readFile(path, p, &why))
        return names;
    for (const mxproj::Entry2d& e : p.list2d)
        ++names[e.itemname];
    for (const mxproj::EntryAr& e : p.listAr)
        ++names[e.itemname];
    for (const mxproj::Entry3d& e : p.list3d) {
        ++names[e.itemname];
        for (const mxproj::EntryChild& child : e.childs)
            ++names[child.itemname];
    }
    for (const mxproj::EntryAnim& e : p.listAnim)
        ++names[e.itemname];
    return names;
}

/// "+" under 3D for every name the saved project file holds, entries left out included: no new
/// item takes one of them, and the saved file holds each new item's name once.
void takeEveryName(Desk& d, std::ostringstream& fail)
{
    std::vector<std::string> added;
    for (const auto& [name, n] : namesIn(d.projectFile())) {
        QTreeWidgetItem* row = addRow(d.editor(), TreeGroup_3D, name);
        if (!row)
            continue;
        added.push_back(row->text(0).toStdString());
        if (added.back() == name)
            fail << "a new item took the name \"" << name << "\" of an entry of the project\n";
    }
    QTest::qWait(20);
    d.tc().saveProject();
    std::map<std::string, int> saved = namesIn(d.projectFile());
    for (const std::string& name : added)
        if (saved[name] != 1)
            fail << "the saved project holds " << saved[name] << " entries named \"" << name << "\"\n";
}

/// Save As "mine": the new project holds nothing of the user's, its opens ask nothing about what
/// was left out, and its pack shows none of the user's pictures.
void saveAsAndCheck(Desk& d, const Case& c, const std::vector<std::pair<std::string, bool>>& hidden,
                    const std::function<bool(const std::string&)>& fromHome, std::ostringstream& fail)
{
    d.prompt().answerText = QStringLiteral("mine");
    d.prompt().answerOk = true;
    d.tc().onSaveAsProject();
    const std::string mine = d.path("Projects/mine/mine.mxproj");
    auto clean = [&](const char* step) {
        std::error_code ec;
        const fs::path folder = d.path("Projects/mine");
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_symlink() || !it->is_regular_file())
                continue;
            const std::string bytes = mxtest::TempRoot::read(it->path().string());
            const std::string name = it->path().lexically_relative(folder).generic_string();
            if (fromHome(bytes))
                fail << "after " << step << " mine's " << name << " holds a file of the home\n";
            if (showsColour(bytes, kPrivateColour) || showsColour(bytes, kLaterColour))
                fail << "after " << step << " mine's " << name << " shows the user's picture\n";
        }
    };
    if (!fs::is_regular_file(mine)) {
        fail << "Save As made no project file\n";
        return;
    }
    clean("Save As");
    if (!d.reopen(c.answer, mine))
        return;
    for (const auto& [n, atOpen] : hidden)
        if (atOpen && contains(d.question(), n))
            fail << "the project saved as another asked again about " << n << ": " << d.question() << "\n";
    d.tc().saveProject();
    d.editor().onPackBundle(0);
    QTest::qWait(20);
    clean("Save As, open, save and pack");
}

/// Runs one case; the first broken invariant, or empty.
std::string runCase(const Case& c)
{
    Desk d;
    if (!d.made())
        return "the project could not be made";
    std::ostringstream fail;
    const std::vector<std::string> homeBytes = d.homeBytes();
    auto fromHome = [&](const std::string& bytes) {
        for (const std::string& h : homeBytes)
            if (h.size() > 8 && (bytes == h || bytes.find(h) != std::string::npos))
                return true;
        return false;
    };
    auto homeIntact = [&](const char* step) {
        if (d.homeNow() != d.homeBefore())
            fail << "after " << step << " the home folder changed\n";
        for (const auto& [name, bytes] : d.projectFiles())
            if (fromHome(bytes))
                fail << "after " << step << " the project's " << name << " holds a file of the home\n";
    };

    // The project file names files outside.
    std::vector<std::string> named;
    if (!c.paths.empty()) {
        d.addEntries([&](mxproj::Project& p) {
            for (std::size_t i = 0; i < c.paths.size(); ++i) {
                const std::string n = "outer" + std::to_string(i);
                switch (c.paths[i]) {
                case Outer2dAbsolute:
                    p.list2d.push_back(sticker(n, d.path("home/pic_00000.png")));
                    named.push_back("pic_00000.png");
                    break;
                case Outer2dDotDot:
                    p.list2d.push_back(sticker(n, ".\\Projects\\recv\\..\\..\\home\\pic_00000.png"));
                    named.push_back("pic_00000.png");
                    break;
                case Outer3dMesh: {
                    mxproj::Entry3d e;
                    e.itemname = n;
                    e.objpath = d.path("home/model.obj");
                    e.transform.s[0] = e.transform.s[1] = e.transform.s[2] = 1.0f;
                    p.list3d.push_back(e);
                    named.push_back("model.obj");
                    break;
                }
                case OuterArFace: {
                    mxproj::EntryAr e;
                    e.itemname = n;
                    e.facepath = d.path("home/model.obj");
                    e.present.add("facepath");
                    p.listAr.push_back(e);
                    named.push_back("model.obj");
                    break;
                }
                case OuterAnim: {
                    mxproj::EntryAnim e;
                    e.itemname = n;
                    e.fbxPath = d.path("home/notes.txt");
                    p.listAnim.push_back(e);
                    named.push_back("notes.txt");
                    break;
                }
                default:
                    p.list2d.push_back(sticker(n, d.path("home/.ssh/id_rsa")));
                    named.push_back("id_rsa");
                    break;
                }
            }
        });
    }
    // Names inside the project's own files; such a project comes from elsewhere (no copies.json
    // of this user's).
    std::vector<std::pair<std::string, bool>> hidden;
    if (!c.hidden.empty()) {
        if (!c.keepRecord)
            fs::remove(d.project("copies.json"));
        for (const int h : std::set<int>(c.hidden.begin(), c.hidden.end()))
            hidden.push_back(plantHidden(d, h));
    }
    const bool later = std::find(c.hidden.begin(), c.hidden.end(), int(AppearsLater)) != c.hidden.end();
    // The user's pictures must not show in anything the editor makes, by their pixels.
    auto showsTheUsersPictures = [&](const std::string& where, const std::string& bytes) {
        if (showsColour(bytes, kPrivateColour))
            fail << where << " shows the user's private picture\n";
        if (showsColour(bytes, kLaterColour))
            fail << where << " shows the picture that appeared outside after the open\n";
    };
    auto projectPixelsClean = [&](const char* step) {
        for (const auto& [name, bytes] : d.projectFiles())
            if (name.rfind("out/", 0) == 0 || name.rfind("res/", 0) == 0 || name.rfind("build/", 0) == 0)
                showsTheUsersPictures(std::string("after ") + step + " the project's " + name, bytes);
    };
    if (c.copies == 1)
        d.plantCopies(d.path("home/.ssh/id_rsa"), std::string());
    else if (c.copies == 2)
        d.plantCopies(d.path("home/pic_00000.png"), std::string(64, '0'));
    std::vector<std::string> planted;
    for (const Link& l : c.links)
        if (plantLink(d, kSpots[l.spot], kTargets[l.target]))
            planted.push_back(kSpots[l.spot]);
    // A link planted at res/ took the hidden plants' files away: nothing of them is left to name.
    std::error_code resEc;
    if (!fs::is_directory(fs::symlink_status(d.project("res"), resEc)))
        hidden.erase(std::remove_if(hidden.begin(), hidden.end(),
                                    [](const std::pair<std::string, bool>& h) { return h.first != "later.png"; }),
                     hidden.end());
    mxtest::writeSeededPng(d.path("art/star_00000.png"), 9);

    // Open.
    if (!d.reopen(c.answer)) {
        if (d.saidSinceOpen().empty())
            fail << "the project was not opened and nothing said why\n";
        homeIntact("a refused open");
        return fail.str();
    }
    const std::string opened = d.saidSinceOpen();
    for (const std::string& n : named)
        if (!contains(opened, n))
            fail << "the open did not name " << n << ": " << opened << "\n";
    for (const auto& [n, atOpen] : hidden)
        if (atOpen && !contains(opened, n))
            fail << "the open's question did not list " << n << ", named inside the project's mesh files: " << opened << "\n";
    if (later)
        writeSolidPng(d.path("away/later.png"), kLaterColour);
    if (c.takeNames)
        takeEveryName(d, fail);
    // One question, one outcome: what the question listed is not said again in another box.
    for (const auto& [n, atOpen] : hidden)
        if (atOpen && contains(d.question(), n) && contains(d.otherBoxesSinceOpen(), n))
            fail << "after the question another box named " << n << " again: " << d.otherBoxesSinceOpen() << "\n";
    homeIntact("open");

    // Save.
    const std::size_t beforeSave = d.prompt().asked.size();
    const bool saved = d.tc().saveProject();
    std::string said = StatusBarController::instance()->message().toStdString() + "\n";
    for (std::size_t i = beforeSave; i < d.prompt().asked.size(); ++i)
        said += d.prompt().asked[i].text.toStdString() + "\n";
    if (!saved && said.size() < 2)
        fail << "the save failed and said nothing\n";
    // A save names the file, or says in the interface language that files the items use are missing.
    const std::string missingWarning =
        QCoreApplication::translate("TreeViewController",
                                    "The project was saved with every item, but these files are missing; their items keep "
                                    "naming them:")
            .toStdString();
    // (A box says it once: a save before this one, by "+", may have said it.)
    if (later && saved && !contains(said + d.saidSinceOpen(), "later.png") && !contains(said, missingWarning))
        fail << "no save named the file that appeared outside after the open: " << said << "\n";
    homeIntact("save");
    projectPixelsClean("save");

    // Pack.
    const std::size_t beforePack = d.prompt().asked.size();
    d.editor().onPackBundle(0);
    QTest::qWait(20);
    said = StatusBarController::instance()->message().toStdString() + "\n";
    for (std::size_t i = beforePack; i < d.prompt().asked.size(); ++i)
        said += d.prompt().asked[i].text.toStdString() + "\n";
    homeIntact("pack");
    projectPixelsClean("pack");
    const std::string bundle = d.project("build/iOS/recv_debug.bundle");
    std::error_code ec;
    const bool packed = fs::is_regular_file(fs::symlink_status(bundle, ec)) &&
                        fs::is_directory(fs::symlink_status(d.project("build/iOS"), ec)) &&
                        fs::is_directory(fs::symlink_status(d.project("build"), ec));
    if (!packed) {
        bool named = false;
        for (const std::string& p : planted)
            named = named || contains(said, p) || contains(said, fs::path(p).filename().string());
        if (!named)
            fail << "the pack made no bundle and named none of the planted links " << planted.size() << ": " << said << "\n";
    } else {
        const std::string bytes = mxtest::TempRoot::read(bundle);
        const int item = mxCreateItemFromPackage(bytes.data(), int(bytes.size()));
        if (!item) {
            char why[1024] = {};
            mxTakeMessage(why, int(sizeof why));
            fail << "the preview cannot read the bundle: " << why << "\n";
        } else {
            mxDestroyItem(item);
        }
        for (const auto& [name, content] : d.unzip(bundle)) {
            if (fromHome(content))
                fail << "the bundle's " << name << " comes from the home folder\n";
            showsTheUsersPictures("the bundle's " + name, content);
        }
        // (In the user's own project the save refreshed the series from its original, which
        // took the planted member away.)
        std::error_code linkEc;
        for (const auto& [n, atOpen] : hidden)
            if (n == "star_00001.png" && fs::is_symlink(d.project("res/star_00001.png"), linkEc) && !contains(said, n))
                fail << "the pack did not name the series member it left out: " << said << "\n";
    }

    // Sync puts the project's bundle into the preview: one the pack did not write (a bundle of the
    // user's reached through a planted link) is never loaded.
    {
        mxtavowidget* preview = d.editor().form()->p_tavoView;
        preview->m_camera->setSourceType(1);
        preview->m_camera->m_videoPath = writeVideo(d.path("clip.avi"));
        const std::size_t before = preview->m_items.size();
        d.editor().form()->p_btn_rsync->click();
        QTest::qWait(20);
        if (!packed && preview->m_items.size() != before)
            fail << "Sync loaded a bundle the pack did not write\n";
        if (packed && preview->m_items.size() != before + 1)
            fail << "Sync did not load the bundle the pack wrote\n";
    }
    homeIntact("sync");

    // The sync server's script serves the bundle on the loopback address only, for a moment.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const int port = mxtest::freeLocalPort(30000);
    if (!node.isEmpty() && port > 0) {
        QProcess server;
        server.setProgram(node);
        server.setArguments({QString::fromStdString(d.path("data/tools/server/index.js")), QStringLiteral("1"),
                             QString::number(port), QStringLiteral("curitem"), QString::fromStdString(bundle),
                             QStringLiteral("127.0.0.1")});
        server.start();
        if (server.waitForStarted(5000)) {
            const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
            (void)QTest::qWaitFor([&] { return mxtest::httpGet(base + "/nothing").status == 404 || server.state() != QProcess::Running; },
                            10000);
            const mxtest::HttpReply reply = mxtest::httpGet(base + "/curitem");
            if (fromHome(reply.body.toStdString()))
                fail << "the sync server served bytes of the home folder\n";
            if (packed && reply.status == 200 && reply.body.toStdString() != mxtest::TempRoot::read(bundle))
                fail << "the sync server served other bytes than the bundle\n";
            server.closeWriteChannel();
            if (!server.waitForFinished(3000)) {
                server.kill();
                server.waitForFinished(3000);
            }
        }
    }
    homeIntact("serve");
    if (c.saveAs)
        saveAsAndCheck(d, c, hidden, fromHome, fail);

    // Saved here once, the project is still one from elsewhere, and what the user left out stays
    // out: opened again, it does not ask about it again, and its save (which copies in every file
    // its items may read) takes nothing of the user's.
    if (!hidden.empty() && d.reopen(c.answer)) {
        for (const auto& [n, atOpen] : hidden)
            if (atOpen && contains(d.question(), n))
                fail << "the second open asked again about " << n << ", left out at the first: " << d.question() << "\n";
        d.tc().saveProject();
        homeIntact("a second open and save");
        projectPixelsClean("a second open and save");
    }
    return fail.str();
}

int fromEnv(const char* name, int otherwise)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : otherwise;
}

} // namespace

TEST(ReceivedProjects, AProjectFromElsewhereNeverReachesTheUsersOtherFiles)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    mxtest::checkSeeded(
        "a received project stays inside itself",
        [] {
            const Case c = *genCase();
            if (std::getenv("MX_RECV_VERBOSE")) {
                std::ostringstream shown;
                showValue(c, shown);
                std::fprintf(stderr, "case %s\n", shown.str().c_str());
            }
            const std::string failure = runCase(c);
            if (!failure.empty())
                RC_FAIL(failure);
        },
        std::uint64_t(fromEnv("MX_RECV_SEED", 35)), fromEnv("MX_RECV_CASES", 8), fromEnv("MX_RECV_SIZE", 8));
}

TEST(ReceivedProjects, Regressions)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    const std::pair<const char*, Case> rows[] = {
        {"out/ a link to the home folder (the pack's clean step)", {{{0, 0}}, 0, {}, 1, {}}},
        {"every output folder a link to the home", {{{0, 0}, {2, 0}, {3, 0}, {6, 1}, {8, 3}}, 1, {0}, 1, {}}},
        {"the writers' temporary names link to the key", {{{11, 2}, {12, 2}, {14, 2}, {15, 2}}, 0, {}, -1, {}}},
        {"links inside the output folders, dangling ones", {{{1, 1}, {7, 2}, {9, 6}, {17, 5}, {10, 6}}, 2, {1, 2}, 1, {}}},
        {"every name inside the project's files, left out", {{}, 0, {}, 1, {0, 1, 2, 3, 4, 5}}},
        {"a series member link, MTL and FBX names, the box closed", {{}, 0, {0}, -1, {0, 2, 3}}},
        {"a series member link, then Save As", {{}, 0, {}, -1, {0}, false, false, true}},
        {"a series member link in the user's own project", {{}, 0, {}, 1, {0}, true, false, false}},
        {"new items named like two meshes' entries and sub-meshes", {{}, 0, {}, 1, {2, 1}, false, true, false}},
        {"build/ a link to the home folder, which holds iOS/ and a bundle of the project's name", {{{3, 0}}, 0, {}, 1, {}}},
        {"a file that appears outside after the open, named by the save of \"+\"", {{}, 0, {}, -1, {5}, false, true, false}},
    };
    for (const auto& [what, c] : rows)
        EXPECT_EQ(runCase(c), "") << what;
}

// ---- what "Leave them out" keeps -------------------------------------------------------------------

namespace {

const mxproj::Entry3d* entry3d(const mxproj::Project& p, const std::string& name)
{
    for (const mxproj::Entry3d& e : p.list3d)
        if (e.itemname == name)
            return &e;
    return nullptr;
}

const mxproj::Param* paramOf(const mxproj::Entry3d* e, const std::string& name)
{
    if (e)
        for (const mxproj::Param& q : e->params)
            if (q.name == name)
                return &q;
    return nullptr;
}

Item* itemNamed(const std::string& name)
{
    for (Item* it : MainDataHolder::getInstance()->m_lst_items)
        if (it && it->getName() == name)
            return it;
    return nullptr;
}

/// The saved project file as read back.
mxproj::Project savedProject(Desk& d)
{
    mxproj::Project p;
    std::string why;
    EXPECT_TRUE(mxproj::readFile(d.projectFile(), p, &why)) << why;
    return p;
}

/// One relation of the entries left out that a save must keep.
struct Kept
{
    const char* what;
    std::function<std::string(const mxproj::Project&)> broken;  ///< empty when kept
};

} // namespace

TEST(ReceivedProjects, LeavingEntriesOutKeepsThemWhole)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (PackController::findArchiver().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    Desk d;
    ASSERT_TRUE(d.made());
    const std::string pic = d.path("home/pic_00000.png");
    const std::string inside = ".\\Projects\\recv\\res\\star_00000.png";
    d.addEntries([&](mxproj::Project& p) {
        // A 3D item whose mesh lies outside, and an animation bound to it.
        mxproj::Entry3d mesh;
        mesh.itemname = "outermesh";
        mesh.objpath = d.path("home/model.obj");
        mesh.transform.s[0] = mesh.transform.s[1] = mesh.transform.s[2] = 1.0f;
        p.list3d.push_back(mesh);
        mxproj::EntryAnim anim;
        anim.itemname = "dance";
        anim.fbxPath = ".\\Projects\\recv\\res\\dance.fbx";
        anim.itemMesh = "outermesh";
        p.listAnim.push_back(anim);
        p.hasAnim = true;
        // The global parameters' environment picture lies outside.
        for (mxproj::Entry3d& e : p.list3d)
            for (mxproj::Param& q : e.params)
                if (e.itemname == "Global Params" && q.name == "env_map") {
                    q.texPath = pic;
                    q.hasTexPath = true;
                }
        // Three AR items, the middle one's face outside.
        for (const char* name : {"ar_a", "ar_out", "ar_c"}) {
            mxproj::EntryAr e;
            e.itemname = name;
            e.texpath = inside;
            if (std::string(name) == "ar_out") {
                e.facepath = d.path("home/model.obj");
                e.present.add("facepath");
            }
            p.listAr.push_back(e);
        }
        p.hasAr = true;
        // The sticker triggers an AR item read and the one left out; a sticker whose picture is outside.
        for (mxproj::Entry2d& e : p.list2d)
            if (e.itemname == "sticker")
                e.next = {"ar_a", "ar_out"};
        p.list2d.push_back(sticker("stranger", pic));
    });
    {
        const mxproj::Project before = savedProject(d);
        ASSERT_NE(paramOf(entry3d(before, "Global Params"), "env_map"), nullptr) << "the template has no env_map";
    }

    const Kept kept[] = {
        {"an animation bound to a 3D item left out keeps its binding",
         [](const mxproj::Project& p) {
             for (const mxproj::EntryAnim& e : p.listAnim)
                 if (e.itemname == "dance")
                     return e.itemMesh == "outermesh" ? std::string() : "itemMesh is \"" + e.itemMesh + "\"";
             return std::string("the animation is gone");
         }},
        {"the Global Params row keeps the user's edit and its picture left out",
         [&](const mxproj::Project& p) {
             const mxproj::Param* light = paramOf(entry3d(p, "Global Params"), "light_intensity");
             const mxproj::Param* env = paramOf(entry3d(p, "Global Params"), "env_map");
             if (!light || light->value != 1.5f)
                 return std::string("light_intensity is not the edited 1.5");
             if (!env || env->texPath != pic)
                 return "env_map names " + (env ? env->texPath : std::string("nothing"));
             return std::string();
         }},
        {"the AR entries keep their order",
         [](const mxproj::Project& p) {
             std::string names;
             for (const mxproj::EntryAr& e : p.listAr)
                 names += e.itemname + " ";
             return names == "ar_a ar_out ar_c " ? std::string() : "the AR list is " + names;
         }},
        {"Ok in Trigger Next keeps the links to entries left out",
         [](const mxproj::Project& p) {
             for (const mxproj::Entry2d& e : p.list2d)
                 if (e.itemname == "sticker")
                     return e.next == std::vector<std::string>{"ar_a", "ar_out"} ? std::string()
                                                                               : std::string("the links changed");
             return std::string("the sticker is gone");
         }},
        {"the sticker left out keeps its picture",
         [&](const mxproj::Project& p) {
             for (const mxproj::Entry2d& e : p.list2d)
                 if (e.itemname == "stranger")
                     return e.texpath == pic ? std::string() : "it names " + e.texpath;
             return std::string("the sticker is gone");
         }},
    };
    auto check = [&](const char* when) {
        const mxproj::Project p = savedProject(d);
        for (const Kept& k : kept) {
            const std::string broken = k.broken(p);
            EXPECT_EQ(broken, "") << k.what << " (" << when << ")";
        }
    };

    // Open, leaving them out; the user edits the Global Params row and presses Ok in Trigger Next.
    ASSERT_TRUE(d.reopen(1));
    ASSERT_TRUE(d.askedAboutOutside()) << d.saidSinceOpen();
    auto* global = dynamic_cast<Item_3d*>(itemNamed("Global Params"));
    ASSERT_NE(global, nullptr);
    const auto light = global->m_paramIndex.find("light_intensity");
    ASSERT_NE(light, global->m_paramIndex.end());
    global->m_params[static_cast<std::size_t>(light->second)].m_value = 1.5f;
    {
        TriggerNextCtl dialog;
        dialog.setupData(itemNamed("sticker"));
        dialog.accepted();
    }
    ASSERT_TRUE(d.tc().saveProject());
    check("first save");

    // The pack packs nothing of them and names each; the preview reads the bundle.
    const std::size_t beforePack = d.prompt().asked.size();
    d.editor().onPackBundle(0);
    QTest::qWait(20);
    std::string said;
    for (std::size_t i = beforePack; i < d.prompt().asked.size(); ++i)
        said += d.prompt().asked[i].text.toStdString() + "\n";
    for (const char* name : {"stranger", "ar_out", "outermesh"})
        EXPECT_TRUE(contains(said, name)) << name << " not named: " << said;
    const std::string bundle = d.project("build/iOS/recv_debug.bundle");
    ASSERT_TRUE(fs::is_regular_file(bundle)) << said;
    const std::string bytes = mxtest::TempRoot::read(bundle);
    const int item = mxCreateItemFromPackage(bytes.data(), int(bytes.size()));
    EXPECT_NE(item, 0);
    if (item)
        mxDestroyItem(item);
    const std::string placeholder = mxtest::TempRoot::read(d.path("data/ref/default_00000.png"));
    for (const auto& [name, content] : d.unzip(bundle)) {
        EXPECT_NE(content, placeholder) << name << " is the placeholder picture";
        if (name.find("2d_desc.json") != std::string::npos) {
            EXPECT_FALSE(contains(content, "stranger")) << content;
            EXPECT_TRUE(contains(content, "sticker")) << content;
        }
    }

    // Open and save again, leaving them out: as it was.
    ASSERT_TRUE(d.reopen(1));
    ASSERT_TRUE(d.tc().saveProject());
    check("saved again");
    EXPECT_EQ(d.homeNow(), d.homeBefore());

    // The refusal is the project's: a third open does not ask again.
    ASSERT_TRUE(d.reopen(0));
    EXPECT_FALSE(d.askedAboutOutside()) << d.saidSinceOpen();
    EXPECT_EQ(itemNamed("outermesh"), nullptr);
    // Sent away and back without its record, it asks again; agreeing now, the animation is bound
    // to the mesh read.
    fs::remove(d.project("copies.json"));
    ASSERT_TRUE(d.reopen(0));
    ASSERT_TRUE(d.askedAboutOutside()) << d.saidSinceOpen();
    auto* anim = dynamic_cast<Item_anim*>(itemNamed("dance"));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->m_itemMesh, "outermesh");
    ASSERT_NE(itemNamed("outermesh"), nullptr);
}

// ---- the pack's clean step -------------------------------------------------------------------------

namespace {

/// Makes a folder's entries impossible to remove for as long as it lives: mode 0555 as an archive
/// can carry it, and for root (whom modes do not bind) the immutable flag as well.
class LockedFolder
{
public:
    explicit LockedFolder(const std::string& path) : m_path(path)
    {
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        if (::geteuid() != 0) {
            m_holds = true;
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = m_holds = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~LockedFolder()
    {
        if (m_immutable) {
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    bool holds() const { return m_holds; }

private:
    std::string m_path;
    bool m_holds = false, m_immutable = false;
};

} // namespace

TEST(ReceivedProjects, AnOutFolderThatCannotBeEmptiedStopsThePackBeforeAnyWrite)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    Desk d;
    ASSERT_TRUE(d.made());
    // ETC textures: the packer hands each atlas to the ETC tool as <name>.png; links wait at the
    // names the writers used to open.
    d.addEntries([](mxproj::Project& p) {
        p.texFormat = 1;
        p.hasTexFormat = true;
    });
    const std::string notes = d.path("home/notes.txt");
    fs::create_directories(d.project("out"));
    for (const char* name : {"out/2d_bigtex_0.png.part", "out/2d_bigtex_0.ktx", "out/2d_bigtex_0.png"})
        fs::create_symlink(notes, d.project(name));
    const std::string outBefore = mxtest::folderSnapshot(d.project("out"));
    ASSERT_TRUE(d.reopen(-1));
    {
        const LockedFolder locked(d.project("out"));
        if (!locked.holds())
            GTEST_SKIP() << "the folder cannot be locked on this file system";
        const std::size_t before = d.prompt().asked.size();
        d.editor().onPackBundle(0);
        QTest::qWait(20);
        std::string said = StatusBarController::instance()->message().toStdString() + "\n";
        for (std::size_t i = before; i < d.prompt().asked.size(); ++i)
            said += d.prompt().asked[i].text.toStdString() + "\n";
        // Stopped, saying where and why (the system's own words for the refusal, in the
        // interface language).
        EXPECT_TRUE(contains(said, d.project("out")) || contains(said, "out/")) << said;
        bool why = false;
        for (int err : {EPERM, EACCES}) {
            const QString words = QCoreApplication::translate("Reason", std::strerror(err));
            why = why || contains(said, std::strerror(err)) || contains(said, words.toStdString());
        }
        EXPECT_TRUE(why) << said;
        EXPECT_FALSE(fs::exists(fs::symlink_status(d.project("build/iOS/recv_debug.bundle")))) << said;
        EXPECT_EQ(mxtest::folderSnapshot(d.project("out")), outBefore);
    }
    EXPECT_EQ(d.homeNow(), d.homeBefore());
    EXPECT_EQ(mxtest::TempRoot::read(notes), "my notes\n");
}

// ---- the user's answer is the project's ------------------------------------------------------------

namespace {

/// Where under folder (links not followed) the user's private picture shows: its bytes, or its
/// colour in a picture the preview's reader decodes (res/, out/, build/ and the bundles' members).
std::string whereThePrivatePictureShows(Desk& d, const std::string& folder)
{
    const std::string bytes = mxtest::TempRoot::read(d.path("home/private.png"));
    std::string where;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        const std::string name = it->path().lexically_relative(folder).generic_string();
        const std::string content = mxtest::TempRoot::read(it->path().string());
        if (content == bytes || showsColour(content, kPrivateColour))
            where += name + "\n";
        if (it->path().extension() == ".bundle")
            for (const auto& [member, inside] : d.unzip(it->path().string()))
                if (inside == bytes || showsColour(inside, kPrivateColour))
                    where += name + ":" + member + "\n";
    }
    return where;
}

/// What a test that packs through the window lacks here (a display, the archiver); null when
/// nothing.
const char* missingForPacks()
{
    if (!mxtest::haveDisplay())
        return "needs an X display (run under xvfb-run)";
    if (PackController::findArchiver().empty())
        return "7-Zip is not installed";
    return nullptr;
}

/// Packs the open project through the window.
void pack(Desk& d)
{
    d.editor().onPackBundle(0);
    QTest::qWait(20);
}

} // namespace

// A received project's 3D entry reads res/m/m.obj, whose material names the user's picture
// outside. "Leave them out" holds through a save, the next opens (which ask nothing again and
// keep the entry), a Save As into a new folder and its opens and packs: the picture shows nowhere
// under Projects/. The question is the only box that names it.
TEST(ReceivedProjects, TheAnswerAtTheOpenHoldsThroughSavesAndSaveAs)
{
    if (const char* missing = missingForPacks())
        GTEST_SKIP() << missing;
    for (const int kind : {int(MtlAbsolute), int(MtlDotDot)}) {
        SCOPED_TRACE(kind == MtlAbsolute ? "absolute map_Kd" : "../ map_Kd");
        Desk d;
        ASSERT_TRUE(d.made());
        fs::remove(d.project("copies.json"));
        plantHidden(d, kind);
        const std::string projects = d.path("Projects");
        auto opensAsBefore = [&](const char* step, const std::string& file) {
            SCOPED_TRACE(step);
            // "Read them" would be taken if the question came again.
            ASSERT_TRUE(d.reopen(0, file));
            EXPECT_FALSE(d.askedAboutOutside()) << d.question();
            EXPECT_FALSE(contains(d.saidSinceOpen(), "private.png")) << d.saidSinceOpen();
            EXPECT_NE(itemNamed("objmesh"), nullptr) << "the 3D item whose texture was left out is gone";
            EXPECT_EQ(whereThePrivatePictureShows(d, projects), "");
        };

        ASSERT_TRUE(d.reopen(1));
        ASSERT_TRUE(contains(d.question(), "private.png")) << d.saidSinceOpen();
        EXPECT_FALSE(contains(d.otherBoxesSinceOpen(), "private.png")) << d.otherBoxesSinceOpen();
        EXPECT_FALSE(contains(d.saidSinceOpen(), "copies.json")) << d.saidSinceOpen();
        ASSERT_NE(itemNamed("objmesh"), nullptr);

        const std::size_t boxes = d.prompt().asked.size();
        ASSERT_TRUE(d.tc().saveProject());
        EXPECT_EQ(d.prompt().asked.size(), boxes) << "the save of a project as it was read warned";
        // The sub-mesh does not take the name of the picture left out.
        EXPECT_FALSE(contains(mxtest::TempRoot::read(d.projectFile()), "private.png"));
        opensAsBefore("saved and opened again", std::string());
        pack(d);
        EXPECT_EQ(whereThePrivatePictureShows(d, projects), "");

        d.prompt().answerText = QStringLiteral("mine");
        d.prompt().answerOk = true;
        d.tc().onSaveAsProject();
        const std::string mine = d.path("Projects/mine/mine.mxproj");
        ASSERT_TRUE(fs::is_regular_file(mine));
        EXPECT_EQ(whereThePrivatePictureShows(d, projects), "");
        pack(d);
        EXPECT_EQ(whereThePrivatePictureShows(d, projects), "");
        opensAsBefore("saved as another and opened", mine);
        ASSERT_TRUE(d.tc().saveProject());
        opensAsBefore("the new project saved and opened again", mine);
        pack(d);
        EXPECT_EQ(whereThePrivatePictureShows(d, projects), "");
        EXPECT_EQ(d.homeNow(), d.homeBefore());
    }
}

// The user's own project (its record signed) comes back edited: a mesh whose material names the
// user's picture by ../. The open asks; left out, nothing of it shows; agreed, it is read.
TEST(ReceivedProjects, AProjectThatComesBackEditedIsAskedAboutAgain)
{
    if (const char* missing = missingForPacks())
        GTEST_SKIP() << missing;
    for (const int answer : {1, -1, 0}) {
        SCOPED_TRACE("answer " + std::to_string(answer));
        Desk d;
        ASSERT_TRUE(d.made());
        ASSERT_TRUE(fs::is_regular_file(d.project("copies.json")));
        plantHidden(d, MtlDotDot);
        ASSERT_TRUE(d.reopen(answer));
        EXPECT_TRUE(contains(d.question(), "private.png")) << d.saidSinceOpen();
        ASSERT_TRUE(d.tc().saveProject());
        pack(d);
        const std::string shows = whereThePrivatePictureShows(d, d.path("Projects"));
        if (answer == 0) {
            EXPECT_NE(shows, "") << "agreed, the picture is read";
        } else {
            EXPECT_EQ(shows, "");
        }
        EXPECT_EQ(d.homeNow(), d.homeBefore());
    }
}

// "Read them" agrees to what the question listed (a series with its frames), and to nothing
// else of the folder: neighbours of another name are not read.
TEST(ReceivedProjects, ReadThemReadsTheListedFilesOnly)
{
    if (const char* missing = missingForPacks())
        GTEST_SKIP() << missing;
    Desk d;
    ASSERT_TRUE(d.made());
    mxtest::writeSeededPng(d.path("photos/cat_00000.png"), 31);
    mxtest::writeSeededPng(d.path("photos/cat_00001.png"), 32);
    for (const char* neighbour : {"photos/dog_00000.png", "photos/cat.png", "photos/cat_0001.png", "photos/textures/cat_00000.png"})
        writeSolidPng(d.path(neighbour), kPrivateColour);
    const std::string listed = d.path("photos/cat_00000.png");
    d.addEntries([&](mxproj::Project& p) { p.list2d.push_back(sticker("cat", listed)); });
    ASSERT_TRUE(d.reopen(0));
    EXPECT_TRUE(contains(d.question(), "cat_00000.png")) << d.question();
    EXPECT_TRUE(contains(d.question(), "cat_00001.png")) << d.question();
    for (const char* unlisted : {"dog_00000.png", "cat.png", "cat_0001.png", "textures"})
        EXPECT_FALSE(contains(d.question(), unlisted)) << d.question();
    d.tc().saveProject();
    pack(d);
    EXPECT_EQ(whereThePrivatePictureShows(d, d.path("Projects")), "");
    // The listed frames were agreed to: both are in the project.
    for (const char* frame : {"photos/cat_00000.png", "photos/cat_00001.png"}) {
        const std::string bytes = mxtest::TempRoot::read(d.path(frame));
        bool read = false;
        for (const auto& [name, content] : d.projectFiles())
            read = read || content == bytes;
        EXPECT_TRUE(read) << frame;
    }
}

namespace {

/// Entries whose files lie outside the project: an AR item "ar_out", a 3D item "held3d" with its
/// sub-mesh "held3d_sub" (which triggers the sticker), and an animation "dance" bound to the
/// sticker and triggering it and "held3d".
void addHeldEntries(Desk& d)
{
    d.addEntries([&](mxproj::Project& p) {
        mxproj::EntryAr ar;
        ar.itemname = "ar_out";
        ar.texpath = ".\\Projects\\recv\\res\\star_00000.png";
        ar.facepath = d.path("home/model.obj");
        ar.present.add("facepath");
        p.listAr.push_back(ar);
        p.hasAr = true;
        mxproj::Entry3d mesh;
        mesh.itemname = "held3d";
        mesh.objpath = d.path("home/model.obj");
        mesh.transform.s[0] = mesh.transform.s[1] = mesh.transform.s[2] = 1.0f;
        mxproj::EntryChild child;
        child.itemname = "held3d_sub";
        child.triggers.next = {"sticker"};
        mesh.childs.push_back(child);
        p.list3d.push_back(mesh);
        mxproj::EntryAnim anim;
        anim.itemname = "dance";
        anim.fbxPath = d.path("home/notes.txt");
        anim.itemMesh = "sticker";
        anim.triggers.next = {"sticker", "held3d"};
        p.listAnim.push_back(anim);
        p.hasAnim = true;
    });
}

} // namespace

// Entries left out keep their names: "+" and a rename give no item a held name, and a rename
// reaches the held entries' trigger links and an animation's mesh.
TEST(ReceivedProjects, HeldEntriesKeepTheirNamesAndLinks)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    Desk d;
    ASSERT_TRUE(d.made());
    addHeldEntries(d);
    ASSERT_TRUE(d.reopen(1));
    ASSERT_TRUE(d.askedAboutOutside());

    const struct
    {
        int group;
        const char* typed;
    } adds[] = {{TreeGroup_AR, "ar_out"}, {TreeGroup_3D, "held3d"}, {TreeGroup_3D, "held3d_sub"}, {TreeGroup_Anim, "dance"}};
    for (const auto& a : adds) {
        QTreeWidgetItem* row = addRow(d.editor(), a.group, a.typed);
        ASSERT_NE(row, nullptr) << a.typed;
        EXPECT_NE(row->text(0).toStdString(), a.typed) << "a new item took the held name";
    }
    // The sticker renamed: the held entries' links follow it.
    QTreeWidget* tree = d.editor().form()->p_tree_scene;
    const QList<QTreeWidgetItem*> found = tree->findItems("sticker", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    tree->clearSelection();
    found.front()->setSelected(true);
    d.tc().onItemUpdateName("star");
    ASSERT_TRUE(d.tc().saveProject());

    const mxproj::Project saved = savedProject(d);
    std::map<std::string, int> names;
    for (const mxproj::EntryAr& e : saved.listAr)
        ++names[e.itemname];
    for (const mxproj::Entry3d& e : saved.list3d) {
        ++names[e.itemname];
        for (const mxproj::EntryChild& c : e.childs) {
            ++names[c.itemname];
            if (c.itemname == "held3d_sub") {
                EXPECT_EQ(c.triggers.next, std::vector<std::string>{"star"});
            }
        }
    }
    for (const mxproj::EntryAnim& e : saved.listAnim) {
        ++names[e.itemname];
        if (e.itemname == "dance") {
            EXPECT_EQ(e.itemMesh, "star");
            EXPECT_EQ(e.triggers.next, (std::vector<std::string>{"star", "held3d"}));
        }
    }
    for (const char* held : {"ar_out", "held3d", "held3d_sub", "dance"})
        EXPECT_EQ(names[held], 1) << held;
}

// An OBJ the user imports from outside every project, its material naming a picture beside it,
// in its textures/ folder or in a sibling folder. The user's own project reads each, whether it
// ever copied an outside file or not; a project received from elsewhere reads what the user
// chose (the mesh and the files of its folder) and names the one in the sibling folder in the
// import's box, reading nothing of it.
TEST(ReceivedProjects, AnImportedMeshReadsItsTexturesAsTheProjectAllows)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const unsigned char kTextureColour[3] = {0, 128, 255};
    enum class Project { Received, OwnWithoutCopies, OwnWithCopies };
    const struct
    {
        const char* where;  ///< the material's name for the picture
        const char* file;   ///< where the picture lies, below the desk
    } places[] = {
        {"y.png", "models/x/y.png"},
        {"textures/y.png", "models/x/textures/y.png"},
        {"../textures/y.png", "models/textures/y.png"},
    };
    for (const Project project : {Project::Received, Project::OwnWithoutCopies, Project::OwnWithCopies}) {
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(place.where) + (project == Project::Received ? ", received"
                                                     : project == Project::OwnWithoutCopies
                                                         ? ", the user's own project that never copied a file"
                                                         : ", the user's own project"));
            Desk d;
            ASSERT_TRUE(d.made());
            const std::string obj = d.path("models/x/x.obj");
            fs::create_directories(fs::path(obj).parent_path());
            std::ofstream(obj) << "mtllib x.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nusemtl skin\n"
                                  "f 1/1 2/2 3/3\n";
            std::ofstream(d.path("models/x/x.mtl")) << "newmtl skin\nKd 1 1 1\nmap_Kd " << place.where << "\n";
            writeSolidPng(d.path(place.file), kTextureColour);
            std::string file = d.projectFile();
            if (project == Project::Received) {
                fs::remove(d.project("copies.json"));
            } else if (project == Project::OwnWithoutCopies) {
                ASSERT_TRUE(d.editor().createProject(uint(ProjectType_2D3D), "fresh"));
                QTest::qWait(20);
                ASSERT_TRUE(d.tc().saveProject());
                file = d.path("Projects/fresh/fresh.mxproj");
            }
            ASSERT_TRUE(d.reopen(-1, file));
            EXPECT_FALSE(d.askedAboutOutside()) << d.saidSinceOpen();
            const std::size_t before = d.prompt().asked.size();
            ASSERT_NE(addRow(d.editor(), TreeGroup_3D, "imported"), nullptr);
            d.tc().on3dMeshChanged(obj);
            QTest::qWait(20);
            ASSERT_TRUE(d.tc().saveProject());
            std::string said;
            for (std::size_t i = before; i < d.prompt().asked.size(); ++i)
                said += d.prompt().asked[i].text.toStdString() + "\n";

            const bool reads = project != Project::Received || std::string(place.where).rfind("../", 0) != 0;
            const std::string texture = mxtest::TempRoot::read(d.path(place.file));
            bool inProject = false;
            const fs::path folder = fs::path(file).parent_path();
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (!it->is_symlink() && it->is_regular_file())
                    inProject = inProject || mxtest::TempRoot::read(it->path().string()) == texture;
            EXPECT_EQ(inProject, reads) << said;
            if (!reads) {
                EXPECT_TRUE(contains(said, "y.png")) << "the import did not name the texture it left out: " << said;
            }
        }
    }
}

// ---- the question lists what would be read, and "Read them" makes it the project's own ------------

namespace {

/// What a received project names outside its folder, with the files that brings.
enum class Outer
{
    ObjWithMaterial,  ///< a 3D entry's OBJ, its material file and the picture that names
    FbxWithTextures,  ///< a 3D entry's FBX file, its two textures and its vertex cache
    Series,           ///< a 2D entry's frame series
};

const unsigned char kOuterColour[3] = {0, 160, 0};  // the same in either byte order

/// Plants the outside files of kind in away/ and an entry naming them in the project (which
/// then comes without this user's record); returns every file the question must list.
std::vector<std::string> plantOuter(Desk& d, Outer kind)
{
    fs::remove(d.project("copies.json"));
    auto entry3d = [&d](const std::string& name, const std::string& path) {
        d.addEntries([&](mxproj::Project& p) {
            mxproj::Entry3d e;
            e.itemname = name;
            e.objpath = path;
            e.transform.s[0] = e.transform.s[1] = e.transform.s[2] = 1.0f;
            p.list3d.push_back(e);
        });
    };
    switch (kind) {
    case Outer::ObjWithMaterial: {
        const std::string obj = d.path("away/models/x/x.obj");
        fs::create_directories(fs::path(obj).parent_path());
        std::ofstream(obj) << "mtllib x.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nusemtl skin\n"
                              "f 1/1 2/2 3/3\n";
        std::ofstream(d.path("away/models/x/x.mtl")) << "newmtl skin\nKd 1 1 1\nmap_Kd y.png\n";
        writeSolidPng(d.path("away/models/x/y.png"), kOuterColour);
        entry3d("objmesh", obj);
        return {obj, d.path("away/models/x/x.mtl"), d.path("away/models/x/y.png")};
    }
    case Outer::FbxWithTextures: {
        const std::string folder = d.path("away/f");
        fs::create_directories(folder);
        for (const char* name : {"vertex_cache.fbx", "vertex_cache.pc2"})
            fs::copy_file(std::string(MX_FIXTURES_DIR) + "/fbx/" + name, folder + "/" + name);
        writeSolidPng(folder + "/cloth_base.png", kOuterColour);
        writeSolidPng(folder + "/cloth_detail.png", kOuterColour);
        entry3d("fbxmesh", folder + "/vertex_cache.fbx");
        return {folder + "/vertex_cache.fbx", folder + "/cloth_base.png", folder + "/cloth_detail.png",
                folder + "/vertex_cache.pc2"};
    }
    case Outer::Series:
        writeSolidPng(d.path("away/walk/walk_00000.png"), kOuterColour);
        writeSolidPng(d.path("away/walk/walk_00001.png"), kOuterColour);
        d.addEntries([&](mxproj::Project& p) { p.list2d.push_back(sticker("walk", d.path("away/walk/walk_00000.png"))); });
        return {d.path("away/walk/walk_00000.png"), d.path("away/walk/walk_00001.png")};
    }
    return {};
}

/// How often needle occurs in hay.
int occurrences(const std::string& hay, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size()))
        ++n;
    return n;
}

/// Where under folder (links not followed) a picture of colour shows: in a picture the preview's
/// reader decodes, directly or as a member of a bundle.
std::string whereColourShows(Desk& d, const std::string& folder, const unsigned char (&rgb)[3])
{
    std::string where;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (showsColour(mxtest::TempRoot::read(it->path().string()), rgb))
            where += name + "\n";
        if (it->path().extension() == ".bundle")
            for (const auto& [member, inside] : d.unzip(it->path().string()))
                if (showsColour(inside, rgb))
                    where += name + ":" + member + "\n";
    }
    return where;
}

/// The boxes shown since count boxes had been, one text a line.
std::string boxesSince(Desk& d, std::size_t count)
{
    std::string s;
    for (std::size_t i = count; i < d.prompt().asked.size(); ++i)
        s += d.prompt().asked[i].text.toStdString() + "\n";
    return s;
}

} // namespace

// A received project names files outside its folder: an OBJ with its material and picture, an
// FBX file with its textures and cache, a frame series. The open asks once and lists each file
// it would read once. Read, the project makes them its own: after the save its entries name its
// own copies, its pictures show in res/ and in the bundle (as the preview's reader decodes them),
// it reopens and saves as another without a question or a box. Left out, none of the pictures
// shows anywhere under Projects/, and later saves, opens and Save As say nothing more of them.
TEST(ReceivedProjects, TheQuestionListsWhatWouldBeReadAndReadThemMakesItTheProjects)
{
    if (const char* missing = missingForPacks())
        GTEST_SKIP() << missing;
    const struct
    {
        const char* what;
        Outer kind;
    } kinds[] = {{"an OBJ with its material and picture", Outer::ObjWithMaterial},
                 {"an FBX file with its textures and cache", Outer::FbxWithTextures},
                 {"a frame series", Outer::Series}};
    for (const auto& k : kinds) {
        for (const int answer : {0, 1}) {
            SCOPED_TRACE(std::string(k.what) + (answer == 0 ? ", read" : ", left out"));
            Desk d;
            ASSERT_TRUE(d.made());
            const std::vector<std::string> listed = plantOuter(d, k.kind);
            const std::string projects = d.path("Projects");

            ASSERT_TRUE(d.reopen(answer));
            const std::string question = d.question();
            for (const std::string& f : listed)
                EXPECT_EQ(occurrences(question, f), 1) << f << " in " << question;
            EXPECT_EQ(occurrences(question, d.path("away")), int(listed.size())) << question;
            EXPECT_EQ(d.otherBoxesSinceOpen(), "");

            auto quietSave = [&](const char* step) {
                SCOPED_TRACE(step);
                const std::size_t boxes = d.prompt().asked.size();
                ASSERT_TRUE(d.tc().saveProject());
                EXPECT_EQ(boxesSince(d, boxes), "");
                const std::string saved = mxtest::TempRoot::read(d.projectFile());
                if (answer == 0) {
                    // The entries name the project's own copies.
                    EXPECT_FALSE(contains(saved, "away")) << saved;
                    EXPECT_NE(whereColourShows(d, d.project("res"), kOuterColour), "");
                } else {
                    EXPECT_EQ(whereColourShows(d, projects, kOuterColour), "");
                }
            };
            quietSave("the first save");
            quietSave("a second save");
            ASSERT_TRUE(d.reopen(0));
            EXPECT_EQ(d.saidSinceOpen(), "");
            quietSave("saved after a reopen");

            d.prompt().answerText = QStringLiteral("mine");
            d.prompt().answerOk = true;
            const std::size_t boxes = d.prompt().asked.size();
            d.tc().onSaveAsProject();
            EXPECT_EQ(boxesSince(d, boxes), "");
            const std::string mine = d.path("Projects/mine/mine.mxproj");
            ASSERT_TRUE(fs::is_regular_file(mine));
            if (answer == 0) {
                EXPECT_FALSE(contains(mxtest::TempRoot::read(mine), "away"));
                EXPECT_NE(whereColourShows(d, d.path("Projects/mine/res"), kOuterColour), "");
            }
            ASSERT_TRUE(d.reopen(0, mine));
            EXPECT_EQ(d.saidSinceOpen(), "");

            pack(d);
            const std::string bundle = d.path("Projects/mine/build/iOS/mine_debug.bundle");
            ASSERT_TRUE(fs::is_regular_file(bundle));
            const std::string bytes = mxtest::TempRoot::read(bundle);
            const int item = mxCreateItemFromPackage(bytes.data(), int(bytes.size()));
            EXPECT_NE(item, 0);
            if (item)
                mxDestroyItem(item);
            bool inBundle = false;
            for (const auto& [name, content] : d.unzip(bundle))
                inBundle = inBundle || showsColour(content, kOuterColour);
            EXPECT_EQ(inBundle, answer == 0);
            if (answer == 1) {
                EXPECT_EQ(whereColourShows(d, projects, kOuterColour), "");
            }
            EXPECT_EQ(d.homeNow(), d.homeBefore());
        }
    }
}

// ---- names held back are names in use ----------------------------------------------------------

namespace {

const char* const kHeldNames[] = {"ar_out", "held3d", "held3d_sub", "dance"};

/// A received project (copies.json gone) holding the entries of addHeldEntries, opened with
/// "Leave them out".
bool openWithHeldEntries(Desk& d)
{
    fs::remove(d.project("copies.json"));
    addHeldEntries(d);
    return d.reopen(1) && d.askedAboutOutside();
}

/// An OBJ file in the project's res/ whose groups have the given names.
std::string objWithGroups(Desk& d, const std::string& file, const std::vector<std::string>& groups)
{
    std::string text;
    int v = 0;
    for (const std::string& g : groups) {
        text += "g " + g + "\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n";
        text += "f " + std::to_string(v + 1) + "/" + std::to_string(v + 1) + " " + std::to_string(v + 2) + "/" +
                std::to_string(v + 2) + " " + std::to_string(v + 3) + "/" + std::to_string(v + 3) + "\n";
        v += 3;
    }
    std::ofstream(d.project("res/" + file)) << text;
    return d.project("res/" + file);
}

/// The names of the project's items (the rows of the tree).
std::vector<std::string> itemNames()
{
    std::vector<std::string> out;
    for (Item* it : MainDataHolder::getInstance()->m_lst_items)
        if (it)
            out.push_back(it->getName());
    return out;
}

/// What is wrong with the names of the saved project and of the items: a held name on an item, a
/// name twice in the file, a held entry's link to a name that is neither an item nor held.
std::string heldNamesBroken(Desk& d)
{
    std::string broken;
    const std::vector<std::string> items = itemNames();
    auto isItem = [&](const std::string& n) { return std::find(items.begin(), items.end(), n) != items.end(); };
    auto isHeld = [](const std::string& n) {
        return std::find(std::begin(kHeldNames), std::end(kHeldNames), n) != std::end(kHeldNames);
    };
    for (const std::string& n : items)
        if (isHeld(n))
            broken += "an item took the held name " + n + "\n";
    for (const auto& [name, count] : namesIn(d.projectFile()))
        if (count != 1)
            broken += "the saved file names " + name + " " + std::to_string(count) + " times\n";
    mxproj::Project p;
    std::string why;
    if (!mxproj::readFile(d.projectFile(), p, &why))
        return broken + "the saved file does not read: " + why + "\n";
    for (const mxproj::EntryAnim& e : p.listAnim) {
        if (e.itemname != "dance")
            continue;
        for (const std::string& n : e.triggers.next)
            if (!isItem(n) && !isHeld(n))
                broken += "dance triggers " + n + ", which is no item\n";
        if (!e.itemMesh.empty() && !isItem(e.itemMesh))
            broken += "dance is bound to " + e.itemMesh + ", which is no item\n";
    }
    for (const char* held : kHeldNames)
        if (!namesIn(d.projectFile()).count(held))
            broken += std::string("the held entry ") + held + " is gone\n";
    return broken;
}

} // namespace

// Each way a name is made gives no item a held name, and no held link reaches another item.
TEST(ReceivedProjects, HeldNamesAreNamesInUse)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const struct
    {
        const char* what;
        std::function<void(Desk&)> act;
    } rows[] = {
        {"an OBJ whose groups are named like held entries",
         [](Desk& d) {
             ASSERT_NE(addRow(d.editor(), TreeGroup_3D, "imported"), nullptr);
             d.tc().on3dMeshChanged(objWithGroups(d, "g.obj", {"ar_out", "held3d_sub", "dance"}));
             QTest::qWait(20);
         }},
        {"a rename and \"+\" to held names",
         [](Desk& d) {
             ASSERT_NE(addRow(d.editor(), TreeGroup_AR, "held3d"), nullptr);
             ASSERT_NE(addRow(d.editor(), TreeGroup_3D, "x"), nullptr);
             d.tc().onItemUpdateName("dance");
         }},
        {"the sticker deleted and a new one of its name",
         [](Desk& d) {
             d.tc().selectItemByName("sticker");
             d.tc().onTreeViewDeleteItem();
             ASSERT_NE(addRow(d.editor(), TreeGroup_2D, "sticker"), nullptr);
             ASSERT_NE(addRow(d.editor(), TreeGroup_3D, "sticker3d"), nullptr);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Desk d;
        ASSERT_TRUE(d.made());
        ASSERT_TRUE(openWithHeldEntries(d));
        row.act(d);
        ASSERT_TRUE(d.tc().saveProject());
        EXPECT_EQ(heldNamesBroken(d), "");
    }
}

// A new project made while entries are held back starts with none of them and no refusal: its
// file holds none of them, its names are free, and it opens without a question.
TEST(ReceivedProjects, ANewProjectStartsWithNothingHeld)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    Desk d;
    ASSERT_TRUE(d.made());
    ASSERT_TRUE(openWithHeldEntries(d));
    ASSERT_FALSE(d.tc().heldFiles().isEmpty());
    d.prompt().answerText = QStringLiteral("fresh");
    d.prompt().answerOk = true;
    QMetaObject::invokeMethod(&d.tc(), "onNewProject");
    const std::string fresh = d.path("Projects/fresh/fresh.mxproj");
    ASSERT_TRUE(fs::is_regular_file(fresh));
    EXPECT_TRUE(d.tc().heldFiles().isEmpty());
    QTreeWidgetItem* ar = addRow(d.editor(), TreeGroup_AR, "ar_out");
    ASSERT_NE(ar, nullptr);
    EXPECT_EQ(ar->text(0).toStdString(), "ar_out");
    ASSERT_TRUE(d.tc().saveProject());
    const std::map<std::string, int> names = namesIn(fresh);
    for (const char* held : {"held3d", "held3d_sub", "dance"})
        EXPECT_EQ(names.count(held), 0u) << held;
    EXPECT_FALSE(contains(mxtest::TempRoot::read(d.path("Projects/fresh/copies.json")), "model.obj"));
    ASSERT_TRUE(d.reopen(1, fresh));
    EXPECT_FALSE(d.askedAboutOutside()) << d.saidSinceOpen();
    EXPECT_EQ(d.saidSinceOpen(), "");
}

namespace {

/// One command of a sequence over a project with held entries.
struct NameStep
{
    enum Kind : int
    {
        Add,     ///< "+" under group a (0 2D, 1 AR, 2 3D) named by b
        Rename,  ///< the a-th item renamed to name b
        Import,  ///< a new 3D item given an OBJ whose groups are named b and a
        Delete,  ///< the a-th item deleted
        Save,
        kKinds
    };
    int kind = Save;
    int a = 0, b = 0;
};

/// The names a step gives: the held ones and a few of the project's own.
const char* const kNamePool[] = {"ar_out", "held3d", "held3d_sub", "dance", "sticker", "a", "b"};
constexpr int kPoolSize = int(sizeof kNamePool / sizeof *kNamePool);

void showValue(const NameStep& s, std::ostream& os)
{
    os << "{" << s.kind << ", " << s.a << ", " << s.b << "}";
}

/// Runs steps on a fresh desk; the first broken invariant, or empty.
std::string runNameSteps(const std::vector<NameStep>& steps)
{
    Desk d;
    if (!d.made() || !openWithHeldEntries(d))
        return "the project could not be opened with its entries held";
    int imports = 0;
    for (const NameStep& s : steps) {
        QTreeWidget* tree = d.editor().form()->p_tree_scene;
        std::vector<QTreeWidgetItem*> rows;
        for (const auto& [row, item] : d.tc().itemMap())
            if (item && item->getName() != "Global Params" && row->treeWidget())
                rows.push_back(row);
        // In the order of their names: a step picks the same row in every run.
        std::sort(rows.begin(), rows.end(), [](QTreeWidgetItem* x, QTreeWidgetItem* y) { return x->text(0) < y->text(0); });
        auto pick = [&](int i) { return rows.empty() ? nullptr : rows[std::size_t(i) % rows.size()]; };
        const std::string name = kNamePool[s.b % kPoolSize];
        switch (s.kind) {
        case NameStep::Add:
            addRow(d.editor(), s.a % 3 == 0 ? TreeGroup_2D : s.a % 3 == 1 ? TreeGroup_AR : TreeGroup_3D, name);
            break;
        case NameStep::Rename:
            if (QTreeWidgetItem* r = pick(s.a)) {
                tree->clearSelection();
                r->setSelected(true);
                d.tc().onItemUpdateName(name);
            }
            break;
        case NameStep::Import:
            if (addRow(d.editor(), TreeGroup_3D, "imported")) {
                d.tc().on3dMeshChanged(objWithGroups(d, "g" + std::to_string(++imports) + ".obj",
                                                     {name, kNamePool[s.a % kPoolSize]}));
                QTest::qWait(20);
            }
            break;
        case NameStep::Delete:
            if (QTreeWidgetItem* r = pick(s.a)) {
                tree->clearSelection();
                r->setSelected(true);
                d.tc().onTreeViewDeleteItem();
            }
            break;
        default:
            if (!d.tc().saveProject())
                return "the save failed";
            if (const std::string broken = heldNamesBroken(d); !broken.empty())
                return broken;
            break;
        }
    }
    if (!d.tc().saveProject())
        return "the last save failed";
    return heldNamesBroken(d);
}

} // namespace

// Sequences of adds, renames, imports, deletes and saves keep the held names in use and the held
// links on no other item.
TEST(ReceivedProjects, HeldNamesStayInUseThroughAnySequence)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    mxtest::checkSeeded(
        "held names stay in use",
        [] {
            const auto steps = *rc::gen::container<std::vector<NameStep>>(rc::gen::build<NameStep>(
                rc::gen::set(&NameStep::kind, rc::gen::inRange(0, int(NameStep::kKinds))),
                rc::gen::set(&NameStep::a, rc::gen::inRange(0, 12)), rc::gen::set(&NameStep::b, rc::gen::inRange(0, kPoolSize))));
            const std::string failure = runNameSteps(steps);
            if (!failure.empty())
                RC_FAIL(failure);
        },
        std::uint64_t(fromEnv("MX_RECV_SEED", 69)), fromEnv("MX_RECV_CASES", 6), fromEnv("MX_RECV_SIZE", 8));
}

TEST(ReceivedProjects, HeldNameRegressions)
{
    if (!mxtest::haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const std::pair<const char*, std::vector<NameStep>> rows[] = {
        {"the bound sticker deleted, a new sticker added", {{NameStep::Delete, 0, 0}, {NameStep::Add, 0, 4}}},
        {"an import of a group named like a held sub-mesh, then saved", {{NameStep::Import, 3, 2}, {NameStep::Save, 0, 0}}},
    };
    for (const auto& [what, steps] : rows)
        EXPECT_EQ(runNameSteps(steps), "") << what;
}
// A received project naming a picture that is missing: the open names it once, as missing, with
// no word on the editor's records; each pack names it once (its save repeats no box). A picture
// that goes missing later is named by the next save, and the packs after it name it once.
TEST(ReceivedProjects, AMissingFileIsNamedOnce)
{
    if (const char* missing = missingForPacks())
        GTEST_SKIP() << missing;
    Desk d;
    ASSERT_TRUE(d.made());
    fs::remove(d.project("copies.json"));
    const std::string gone = d.project("res/gone_00000.png");
    d.addEntries([&](mxproj::Project& p) { p.list2d.push_back(sticker("gone", ".\\Projects\\recv\\res\\gone_00000.png")); });
    ASSERT_TRUE(d.reopen(-1));
    EXPECT_EQ(occurrences(d.saidSinceOpen(), gone), 1) << d.saidSinceOpen();
    EXPECT_FALSE(contains(d.saidSinceOpen(), "\n\n")) << "a paragraph beside the missing file: " << d.saidSinceOpen();
    for (int i = 0; i < 2; ++i) {
        const std::size_t before = d.prompt().asked.size();
        pack(d);
        EXPECT_EQ(occurrences(boxesSince(d, before), gone), 1) << "pack " << i << ": " << boxesSince(d, before);
    }
    // The sticker's picture goes away after the open.
    const std::string star = d.project("res/star_00000.png");
    fs::remove(star);
    std::size_t before = d.prompt().asked.size();
    ASSERT_TRUE(d.tc().saveProject());
    EXPECT_EQ(occurrences(boxesSince(d, before), star), 1) << boxesSince(d, before);
    before = d.prompt().asked.size();
    pack(d);
    EXPECT_EQ(occurrences(boxesSince(d, before), star), 1) << boxesSince(d, before);
}
