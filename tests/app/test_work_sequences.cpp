// The user's work survives every sequence of commands. Random sequences of what a user does in
// the main window (new project, cancelled, refused or failing; open, refused or from outside
// Projects/; avatar projects that arrive and are opened; refused files in the project chooser;
// add, rename, move and delete items and sub-mesh rows; pictures and frame sequences from folders
// whose file names collide; OBJ and FBX imports with colliding names, OBJ files whose materials
// name textures in subfolders; pictures picked for sub-meshes; high-resolution AR items;
// parameters; save; reopen; a project folder moved out of Projects/ and opened there; pack; links
// planted in the project's output folders) run against a small model of what the user did. After
// every step the window shows the model, each 2D item and sub-mesh draws the picture the user
// picked for it (after a save or an open: the pixels of the file the project holds, in its latest
// version), a command that was cancelled, refused or failed changed nothing, no file outside the
// open project's folder changed (so no link carried a write to its target), and every save wrote
// a file that gives back the model, each file it uses holding the bytes of the source the user
// chose. After a pack the bundle is in the project's own folder, the preview reads it and it holds
// every item (or the pack named the item), each picked picture recognised by its colour in what
// the preview's reader decodes, high-resolution AR items with the high-resolution texture, and no
// picture twice; an avatar project with nothing to pack is refused and makes no bundle.
//
// CI runs a fixed seed and a few sequences. MX_SEQ_CASES, MX_SEQ_SIZE and MX_SEQ_SEED (or
// RapidCheck's own RC_PARAMS) run more; scripts/fuzz.sh runs it for a given time. A failure
// shrinks to a short list of steps, printed as C++ rows for the regression table below
// (MX_SEQ_NO_SHRINK=1 prints it unshrunk at once; MX_SEQ_REPLAY="{Act::Add, 0, 0, 0} ..." replays
// steps given by hand in the Regressions test, to shrink them further; MX_SEQ_ROWS=text replays
// only the rows whose description holds the text; MX_SEQ_VERBOSE=1 prints each step, its time and
// each bundle; MX_SEQ_TRACE=1 lets the editor's console lines through).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "app/CreateProjectDialog.h"
#include "app/MxEditor.h"
#include "app/PreChoiceController.h"
#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "pack/PackController.h"
#include "platform/io/JsonParse.h"
#include "platform/os/ProcessRunner.h"
#include "platform/tavo/Bundle.h"
#include "platform/tavo/tavo.h"
#include "tree/ProjectFile.h"
#include "tree/TreeViewController.h"
#include "ui_CreateProjectUI.h"
#include "ui_MxEditor.h"
#include "ui_PreChoice.h"
#include "views/SceneContorller.h"

#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

// ---- what the user does ----------------------------------------------------------------------

/// One command of the user. The meaning of a, b and c depends on the kind; indexes are taken
/// modulo the number of rows there are when the step runs.
struct Act
{
    enum Kind : int
    {
        New,        ///< a: 0 ok, 1 Cancel, 2 Escape, 3 close box, 4 name too long, 5 name in use; b: 0 2D&3D, 1 Sarvik; c: answer
        Open,       ///< a: which project file (the last choice: a refused file); c: answer
        Add,        ///< a: 0 2D, 1 3D
        Rename,     ///< a: 0 2D, 1 3D; b: row
        Move,       ///< b: 2D row; c: 0 up, 1 down
        Delete,     ///< a: 0 2D, 1 3D; b: row
        Picture,    ///< b: 2D row; c: source folder (a frame sequence)
        Import,     ///< b: 3D row; c: source folder; a: 0 OBJ, 1 FBX, 2 OBJ whose .mtl names textures in a subfolder
        SubMove,    ///< b: 3D row; a: sub-mesh row; c: 0 up, 1 down
        SubDelete,  ///< b: 3D row; a: sub-mesh row
        SubPicture, ///< b: 3D row; a: sub-mesh row; c: source folder
        Param,      ///< b: 3D row; a: sub-mesh row (-1: the item, -2: the global parameters); c: value
        Save,
        Touch,      ///< c: source folder whose pictures get a newer version
        Pack,       ///< the pack button (WebP textures, all steps)
        Link,       ///< a: 0 the debug bundle, 1 the zip, 2 a file of out/, 3 a file of res/ (b: which one):
                    ///< a link there to a file of the user's outside the project
        Avix,       ///< an avatar project file arrives (a: component, b: body) and is opened; c: answer
        Chooser,    ///< a refused file in the project chooser: a: 0 no "projectname", 1 broken JSON, 2 its row
        Relocate,   ///< the saved project's folder is moved out of Projects/ (nothing of it stays there) and opened
        Ar,         ///< an AR item with the high-resolution option
    };
    int kind = Save;
    int a = 0, b = 0, c = 0;
};

const char* const kKindNames[] = {"New",     "Open",      "Add",        "Rename", "Move", "Delete", "Picture",
                                  "Import",  "SubMove",   "SubDelete",  "SubPicture", "Param", "Save", "Touch",
                                  "Pack",    "Link",      "Avix",       "Chooser", "Relocate", "Ar"};

std::string showAct(const Act& s)
{
    return std::string("{Act::") + kKindNames[s.kind] + ", " + std::to_string(s.a) + ", " + std::to_string(s.b) +
           ", " + std::to_string(s.c) + "}";
}

/// Answers to the save question that New and Open ask over unsaved edits.
enum Answer : int
{
    Yes = 0,
    No = 1,
    Cancel = 2
};

// ---- the sources the user picks from -----------------------------------------------------------

/// Source folders src/A, src/B, src/C: a frame sequence "star_<5 digits>.png" of a different
/// length in each, a picture "skin.png", and meshes "model.obj" and "model.fbx" (A and B): the
/// same file names everywhere, different bytes.
const char* const kDirs[] = {"A", "B", "C"};
constexpr int kDirCount = 3;
constexpr int kFrames[kDirCount] = {3, 1, 2};
const std::vector<std::string> kObjGroups[kDirCount] = {{"cap", "brim"}, {"brim", "band", "cap"}, {}};
/// The mesh models the FBX fixtures hold (their generator writes one "Mesh" model each).
const char* const kFbxFixture[kDirCount] = {"axes_ref.fbx", "blendshapes.fbx", nullptr};
const std::vector<std::string> kFbxMeshes[kDirCount] = {{"Body"}, {"Face"}, {}};
constexpr float kValues[] = {0.125f, 0.25f, 0.75f};
/// The template's defaults for new items ("roughness") and its global "light_intensity".
constexpr float kRoughDefault = 0.5f;
constexpr float kLightDefault = 1.0f;

std::string frameName(int i)
{
    char b[32];
    std::snprintf(b, sizeof b, "star_%05d.png", i);
    return b;
}

/// A small PNG whose colour tells the folder, the picture and its version apart.
std::string pictureBytes(int dir, int picture, int version)
{
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(QColor(40 + 60 * dir, 10 + 20 * picture, (30 * version) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string objBytes(int dir)
{
    std::ostringstream o;
    o << "# test mesh of folder " << kDirs[dir] << "\n";
    int base = 1;
    for (std::size_t g = 0; g < kObjGroups[dir].size(); ++g) {
        const float x = float(dir) * 10.0f + float(g) * 2.0f;
        o << "g " << kObjGroups[dir][g] << "\n";
        o << "v " << x << " 0 0\nv " << x + 1 << " 0 0\nv " << x + 1 << " 1 0\nv " << x << " 1 0\n";
        o << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        o << "f " << base << "/" << base << " " << base + 1 << "/" << base + 1 << " " << base + 2 << "/" << base + 2
          << "\n";
        o << "f " << base << "/" << base << " " << base + 2 << "/" << base + 2 << " " << base + 3 << "/" << base + 3
          << "\n";
        base += 4;
    }
    return o.str();
}

/// The picture of an OBJ's group that its material names (textures/<group>.png beside the OBJ).
constexpr int kGroupPicture = 5;

/// An OBJ whose groups each use a material of their own, in "mtl/model.obj" of a source folder.
std::string mtlObjBytes(int dir)
{
    std::string obj = objBytes(dir);
    for (const std::string& g : kObjGroups[dir]) {
        const std::string line = "g " + g + "\n";
        obj.replace(obj.find(line), line.size(), line + "usemtl m_" + g + "\n");
    }
    return "mtllib model.mtl\n" + obj;
}

/// Its material file: each group's material names textures/<group>.png.
std::string mtlBytes(int dir)
{
    std::string mtl;
    for (const std::string& g : kObjGroups[dir])
        mtl += "newmtl m_" + g + "\nKd 1 1 1\nmap_Kd textures/" + g + ".png\n";
    return mtl;
}

std::string fbxBytes(int dir)
{
    return mxtest::TempRoot::read(std::string(MX_FIXTURES_DIR) + "/fbx/" + kFbxFixture[dir]);
}

// ---- the model -----------------------------------------------------------------------------------

struct Sub
{
    std::string name;
    float rough = kRoughDefault;
    int picture = -1;  ///< source folder of its "tex_albedo" picture, -1: none chosen
    int file = 9;      ///< which picture of the folder (see pictureBytes)
};

struct Item2
{
    std::string name;
    int frames = -1;  ///< source folder of its frame sequence, -1: none
};

struct Item3
{
    std::string name;
    float rough = kRoughDefault;
    int mesh = -1;  ///< source folder of its mesh, -1: none
    bool fbx = false;
    bool mtl = false;  ///< the OBJ whose materials name textures in a subfolder
    std::vector<Sub> subs;
};

struct Project
{
    std::string name;
    std::string file;  ///< relative to the root
    int type = ProjectType_2D3D;
    int bundle = BundleType_none;  ///< component of an avatar project
    int body = BodyType_Male;      ///< body of an avatar project
    std::vector<Item2> s2d;
    std::vector<Item3> s3d;
    std::vector<std::string> ar;  ///< AR items, each with the high-resolution option
    float light = kLightDefault;
    /// Versions of the source pictures the saved copies hold (set by a save).
    std::vector<int> versions = std::vector<int>(kDirCount, 0);

    std::string folder() const { return fs::path(file).parent_path().generic_string(); }
};

struct Model
{
    Project cur;
    bool modified = false;
    std::map<std::string, Project> saved;  ///< by project file
    std::vector<int> versions = std::vector<int>(kDirCount, 0);
    int next = 0;  ///< names of new items and projects

    std::vector<std::string> openable() const
    {
        std::vector<std::string> files;
        for (const auto& [file, p] : saved)
            files.push_back(file);
        return files;
    }
    bool is2d3d() const { return cur.type == ProjectType_2D3D; }
};

const char* const kRefused = "Projects/bad/bad.mxproj";
/// A project file that is no JSON at all.
const char* const kBroken = "Projects/broken/broken.mxproj";
/// The avatar components and bodies an arriving avatar project may have: an empty hat or glasses
/// project has nothing to pack, face beauty packs its template's files.
constexpr int kComponents[] = {BundleType_hat, BundleType_facebeauty, BundleType_glass};
constexpr int kBodies[] = {BodyType_Male, BodyType_Female, BodyType_MaleArt, BodyType_FemaleArt};
/// Files of the user's outside every project that planted links point to.
const char* const kHome = "home";

const char* const kOutside = "outside/ext/ext.mxproj";
const char* const kInside = "Projects/ext/ext.mxproj";

/// A project file with one picture-less 2D item, written by hand as another editor would.
std::string handWritten(const std::string& item)
{
    return "{\"projectname\":\"ext\",\"projecttype\":3,\"template\":\"default\",\"2D\":[{\"itemname\":\"" + item +
           "\",\"texpath\":\"\"}]}";
}

Model initialModel()
{
    Model m;
    m.cur.name = "p0";
    m.cur.file = "Projects/p0/p0.mxproj";
    m.saved[m.cur.file] = m.cur;
    for (const auto& [file, item] : {std::pair<const char*, const char*>{kOutside, "outer"}, {kInside, "inner"}}) {
        Project p;
        p.name = "ext";
        p.file = file;
        p.s2d.push_back({item, -1});
        m.saved[file] = p;
    }
    return m;
}

/// Thrown by a check that finds the window or the files differing from the model.
struct Mismatch : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

#define SEQ_CHECK(cond, what)                                                                     \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::ostringstream seq_o_;                                                            \
            seq_o_ << what;                                                                       \
            throw Mismatch(seq_o_.str());                                                         \
        }                                                                                         \
    } while (0)

// ---- the window under test ---------------------------------------------------------------------

/// Every file under the root with its bytes (links as "->target"), but the editor's own logs and
/// settings.
using Files = std::map<std::string, std::string>;

class Session
{
public:
    Session()
        : m_quiet(setTraceSink(std::getenv("MX_SEQ_TRACE") ? TraceSink([](const std::string& line) { std::fputs(line.c_str(), stderr); })
                                                          : TraceSink([](const std::string&) {})))
    {
        prepareRuntimeRoot(m_root);
        for (int d = 0; d < kDirCount; ++d)
            writeSources(d, 0);
        m_root.write(kRefused, "{\"projecttype\":3,\"2D\":[]}");
        m_root.write(kBroken, "{\"projectname\":\"broken\",\"projecttype\":");
        m_root.write(kOutside, handWritten("outer"));
        m_root.write(kInside, handWritten("inner"));
        m_guard = std::make_unique<PromptGuard>(&m_prompt);
        m_editor = std::make_unique<MxEditor>();
        auto holder = MainDataHolder::getInstance();
        holder->m_projectType = ProjectType_2D3D;
        holder->m_bundleType = BundleType_none;
        holder->m_templateName = "default";
        holder->m_templatePath = holder->m_templatesPath + "/default";
        holder->m_template = holder->m_templatePath;
        m_editor->createProject(uint(ProjectType_2D3D), "p0");
        settle();
    }
    ~Session()
    {
        m_editor->hide();
        // The next window of this test program starts without this one's items, as a new
        // program would: the holder keeps the items of the open project beyond its window.
        m_editor->treeController().clearCurrentProject();
        m_editor.reset();
        m_guard.reset();
        mxTestReset();
        setTraceSink(m_quiet);
    }

    std::string path(const std::string& rel) const { return m_root.file(rel); }
    std::string write(const std::string& rel, const std::string& bytes) const { return m_root.write(rel, bytes); }
    /// The files of a zip archive by name, unpacked by the archiver the packer uses.
    std::map<std::string, std::string> unzip(const std::string& zip) const
    {
        std::map<std::string, std::string> files;
        const std::string archiver = PackController::findArchiver();
        SEQ_CHECK(!archiver.empty(), "7-Zip is needed to open bundles");
        const fs::path folder = fs::path(m_unpacked.path()) / std::to_string(++m_unzips);
        const mxos::ProcessResult run =
            mxos::ProcessRunner::run(archiver, {"x", "-y", "-o" + folder.string(), zip}, std::string(), 60000);
        SEQ_CHECK(run.exitCode == 0, "7-Zip cannot unpack " << zip << ": " << run.stdOut << run.stdErr);
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
            if (it->is_regular_file())
                files[it->path().lexically_relative(folder).generic_string()] = mxtest::TempRoot::read(it->path().string());
        fs::remove_all(folder);
        return files;
    }
    MxEditor& editor() { return *m_editor; }
    TreeViewController& tc() { return m_editor->treeController(); }
    QTreeWidget* tree() { return m_editor->form()->p_tree_scene; }
    FakePrompt& prompt() { return m_prompt; }

    std::string sourceFile(int dir, const std::string& name) const
    {
        return m_root.file(std::string("src/") + kDirs[dir] + "/" + name);
    }

    /// The pictures of a folder at a version; meshes stay as they are.
    void writeSources(int dir, int version)
    {
        for (int i = 0; i < kFrames[dir]; ++i)
            m_root.write(std::string("src/") + kDirs[dir] + "/" + frameName(i), pictureBytes(dir, i, version));
        m_root.write(std::string("src/") + kDirs[dir] + "/skin.png", pictureBytes(dir, 9, version));
        for (std::size_t g = 0; g < kObjGroups[dir].size(); ++g)
            m_root.write(std::string("src/") + kDirs[dir] + "/mtl/textures/" + kObjGroups[dir][g] + ".png",
                         pictureBytes(dir, kGroupPicture + int(g), version));
        if (version == 0) {
            if (!kObjGroups[dir].empty()) {
                m_root.write(std::string("src/") + kDirs[dir] + "/model.obj", objBytes(dir));
                m_root.write(std::string("src/") + kDirs[dir] + "/mtl/model.obj", mtlObjBytes(dir));
                m_root.write(std::string("src/") + kDirs[dir] + "/mtl/model.mtl", mtlBytes(dir));
            }
            if (kFbxFixture[dir])
                m_root.write(std::string("src/") + kDirs[dir] + "/model.fbx", fbxBytes(dir));
        } else {
            // A newer version, as another program writing the file later would leave it.
            const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(version);
            for (const auto& e : fs::recursive_directory_iterator(m_root.file(std::string("src/") + kDirs[dir])))
                if (e.path().extension() == ".png")
                    fs::last_write_time(e.path(), later);
        }
    }

    Files files() const
    {
        Files out;
        const fs::path root(m_root.path());
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = it->path().lexically_relative(root).generic_string();
            // The editor's logs and settings, and the template caches every save writes beside
            // the template on purpose (the values the user tuned, for later projects).
            const bool templateCache = rel.rfind("data/tools/", 0) == 0 && fs::path(rel).extension() == ".cache";
            if (rel == "log" || rel.rfind("log/", 0) == 0 || rel.rfind("data/log/", 0) == 0 ||
                rel.rfind("data/config/", 0) == 0 || templateCache)
                continue;
            if (it->is_symlink())
                out[rel] = "->" + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file())
                out[rel] = mxtest::TempRoot::read(it->path().string());
        }
        return out;
    }

    /// Lets the window's queued work and timers run.
    static void settle() { QTest::qWait(20); }

    /// Runs what, answering the new-project dialog with the steps given (each runs once the
    /// dialog is the active modal window; a step that leaves it open hands over to the next).
    void withDialog(std::deque<std::function<void(CreateProjectDialog&)>> steps, const std::function<void()>& what)
    {
        QTimer poll;
        poll.setInterval(10);
        int idle = 0;
        bool stuck = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CreateProjectDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (steps.empty()) {
                // Still open after every step: close it rather than wait for ever.
                if (++idle > 300) {
                    stuck = true;
                    dialog->reject();
                }
                return;
            }
            auto step = steps.front();
            steps.pop_front();
            step(*dialog);
        });
        poll.start();
        what();
        poll.stop();
        SEQ_CHECK(!stuck, "the new-project dialog stayed open after the user's last step");
    }

private:
    TraceSink m_quiet;  ///< the sink before the session's traces were silenced
    mxtest::TempRoot m_root;
    mxtest::TempRoot m_unpacked;  ///< bundles are unpacked here, outside the root
    mutable int m_unzips = 0;
    FakePrompt m_prompt;
    std::unique_ptr<PromptGuard> m_guard;
    std::unique_ptr<MxEditor> m_editor;
};

// ---- reading the window --------------------------------------------------------------------------

bool isPlus(QTreeWidgetItem* r) { return r->text(0) == QLatin1String("+"); }

/// Item rows of a group as the tree shows them (no "+" row, no "Global Params").
std::vector<QTreeWidgetItem*> rowsOf(Session& s, int group)
{
    std::vector<QTreeWidgetItem*> rows;
    QTreeWidgetItem* g = s.tc().groupRow(group);
    if (!g)
        return rows;
    for (int i = 0; i < g->childCount(); ++i) {
        QTreeWidgetItem* r = g->child(i);
        if (!isPlus(r) && r->text(0) != QLatin1String("Global Params"))
            rows.push_back(r);
    }
    return rows;
}

std::string text(QTreeWidgetItem* r) { return r->text(0).toStdString(); }

void select(Session& s, QTreeWidgetItem* row)
{
    s.tree()->clearSelection();
    row->setSelected(true);
}

float paramValue(const std::vector<TemplateParam>& params, const char* name)
{
    for (const TemplateParam& p : params)
        if (p.m_paramName == name)
            return p.m_value;
    return -1.0f;
}

TemplateParam* param(Item* item, const char* name)
{
    auto* it = dynamic_cast<Item_3d*>(item);
    if (!it)
        return nullptr;
    for (TemplateParam& p : it->m_params)
        if (p.m_paramName == name)
            return &p;
    return nullptr;
}

Item* globalItem(Session& s)
{
    QTreeWidgetItem* r = s.tc().findItemByName("Global Params");
    return r ? s.tc().itemOf(r) : nullptr;
}

std::string names(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& n : v)
        out += (out.empty() ? "" : ",") + n;
    return "[" + out + "]";
}

// ---- checks --------------------------------------------------------------------------------------

/// The window shows the model's project: name, type, template, rows, sub-mesh rows, parameters.
void checkWindow(const Model& m, Session& s)
{
    auto holder = MainDataHolder::getInstance();
    const Project& p = m.cur;
    SEQ_CHECK(holder->m_projectName == p.name, "open project is \"" << holder->m_projectName << "\", not \"" << p.name << "\"");
    SEQ_CHECK(holder->m_projectType == p.type, "project type is " << holder->m_projectType << ", not " << p.type);
    SEQ_CHECK(s.tc().isModified() == m.modified, "unsaved-edits flag is " << s.tc().isModified());
    if (p.type == ProjectType_Avix) {
        SEQ_CHECK(holder->m_bundleType == p.bundle, "component is " << holder->m_bundleType << ", not " << p.bundle);
        SEQ_CHECK(holder->m_bodyType == p.body, "body is " << holder->m_bodyType << ", not " << p.body);
    }
    if (p.type != ProjectType_2D3D)
        return;
    SEQ_CHECK(fs::path(holder->m_templatePath).filename() == "default",
              "template folder is \"" << holder->m_templatePath << "\"");
    Item* global = globalItem(s);
    SEQ_CHECK(global, "no \"Global Params\" row");
    const float light = paramValue(static_cast<Item_3d*>(global)->m_params, "light_intensity");
    SEQ_CHECK(light == p.light, "global light_intensity is " << light << ", not " << p.light);

    std::vector<std::string> shown, wanted;
    for (QTreeWidgetItem* r : rowsOf(s, TreeGroup_2D))
        shown.push_back(text(r));
    for (const Item2& i : p.s2d)
        wanted.push_back(i.name);
    SEQ_CHECK(shown == wanted, "2D rows " << names(shown) << ", not " << names(wanted));
    shown.clear();
    for (QTreeWidgetItem* r : rowsOf(s, TreeGroup_AR)) {
        shown.push_back(text(r));
        auto* ar = dynamic_cast<Item_ar*>(s.tc().itemOf(r));
        SEQ_CHECK(ar && ar->getHighRes(), "AR row " << text(r) << " is not high-resolution");
    }
    SEQ_CHECK(shown == p.ar, "AR rows " << names(shown) << ", not " << names(p.ar));
    shown.clear();
    wanted.clear();
    const std::vector<QTreeWidgetItem*> rows3 = rowsOf(s, TreeGroup_3D);
    for (QTreeWidgetItem* r : rows3)
        shown.push_back(text(r));
    for (const Item3& i : p.s3d)
        wanted.push_back(i.name);
    SEQ_CHECK(shown == wanted, "3D rows " << names(shown) << ", not " << names(wanted));
    for (std::size_t i = 0; i < rows3.size(); ++i) {
        const Item3& want = p.s3d[i];
        Item* item = s.tc().itemOf(rows3[i]);
        SEQ_CHECK(item, "3D row " << want.name << " has no item");
        const float rough = paramValue(static_cast<Item_3d*>(item)->m_params, "roughness");
        SEQ_CHECK(rough == want.rough, want.name << ": roughness " << rough << ", not " << want.rough);
        std::vector<std::string> subShown, subWanted;
        for (int j = 0; j < rows3[i]->childCount(); ++j)
            subShown.push_back(text(rows3[i]->child(j)));
        for (const Sub& sub : want.subs)
            subWanted.push_back(sub.name);
        SEQ_CHECK(subShown == subWanted, want.name << ": sub-mesh rows " << names(subShown) << ", not " << names(subWanted));
        for (std::size_t j = 0; j < want.subs.size(); ++j) {
            Item* sub = s.tc().itemOf(rows3[i]->child(int(j)));
            SEQ_CHECK(sub, want.name << "/" << want.subs[j].name << " has no item");
            const float r = paramValue(static_cast<Item_3d*>(sub)->m_params, "roughness");
            SEQ_CHECK(r == want.subs[j].rough,
                      want.name << "/" << want.subs[j].name << ": roughness " << r << ", not " << want.subs[j].rough);
        }
    }
}

/// The bytes of the mesh file an item imported.
std::string meshBytes(const Item3& i)
{
    return i.fbx ? fbxBytes(i.mesh) : i.mtl ? mtlObjBytes(i.mesh) : objBytes(i.mesh);
}

/// A file a saved project uses: inside the project's folder, with the bytes given.
void checkCopy(Session& s, const Project& p, const std::string& stored, const std::string& bytes, const std::string& what)
{
    SEQ_CHECK(!stored.empty(), what << ": the saved project names no file");
    const fs::path root(s.path(""));
    std::string slash = toSlashPath(stored);
    fs::path file = fs::path(slash).is_absolute() ? fs::path(slash) : (root / slash).lexically_normal();
    const std::string rel = file.lexically_relative(root).generic_string();
    SEQ_CHECK(rel.rfind(p.folder() + "/", 0) == 0, what << ": uses " << rel << ", outside the project folder " << p.folder());
    SEQ_CHECK(mxtest::TempRoot::read(file.string()) == bytes, what << ": " << rel << " does not hold the bytes of the source chosen");
}

/// The frames beside the saved first frame: exactly the source's, none left over.
void checkSequence(Session& s, const Project& p, const std::string& stored, int dir, int version, const std::string& what)
{
    checkCopy(s, p, stored, pictureBytes(dir, 0, version), what);
    const fs::path first = (fs::path(s.path("")) / toSlashPath(stored)).lexically_normal();
    const std::string stem = first.stem().string();
    SEQ_CHECK(TreeViewController::checkFrameName(stem) == 0, what << ": first frame " << stem << " is no frame name");
    const std::string prefix = stem.substr(0, stem.size() - 5);
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(first.parent_path())) {
        const std::string st = e.path().stem().string();
        if (e.path().extension() == first.extension() && st.size() == stem.size() && st.rfind(prefix, 0) == 0 &&
            TreeViewController::checkFrameName(st) == 0)
            found.insert(e.path().filename().string());
    }
    SEQ_CHECK(int(found.size()) == kFrames[dir],
              what << ": " << found.size() << " frames beside " << first.filename() << ", the source has " << kFrames[dir]
                   << ": " << names(std::vector<std::string>(found.begin(), found.end())));
    for (int i = 0; i < kFrames[dir]; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "%05d", i);
        const fs::path f = first.parent_path() / (prefix + b + first.extension().string());
        SEQ_CHECK(mxtest::TempRoot::read(f.string()) == pictureBytes(dir, i, version),
                  what << ": frame " << f.filename() << " is not frame " << i << " of the source");
    }
}

/// The saved file of p gives back p, and every file it uses holds its source's bytes.
void checkSaved(Session& s, const Project& p)
{
    mxproj::Project rec;
    std::string reason;
    SEQ_CHECK(mxproj::readFile(s.path(p.file), rec, &reason), p.file << " cannot be read back: " << reason);
    SEQ_CHECK(rec.projectname == p.name, p.file << ": projectname " << rec.projectname);
    const int type = rec.projecttype == ProjectType_Sarvik || rec.projecttype == ProjectType_Avix ? rec.projecttype
                                                                                                   : ProjectType_2D3D;
    SEQ_CHECK(type == p.type && rec.projecttype != 0, p.file << ": projecttype " << rec.projecttype << ", not " << p.type);
    if (p.type == ProjectType_Avix) {
        SEQ_CHECK(rec.bundletype == p.bundle, p.file << ": bundletype " << rec.bundletype << ", not " << p.bundle);
        SEQ_CHECK(rec.hasBody && rec.body == p.body, p.file << ": body " << rec.body << ", not " << p.body);
    }
    if (p.type != ProjectType_2D3D)
        return;
    SEQ_CHECK(fs::path(toSlashPath(rec.templ)).filename() == "default", p.file << ": template \"" << rec.templ << "\"");
    SEQ_CHECK(rec.list2d.size() == p.s2d.size(), p.file << ": " << rec.list2d.size() << " 2D entries, not " << p.s2d.size());
    for (std::size_t i = 0; i < p.s2d.size(); ++i) {
        const Item2& want = p.s2d[i];
        SEQ_CHECK(rec.list2d[i].itemname == want.name, p.file << ": 2D entry " << i << " is " << rec.list2d[i].itemname);
        if (want.frames >= 0)
            checkSequence(s, p, rec.list2d[i].texpath, want.frames, p.versions[want.frames], p.file + ": " + want.name);
    }
    std::vector<std::string> arSaved;
    for (const mxproj::EntryAr& e : rec.listAr) {
        arSaved.push_back(e.itemname);
        SEQ_CHECK(e.highres, p.file << ": AR entry " << e.itemname << " is not high-resolution");
    }
    SEQ_CHECK(arSaved == p.ar, p.file << ": AR entries " << names(arSaved) << ", not " << names(p.ar));
    std::vector<const mxproj::Entry3d*> items;
    const mxproj::Entry3d* global = nullptr;
    for (const mxproj::Entry3d& e : rec.list3d) {
        if (e.itemname == "Global Params")
            global = &e;
        else
            items.push_back(&e);
    }
    SEQ_CHECK(global, p.file << ": no \"Global Params\" entry");
    for (const mxproj::Param& q : global->params)
        if (q.name == "light_intensity")
            SEQ_CHECK(q.value == p.light, p.file << ": global light_intensity " << q.value);
    SEQ_CHECK(items.size() == p.s3d.size(), p.file << ": " << items.size() << " 3D entries, not " << p.s3d.size());
    for (std::size_t i = 0; i < p.s3d.size(); ++i) {
        const Item3& want = p.s3d[i];
        const mxproj::Entry3d& e = *items[i];
        const std::string what = p.file + ": " + want.name;
        SEQ_CHECK(e.itemname == want.name, p.file << ": 3D entry " << i << " is " << e.itemname);
        for (const mxproj::Param& q : e.params)
            if (q.name == "roughness")
                SEQ_CHECK(q.value == want.rough, what << ": roughness " << q.value);
        if (want.mesh >= 0)
            checkCopy(s, p, e.objpath, meshBytes(want), what + " mesh");
        std::vector<std::string> subNames, wanted;
        for (const mxproj::EntryChild& c : e.childs)
            subNames.push_back(c.itemname);
        for (const Sub& sub : want.subs)
            wanted.push_back(sub.name);
        SEQ_CHECK(subNames == wanted, what << ": sub-mesh entries " << names(subNames) << ", not " << names(wanted));
        for (std::size_t j = 0; j < want.subs.size(); ++j) {
            for (const mxproj::Param& q : e.childs[j].params) {
                if (q.name == "roughness")
                    SEQ_CHECK(q.value == want.subs[j].rough, what << "/" << want.subs[j].name << ": roughness " << q.value);
                if (q.name == "tex_albedo" && want.subs[j].picture >= 0)
                    checkCopy(s, p, q.texPath,
                              pictureBytes(want.subs[j].picture, want.subs[j].file, p.versions[want.subs[j].picture]),
                              what + "/" + want.subs[j].name + " picture");
            }
        }
    }
}

/// After a project was read: the items' files hold the bytes the saved copies held.
void checkOpenedFiles(Session& s, const Project& p)
{
    if (p.type != ProjectType_2D3D)
        return;
    const std::vector<QTreeWidgetItem*> rows2 = rowsOf(s, TreeGroup_2D);
    for (std::size_t i = 0; i < p.s2d.size() && i < rows2.size(); ++i) {
        if (p.s2d[i].frames < 0)
            continue;
        auto* it = dynamic_cast<Item_2d*>(s.tc().itemOf(rows2[i]));
        SEQ_CHECK(it, p.s2d[i].name << " has no 2D item");
        const int d = p.s2d[i].frames;
        checkSequence(s, p, it->getTexPath(), d, p.versions[d], "opened " + p.s2d[i].name);
    }
    const std::vector<QTreeWidgetItem*> rows3 = rowsOf(s, TreeGroup_3D);
    for (std::size_t i = 0; i < p.s3d.size() && i < rows3.size(); ++i) {
        const Item3& want = p.s3d[i];
        auto* it = dynamic_cast<Item_3d*>(s.tc().itemOf(rows3[i]));
        SEQ_CHECK(it, want.name << " has no 3D item");
        if (want.mesh >= 0)
            checkCopy(s, p, it->getObjPath(), meshBytes(want), "opened " + want.name);
        for (std::size_t j = 0; j < want.subs.size() && int(j) < rows3[i]->childCount(); ++j) {
            if (want.subs[j].picture < 0)
                continue;
            TemplateParam* tex = param(s.tc().itemOf(rows3[i]->child(int(j))), "tex_albedo");
            SEQ_CHECK(tex, want.name << "/" << want.subs[j].name << " has no tex_albedo");
            const int d = want.subs[j].picture;
            checkCopy(s, p, tex->m_texPath, pictureBytes(d, want.subs[j].file, p.versions[d]),
                      "opened " + want.name + "/" + want.subs[j].name);
        }
    }
}

/// What the model says a step did.
struct Outcome
{
    bool unchanged = false;            ///< cancelled, refused or failed: nothing may change
    bool saveAsked = false;            ///< the save question must be asked
    std::vector<std::string> writable; ///< folders the step may write in
    std::vector<std::string> savedNow; ///< project files the step wrote
    const Project* opened = nullptr;   ///< a project read from its file
    bool pack = false;                 ///< the step packed the open project
    bool packRefused = false;          ///< ... which has nothing to pack: no bundle may change
    std::string packFolder;            ///< the folder whose build/, zip/ and out/ the pack writes
};

/// The colour of picture `picture` of source folder `dir` (see pictureBytes), red and green.
std::pair<int, int> pictureColour(int dir, int picture)
{
    return {40 + 60 * dir, 10 + 20 * picture};
}

bool near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }

/// The texture file a mesh draws: its first face's material's.
std::string drawnTexture(const ObjMesh* mesh)
{
    if (!mesh || mesh->m_materials.empty())
        return std::string();
    const int k = mesh->m_faces.empty() ? 0 : mesh->m_faces.front().material;
    return k >= 0 && k < int(mesh->m_materials.size()) ? mesh->m_materials[std::size_t(k)].texture : std::string();
}

/// A mesh of an item shows the picture given: the views draw (from their texture cache) its
/// colour; once the project's files were written or read (version >= 0), the file the mesh names
/// holds that version of the picture and the views draw that file's pixels.
void checkMeshPicture(Item* item, int dir, int picture, int version, const std::string& what)
{
    ObjMesh* mesh = SceneContorller::meshOf(item);
    SEQ_CHECK(mesh, what << ": no mesh");
    const std::string tex = drawnTexture(mesh);
    SEQ_CHECK(!tex.empty(), what << ": its mesh draws no picture");
    auto cache = ResourceManager::getInstance();
    ImageBuffer drawn;
    {
        std::lock_guard<std::mutex> lock(cache->m_texturesMutex);
        const auto found = cache->m_textures.find(tex);
        SEQ_CHECK(found != cache->m_textures.end() && !found->second.name.empty() && found->second.image.isValid(),
                  what << ": the views hold no pixels of " << tex);
        drawn = found->second.image;
    }
    const auto [r, g] = pictureColour(dir, picture);
    SEQ_CHECK(drawn.data[0] == r && drawn.data[1] == g,
              what << ": the views draw colour " << int(drawn.data[0]) << "," << int(drawn.data[1]) << " from " << tex
                   << ", not the picture's " << r << "," << g);
    if (version < 0)
        return;
    SEQ_CHECK(mxtest::TempRoot::read(tex) == pictureBytes(dir, picture, version),
              what << ": " << tex << " does not hold version " << version << " of the picture");
    ImageBuffer file, rgba;
    SEQ_CHECK(file.imread(tex) && ResourceManager::toRgba(file, rgba) && rgba.data == drawn.data,
              what << ": the views draw other pixels than " << tex << " holds");
}

/// After every step: each 2D item's quad and each sub-mesh shows the picture the user picked for
/// it (or its material named); after a save or an open, the version the project's files hold.
void checkPictures(const Model& m, Session& s, const Outcome& o)
{
    const Project& p = m.cur;
    if (p.type != ProjectType_2D3D)
        return;
    const bool written = std::find(o.savedNow.begin(), o.savedNow.end(), p.file) != o.savedNow.end();
    auto versionOf = [&](int d) { return o.opened ? o.opened->versions[std::size_t(d)] : written ? m.versions[std::size_t(d)] : -1; };
    const std::vector<QTreeWidgetItem*> rows2 = rowsOf(s, TreeGroup_2D);
    for (std::size_t i = 0; i < p.s2d.size() && i < rows2.size(); ++i)
        if (p.s2d[i].frames >= 0)
            checkMeshPicture(s.tc().itemOf(rows2[i]), p.s2d[i].frames, 0, versionOf(p.s2d[i].frames), p.s2d[i].name);
    const std::vector<QTreeWidgetItem*> rows3 = rowsOf(s, TreeGroup_3D);
    for (std::size_t i = 0; i < p.s3d.size() && i < rows3.size(); ++i) {
        const Item3& want = p.s3d[i];
        for (std::size_t j = 0; j < want.subs.size() && int(j) < rows3[i]->childCount(); ++j) {
            const Sub& sub = want.subs[j];
            if (sub.picture >= 0)
                checkMeshPicture(s.tc().itemOf(rows3[i]->child(int(j))), sub.picture, sub.file, versionOf(sub.picture),
                                 want.name + "/" + sub.name);
        }
    }
    if (o.opened && !p.ar.empty()) {
        // The high-resolution head shows the high-resolution texture.
        auto holder = MainDataHolder::getInstance();
        const std::string head = drawnTexture(&holder->m_highres_head);
        SEQ_CHECK(head == holder->m_arExTexPath, "the high-resolution head draws " << head << ", not "
                                                                                << holder->m_arExTexPath);
    }
}

/// Files that changed between two listings, outside the folders given.
std::vector<std::string> changedOutside(const Files& before, const Files& after, const std::vector<std::string>& allowed)
{
    std::set<std::string> keys;
    for (const auto& [k, v] : before)
        keys.insert(k);
    for (const auto& [k, v] : after)
        keys.insert(k);
    std::vector<std::string> out;
    for (const std::string& k : keys) {
        const auto b = before.find(k), a = after.find(k);
        const bool same = b != before.end() && a != after.end() && b->second == a->second;
        if (same)
            continue;
        bool inside = false;
        for (const std::string& folder : allowed)
            inside = inside || k.rfind(folder + "/", 0) == 0;
        if (!inside)
            out.push_back(k + (b == before.end() ? " (new)" : a == after.end() ? " (removed)" : " (changed)"));
    }
    return out;
}

// ---- one step: the model and the window ----------------------------------------------------------


bool valid(const Model& m, const Act& s)
{
    const Project& p = m.cur;
    const bool two = m.is2d3d();
    auto item3 = [&](int b) -> const Item3* { return p.s3d.empty() ? nullptr : &p.s3d[std::size_t(b) % p.s3d.size()]; };
    switch (s.kind) {
    case Act::New:
    case Act::Open:
    case Act::Save:
    case Act::Touch:
    case Act::Pack:
    case Act::Link:
    case Act::Avix:
    case Act::Chooser:
        return true;
    case Act::Relocate:
        // A saved project of Projects/ (only a copy elsewhere can be opened then).
        return two && !m.modified && p.file.rfind("Projects/", 0) == 0 && m.saved.count(p.file) &&
               !m.saved.count("away/" + p.name + "/" + p.name + ".mxproj");
    case Act::Ar:
        return two;
    case Act::Add:
        return two;
    case Act::Rename:
    case Act::Delete:
        return two && !(s.a ? p.s3d.empty() : p.s2d.empty());
    case Act::Move:
    case Act::Picture:
        return two && !p.s2d.empty();
    case Act::Import:
        return two && item3(s.b) && item3(s.b)->mesh < 0 && (s.a % 3 == 1 ? kFbxFixture[s.c % kDirCount] != nullptr
                                                                   : !kObjGroups[s.c % kDirCount].empty());
    case Act::SubMove:
    case Act::SubPicture:
        return two && item3(s.b) && !item3(s.b)->subs.empty();
    case Act::SubDelete:
        return two && item3(s.b) && item3(s.b)->subs.size() > 1;
    case Act::Param:
        return two && (s.a == -2 || (item3(s.b) && (s.a == -1 || !item3(s.b)->subs.empty())));
    }
    return false;
}

/// The model's answer to the save question before New or Open replaces the project; false when
/// the user kept the project (Cancel).
bool answerQuestion(Model& m, int answer, Outcome& o)
{
    if (!m.modified)
        return true;
    o.saveAsked = true;
    if (answer == Cancel)
        return false;
    if (answer == Yes) {
        m.cur.versions = m.versions;
        m.saved[m.cur.file] = m.cur;
        m.modified = false;
        o.writable.push_back(m.cur.folder());
        o.savedNow.push_back(m.cur.file);
    }
    return true;
}

Outcome applyModel(Model& m, const Act& s)
{
    Outcome o;
    Project& p = m.cur;
    o.writable.push_back(p.folder());
    const std::size_t n2 = std::max<std::size_t>(1, p.s2d.size()), n3 = std::max<std::size_t>(1, p.s3d.size());
    switch (s.kind) {
    case Act::New: {
        o.writable.clear();
        if (!answerQuestion(m, s.c % 3, o) || s.a != 0) {
            o.unchanged = o.writable.empty();
            return o;
        }
        Project fresh;
        fresh.name = "n" + std::to_string(m.next++);
        fresh.file = "Projects/" + fresh.name + "/" + fresh.name + ".mxproj";
        fresh.type = s.b ? ProjectType_Sarvik : ProjectType_2D3D;
        fresh.versions = m.versions;
        m.cur = fresh;
        m.saved[fresh.file] = fresh;
        m.modified = false;
        o.writable.push_back(fresh.folder());
        o.savedNow.push_back(fresh.file);
        return o;
    }
    case Act::Open: {
        const std::vector<std::string> files = m.openable();
        const std::size_t k = std::size_t(s.a) % (files.size() + 1);
        o.writable.clear();
        if (k == files.size()) {
            // A refused file: whatever the answer, the open project stays as it is.
            o.saveAsked = false;
            o.unchanged = true;
            return o;
        }
        if (!answerQuestion(m, s.c % 3, o)) {
            o.unchanged = o.writable.empty();
            return o;
        }
        m.cur = m.saved.at(files[k]);
        m.modified = false;
        o.opened = &m.saved.at(files[k]);
        return o;
    }
    case Act::Add: {
        const std::string name = (s.a ? "m" : "s") + std::to_string(m.next++);
        if (s.a)
            p.s3d.emplace_back().name = name;
        else
            p.s2d.push_back({name});
        break;
    }
    case Act::Rename: {
        const std::string name = "r" + std::to_string(m.next++);
        (s.a ? p.s3d[std::size_t(s.b) % n3].name : p.s2d[std::size_t(s.b) % n2].name) = name;
        break;
    }
    case Act::Move: {
        // A row cannot move past either end: nothing changes then.
        const std::size_t k = std::size_t(s.b) % n2;
        if (s.c % 2 == 0 && k > 0)
            std::swap(p.s2d[k], p.s2d[k - 1]);
        else if (s.c % 2 == 1 && k + 1 < p.s2d.size())
            std::swap(p.s2d[k], p.s2d[k + 1]);
        else
            return o;
        break;
    }
    case Act::Delete:
        if (s.a)
            p.s3d.erase(p.s3d.begin() + long(std::size_t(s.b) % n3));
        else
            p.s2d.erase(p.s2d.begin() + long(std::size_t(s.b) % n2));
        break;
    case Act::Picture:
        p.s2d[std::size_t(s.b) % n2].frames = s.c % kDirCount;
        break;
    case Act::Import: {
        Item3& it = p.s3d[std::size_t(s.b) % n3];
        const int d = s.c % kDirCount;
        it.mesh = d;
        it.fbx = s.a % 3 == 1;
        it.mtl = s.a % 3 == 2;
        // The rows follow the file's meshes last to first.
        const std::vector<std::string>& meshes = it.fbx ? kFbxMeshes[d] : kObjGroups[d];
        for (auto n = meshes.rbegin(); n != meshes.rend(); ++n) {
            it.subs.push_back({*n});
            // Each group's material names its own picture.
            if (it.mtl)
                it.subs.back().picture = d, it.subs.back().file = kGroupPicture + int(meshes.rend() - n - 1);
        }
        break;
    }
    case Act::SubMove: {
        auto& subs = p.s3d[std::size_t(s.b) % n3].subs;
        const std::size_t k = std::size_t(s.a) % subs.size();
        if (s.c % 2 == 0 && k > 0)
            std::swap(subs[k], subs[k - 1]);
        else if (s.c % 2 == 1 && k + 1 < subs.size())
            std::swap(subs[k], subs[k + 1]);
        else
            return o;
        break;
    }
    case Act::SubDelete: {
        auto& subs = p.s3d[std::size_t(s.b) % n3].subs;
        subs.erase(subs.begin() + long(std::size_t(s.a) % subs.size()));
        break;
    }
    case Act::SubPicture: {
        auto& subs = p.s3d[std::size_t(s.b) % n3].subs;
        subs[std::size_t(s.a) % subs.size()].picture = s.c % kDirCount;
        subs[std::size_t(s.a) % subs.size()].file = 9;
        break;
    }
    case Act::Param: {
        const float v = kValues[std::size_t(s.c) % 3];
        if (s.a == -2)
            p.light = v;
        else if (s.a == -1)
            p.s3d[std::size_t(s.b) % n3].rough = v;
        else {
            auto& subs = p.s3d[std::size_t(s.b) % n3].subs;
            subs[std::size_t(s.a) % subs.size()].rough = v;
        }
        break;
    }
    case Act::Save:
        p.versions = m.versions;
        m.saved[p.file] = p;
        m.modified = false;
        o.savedNow.push_back(p.file);
        return o;
    case Act::Touch:
        ++m.versions[std::size_t(s.c) % kDirCount];
        o.writable = {std::string("src/") + kDirs[s.c % kDirCount]};
        return o;
    case Act::Pack:
        // The pack saves first.
        p.versions = m.versions;
        m.saved[p.file] = p;
        m.modified = false;
        o.savedNow.push_back(p.file);
        o.pack = true;
        // An avatar project without items has nothing to pack but for face beauty; a Sarvik
        // project cannot be packed before the user gave it a photo (its avatar file).
        o.packRefused = (p.type == ProjectType_Avix && p.bundle != BundleType_facebeauty) || p.type == ProjectType_Sarvik;
        // Every output goes to the project's own folder, also for a project opened outside
        // Projects/.
        o.packFolder = p.folder();
        return o;
    case Act::Link:
        // The link goes into the project folder, its target (a new file of the user's) beside it.
        ++m.next;
        o.writable.push_back(kHome);
        return o;
    case Act::Avix: {
        Project fresh;
        fresh.name = "v" + std::to_string(m.next++);
        fresh.file = "Projects/" + fresh.name + "/" + fresh.name + ".mxproj";
        fresh.type = ProjectType_Avix;
        fresh.bundle = kComponents[std::size_t(s.a) % std::size(kComponents)];
        fresh.body = kBodies[std::size_t(s.b) % std::size(kBodies)];
        fresh.versions = m.versions;
        m.saved[fresh.file] = fresh;
        // The file arrives whatever the user answers.
        o.writable = {fresh.folder()};
        if (!answerQuestion(m, s.c % 3, o))
            return o;
        m.cur = fresh;
        m.modified = false;
        o.opened = &m.saved.at(fresh.file);
        return o;
    }
    case Act::Chooser:
        o.writable.clear();
        o.unchanged = true;
        return o;
    case Act::Relocate: {
        Project moved = m.saved.at(p.file);
        o.writable = {p.folder(), "away"};
        m.saved.erase(p.file);
        moved.file = "away/" + moved.name + "/" + moved.name + ".mxproj";
        m.saved[moved.file] = moved;
        m.cur = moved;
        m.modified = false;
        o.opened = &m.saved.at(moved.file);
        return o;
    }
    case Act::Ar:
        p.ar.push_back("a" + std::to_string(m.next++));
        break;
    }
    m.modified = true;
    return o;
}

/// Plants a link in the open project's folder to a new file of the user's outside it, as a project
/// folder received from someone else may hold one. Files of res/ are planted at a name the project
/// does not use yet, and a frame only where res/ holds no frame of its series (a planted frame
/// beside the project's own would join its sequence).
void plantLink(Session& s, const Project& p, const Act& act, int next)
{
    const std::string target = s.write(std::string(kHome) + "/notes_" + std::to_string(next) + ".txt",
                                       "the user's notes " + std::to_string(next));
    static const char* const outFiles[] = {"script.js", "meshes.json", "2d_desc.json", "avatar.bin"};
    static const char* const resFiles[] = {"star_00000.png", "skin.png", "model.obj", "model.fbx"};
    auto series = [](const fs::path& res) {
        std::error_code ec;
        for (fs::directory_iterator it(res, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("star_", 0) == 0)
                return true;
        return false;
    };
    const fs::path folder = s.path(p.folder());
    fs::path place;
    switch (act.a % 4) {
    case 0: place = folder / "build/iOS" / (p.name + "_debug.bundle"); break;
    case 1: place = folder / "zip" / (p.name + ".zip"); break;
    case 2: place = folder / "out" / outFiles[std::size_t(act.b) % std::size(outFiles)]; break;
    default:
        for (std::size_t i = 0; i < std::size(resFiles) && place.empty(); ++i) {
            const fs::path f = folder / "res" / resFiles[(std::size_t(act.b) + i) % std::size(resFiles)];
            if (!fs::exists(fs::symlink_status(f)) && !(f.filename() == "star_00000.png" && series(f.parent_path())))
                place = f;
        }
        break;
    }
    if (place.empty())
        return;
    fs::create_directories(place.parent_path());
    std::error_code ec;
    fs::remove(place, ec);
    fs::create_symlink(target, place);
}

/// Everything of the data holder a refused open must leave as it was, one field a line.
std::string holderState()
{
    auto h = MainDataHolder::getInstance();
    std::ostringstream o;
    o << "project " << h->m_projectName << "\npath " << h->m_projectPath << "\ntype " << h->m_projectType
      << "\ncomponent " << h->m_bundleType << "\nbody " << h->m_bodyType << "\ntemplate " << h->m_template
      << "\ntemplate path " << h->m_templatePath << "\ntemplate name " << h->m_templateName << "\nparameter file "
      << h->m_paramFile << "\nglobal parameters " << h->m_globalParams.size() << "\nitems " << h->m_lst_items.size()
      << "\n";
    return o.str();
}

/// The user opens a refused project file through the project chooser, with the main window shown
/// (b even) or hidden as at start-up: the chooser stays and says why, and the main window, the
/// data holder and every file stay as they were.
void refuseInChooser(Session& s, const Act& act)
{
    MxEditor& window = s.editor();
    if (act.b % 2 == 0)
        window.show();
    else
        window.hide();
    Session::settle();
    const bool shown = window.isVisible();
    const std::string held = holderState();
    auto& prompt = s.prompt();
    // Asked about unsaved edits first, the user lets them go: nothing opens, so they stay.
    prompt.answers = {No};
    prompt.standardAnswers = {QMessageBox::No};
    {
        PreChoiceController chooser(&window);
        chooser.show();
        switch (act.a % 3) {
        case 0:
        case 1:
            prompt.files = {QString::fromStdString(s.path(act.a % 3 == 0 ? kRefused : kBroken))};
            chooser.OnOpenProject();
            break;
        default: {
            QTreeWidgetItem* row = nullptr;
            QTreeWidget* list = chooser.form()->p_tree_recent;
            for (int t = 0; t < list->topLevelItemCount() && !row; ++t)
                for (int i = 0; i < list->topLevelItem(t)->childCount() && !row; ++i)
                    if (list->topLevelItem(t)->child(i)->text(0) == QLatin1String("bad"))
                        row = list->topLevelItem(t)->child(i);
            SEQ_CHECK(row, "the chooser does not list the project \"bad\"");
            chooser.onTreeViewAction(row, act.c % 2);
            break;
        }
        }
        Session::settle();
        SEQ_CHECK(chooser.isVisible(), "the chooser closed over a refused project");
        chooser.close();
    }
    SEQ_CHECK(window.isVisible() == shown, "the main window was " << (shown ? "hidden" : "shown") << " by a refused project");
    const std::string now = holderState();
    SEQ_CHECK(now == held, "a refused project changed the data holder:\n" << held << "became\n" << now);
}

/// Runs a step in the window (before: the model before the step).
void runWindow(const Model& before, Session& s, const Act& act)
{
    auto& prompt = s.prompt();
    Ui_MxEditorClass* ui = s.editor().form();
    const Project& p = before.cur;
    const std::size_t n2 = std::max<std::size_t>(1, p.s2d.size()), n3 = std::max<std::size_t>(1, p.s3d.size());
    auto row2 = [&](int b) { return rowsOf(s, TreeGroup_2D).at(std::size_t(b) % n2); };
    auto row3 = [&](int b) { return rowsOf(s, TreeGroup_3D).at(std::size_t(b) % n3); };
    auto subRow = [&](int b, int a) {
        QTreeWidgetItem* r = row3(b);
        const int k = int(std::size_t(a) % std::size_t(std::max(1, r->childCount())));
        SEQ_CHECK(k < r->childCount(), "no sub-mesh row " << a << " below " << text(r));
        return r->child(k);
    };
    const int answer = act.c % 3;
    prompt.answers = {answer};
    const QMessageBox::StandardButton standard[] = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    prompt.standardAnswers = {standard[answer]};
    switch (act.kind) {
    case Act::New: {
        std::deque<std::function<void(CreateProjectDialog&)>> steps;
        const std::string name = "n" + std::to_string(before.next);
        auto type = [&act](CreateProjectDialog& d) {
            QComboBox* c = d.form()->p_combo_type;
            c->setCurrentIndex(c->findText(act.b ? QStringLiteral("Sarvik") : QStringLiteral("2D&3D")));
        };
        auto ok = [type](const std::string& n) {
            return [type, n](CreateProjectDialog& d) {
                type(d);
                d.form()->p_lineEdit_name->setText(QString::fromStdString(n));
                d.form()->p_btn_ok->click();
            };
        };
        auto cancel = [](CreateProjectDialog& d) { d.form()->p_btn_cancel->click(); };
        switch (act.a) {
        case 0: steps = {ok(name)}; break;
        case 1: steps = {type, cancel}; break;
        case 2: steps = {type, [](CreateProjectDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }}; break;
        case 3: steps = {type, [](CreateProjectDialog& d) { d.close(); }}; break;
        // The dialog may refuse the name itself (then Cancel) or the creation fails after it.
        case 4: steps = {ok(std::string(300, 'x')), cancel}; break;
        default: steps = {ok(before.cur.name), cancel}; break;
        }
        s.withDialog(steps, [&] { ui->actionNew_Project->trigger(); });
        break;
    }
    case Act::Open: {
        const std::vector<std::string> files = before.openable();
        const std::size_t k = std::size_t(act.a) % (files.size() + 1);
        prompt.files = {QString::fromStdString(s.path(k == files.size() ? kRefused : files[k]))};
        if (k == files.size()) {
            // Over a refused file the user lets the edits go: nothing opens, so they stay.
            prompt.answers = {No};
            prompt.standardAnswers = {QMessageBox::No};
        }
        ui->actionOpen_Project->trigger();
        break;
    }
    case Act::Add: {
        QTreeWidgetItem* g = s.tc().groupRow(act.a ? TreeGroup_3D : TreeGroup_2D);
        select(s, g);
        QTreeWidgetItem* r = s.tc().onTreeViewAddItem(-1);
        SEQ_CHECK(r, "no row was added");
        select(s, r);
        s.tc().onItemUpdateName((act.a ? "m" : "s") + std::to_string(before.next));
        break;
    }
    case Act::Rename:
        select(s, act.a ? row3(act.b) : row2(act.b));
        s.tc().onItemUpdateName("r" + std::to_string(before.next));
        break;
    case Act::Move:
        select(s, row2(act.b));
        if (act.c % 2 == 0)
            s.tc().onTreeViewMoveUpItem();
        else
            s.tc().onTreeViewMoveDownItem();
        break;
    case Act::Delete:
        select(s, act.a ? row3(act.b) : row2(act.b));
        s.tc().onTreeViewDeleteItem();
        break;
    case Act::Picture:
        select(s, row2(act.b));
        s.tc().applyTextureFile(s.sourceFile(act.c % kDirCount, frameName(0)), QString());
        break;
    case Act::Import:
        select(s, row3(act.b));
        s.tc().on3dMeshChanged(s.sourceFile(act.c % kDirCount, act.a % 3 == 1 ? "model.fbx"
                                                             : act.a % 3 == 2 ? "mtl/model.obj"
                                                                              : "model.obj"));
        break;
    case Act::SubMove:
        select(s, subRow(act.b, act.a));
        if (act.c % 2 == 0)
            s.tc().onTreeViewMoveUpItem();
        else
            s.tc().onTreeViewMoveDownItem();
        break;
    case Act::SubDelete:
        select(s, subRow(act.b, act.a));
        s.tc().onTreeViewDeleteItem();
        break;
    case Act::SubPicture:
        select(s, subRow(act.b, act.a));
        s.tc().applyTextureFile(s.sourceFile(act.c % kDirCount, "skin.png"), QStringLiteral("_tex_albedo"));
        break;
    case Act::Param: {
        QTreeWidgetItem* r = act.a == -2 ? s.tc().findItemByName("Global Params")
                             : act.a == -1 ? row3(act.b)
                                           : subRow(act.b, act.a);
        TemplateParam* q = param(s.tc().itemOf(r), act.a == -2 ? "light_intensity" : "roughness");
        SEQ_CHECK(q, "no parameter to edit on " << text(r));
        select(s, r);
        q->m_value = kValues[std::size_t(act.c) % 3];
        s.tc().markModified();
        break;
    }
    case Act::Save:
        ui->actionSave_Project->trigger();
        break;
    case Act::Touch:
        s.writeSources(act.c % kDirCount, before.versions[std::size_t(act.c) % kDirCount] + 1);
        break;
    case Act::Pack:
        ui->actionWebp->trigger();
        ui->p_cmb_pack->setCurrentIndex(0);
        ui->p_btn_pack_bundle->click();
        break;
    case Act::Link:
        plantLink(s, p, act, before.next);
        break;
    case Act::Avix: {
        const std::string name = "v" + std::to_string(before.next);
        const std::string file = "Projects/" + name + "/" + name + ".mxproj";
        s.write(file, "{\"projectname\":\"" + name + "\",\"projecttype\":4,\"bundletype\":" +
                          std::to_string(kComponents[std::size_t(act.a) % std::size(kComponents)]) + ",\"body\":" +
                          std::to_string(kBodies[std::size_t(act.b) % std::size(kBodies)]) + "}");
        prompt.files = {QString::fromStdString(s.path(file))};
        ui->actionOpen_Project->trigger();
        break;
    }
    case Act::Chooser:
        refuseInChooser(s, act);
        break;
    case Act::Relocate: {
        // The folder is moved as a file manager would; Projects/ keeps nothing of it.
        const std::string moved = "away/" + p.name + "/" + p.name + ".mxproj";
        fs::create_directories(s.path("away"));
        fs::rename(s.path(p.folder()), s.path(fs::path(moved).parent_path().generic_string()));
        prompt.files = {QString::fromStdString(s.path(moved))};
        ui->actionOpen_Project->trigger();
        break;
    }
    case Act::Ar: {
        QTreeWidgetItem* g = s.tc().groupRow(TreeGroup_AR);
        select(s, g);
        QTreeWidgetItem* r = s.tc().onTreeViewAddItem(-1);
        SEQ_CHECK(r, "no AR row was added");
        select(s, r);
        s.tc().onItemUpdateName("a" + std::to_string(before.next));
        s.tc().showSelectedItem();
        ui->p_chk_highres->setChecked(true);
        break;
    }
    }
    prompt.answers.clear();
    prompt.standardAnswers.clear();
    prompt.files.clear();
    Session::settle();
}

/// Whether the save question was asked during the step.
bool saveQuestionAsked(const FakePrompt& prompt, std::size_t from)
{
    for (std::size_t i = from; i < prompt.asked.size(); ++i)
        if (prompt.asked[i].buttons.size() == 3 || (prompt.asked[i].buttons.isEmpty() && prompt.asked[i].icon == QMessageBox::Question))
            return true;
    return false;
}

void stepAndCheck(Model& m, Session& s, const Act& act);

/// Whether a node of the 2D descriptor has the name given.
bool hasNode(const std::string& desc, const std::string& name)
{
    rapidjson::Document doc;
    if (!mx::parseJson(desc, doc))
        return false;
    std::function<bool(const rapidjson::Value&)> find = [&](const rapidjson::Value& v) {
        if (v.IsObject()) {
            for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
                if (std::string(it->name.GetString()) == "name" && it->value.IsString() && it->value.GetString() == name)
                    return true;
                if (find(it->value))
                    return true;
            }
        } else if (v.IsArray()) {
            for (const auto& e : v.GetArray())
                if (find(e))
                    return true;
        }
        return false;
    };
    return find(doc);
}

/// After a pack: the bundle is in the project's folder, it is the zip's bytes, the preview reads
/// it, and every item of the project is in it or named among the pack's problems. A project with
/// nothing to pack is refused with a message and leaves the bundle as it was.
void checkPack(Session& s, const Project& p, const Outcome& o, const Files& before, const Files& after, std::size_t asked)
{
    const std::string bundle = o.packFolder + "/build/iOS/" + p.name + "_debug.bundle";
    const std::string android = o.packFolder + "/build/Android/" + p.name + "_debug.mp3";
    const std::string zip = o.packFolder + "/zip/" + p.name + ".zip";
    std::string said;
    for (std::size_t i = asked; i < s.prompt().asked.size(); ++i)
        said += s.prompt().asked[i].text.toStdString() + "\n";
    auto entry = [](const Files& files, const std::string& rel) {
        const auto it = files.find(rel);
        return it == files.end() ? std::string("(none)") : it->second;
    };
    if (o.packRefused) {
        // No bundle is made; a stale one at its place (here a planted link) goes, so that the
        // preview cannot take it for the pack's.
        SEQ_CHECK(entry(after, bundle) == entry(before, bundle) || entry(after, bundle) == "(none)",
                  "a pack with nothing to pack changed " << bundle);
        SEQ_CHECK(entry(after, android) == entry(before, android), "a pack with nothing to pack changed " << android);
        SEQ_CHECK(!said.empty(), "a pack with nothing to pack said nothing");
        return;
    }
    const fs::path file = s.path(bundle);
    SEQ_CHECK(!fs::is_symlink(file) && fs::is_regular_file(file), "no bundle " << bundle << "; the pack said: " << said);
    const std::string bytes = mxtest::TempRoot::read(file.string());
    SEQ_CHECK(bytes == mxtest::TempRoot::read(s.path(zip)), bundle << " is not the bytes of " << zip);
    const int item = mxCreateItemFromPackage(bytes.data(), int(bytes.size()));
    if (!item) {
        char why[1024] = {};
        mxTakeMessage(why, int(sizeof why));
        SEQ_CHECK(false, "the preview cannot read " << bundle << ": " << why);
    }
    mxDestroyItem(item);
    if (p.type != ProjectType_2D3D)
        return;
    const std::map<std::string, std::string> files = s.unzip(s.path(zip));
    const auto desc = files.find("2d_desc.json");
    if (std::getenv("MX_SEQ_VERBOSE")) {
        std::string listing;
        for (const auto& [name, content] : files)
            listing += name + (name.size() > 5 && name.substr(name.size() - 5) == ".json" && content.size() < 3000 ? " " + content + "\n" : " ");
        std::fprintf(stderr, "bundle %s: %s\nsaid: %s\n", bundle.c_str(), listing.c_str(), said.c_str());
    }
    for (const Item2& i : p.s2d) {
        const bool packed = desc != files.end() && hasNode(desc->second, i.name);
        if (i.frames >= 0)
            SEQ_CHECK(packed, "the 2D item " << i.name << " is not in " << bundle << "; the pack said: " << said);
        else
            SEQ_CHECK(packed || said.find(i.name) != std::string::npos,
                      "the 2D item " << i.name << " is neither in " << bundle << " nor named by the pack: " << said);
    }
    // 3D items: an FBX import is a mesh file of the item's name listed in meshes.json, an OBJ
    // import's sub-meshes are drawcalls of the shared avatar; each holds the sub-mesh rows the user
    // kept, and every texture a drawcall names is in the bundle. An item without an import has no
    // mesh to pack.
    auto read = [&](const std::string& name) {
        const auto it = files.find(name);
        return it == files.end() ? std::string() : it->second;
    };
    auto drawcalls = [&](const std::string& meshFile) {
        std::vector<std::string> names;
        rapidjson::Document doc;
        const std::string text = read(meshFile);
        SEQ_CHECK(!text.empty() && mx::parseJson(text, doc) && doc.IsObject() && doc.HasMember("drawcalls") &&
                      doc["drawcalls"].IsArray(),
                  bundle << ": " << meshFile << " is missing or no mesh description");
        for (const auto& d : doc["drawcalls"].GetArray()) {
            SEQ_CHECK(d.IsObject() && d.HasMember("name") && d["name"].IsString(), bundle << ": " << meshFile << ": a drawcall without a name");
            names.push_back(d["name"].GetString());
            if (d.HasMember("mat") && d["mat"].IsObject() && d["mat"].HasMember("tex") && d["mat"]["tex"].IsString()) {
                const std::string tex = d["mat"]["tex"].GetString();
                SEQ_CHECK(tex.empty() || files.count(tex), bundle << ": " << meshFile << " names " << tex << ", which the bundle lacks");
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> listed;
    {
        rapidjson::Document doc;
        const std::string text = read("meshes.json");
        if (!text.empty() && mx::parseJson(text, doc) && doc.IsObject() && doc.HasMember("meshes") && doc["meshes"].IsArray())
            for (const auto& n : doc["meshes"].GetArray())
                if (n.IsString())
                    listed.push_back(n.GetString());
    }
    std::vector<std::string> avatarWanted;
    for (const Item3& i : p.s3d) {
        if (i.mesh < 0)
            continue;
        std::vector<std::string> subs;
        for (const Sub& sub : i.subs)
            subs.push_back(sub.name);
        std::sort(subs.begin(), subs.end());
        if (!i.fbx) {
            avatarWanted.insert(avatarWanted.end(), subs.begin(), subs.end());
            continue;
        }
        SEQ_CHECK(std::count(listed.begin(), listed.end(), i.name) == 1,
                  "the 3D item " << i.name << " is not listed once in meshes.json of " << bundle << "; the pack said: " << said);
        const std::vector<std::string> got = drawcalls(i.name + ".json");
        SEQ_CHECK(got == subs, "the 3D item " << i.name << " holds the meshes " << names(got) << ", not " << names(subs));
    }
    std::sort(avatarWanted.begin(), avatarWanted.end());
    if (!avatarWanted.empty() || files.count("avatar.json")) {
        const std::vector<std::string> got = drawcalls("avatar.json");
        SEQ_CHECK(got == avatarWanted, "the shared avatar holds the meshes " << names(got) << ", not " << names(avatarWanted));
    }

    // What the preview reads: each picture the user picked is in the bundle, recognised by its
    // colour (WebP may shift it a little), or the pack named its item.
    std::string why;
    const std::unique_ptr<tavo::Bundle> shipped = tavo::readBundle(bytes.data(), bytes.size(), why);
    SEQ_CHECK(shipped, "the preview's reader refuses " << bundle << ": " << why);
    auto colourAt = [](const tavo::Image& image, float u, float v) {
        const int x = std::clamp(int(u * float(image.width)), 0, image.width - 1);
        const int y = std::clamp(int(v * float(image.height)), 0, image.height - 1);
        const std::size_t at = (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
        return std::pair<int, int>(image.rgba[at], image.rgba[at + 1]);
    };
    constexpr int kTolerance = 8;
    for (const Item3& i : p.s3d) {
        for (const Sub& sub : i.subs) {
            if (i.mesh < 0 || sub.picture < 0)
                continue;
            const auto [r, g] = pictureColour(sub.picture, sub.file);
            bool shown = false;
            std::string seen;
            for (const tavo::Mesh& mesh : shipped->meshes) {
                if (mesh.name != sub.name)
                    continue;
                const tavo::Image* image = shipped->image(mesh.texture);
                if (!image || image->empty()) {
                    seen += " " + mesh.texture + " (no picture)";
                    continue;
                }
                const auto c = colourAt(*image, 0.5f, 0.5f);
                seen += " " + mesh.texture + " (" + std::to_string(c.first) + "," + std::to_string(c.second) + ")";
                shown = shown || (near(c.first, r, kTolerance) && near(c.second, g, kTolerance));
            }
            SEQ_CHECK(shown || said.find(sub.name) != std::string::npos || said.find(i.name) != std::string::npos,
                      "the picture of " << i.name << "/" << sub.name << " (" << r << "," << g << ") is not in " << bundle
                                        << ": its meshes draw" << seen << "; the pack said: " << said);
        }
    }
    for (const Item2& i : p.s2d) {
        if (i.frames < 0)
            continue;
        const auto [r, g] = pictureColour(i.frames, 0);
        const auto node = std::find_if(shipped->nodes.begin(), shipped->nodes.end(), [&](const tavo::Node2d& n) { return n.name == i.name; });
        SEQ_CHECK(node != shipped->nodes.end() && !node->frames.empty(), "the 2D item " << i.name << " has no frames in " << bundle);
        const tavo::TexFrame& f = node->frames.front();
        const tavo::Image* atlas = f.atlas >= 0 && f.atlas < int(shipped->atlases2d.size()) ? shipped->image(shipped->atlases2d[std::size_t(f.atlas)]) : nullptr;
        SEQ_CHECK(atlas && !atlas->empty(), "the 2D item " << i.name << " names no readable atlas in " << bundle);
        const float u = (f.vt[0] + f.vt[2] + f.vt[4] + f.vt[6]) / 4.0f, v = (f.vt[1] + f.vt[3] + f.vt[5] + f.vt[7]) / 4.0f;
        // Texture coordinates count rows from the bottom (GL's way) or the top.
        const auto up = colourAt(*atlas, u, 1.0f - v), down = colourAt(*atlas, u, v);
        const auto c = near(up.first, r, kTolerance) && near(up.second, g, kTolerance) ? up : down;
        SEQ_CHECK(near(c.first, r, kTolerance) && near(c.second, g, kTolerance),
                  "the 2D item " << i.name << " shows " << c.first << "," << c.second << " at " << u << "," << v << " of "
                                 << shipped->atlases2d[std::size_t(f.atlas)] << " (" << atlas->width << " x " << atlas->height
                                 << ") in " << bundle << ", not " << r << "," << g);
    }
    if (!p.ar.empty()) {
        // High-resolution AR items ship the high-resolution texture the editor ships.
        const QImage high(QString::fromStdString(s.path("data/ref/ar_demo3_ex.png")));
        SEQ_CHECK(!high.isNull(), "no data/ref/ar_demo3_ex.png");
        for (const std::string& name : p.ar) {
            const auto node = std::find_if(shipped->nodes.begin(), shipped->nodes.end(),
                                           [&](const tavo::Node2d& n) { return n.isAr && n.name == name + "_ar"; });
            SEQ_CHECK(node != shipped->nodes.end(), "the AR item " << name << " is not in " << bundle << "; the pack said: " << said);
            const tavo::Image* image = shipped->image(node->path);
            SEQ_CHECK(image && image->width == high.width() && image->height == high.height(),
                      "the AR item " << name << " ships a " << (image ? image->width : 0) << " x " << (image ? image->height : 0)
                                     << " texture, not the " << high.width() << " x " << high.height() << " high-resolution one");
        }
    }
    // One picture is one file: no two pictures of the bundle hold the same bytes.
    std::map<std::string, std::string> pictureOf;
    for (const auto& [name, content] : files) {
        const std::string ext = fs::path(name).extension().string();
        if (ext != ".webp" && ext != ".png" && ext != ".jpg" && ext != ".ktx")
            continue;
        const auto [at, fresh] = pictureOf.emplace(content, name);
        SEQ_CHECK(fresh, bundle << " holds the same picture twice: " << at->second << " and " << name);
    }
}

/// One step: the model, the window, and every check.
void step(Model& m, Session& s, const Act& act)
{
    static const bool verbose = std::getenv("MX_SEQ_VERBOSE") != nullptr;
    const auto started = std::chrono::steady_clock::now();
    if (verbose)
        std::fprintf(stderr, "step %s ...\n", showAct(act).c_str());
    struct Report
    {
        const Act& act;
        std::chrono::steady_clock::time_point started;
        ~Report()
        {
            if (verbose)
                std::fprintf(stderr, "step %s: %d ms\n", showAct(act).c_str(),
                             int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
        }
    } report{act, started};
    try {
        stepAndCheck(m, s, act);
    } catch (const Mismatch& e) {
        throw Mismatch("after " + showAct(act) + ": " + e.what());
    }
}

void stepAndCheck(Model& m, Session& s, const Act& act)
{
    const Model before = m;
    const Files filesBefore = s.files();
    const std::size_t asked = s.prompt().asked.size();
    Outcome o = applyModel(m, act);
    runWindow(before, s, act);
    const Files filesAfter = s.files();

    const std::vector<std::string> outside = changedOutside(filesBefore, filesAfter, o.unchanged ? std::vector<std::string>{} : o.writable);
    SEQ_CHECK(outside.empty(), "files written " << (o.unchanged ? "by a step that changed nothing" : "outside the project folder")
                                                << ": " << names(outside));
    const bool question = saveQuestionAsked(s.prompt(), asked);
    if (act.kind == Act::New || act.kind == Act::Open) {
        if (!(act.kind == Act::Open && o.unchanged && !o.saveAsked))
            SEQ_CHECK(question == o.saveAsked, (o.saveAsked ? "unsaved edits were not asked about" : "a save question without unsaved edits"));
    }
    if (act.kind == Act::New && (act.a == 4 || act.a == 5) && !(o.saveAsked && act.c % 3 == Cancel))
        SEQ_CHECK(s.prompt().asked.size() > asked + (question ? 1 : 0), "a new project that could not be made said nothing");
    if ((act.kind == Act::Open && o.unchanged && std::size_t(act.a) % (before.openable().size() + 1) == before.openable().size()) ||
        act.kind == Act::Chooser)
        SEQ_CHECK(s.prompt().asked.size() > asked + (question ? 1 : 0), "a refused project file said nothing");
    checkWindow(m, s);
    checkPictures(m, s, o);
    for (const std::string& file : o.savedNow)
        checkSaved(s, m.saved.at(file));
    if (o.opened)
        checkOpenedFiles(s, *o.opened);
    if (o.pack)
        checkPack(s, m.cur, o, filesBefore, filesAfter, asked);
}

// ---- RapidCheck ------------------------------------------------------------------------------------

struct StepCommand final : rc::state::Command<Model, Session>
{
    Act act;
    explicit StepCommand(Act a) : act(a) {}
    void checkPreconditions(const Model& m) const override { RC_PRE(valid(m, act)); }
    void apply(Model& m) const override { applyModel(m, act); }
    void run(const Model& m, Session& s) const override
    {
        Model copy = m;
        step(copy, s, act);
    }
    void show(std::ostream& os) const override { os << showAct(act); }
};

rc::Gen<Act> genAct(const Model& m)
{
    using namespace rc;
    const bool two = m.is2d3d();
    std::vector<std::pair<int, int>> kinds = {
        {3, Act::New}, {4, Act::Open}, {4, Act::Save}, {1, Act::Touch},
        {1, Act::Link}, {2, Act::Avix}, {1, Act::Chooser}, {1, Act::Relocate}};
    // Packs are slow under the sanitizers: rarer than the rest. A Sarvik pack waits some eleven
    // seconds for the photo's avatar file before it gives up: a regression row has one.
    if (m.cur.type != ProjectType_Sarvik)
        kinds.push_back({2, Act::Pack});
    if (two) {
        kinds.insert(kinds.end(), {{6, Act::Add}, {2, Act::Rename}, {2, Act::Move}, {2, Act::Delete}, {4, Act::Picture},
                                   {4, Act::Import}, {2, Act::SubMove}, {2, Act::SubDelete}, {2, Act::SubPicture},
                                   {3, Act::Param}, {1, Act::Ar}});
    }
    // MX_SEQ_LEAVE_OUT="New,Touch" leaves kinds of steps out (to look past a known fault).
    if (const char* out = std::getenv("MX_SEQ_LEAVE_OUT")) {
        const std::string list = std::string(",") + out + ",";
        kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                                   [&](const std::pair<int, int>& k) {
                                       return list.find(std::string(",") + kKindNames[k.second] + ",") != std::string::npos;
                                   }),
                    kinds.end());
    }
    int total = 0;
    for (const auto& k : kinds)
        total += k.first;
    if (total == 0)
        kinds = {{1, Act::Save}}, total = 1;
    // Sizes scale ranges: every kind and row is as likely in short sequences as in long ones.
    const Gen<int> kindGen = gen::map(gen::resize(100, gen::inRange(0, total)), [kinds](int at) {
        for (const auto& k : kinds) {
            if (at < k.first)
                return k.second;
            at -= k.first;
        }
        return int(Act::Save);
    });
    return gen::mapcat(kindGen, [](int kind) {
        return gen::map(gen::resize(100, gen::tuple(gen::inRange(-2, 6), gen::inRange(0, 6), gen::inRange(0, 6))), [kind](const std::tuple<int, int, int>& t) {
            Act a;
            a.kind = kind;
            a.a = std::get<0>(t);
            a.b = std::get<1>(t);
            a.c = std::get<2>(t);
            // Only a parameter edit reads negative rows.
            if (kind != Act::Param && a.a < 0)
                a.a += 2;
            return a;
        });
    });
}

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

/// Replays a list of steps in a fresh window: the regression rows.
void replay(const std::vector<Act>& acts)
{
    Session s;
    Model m = initialModel();
    checkWindow(m, s);
    for (std::size_t i = 0; i < acts.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + " " + showAct(acts[i]));
        ASSERT_TRUE(valid(m, acts[i])) << "the row's step cannot run here";
        try {
            step(m, s, acts[i]);
        } catch (const Mismatch& e) {
            FAIL() << e.what();
        }
    }
}

} // namespace

// Random sequences against the model. A failing sequence is shrunk and printed as a list of
// steps: keep it as a row of UserWorkSequences.Regressions.
TEST(UserWorkSequences, EverySequenceKeepsTheWork)
{
    MX_NEED_DISPLAY();
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    if (!std::getenv("RC_PARAMS")) {
        params.seed = std::uint64_t(envInt("MX_SEQ_SEED", 20261214));
        params.maxSuccess = envInt("MX_SEQ_CASES", 6);
        params.maxSize = envInt("MX_SEQ_SIZE", 30);
        // MX_SEQ_NO_SHRINK=1 reports a failing sequence as it ran (shrinking starts a window per try).
        params.disableShrinking = envInt("MX_SEQ_NO_SHRINK", 0) != 0;
    }
    rc::detail::TestMetadata meta;
    meta.id = "UserWorkSequences/EverySequenceKeepsTheWork";
    meta.description = "EverySequenceKeepsTheWork";
    const auto result = rc::detail::checkProperty(
        rc::detail::toProperty([] {
            Session s;
            rc::state::check(initialModel(), s, [](const Model& m) {
                return rc::gen::map(genAct(m), [](const Act& a) {
                    return std::shared_ptr<const rc::state::Command<Model, Session>>(std::make_shared<StepCommand>(a));
                });
            });
        }),
        meta, params);
    if (!result.is<rc::detail::SuccessResult>()) {
        std::ostringstream o;
        rc::detail::printResultMessage(result, o);
        FAIL() << o.str();
    }
}

// Shrunk sequences the property found, each replayed as it was found.
TEST(UserWorkSequences, Regressions)
{
    MX_NEED_DISPLAY();
    const struct
    {
        const char* what;
        std::vector<Act> acts;
        const char* open;  ///< why the row is skipped while its fault is open; null: runs
    } rows[] = {
        {"edit, save, reopen", {{Act::Add, 0, 0, 0}, {Act::Picture, 0, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Open, 1, 0, 0}}, nullptr},
        // Shrunk failures of the property: a cancelled new-project dialog left project type 0 in
        // the data holder; Open replaced a project with unsaved edits without asking.
        {"new project cancelled", {{Act::New, 1, 0, 0}}, nullptr},
        {"open over unsaved edits", {{Act::Add, 0, 0, 0}, {Act::Open, 0, 0, 0}}, nullptr},
        // Sequences the model reaches that once merged, lost or misplaced work.
        {"same-named frames from two folders",
         {{Act::Add, 0, 0, 0}, {Act::Picture, 0, 0, 0}, {Act::Add, 0, 0, 0}, {Act::Picture, 0, 1, 1}, {Act::Save, 0, 0, 0},
          {Act::Open, 1, 0, 0}}, nullptr},
        {"a shorter sequence replaces a longer one",
         {{Act::Add, 0, 0, 0}, {Act::Picture, 0, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Picture, 0, 0, 2}, {Act::Save, 0, 0, 0},
          {Act::Open, 1, 0, 0}}, nullptr},
        {"a newer original", {{Act::Add, 0, 0, 0}, {Act::Picture, 0, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Touch, 0, 0, 0},
                              {Act::Save, 0, 0, 0}, {Act::Open, 1, 0, 0}}, nullptr},
        {"same-named meshes from two folders",
         {{Act::Add, 1, 0, 0}, {Act::Import, 0, 0, 0}, {Act::Add, 1, 0, 0}, {Act::Import, 0, 1, 1}, {Act::Add, 1, 0, 0},
          {Act::Import, 1, 2, 0}, {Act::Add, 1, 0, 0}, {Act::Import, 1, 3, 1}, {Act::Save, 0, 0, 0}, {Act::Open, 1, 0, 0}}, nullptr},
        {"sub-mesh rows moved and deleted",
         {{Act::Add, 1, 0, 0}, {Act::Import, 0, 0, 1}, {Act::Param, 0, 0, 0}, {Act::SubPicture, 1, 0, 0}, {Act::SubMove, 0, 0, 1},
          {Act::SubDelete, 2, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Open, 1, 0, 0}}, nullptr},
        {"a project opened from outside Projects", {{Act::Open, 2, 0, 0}, {Act::Add, 0, 0, 0}, {Act::Picture, 0, 1, 1},
                                                    {Act::Save, 0, 0, 0}, {Act::Open, 2, 0, 0}}, nullptr},
        {"Sarvik, then a new 2D&3D project", {{Act::New, 0, 1, 0}, {Act::New, 0, 0, 0}, {Act::Param, -2, 0, 0},
                                              {Act::Save, 0, 0, 0}}, nullptr},
        {"creation that fails or is refused", {{Act::Add, 0, 0, 0}, {Act::New, 4, 0, 1}, {Act::New, 5, 0, 1},
                                               {Act::New, 2, 0, 1}, {Act::New, 3, 0, 1}, {Act::Open, 3, 0, 1}, {Act::Save, 0, 0, 0}}, nullptr},
        // Packs, links planted in the project's output folders, avatar projects and the chooser.
        {"a pack of every kind of item",
         {{Act::Add, 0, 0, 0}, {Act::Picture, 0, 0, 0}, {Act::Add, 0, 0, 0}, {Act::Add, 1, 0, 0}, {Act::Import, 0, 0, 0},
          {Act::Add, 1, 0, 0}, {Act::Import, 1, 1, 1}, {Act::Add, 1, 0, 0}, {Act::Pack, 0, 0, 0}}, nullptr},
        {"links planted in the output folders",
         {{Act::Link, 0, 0, 0}, {Act::Link, 1, 0, 0}, {Act::Link, 2, 0, 0}, {Act::Link, 3, 0, 0}, {Act::Add, 0, 0, 0},
          {Act::Picture, 0, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Pack, 0, 0, 0}, {Act::Link, 0, 0, 0}, {Act::Pack, 0, 0, 0}}, nullptr},
        {"avatar projects", {{Act::Add, 0, 0, 0}, {Act::Avix, 0, 1, 0}, {Act::Pack, 0, 0, 0}, {Act::Avix, 1, 0, 0},
                             {Act::Pack, 0, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Open, 3, 0, 0}, {Act::New, 0, 0, 0}}, nullptr},
        {"refused files in the chooser", {{Act::Add, 0, 0, 0}, {Act::Chooser, 0, 0, 0}, {Act::Chooser, 1, 1, 0},
                                          {Act::Chooser, 2, 0, 1}, {Act::Chooser, 2, 1, 0}}, nullptr},
        {"a link planted in res/ beside a picture chosen but not saved",
         {{Act::Add, 0, 3, 1}, {Act::Open, 2, 2, 1}, {Act::Save, 1, 3, 2}, {Act::Rename, 0, 2, 2}, {Act::Picture, 1, 0, 4},
          {Act::Open, 2, 1, 5}, {Act::Link, 3, 0, 0}, {Act::New, 4, 3, 3}}, nullptr},
        // Shrunk failure: a project folder without out/ (here a file written by hand) whose only
        // bundle files are the scripts packed nothing ("Nothing was packed").
        {"a pack of a project without out/", {{Act::Open, 2, 1, 0}, {Act::Delete, 0, 4, 0}, {Act::Pack, 4, 1, 1}}, nullptr},
        {"a Sarvik project without a photo", {{Act::New, 0, 1, 0}, {Act::Link, 0, 0, 0}, {Act::Pack, 0, 0, 0}}, nullptr},
        {"a pack of a project opened from outside Projects",
         {{Act::Open, 2, 0, 0}, {Act::Add, 0, 0, 0}, {Act::Picture, 0, 0, 0}, {Act::Link, 0, 0, 0}, {Act::Pack, 0, 0, 0}}, nullptr},
        // What the user picked is what the views draw and the bundle ships.
        {"a project moved out of Projects keeps its 3D work",
         {{Act::Add, 1, 0, 0}, {Act::Import, 0, 0, 0}, {Act::Add, 1, 0, 0}, {Act::Import, 2, 1, 1}, {Act::SubPicture, 1, 0, 2},
          {Act::Add, 0, 0, 0}, {Act::Picture, 0, 2, 1}, {Act::Save, 0, 0, 0}, {Act::Relocate, 0, 0, 0}, {Act::Save, 0, 0, 0},
          {Act::Pack, 0, 0, 0}}, nullptr},
        {"OBJ material textures in a subfolder",
         {{Act::Add, 1, 0, 0}, {Act::Import, 2, 0, 0}, {Act::Pack, 0, 0, 0}, {Act::Open, 1, 0, 0}, {Act::Pack, 0, 0, 0}}, nullptr},
        {"a sub-mesh picture comes back on its own sub-mesh",
         {{Act::Add, 1, 0, 0}, {Act::Import, 0, 0, 0}, {Act::SubPicture, 1, 0, 1}, {Act::Save, 0, 0, 0}, {Act::Open, 1, 0, 0}}, nullptr},
        {"sub-mesh rows of a two-group OBJ keep their order",
         {{Act::Add, 1, 0, 0}, {Act::Import, 0, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Open, 1, 0, 0}, {Act::Save, 0, 0, 0},
          {Act::Open, 1, 0, 0}}, nullptr},
        {"a high-resolution AR item", {{Act::Ar, 0, 0, 0}, {Act::Pack, 0, 0, 0}, {Act::Open, 1, 0, 0}, {Act::Pack, 0, 0, 0}}, nullptr},
        {"a changed original shows after the save",
         {{Act::Add, 0, 0, 0}, {Act::Picture, 0, 0, 0}, {Act::Add, 1, 0, 0}, {Act::Import, 0, 0, 0}, {Act::SubPicture, 0, 0, 0},
          {Act::Save, 0, 0, 0}, {Act::Touch, 0, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Open, 1, 0, 0}}, nullptr},
        // The saved item uses the project's copies, the new one the originals: the same bytes.
        {"the same picture packed once",
         {{Act::Add, 1, 0, 0}, {Act::Import, 2, 0, 0}, {Act::Save, 0, 0, 0}, {Act::Add, 1, 0, 0}, {Act::Import, 2, 1, 0},
          {Act::SubPicture, 1, 0, 0}, {Act::Pack, 0, 0, 0}}, nullptr},
    };
    // MX_SEQ_REPLAY="{Act::Add, 0, 0, 0} {Act::Pack, 0, 0, 0}" replays those steps alone (as a
    // failure prints them), to shrink one by hand.
    if (const char* steps = std::getenv("MX_SEQ_REPLAY")) {
        std::vector<Act> acts;
        std::string text(steps);
        for (std::size_t at = text.find("Act::"); at != std::string::npos; at = text.find("Act::", at + 1)) {
            const std::size_t end = text.find_first_of(", }", at);
            const std::string kind = text.substr(at + 5, end - at - 5);
            Act a;
            a.kind = int(std::find(std::begin(kKindNames), std::end(kKindNames), kind) - std::begin(kKindNames));
            ASSERT_LT(a.kind, int(std::size(kKindNames))) << kind;
            ASSERT_EQ(std::sscanf(text.c_str() + end, ", %d, %d, %d", &a.a, &a.b, &a.c), 3) << text.substr(at);
            acts.push_back(a);
        }
        replay(acts);
        return;
    }
    // MX_SEQ_ROWS="pack" replays only the rows whose description holds the text.
    const char* only = std::getenv("MX_SEQ_ROWS");
    for (const auto& r : rows) {
        if (only && std::string(r.what).find(only) == std::string::npos)
            continue;
        SCOPED_TRACE(r.what);
        if (r.open) {
            std::cout << "skipped: " << r.what << ": " << r.open << "\n";
            continue;
        }
        replay(r.acts);
        mxTestReset();
    }
}
