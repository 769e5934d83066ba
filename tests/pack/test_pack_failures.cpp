// Every way a pack step can fail reaches the user with its reason: the step's result says which
// file and what went wrong, PackController::pack hands it to its caller (the main window shows
// it), and problems that leave the pack going are listed when the pack ends.
#include "Pack3dFixture.h"
#include "support/StoredZip.h"

#include <functional>

namespace fs = std::filesystem;

class PackFailureTest : public Pack3dFixture
{
protected:
    /// A fake archiver in data/tools/7z running script (a POSIX shell script body), over an out
    /// folder that holds a built file unless emptyOut.
    void fakeArchiver(const std::string &script, bool emptyOut = false)
    {
        root.write("data/tools/7z", "#!/bin/sh\n" + script);
        fs::permissions(root.file("data/tools/7z"), fs::perms::owner_all);
        if (!emptyOut)
            root.write("Projects/demo/out/2d_desc.json", "[\n\n]");
    }

    /// Something that is not a file where the pack writes a file, so that writing it fails.
    void blockWith(const std::string &relative)
    {
        fs::create_directories(root.file(relative + "/in_the_way"));
    }

    void addStickerFrames(int width = 8, int height = 8)
    {
        add2d("sticker", writePng("art/sticker_00000.png", width, height), 1.0f);
    }
};

class FailureTable;

struct FailureRow
{
    const char *what;
    std::function<void(FailureTable &)> setUp;
    std::function<PackResult(FailureTable &, PackContext &)> run;
    bool stops;                            ///< the step fails (else it goes on with a problem)
    std::vector<std::string> reasonHolds;  ///< parts of the text ("root:" marks a file of the root)
};

/// One row in a fresh fixture: checks the result and the text the user sees.
class FailureTable : public PackFailureTest
{
public:
    using PackFailureTest::addStickerFrames;
    using PackFailureTest::blockWith;
    using PackFailureTest::fakeArchiver;
    using Pack3dFixture::addSubMesh;
    using PackFixture::addAr;
    using PackFixture::root;

    void TestBody() override {}

    void check(const FailureRow &row)
    {
        SCOPED_TRACE(row.what);
        SetUp();
        row.setUp(*this);
        PackContext context = packContext();
        const PackResult result = row.run(*this, context);
        EXPECT_EQ(result.ok, !row.stops);
        const QString text = row.stops ? result.error : PackController::problems().join("\n");
        EXPECT_FALSE(text.isEmpty());
        for (const std::string &part : row.reasonHolds) {
            const std::string expected = part.rfind("root:", 0) == 0 ? root.file(part.substr(5)) : part;
            EXPECT_TRUE(text.contains(QString::fromStdString(expected)))
                << "'" << text.toStdString() << "' lacks '" << expected << "'";
        }
        TearDown();
    }
};

TEST(PackFailures, EveryFailingStepNamesTheFileAndTheCause)
{
    auto bigTex = [](FailureTable &, PackContext &c) { return mxpack::packBigTex(c); };
    auto bundle = [](FailureTable &, PackContext &c) { return mxpack::packBundle(c); };
    auto sarvik = [](FailureTable &, PackContext &c) { return mxpack::copySarvikTemplate(c); };
    auto json3d = [](FailureTable &, PackContext &c) { return mxpack::generate3dJson(c); };
    auto meshes = [](FailureTable &, PackContext &c) { return mxpack::pack3d(c); };
    const std::vector<FailureRow> rows = {
        {"2d_desc.json cannot be written",
         [](FailureTable &t) { t.addStickerFrames(); t.blockWith("Projects/demo/out/2d_desc.json"); },
         bigTex, true, {"root:Projects/demo/out/2d_desc.json", "could not be written", "is a folder"}},
        {"2d_script.js cannot be written",
         [](FailureTable &t) { t.addStickerFrames(); t.blockWith("Projects/demo/out/2d_script.js"); },
         bigTex, true, {"root:Projects/demo/out/2d_script.js", "could not be written"}},
        {"an atlas cannot be written",
         [](FailureTable &t) { t.addStickerFrames(); t.blockWith("Projects/demo/out/2d_bigtex_0.webp"); },
         bigTex, true, {"root:Projects/demo/out/2d_bigtex_0", "Texture atlas"}},
        {"a frame too large for an atlas",
         [](FailureTable &t) { t.addStickerFrames(2048, 4); },
         bigTex, true, {"root:art/sticker_00000.png", "2048 x 4", "smaller than 2048 x 2048"}},
        {"an AR texture that is no image",
         [](FailureTable &t) { t.addAr("face", t.root.write("art/skin.png", "not an image"), 1.0f); },
         bigTex, false, {"root:art/skin.png", "could not be loaded", "face"}},
        {"globals.json cannot be written",
         [](FailureTable &t) { t.blockWith("Projects/demo/out/globals.json"); },
         json3d, true,
         {"root:Projects/demo/out/globals.json", "could not be written"}},
        {"a material texture that is missing",
         [](FailureTable &t) {
             Item_3d *row = t.addSubMesh("cap", nullptr, pack3dtest::makeStrip(4));
             TemplateParam p;
             p.m_paramName = "tex_normal";
             p.m_paramType = "texture";
             p.m_texPath = t.root.file("art/gone.png");
             row->m_params = {p};
         },
         json3d, false,
         {"root:art/gone.png", "was not found", "cap"}},
        {"the 3D bundle script cannot be written",
         [](FailureTable &t) { t.blockWith("Projects/demo/out/3d_script.js"); },
         meshes, true,
         {"root:Projects/demo/out/3d_script.js", "could not be written"}},
        {"a mesh file cannot be written",
         [](FailureTable &t) {
             t.addSubMesh("cap", nullptr, pack3dtest::makeStrip(4));
             t.blockWith("Projects/demo/out/avatar.bin");
         },
         meshes, false,
         {"mesh file avatar could not be written"}},
        {"no archiver installed",
         [](FailureTable &) {}, [](FailureTable &t, PackContext &c) {
             PathOverride path(t.root.file("empty-path"));
             return mxpack::packBundle(c);
         }, true, {"7-Zip was not found"}},
        {"the archiver fails",
         [](FailureTable &t) { t.fakeArchiver("exit 2\n"); },
         bundle, true, {"root:Projects/demo/zip/demo.zip", "exit code 2"}},
        {"nothing to pack: the out folder is empty (the archiver would only warn)",
         [](FailureTable &t) {
             t.fakeArchiver("mkdir -p Projects/demo/zip\necho zip > Projects/demo/zip/demo.zip\nexit 1\n", true);
         },
         bundle, true, {"Nothing was packed", "root:Projects/demo/out"}},
        {"the archiver writes no zip",
         [](FailureTable &t) { t.fakeArchiver("exit 0\n"); },
         bundle, true, {".zip file no found"}},
        {"the bundle cannot be written",
         [](FailureTable &t) {
             t.root.write("good.zip", mxtest::storedZip({{"2d_desc.json", "[]"}}));
             t.fakeArchiver("mkdir -p Projects/demo/zip\ncp good.zip Projects/demo/zip/demo.zip\n");
             t.root.write("Projects/demo/build", "a file where the folder belongs");
         },
         bundle, true, {"root:Projects/demo/build/iOS/demo_debug.bundle", "could not be written"}},
        {"the Sarvik template is missing",
         [](FailureTable &) {}, sarvik, true, {"root:data/tools/Sarvik_template", "missing"}},
        {"the Sarvik avatar file never comes",
         [](FailureTable &t) { t.root.write("data/tools/Sarvik_template/t.js", "t"); },
         sarvik, true, {"Sarvik file not found"}},
        {"a project name that is no file name",
         [](FailureTable &) {}, [](FailureTable &, PackContext &c) {
             c.packName = "../evil";
             return mxpack::runPack(c, PackType_Step2, false);
         }, true, {"../evil", "cannot be a file name"}},
    };
    for (const FailureRow &row : rows) {
        FailureTable table;
        table.check(row);
    }
}

TEST_F(PackFailureTest, ThePackHandsItsReasonToTheCallerOrShowsIt)
{
    addStickerFrames(2048, 4);
    QStringList shown;
    PackController::setWarningHandler([&shown](const QString &, const QString &text) { shown << text; });

    // The main window takes the reason: nothing else is shown.
    PackResult result;
    EXPECT_FALSE(PackController::pack(PackType_Step1, true, "demo", &result));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QString::fromStdString(root.file("art/sticker_00000.png"))));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();

    // A caller that takes no reason (the live repack): the pack shows it when it ends.
    EXPECT_FALSE(PackController::pack(PackType_Step1, true, "demo"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QString::fromStdString(root.file("art/sticker_00000.png"))));

    // The Sarvik step shows its own box: the reason is marked as shown, never shown twice.
    for (Item *item : holder->m_lst_items)
        delete item;
    holder->m_lst_items.clear();
    auto *sarvik = new Item_sarvik();
    sarvik->setType(ItemType_sarvik);
    holder->m_lst_items.push_back(sarvik);
    root.write("data/tools/Sarvik_template/t.js", "t");
    shown.clear();
    PackController::clearProblems();
    PackContext context = packContext();
    const PackResult waited = mxpack::runPack(context, PackType_Step1, false);
    EXPECT_FALSE(waited.ok);
    EXPECT_TRUE(waited.shown);
    // The box opens with its own words and says which file to supply, and where.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().startsWith("Sarvik file not found, Please add jpg file first!")) << shown.front().toStdString();
    EXPECT_TRUE(shown.front().contains(QString::fromStdString(root.file("Projects/demo/fcopy/sarvik_avatar.bin"))))
        << shown.front().toStdString();
    EXPECT_FALSE(mxpack::succeeded(waited));
    EXPECT_TRUE(PackController::problems().isEmpty()) << "a reason already shown is not listed again";
}

// A pack that meets many problems shows the first few, each cut to a readable length, and says
// how many there are.
TEST_F(PackFailureTest, ManyProblemsAreShownAsTheFirstFewAndTheirCount)
{
    QStringList shown;
    PackController::setWarningHandler([&shown](const QString &, const QString &text) { shown << text; });
    const std::string longName(5000, 'n');
    for (int i = 0; i < 30; ++i)
        add2d((i == 0 ? longName : "missing") + std::to_string(i), root.file("art/none_" + std::to_string(i) + ".png"),
              float(i));
    PackController::pack(PackType_Step1, true, "demo");
    PackController::setWarningHandler(nullptr);
    ASSERT_EQ(shown.size(), 1);
    ASSERT_GE(PackController::problems().size(), 30);
    const QString text = shown[0];
    EXPECT_TRUE(text.contains(QStringLiteral("%1 problems in all").arg(PackController::problems().size())))
        << text.toStdString();
    EXPECT_LT(text.size(), 10 * 1000) << "every problem of the pack was put in the box";
    EXPECT_FALSE(text.contains(QString::fromStdString(longName)));
}

// A pack that fails at any step leaves nothing of its own: no zip, bundle or Android copy of the
// project, and after a failed build no half-built out/ that a later zip-only pack would take for
// a whole one (a build that was finished stays in out/ for Step 2).
TEST_F(PackFailureTest, APackThatFailsAtAnyStepLeavesNothingOfItsOwn)
{
    const std::string good = root.write("good.zip", mxtest::storedZip({{"2d_desc.json", "[]"}}));
    struct Row
    {
        const char *what;
        std::function<void()> setUp;
        const char *says;
        bool inBuild = false;  ///< out/ is left empty; after the build, out/ is whole and stays
    };
    const std::vector<Row> rows = {
        {"the build stage: a frame too large for an atlas",
         [this] { add2d("poster", writePng("art/poster_00000.png", 2048, 4), 2.0f); }, "2048 x 4", true},
        {"the build stage: the Sarvik avatar file never comes",
         [this] {
             auto *sarvik = new Item_sarvik();
             sarvik->setType(ItemType_sarvik);
             holder->m_lst_items.push_back(sarvik);
             root.write("data/tools/Sarvik_template/t.js", "t");
         },
         "Sarvik file not found", true},
        {"7-Zip fails after writing a zip",
         [this] {
             fakeArchiver("mkdir -p Projects/demo/zip\necho half > Projects/demo/zip/demo.zip\nexit 2\n", true);
         },
         "exit code 2"},
        {"the preview cannot read the zip",
         [this] { fakeArchiver("mkdir -p Projects/demo/zip\necho zip > Projects/demo/zip/demo.zip\n", true); },
         "not a readable zip archive"},
        {"the Android copy cannot be written",
         [this] {
             fakeArchiver("mkdir -p Projects/demo/zip\ncp good.zip Projects/demo/zip/demo.zip\n", true);
             blockWith("Projects/demo/build/Android/demo_debug.mp3");
         },
         "demo_debug.mp3"},
    };
    PackController::setSarvikPause([](int, int) {});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (Item *item : holder->m_lst_items)
            delete item;
        holder->m_lst_items.clear();
        for (const char *folder : {"Projects/demo/out", "Projects/demo/zip", "Projects/demo/build", "Projects/demo/fcopy",
                                   "data/tools/7z", "data/tools/Sarvik_template"})
            fs::remove_all(root.file(folder));
        addStickerFrames();
        row.setUp();
        PackResult result;

        EXPECT_FALSE(PackController::pack(PackType_Auto, true, "demo", &result));

        EXPECT_TRUE(result.error.contains(row.says)) << result.error.toStdString();
        for (const char *file : {"zip/demo.zip", "build/iOS/demo_debug.bundle", "build/Android/demo_debug.mp3"})
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(root.file(std::string("Projects/demo/") + file)))) << file;
        std::error_code ec;
        int files = 0;
        for (fs::recursive_directory_iterator it(root.file("Projects/demo/out"), ec), end; !ec && it != end; ++it)
            files += !it->is_directory();
        EXPECT_EQ(files == 0, row.inBuild) << files << " files in out/";
    }
    PackController::setSarvikPause(nullptr);
    EXPECT_TRUE(fs::exists(good));
}
