// The assembled runtime folder (build/runtime): every file the editor, its packers, dialogs and
// help read below data/ and bins/ is there; the folder runs from anywhere; the translation
// catalogues are complete.
#include "AppTestSupport.h"

#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/Helpers.h"
#include "platform/io/JsonParse.h"
#include "core/MainDataHolder.h"
#include "import/CFinalFormat.h"
#include "pack/PackController.h"
#include "platform/os/ProcessRunner.h"
#include "views/SyncServerDialogController.h"
#include "support/StoredZip.h"

#include <QAction>
#include <QDesktopServices>
#include <QPixmap>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <tuple>

namespace fs = std::filesystem;
using namespace apptest;

namespace {

// As in the release-check tests, the global environment's SetUp runs before any test of this
// binary.
const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

// The assembled runtime folder; the paths below are built from it or from a holder initialised
// with it.
const std::string kRuntime = MX_RUNTIME_DIR;

// Shipped means a regular file of at least one byte. Failures go to ec, so a missing path gives
// false rather than an exception.
bool shipped(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0;
}

// A folder counts as shipped when listFilesRecursive, filling files, returns more than zero.
bool shippedFolder(const std::string& path)
{
    std::vector<std::string> files;
    return listFilesRecursive(path, files) > 0;
}

/// Records the URLs the editor hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

TEST(RuntimeFolder, EveryPathTheHolderAndThePackersReadIsShipped)
{
    // A local holder, not the singleton, so init reads the runtime folder without touching the
    // shared instance.
    MainDataHolder holder;
    ASSERT_TRUE(holder.init(kRuntime)) << "the reference meshes load from the runtime folder";
    for (const std::string* path :
         {&holder.m_refHeadObjPath, &holder.m_refHeadExObjPath, &holder.m_defaultArTexPath, &holder.m_arExTexPath,
          &holder.m_defaultFrameTexPath, &holder.m_3dScriptPath, &holder.m_avixScriptPath,
          &holder.m_avixClothesScriptPath})
        EXPECT_TRUE(shipped(*path)) << *path;
    // These reference paths are relative to m_dataPath.
    for (const std::string& ref : g_avixRefObjPaths)
        EXPECT_TRUE(shipped(holder.m_dataPath + ref)) << ref;
    EXPECT_TRUE(shipped(kRuntime + "/" + g_tavoBundlePath));
    for (const char* model : {"/ref/facegeo.bundle", "/ref/motionnet.bundle", "/tavo/mouthnet", "/ref/phone2.png",
                              "/ref/phonetavo.png", "/ref/reference_quad.obj", "/ref/white.png",
                              "/ref/DefaultWeight.png"})
        EXPECT_TRUE(shipped(holder.m_dataPath + model)) << model;

    // Template parameter files of every project kind, and the default textures they name.
    auto holderRef = MainDataHolder::getInstance();
    // parseTemplate works on the singleton, so these five fields are saved here and put back by
    // the std::tie assignment below, leaving the singleton as later tests expect it.
    const auto saved = std::make_tuple(holderRef->m_dataPath, holderRef->m_projectType, holderRef->m_bundleType,
                                       holderRef->m_templatePath, holderRef->m_3dScriptPath);
    holderRef->m_dataPath = holder.m_dataPath;
    holderRef->m_3dScriptPath = holder.m_3dScriptPath;
    holderRef->m_templatePath = holder.m_templatePath;
    holderRef->m_useCache = false;
    // One 2D/3D kind, then one Avix kind per component from hair to camera; the loop counts
    // through the enum, so those values must run without gaps.
    std::vector<std::pair<int, int>> kinds = {{ProjectType_2D3D, BundleType_notAvix}};
    for (int component = BundleType_hair; component <= BundleType_camera; ++component)
        kinds.emplace_back(ProjectType_Avix, component);
    for (const auto& kind : kinds) {
        holderRef->m_projectType = kind.first;
        holderRef->m_bundleType = kind.second;
        // parseTemplate fills m_paramFile and the global and model parameter lists from the fields
        // just set.
        ASSERT_TRUE(holderRef->parseTemplate());
        SCOPED_TRACE(holderRef->m_paramFile);
        EXPECT_TRUE(shipped(holderRef->m_paramFile));
        EXPECT_FALSE(holderRef->m_modelParams.empty());
        // Texture parameters name a default image in m_texPath; each one must be shipped.
        for (const auto* list : {&holderRef->m_globalParams, &holderRef->m_modelParams})
            for (const TemplateParam& p : *list)
                if (p.m_paramType == "texture") {
                    EXPECT_TRUE(shipped(p.m_texPath)) << p.m_paramName;
                }
    }
    std::tie(holderRef->m_dataPath, holderRef->m_projectType, holderRef->m_bundleType, holderRef->m_templatePath,
             holderRef->m_3dScriptPath) = saved;

    // The packers' templates.
    const std::string tools = holder.m_dataPath + "/tools/";
    for (const std::string& name : PackController::templateFiles3d())
        EXPECT_TRUE(shipped(tools + "3d_template/" + name)) << name;
    for (const char* file : {"2d_template/2d_script.js", "2d_template/hands_script.js", "2d_template/2d_eyes.glsl",
                             "3d_template/script.js", "actions.json", "actions_en.json", "server/index.js"})
        EXPECT_TRUE(shipped(tools + file)) << file;
    for (const std::string& folder : {std::string("bg_seg_template"), std::string("Sarvik_template"),
                                     std::string("anim_template"), std::string("templates/default")})
        EXPECT_TRUE(shippedFolder(tools + folder)) << folder;

    // Every body's skeleton and every component's folder (the camera's below the body).
    auto restore = MainDataHolder::getInstance()->m_dataPath;
    // Points the singleton at the runtime data so avixTemplateFolder builds paths there. The
    // folder it gives for the camera is the body's own, holding boneMap.json and, below it,
    // camera/.
    MainDataHolder::getInstance()->m_dataPath = holder.m_dataPath;
    for (int body : {BodyType_Male, BodyType_Female, BodyType_MaleArt, BodyType_FemaleArt}) {
        const std::string bodyFolder = PackController::avixTemplateFolder(body, BundleType_camera);
        SCOPED_TRACE(bodyFolder);
        rapidjson::Document bones;
        const rapidjson::ParseResult parsed = mx::parseJson(mxtest::TempRoot::read(bodyFolder + "boneMap.json"), bones);
        EXPECT_TRUE(parsed) << mx::jsonErrorText(parsed);
        EXPECT_TRUE(bones.IsObject() && bones.MemberCount() > 0);
        // Components up to facebeauty each have a folder of their own; the camera is checked
        // separately, inside the body folder.
        for (int component = BundleType_hair; component <= BundleType_facebeauty; ++component)
            EXPECT_TRUE(shippedFolder(PackController::avixTemplateFolder(body, component))) << component;
        EXPECT_TRUE(shippedFolder(bodyFolder + "camera/"));
    }
    MainDataHolder::getInstance()->m_dataPath = restore;

    // Tools in bins/ and the editor's configuration, styles, images and catalogues.
    EXPECT_TRUE(shipped(kRuntime + "/bins/etcpack"));
    EXPECT_TRUE(shipped(kRuntime + "/bins/libtavo.so"));
    for (const char* file : {"config/mxconfig.json", "config/version.json", "qt/scrollbar.qss", "qt/scrollbarh.qss",
                             "qt/slider.qss", "qt/imagebtn.qss", "qt/icon/128.png", "resources/qrcode.png",
                             "resources/quad.png", "language/cn.qm", "language/en.qm",
                             "doc/MxEditor User Specification.md.html"})
        EXPECT_TRUE(shipped(holder.m_dataPath + "/" + file)) << file;
    // A non-null pixmap shows each image also decodes, not merely that the file has bytes.
    for (const char* image : {"qt/icon/128.png", "resources/qrcode.png", "resources/quad.png"})
        EXPECT_FALSE(QPixmap(QString::fromStdString(holder.m_dataPath + "/" + image)).isNull()) << image;
}

TEST(RuntimeFolder, ManualNamesOnlyImagesItShips)
{
    const std::string doc = kRuntime + "/data/doc/";
    const std::string html = mxtest::TempRoot::read(doc + "MxEditor User Specification.md.html");
    ASSERT_FALSE(html.empty());
    // Captures each img tag's src. Every src must stay inside doc/ (no "..") and load as an image
    // relative to it.
    const std::regex image("<img[^>]*src=\"([^\"]+)\"");
    int images = 0;
    // images is counted in the loop's step, once per match.
    for (std::sregex_iterator it(html.begin(), html.end(), image), end; it != end; ++it, ++images) {
        const std::string src = (*it)[1].str();
        EXPECT_EQ(src.find(".."), std::string::npos) << src;
        EXPECT_FALSE(QPixmap(QString::fromStdString(doc + src)).isNull()) << src;
    }
    EXPECT_GE(images, 3) << "the manual shows the editor";
    // The bone names are searched for anywhere in the page text.
    for (const char* bone : {"Hips", "Spine", "Chest", "LeftUpperArm", "RightUpperLeg", "LeftToe"})
        EXPECT_NE(html.find(bone), std::string::npos) << "the skeleton is documented: " << bone;
}

TEST(RuntimeFolder, HelpOpensTheShippedManualAndTheSyncDialogItsPlaceholder)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    // The editor runs from a copy of the runtime data, with its own log and Projects folders, in
    // the temp root it changes into.
    fs::copy(kRuntime + "/data", root.file("data"), fs::copy_options::recursive);
    fs::create_directories(root.file("log"));
    fs::create_directories(root.file("Projects"));
    root.cd();
    // Keeps a window closing during the test from ending the application.
    QApplication::setQuitOnLastWindowClosed(false);
    MxEditor editor;
    UrlCatcher catcher;
    // Until unset, opening any file URL calls catcher.open instead of the desktop. It is unset
    // right after the action so other tests open URLs as usual.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

    editor.form()->actionView_Help->trigger();

    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    // Both sides are canonical, so a relative or linked path to the same manual compares equal.
    EXPECT_EQ(fs::canonical(catcher.urls[0].toLocalFile().toStdString()),
              fs::canonical(root.file("data/doc/MxEditor User Specification.md.html")));

    SyncServerDialogController dialog(&editor);
    // m_qrPixmap must hold an image even with no server running.
    EXPECT_FALSE(dialog.m_qrPixmap.isNull()) << "the placeholder QR image of a stopped server";
}

TEST(RuntimeFolder, MovedFolderFindsItsLibrariesBesideTheEditor)
{
    // A second runtime folder elsewhere: its editor must load bins/libtavo.so from beside itself.
    mxtest::TempRoot moved;
    fs::create_directories(moved.file("bins"));
    for (const char* file : {"MxEditor", "bins/libtavo.so"}) {
        std::error_code ec;
        // A hard link puts the same bytes at the new place; where linking fails, for example
        // across file systems, the file is copied instead.
        fs::create_hard_link(kRuntime + "/" + file, moved.file(file), ec);
        if (ec)
            fs::copy_file(kRuntime + "/" + file, moved.file(file));
    }
    std::string loader;
    // Each known loader path is checked, and the last one that exists is used.
    for (const char* candidate : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"})
        if (fs::exists(candidate))
            loader = candidate;
    if (loader.empty())
        GTEST_SKIP() << "no dynamic loader to ask";
    // The loader's --list resolves the editor's needed libraries as it would at start and prints
    // one line per library, with "not found" for any it cannot locate.
    const mxos::ProcessResult listed = mxos::ProcessRunner::run(loader, {"--list", moved.file("MxEditor")},
                                                                std::string(), 60000);
    ASSERT_EQ(listed.exitCode, 0) << listed.stdErr;
    EXPECT_EQ(listed.stdOut.find("not found"), std::string::npos) << listed.stdOut;
    // The preview's library is loaded on first use, through the editor's own library path
    // ($ORIGIN/bins), so it is not among the libraries needed at start.
    EXPECT_EQ(listed.stdOut.find("libtavo"), std::string::npos) << listed.stdOut;
}

namespace {

/// The main window with the default project, for the bundle tools that need 7-Zip.
class BundleTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also skips the test body; without 7-Zip neither bundle test can run.
        MX_NEED_DISPLAY();
        if (MxEditor::sevenZipProgram().empty())
            GTEST_SKIP() << "7-Zip is not installed";
        prepareAppRoot(root);
        editor = std::make_unique<MxEditor>();
        // The bundle tools write below Projects/default.
        MainDataHolder::getInstance()->m_projectName = "default";
    }

    // In this order, guard is built after the prompt it holds, and the editor is destroyed first,
    // before guard and prompt.
    mxtest::TempRoot root;
    FakePrompt prompt;
    PromptGuard guard{&prompt};
    std::unique_ptr<MxEditor> editor;
};

} // namespace

TEST_F(BundleTools, EnlargeQuantizeReportsADebugBundleItCannotWrite)
{

    // An avatar bundle (an empty avatar mesh file, zipped) and a debug bundle path that is taken
    // by a folder, so that the last copy fails.
    CFinalFormat empty;
    std::string bin, json;
    ASSERT_TRUE(empty.serialize(bin, json, 56));
    root.write("avatar/avatar.bin", bin);
    root.write("avatar/avatar.json", json);
    const mxos::ProcessResult zipped = mxos::ProcessRunner::run(
        MxEditor::sevenZipProgram(), {"a", "-y", root.file("avatar.bundle"), root.file("avatar") + "/*"}, std::string(),
        60000);
    ASSERT_EQ(zipped.exitCode, 0) << zipped.stdOut;
    // A folder stands where the debug bundle file would be written, so that last copy fails after
    // the zip is made.
    root.write("Projects/default/build/iOS/default_debug.bundle/keep.txt", "a folder in the way");

    prompt.files = {QString::fromStdString(root.file("avatar.bundle"))};
    editor->onEnlargeQuantize();

    // The failure comes back as a single box that names the debug bundle.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.contains(QStringLiteral("default_debug.bundle"))) << prompt.asked[0].text.toStdString();
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/default/zip/default.zip"))) << "the zip itself was made";
}

namespace {

/// The names of the entries of a zip archive, from its central directory.
std::vector<std::string> zipEntryNames(const std::string& zip)
{
    // Finds each central directory header by its four-byte signature. The header's fixed part is
    // 46 bytes, with the name length as a little-endian 16-bit value at offset 28 and the name
    // right after. For a header at 100 with length 10, the name is bytes 146 to 155. A name that
    // would run past the end stops the scan.
    std::vector<std::string> names;
    const std::string central("PK\x01\x02", 4);
    for (std::size_t at = zip.find(central); at != std::string::npos && at + 46 <= zip.size();
         at = zip.find(central, at + 4)) {
        auto u16 = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(zip[i])) |
                                               unsigned(static_cast<unsigned char>(zip[i + 1])) << 8; };
        const std::size_t length = u16(at + 28);
        if (at + 46 + length > zip.size())
            break;
        names.push_back(zip.substr(at + 46, length));
    }
    return names;
}

} // namespace

TEST_F(BundleTools, EnlargeQuantizeChecksTheBundleBeforeItReplacesAnything)
{
    // What the last pack of the project left.
    root.write("Projects/default/out/earlier.json", "{}");
    // What an earlier pack left: the first bundle below must leave both untouched, the second
    // replaces them.
    const std::string earlierZip = "the zip of the last pack";
    root.write("Projects/default/zip/default.zip", earlierZip);

    // A bundle that is no avatar: said in a box, and nothing of the project changes.
    const std::string plain = root.write("plain.bundle", mxtest::storedZip({{"sub/", ""}, {"a.json", "{}"}}));
    // This bundle has no avatar.json, so a box names that file and the project's out/ and zip stay
    // as they were.
    prompt.files = {QString::fromStdString(plain)};
    editor->onEnlargeQuantize();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.contains(QStringLiteral("avatar.json"))) << prompt.asked[0].text.toStdString();
    EXPECT_TRUE(fs::exists(root.file("Projects/default/out/earlier.json")));
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/default/zip/default.zip")), earlierZip);

    // An avatar bundle holding a folder entry: the re-quantised bundle holds its files alone.
    CFinalFormat empty;
    std::string bin, json;
    ASSERT_TRUE(empty.serialize(bin, json, 56));
    // The "sub/" folder entry must not reach the new zip: each name checked below has no slash at
    // all.
    const std::string avatar = root.write(
        "avatar.bundle", mxtest::storedZip({{"sub/", ""}, {"avatar.bin", bin}, {"avatar.json", json}}));
    prompt.asked.clear();
    prompt.files = {QString::fromStdString(avatar)};
    editor->onEnlargeQuantize();
    EXPECT_TRUE(prompt.asked.empty()) << prompt.lines().front();
    const std::string zip = mxtest::TempRoot::read(root.file("Projects/default/zip/default.zip"));
    const std::vector<std::string> names = zipEntryNames(zip);
    EXPECT_NE(std::find(names.begin(), names.end(), "avatar.bin"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "avatar.json"), names.end());
    for (const std::string& name : names)
        EXPECT_TRUE(!name.empty() && name.back() != '/' && name.find('/') == std::string::npos) << name;
    // The debug bundle holds the same bytes as the new zip, and out/ holds the new avatar.json in
    // place of earlier.json.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/default/build/iOS/default_debug.bundle")), zip);
    EXPECT_FALSE(fs::exists(root.file("Projects/default/out/earlier.json")));
    EXPECT_TRUE(fs::is_regular_file(root.file("Projects/default/out/avatar.json")));
}

namespace {

struct Catalogue
{
    // Texts per context name; unfinished and empty both use the key form "context: source", which
    // the second catalogue test relies on.
    std::map<std::string, std::set<std::string>> sources;  // context -> source texts
    std::vector<std::string> unfinished;                  // "context: source"
    // Finished entries whose translation text is empty.
    std::vector<std::string> empty;
};

/// The text of XML character data: the five entities written out.
std::string unescapeXml(std::string text)
{
    // &amp; comes last so an escaped entity is not decoded twice: "&amp;lt;" becomes "&lt;", not
    // "<". After each replacement the search resumes one past its start, so an "&" just written is
    // not read again.
    const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    }
    return text;
}

/// The text between open and close from at on ("" and npos when either is missing); at moves
/// past close.
std::string between(const std::string& text, const std::string& open, const std::string& close, std::size_t& at)
{
    // An empty open matches at at itself, so between(text, "", close, at) returns everything from
    // at up to close. Example: "<a>x</a>" with "<a>" and "</a>" from 0 returns "x" and moves at to
    // 8.
    const std::size_t start = text.find(open, at);
    const std::size_t end = start == std::string::npos ? start : text.find(close, start + open.size());
    if (end == std::string::npos) {
        at = std::string::npos;
        return std::string();
    }
    at = end + close.size();
    return text.substr(start + open.size(), end - start - open.size());
}

Catalogue readCatalogue(const std::string& path)
{
    // Plain searches: a catalogue's contexts are long, too long for the recursion of a regex.
    Catalogue c;
    const std::string ts = mxtest::TempRoot::read(path);
    EXPECT_FALSE(ts.empty()) << path;
    for (std::size_t at = 0; at != std::string::npos;) {
        // A context without its closing tag ends the scan, since at becomes npos.
        const std::string context = between(ts, "<context>", "</context>", at);
        if (at == std::string::npos)
            break;
        std::size_t inner = 0;
        // The name comes first, and inner then lies past </name>, so the message search below
        // starts after it.
        const std::string name = between(context, "<name>", "</name>", inner);
        while (inner != std::string::npos) {
            const std::string source = unescapeXml(between(context, "<source>", "</source>", inner));
            if (inner == std::string::npos)
                break;
            // The opening translation tag's attributes, such as type="unfinished", or nothing for
            // a bare <translation>; the next call reads from there up to </translation>.
            const std::string attributes = between(context, "<translation", ">", inner);
            const std::string translation = between(context, "", "</translation>", inner);
            c.sources[name].insert(source);
            // Unfinished and obsolete entries count as not finished whatever their text. Otherwise
            // only emptiness of the raw, still escaped translation text is checked.
            if (attributes.find("unfinished") != std::string::npos || attributes.find("obsolete") != std::string::npos)
                c.unfinished.push_back(name + ": " + source);
            else if (translation.empty())
                c.empty.push_back(name + ": " + source);
        }
    }
    return c;
}

} // namespace

TEST(Catalogues, BothLanguagesTranslateEveryTextOfEveryContext)
{
    const std::string folder = std::string(MX_SOURCE_DIR) + "/app/resources/";
    const Catalogue cn = readCatalogue(folder + "cn.ts");
    const Catalogue en = readCatalogue(folder + "en.ts");
    // Compares the context-to-texts maps, so both catalogues must hold the same contexts with the
    // same texts.
    EXPECT_EQ(cn.sources, en.sources) << "the two catalogues hold the same texts";
    for (const Catalogue* c : {&cn, &en}) {
        // gtest evaluates the streamed message only when the expectation fails, so front() is
        // called only on a non-empty list.
        EXPECT_TRUE(c->unfinished.empty()) << c->unfinished.front();
        EXPECT_TRUE(c->empty.empty()) << c->empty.front();
    }
    for (const char* context : {"PackController", "TriggerNextDialog", "TriggerNextCtl", "AttrController",
                                "TreeViewController", "MxEditor", "MxEditorClass", "QWidget"})
        EXPECT_TRUE(cn.sources.count(context)) << context;

    // The shipped catalogue is the compiled one: a pack warning reads in Chinese.
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QString::fromStdString(kRuntime + "/data/language/cn.qm")));
    // QTranslator::translate gives an empty string when the compiled catalogue has no entry, so a
    // non-empty text unlike the source shows cn.qm holds a translation.
    const QString bone = chinese.translate("PackController", "Load bone error!");
    EXPECT_FALSE(bone.isEmpty());
    EXPECT_NE(bone, QStringLiteral("Load bone error!"));
    EXPECT_NE(chinese.translate("QWidget", "null"), QString()) << "\"null\" of the face-action lists";
}

TEST(Catalogues, EveryTextTheSourcesTranslateHasAFinishedEntryInBothLanguages)
{
    // Qt's own extractor lists what the sources hand to tr(), translate() and QT_TRANSLATE_NOOP(),
    // with the forms; every one of them must read in both languages.
    mxtest::TempRoot work;
    const std::string extracted = work.file("sources.ts");
    // -no-obsolete drops entries the sources no longer use, and -locations none leaves file
    // positions out. Each source folder is added next, and -ts names the output written in the
    // work folder.
    std::vector<std::string> args = {"-silent", "-no-obsolete", "-locations", "none"};
    for (const char* folder : {"app", "core", "tree", "pack", "views", "import", "platform"})
        args.push_back(std::string(MX_SOURCE_DIR) + "/" + folder);
    args.insert(args.end(), {"-ts", extracted});
    const mxos::ProcessResult run = mxos::ProcessRunner::run(MX_LUPDATE, args, work.path(), 120000);
    ASSERT_EQ(run.exitCode, 0) << run.stdErr;
    // Only the extracted contexts and texts are used; its unfinished and empty lists are ignored.
    const Catalogue sources = readCatalogue(extracted);
    ASSERT_TRUE(sources.sources.count("MxEditor")) << "nothing was extracted";

    const std::string folder = std::string(MX_SOURCE_DIR) + "/app/resources/";
    for (const char* language : {"cn.ts", "en.ts"}) {
        const Catalogue catalogue = readCatalogue(folder + language);
        // Both lists of the catalogue, merged and keyed as "context: source", which is the form
        // looked up below.
        std::set<std::string> unfinished(catalogue.unfinished.begin(), catalogue.unfinished.end());
        unfinished.insert(catalogue.empty.begin(), catalogue.empty.end());
        std::vector<std::string> missing;
        for (const auto& [context, texts] : sources.sources) {
            const auto found = catalogue.sources.find(context);
            for (const std::string& text : texts) {
                // A text is missing when its context is absent, the text is absent from that
                // context, or its entry is unfinished, obsolete or empty.
                if (found == catalogue.sources.end() || !found->second.count(text) ||
                    unfinished.count(context + ": " + text))
                    missing.push_back(context + ": " + text);
            }
        }
        std::string list;
        for (const std::string& m : missing)
            list += "\n  " + m;
        EXPECT_TRUE(missing.empty()) << language << " has no finished entry for:" << list;
    }
}

#include "test_runtime.moc"
