// What the user gets from pictures, names, saves and packs: the files in the open project, the
// bundle as the preview's reader takes it, the words on screen. One row per outcome that went
// wrong while every record looked right.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QEventLoop>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <unistd.h>

#include <rapidjson/document.h>

#include "WindowFixture.h"
#include "core/Helpers.h"
#include "core/ProjectReads.h"
#include "core/gui/StatusBarController.h"
#include "pack/Pack3dFixture.h"
#include "pack/PackSteps.h"
#include "platform/io/JsonParse.h"
#include "platform/tavo/Bundle.h"
#include "platform/os/ProcessRunner.h"
#include "support/LocalHttp.h"
#include "support/StoredZip.h"
#include "tree/ProjectConsent.h"
#include "tree/WorkspaceTreeWidget.h"
#include "views/SyncServerDialogController.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// Every file of a zip, unpacked with 7-Zip (a reader independent of the packer's code).
std::map<std::string, std::string> unzipped(const std::string& zip, const std::string& scratch)
{
    std::map<std::string, std::string> files;
    const std::string archiver = PackController::findArchiver();
    EXPECT_FALSE(archiver.empty()) << "7-Zip is needed to open bundles";
    fs::remove_all(scratch);
    const mxos::ProcessResult run = mxos::ProcessRunner::run(archiver, {"x", "-y", "-o" + scratch, zip}, std::string(), 60000);
    EXPECT_EQ(run.exitCode, 0) << run.stdOut << run.stdErr;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(scratch, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            files[it->path().lexically_relative(scratch).generic_string()] = mxtest::TempRoot::read(it->path().string());
    return files;
}

/// Whether the preview takes the bundle bytes; why not in why.
bool previewTakes(const std::string& bytes, std::string* why = nullptr)
{
    const int item = mxCreateItemFromPackage(bytes.data(), int(bytes.size()));
    if (!item) {
        char text[1024] = {};
        mxTakeMessage(text, int(sizeof text));
        if (why)
            *why = text;
        return false;
    }
    mxDestroyItem(item);
    return true;
}

/// The out folder of a pack as the zip step stores it, for the preview's reader.
std::string bundleOf(const std::string& outFolder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(outFolder))
        if (entry.is_regular_file())
            files.emplace_back(entry.path().filename().string(), mxtest::TempRoot::read(entry.path().string()));
    return mxtest::storedZip(files);
}

/// A picture of w x h whose top half is red and bottom half blue, written by Qt.
std::string writeTopRed(const std::string& path, int w, int h, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path), format, 100)) << path;
    return path;
}

bool reddish(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

/// Every file below folder with its bytes (links as their targets' names).
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (fs::is_symlink(it->symlink_status()))
            out[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[it->path().string()] = mxtest::TempRoot::read(it->path().string());
    }
    return out;
}

/// The main window over a copy of the shipped runtime, with the packer's warnings in the prompt.
class Outcomes : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped())
            return;
        m_prompt.answerWhenExhausted = 0;
        PackController::setWarningHandler(
            [this](const QString& title, const QString& text) { m_prompt.warn(nullptr, title, text); });
        // The Sarvik step's waits for the avatar file pass at once (nothing brings it meanwhile).
        PackController::setSarvikPause([](int, int) {});
    }
    void TearDown() override
    {
        PackController::setWarningHandler(nullptr);
        PackController::setSarvikPause(nullptr);
        Window::TearDown();
    }

    /// Writes a project file at path (relative to the root) and opens it.
    void openAt(const std::string& relative, const std::string& text)
    {
        const std::string path = m_root.write(relative, text);
        ASSERT_TRUE(m_editor->openProject(path)) << said();
        settleInEnglish();
    }

    /// Lets the set-up timers run (they put back the stored language), then reads the window's
    /// words in English.
    void settleInEnglish()
    {
        settle();
        m_ui->actionEnglish->trigger();
    }

    void pack()
    {
        m_ui->actionWebp->trigger();
        m_ui->p_cmb_pack->setCurrentIndex(0);
        m_ui->p_btn_pack_bundle->click();
    }


    /// The bundle of the open project.
    std::string bundlePath() const
    {
        return m_holder->projectFolder() + "/build/iOS/" + m_holder->m_projectName + "_debug.bundle";
    }

    std::string statusText() const { return StatusBarController::instance()->message().toStdString(); }
};

// ---- 8, 14: frame series and groups through a pack -------------------------------------------------

/// The "2D" list of a bundle's 2d_desc.json by node name.
std::map<std::string, const rapidjson::Value*> nodesOf(const rapidjson::Document& doc)
{
    std::map<std::string, const rapidjson::Value*> out;
    if (doc.IsArray())
        for (const auto& n : doc.GetArray())
            if (n.IsObject() && n.HasMember("name") && n["name"].IsString())
                out[n["name"].GetString()] = &n;
    return out;
}

/// A frame series numbered from 00001 is packed whole; a group read from a file whose members are
/// all node type 2 has its closing member (it follows the group's "loop1stay"); the preview
/// takes the bundle.
TEST_F(Outcomes, SeriesFromOneAndReadGroupsReachTheBundle)
{
    for (int i = 1; i <= 3; ++i)
        writeTopRed(m_root.file(stringFormat("art/run_%05d.png", i)), 8 + i, 8, "PNG");
    const std::string run = m_root.file("art/run_00001.png");
    const std::string entry = ",\"texpath\":\"" + run + "\"";
    openAt("Projects/grp/grp.mxproj",
           "{\"projectname\":\"grp\",\"projecttype\":19,\"2D\":["
           "{\"itemname\":\"runner\"" + entry + ",\"childcnt\":0},"
           "{\"itemname\":\"g\"" + entry + ",\"loopType\":2,\"nodetype\":1,\"childcnt\":2},"
           "{\"itemname\":\"m1\"" + entry + ",\"loopType\":0,\"nodetype\":2,\"childcnt\":0},"
           "{\"itemname\":\"m2\"" + entry + ",\"loopType\":0,\"nodetype\":2,\"childcnt\":0}]}");
    m_prompt.asked.clear();
    pack();
    const std::string bundle = mxtest::TempRoot::read(bundlePath());
    std::string why;
    ASSERT_TRUE(previewTakes(bundle, &why)) << why << said();
    const auto files = unzipped(m_root.file("Projects/grp/zip/grp.zip"), m_root.file("unzipped"));
    rapidjson::Document desc;
    ASSERT_TRUE(mx::parseJson(files.count("2d_desc.json") ? files.at("2d_desc.json") : std::string(), desc));
    const auto nodes = nodesOf(desc);
    ASSERT_EQ(nodes.count("runner"), 1u) << said() << statusText();
    EXPECT_EQ((*nodes.at("runner"))["texture_frames"].Size(), 3u) << "the series from 00001 is packed whole";
    EXPECT_EQ(statusText().find("has no picture"), std::string::npos) << statusText();
    ASSERT_EQ(nodes.count("m2"), 1u);
    EXPECT_STREQ((*nodes.at("m2"))["looptype"].GetString(), "loop1stay") << "the group has no closing member";
    EXPECT_STREQ((*nodes.at("m1"))["looptype"].GetString(), "infinite");
}

/// A drop on the middle of the "2D" row puts the rows at the end of the group's items; a drop
/// the tree refuses says why in the status bar.
TEST_F(Outcomes, DropsOnTheTwoDimensionalRow)
{
    open("drops", ",\"projecttype\":19,\"2D\":[{\"itemname\":\"a\",\"texpath\":\"\",\"childcnt\":0},{\"itemname\":\"b\",\"texpath\":\"\",\"childcnt\":0}]");
    settleInEnglish();
    auto* tree = static_cast<WorkspaceTreeWidget*>(m_ui->p_tree_scene);
    m_editor->show();
    QTreeWidgetItem* g2d = tree->topLevelItem(TreeGroup_2D);
    tree->expandAll();
    QTreeWidgetItem* a = m_editor->treeController().findItemByName("a");
    ASSERT_NE(a, nullptr);
    QTreeWidgetItem* parent = nullptr;
    int index = -1;
    tree->dropTarget(tree->visualItemRect(g2d).center(), parent, index);
    ASSERT_EQ(parent, g2d);
    EXPECT_TRUE(m_editor->treeController().dropRows({a}, parent, index));
    std::vector<std::string> rows;
    for (int i = 0; i < g2d->childCount(); ++i)
        rows.push_back(g2d->child(i)->text(0).toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"b", "a", "+"}));

    // The "3D" row takes no 2D item: the user reads why.
    QTreeWidgetItem* g3d = tree->topLevelItem(TreeGroup_3D);
    EXPECT_FALSE(m_editor->treeController().dropRows({a}, g3d, 0));
    EXPECT_NE(statusText().find("cannot be moved there"), std::string::npos) << statusText();
}

// ---- 9: a pack whose save fails ---------------------------------------------------------------------

TEST_F(Outcomes, PackSaysTheProjectWasNotSaved)
{
    open("unsaved", ",\"projecttype\":19,\"2D\":[{\"itemname\":\"a\",\"texpath\":\"\",\"childcnt\":0}]");
    settleInEnglish();
    // The project file's place is taken by a folder: the save before the pack cannot write it.
    const std::string file = m_root.file("Projects/unsaved/unsaved.mxproj");
    fs::remove(file);
    fs::create_directories(file + "/in_the_way");
    m_prompt.asked.clear();
    pack();
    EXPECT_NE(said().find("The project was not saved"), std::string::npos) << said();
    EXPECT_NE(statusText().find("The project was not saved"), std::string::npos) << statusText();
    EXPECT_TRUE(fs::exists(bundlePath())) << "the pack itself goes on";
}

// ---- pack modes: what each mode leaves in out/, zip/ and build/, and what the window says ----------

/// Every file below folder with its modification time.
std::map<std::string, fs::file_time_type> timesBelow(const std::string& folder)
{
    std::map<std::string, fs::file_time_type> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out[fs::relative(it->path(), folder).generic_string()] = it->last_write_time();
    return out;
}

/// {Auto, Step 1, Step 2} x {never packed, packed before}, chosen in the pack combo and run by the
/// pack button: what out/, zip/ and build/ hold afterwards, told apart by modification time from
/// an earlier pack's files, and what the status bar says this pack did.
TEST_F(Outcomes, PackModesSayWhatThisPackDid)
{
    enum Files { Absent, Old, New };
    struct Row
    {
        int mode;
        bool packedBefore;
        Files out, zip, bundle, android;
        const char* says;     // the status bar holds this
        const char* neverSays;
    };
    const Row rows[] = {
        {PackType_Auto, false, New, New, New, New, "Bundle written to", "Pack failed"},
        {PackType_Auto, true, New, New, New, New, "Bundle written to", "Pack failed"},
        // The build stage alone: nothing is zipped, an earlier bundle is not announced as new.
        {PackType_Step1, false, New, Absent, Absent, Absent, "no bundle was zipped", "Bundle written"},
        {PackType_Step1, true, New, Absent, Old, Old, "is from an earlier pack", "Bundle written"},
        // The zip stage alone zips what out/ holds now; with nothing built there is nothing to zip.
        {PackType_Step2, false, Absent, Absent, Absent, Absent, "Pack failed: Nothing was packed", "Bundle written"},
        {PackType_Step2, true, Old, New, New, New, "Bundle written to", "Pack failed"},
    };
    const char* names[] = {"Auto", "Step 1", "Step 2"};
    int n = 0;
    for (const Row& row : rows) {
        const std::string project = "modes" + std::to_string(n++);
        SCOPED_TRACE(std::string(names[row.mode]) + (row.packedBefore ? ", packed before" : ", never packed"));
        writeTopRed(m_root.file("art/" + project + ".png"), 8, 8, "PNG");
        open(project, ",\"projecttype\":19,\"2D\":[{\"itemname\":\"a\",\"texpath\":\"" +
                          m_root.file("art/" + project + ".png") + "\",\"childcnt\":0}]");
        settleInEnglish();
        m_ui->actionWebp->trigger();
        const std::string folder = m_holder->projectFolder();
        const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
        if (row.packedBefore) {
            m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
            m_ui->p_btn_pack_bundle->click();
            ASSERT_TRUE(fs::exists(bundlePath())) << statusText();
            // The earlier pack's files are an hour old.
            for (const char* sub : {"out", "zip", "build"})
                for (const auto& file : timesBelow(folder + "/" + sub))
                    fs::last_write_time(folder + "/" + sub + "/" + file.first, before);
        }
        m_prompt.asked.clear();
        m_ui->p_cmb_pack->setCurrentIndex(row.mode);
        m_ui->p_btn_pack_bundle->click();

        auto state = [&](const std::string& relative) {
            const std::string path = folder + "/" + relative;
            if (!fs::exists(path))
                return Absent;
            return fs::last_write_time(path) > before ? New : Old;
        };
        Files out = Absent;
        for (const auto& file : timesBelow(folder + "/out"))
            out = std::max(out, file.second > before ? New : Old);
        EXPECT_EQ(out, row.out);
        if (row.out == New) {
            EXPECT_TRUE(fs::exists(folder + "/out/2d_desc.json"));
        }
        EXPECT_EQ(state("zip/" + project + ".zip"), row.zip);
        EXPECT_EQ(state("build/iOS/" + project + "_debug.bundle"), row.bundle);
        EXPECT_EQ(state("build/Android/" + project + "_debug.mp3"), row.android);
        EXPECT_NE(statusText().find(row.says), std::string::npos) << statusText();
        EXPECT_EQ(statusText().find(row.neverSays), std::string::npos) << statusText();
        if (row.bundle == New) {
            std::string why;
            EXPECT_TRUE(previewTakes(mxtest::TempRoot::read(bundlePath()), &why)) << why;
        }
    }
    m_ui->p_cmb_pack->setCurrentIndex(PackType_Auto);
}

// ---- 11: the sync server follows Open ----------------------------------------------------------------

/// The body of a 200 answer, empty otherwise.
QByteArray fetch(const QString& url)
{
    const mxtest::HttpReply reply = mxtest::httpGet(url);
    return reply.status == 200 ? reply.body : QByteArray();
}

int freePort() { return mxtest::freeLocalPort(30000); }

TEST_F(Outcomes, SyncServerServesTheProjectOpenedLast)
{
    if (PackController::findArchiver().empty() || std::system("node --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs node and 7-Zip";
    m_root.write("Projects/one/build/iOS/one_debug.bundle", "bundle of one");
    m_root.write("Projects/two/build/iOS/two_debug.bundle", "bundle of two");
    open("one", ",\"projecttype\":19");
    settle();
    SyncServerDialogController* dialog = nullptr;
    m_ui->actionSyncServer->trigger();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<SyncServerDialogController*>(w))
            dialog = d;
    ASSERT_NE(dialog, nullptr);
    dialog->m_ip = "127.0.0.1";
    dialog->m_port = std::to_string(freePort());
    dialog->OnButtonClicked();
    const QString url = QStringLiteral("http://127.0.0.1:%1/curitem").arg(QString::fromStdString(dialog->m_port));
    QByteArray body;
    for (int i = 0; i < 50 && body.isEmpty(); ++i) {
        QTest::qWait(100);
        body = fetch(url);
    }
    EXPECT_EQ(body.toStdString(), "bundle of one");

    open("two", ",\"projecttype\":19");
    settle();
    body.clear();
    for (int i = 0; i < 50 && body != "bundle of two"; ++i) {
        QTest::qWait(100);
        body = fetch(url);
    }
    EXPECT_EQ(body.toStdString(), "bundle of two") << "the server still serves the previous project";

    // A save-as makes the copy the open project: the server follows it too.
    m_prompt.answerText = QStringLiteral("three");
    m_prompt.answerOk = true;
    m_ui->actionSave_as_Project->trigger();
    m_root.write("Projects/three/build/iOS/three_debug.bundle", "bundle of three");
    body.clear();
    for (int i = 0; i < 50 && body != "bundle of three"; ++i) {
        QTest::qWait(100);
        body = fetch(url);
    }
    EXPECT_EQ(body.toStdString(), "bundle of three");
    dialog->close();
}

// ---- 6: Sarvik pictures (last of the window rows when the program runs whole: the data holder
// keeps the Sarvik item for the windows after it) ---------------------------------------------------------------------------

/// A Sarvik project opened from outside Projects/, while Projects/ holds another project of the
/// same name: the picture's files go to the open project (its folders made), the other project
/// stays byte-identical, the crop is the right way up, the pack takes the picture and ships it,
/// and a save-as carries the picture along.
TEST_F(Outcomes, SarvikPictureBelongsToTheOpenProjectAndShips)
{
    m_root.write("Projects/sarv/sarv.mxproj", "{\"projectname\":\"sarv\",\"projecttype\":16}");
    m_root.write("Projects/sarv/zip/sarv.jpg", "the other project's photo");
    const auto other = snapshot(m_root.file("Projects/sarv"));
    openAt("elsewhere/sarv/sarv.mxproj", "{\"projectname\":\"sarv\",\"projecttype\":16}");
    const std::string own = m_root.file("elsewhere/sarv");
    ASSERT_FALSE(fs::exists(own + "/fcopy"));
    // The project came with a link where a derived file goes: the file outside stays as it is.
    const std::string victim = m_root.write("outside/victim.jpg", "not the editor's");
    fs::create_directories(own + "/zip");
    fs::create_symlink(victim, own + "/zip/photo_roi.jpg");

    struct Row
    {
        const char* file;
        int w, h;
    };
    // A picture taller than wide, and one of 300 x 1 (whose scaled form would be 201000 x 670).
    for (const Row& row : {Row{"photo.png", 500, 800}, Row{"line.png", 300, 1}}) {
        SCOPED_TRACE(row.file);
        const std::string photo = writeTopRed(m_root.file(std::string("pictures/") + row.file), row.w, row.h, "PNG");
        m_editor->treeController().selectItemByName("Sarvik image");
        m_prompt.files = {QString::fromStdString(photo)};
        m_prompt.asked.clear();
        m_ui->p_btn_texture_sarv->click();
        EXPECT_TRUE(m_prompt.asked.empty()) << said();
        EXPECT_EQ(mxtest::TempRoot::read(own + "/zip/sarv.jpg"), mxtest::TempRoot::read(photo));
        // The stored WebP, read as the pack reads pictures (rows bottom first).
        ImageBuffer webp;
        ASSERT_TRUE(webp.imread(own + "/fcopy/sarvik_img.webp"));
        ASSERT_EQ(QSize(webp.width, webp.height), QSize(row.w, row.h));
        const std::size_t top = (std::size_t(webp.height - 1) * webp.width + webp.width / 2) * webp.channels;
        const std::string stem = fs::path(row.file).stem().string();
        QImage roi(QString::fromStdString(own + "/zip/" + stem + "_roi.jpg"));
        ASSERT_EQ(roi.size(), QSize(380, 670));
        if (row.h > 1) {
            EXPECT_TRUE(reddish(qRgb(webp.data[top + 2], webp.data[top + 1], webp.data[top])))
                << "the stored photo is upside down";
            EXPECT_TRUE(reddish(roi.pixel(190, 10))) << "the shown crop is upside down";
            EXPECT_TRUE(bluish(roi.pixel(190, 660)));
        }
    }
    EXPECT_EQ(snapshot(m_root.file("Projects/sarv")), other) << "another project's files changed";
    EXPECT_EQ(mxtest::TempRoot::read(victim), "not the editor's");
    EXPECT_FALSE(fs::is_symlink(own + "/zip/photo_roi.jpg"));

    // The shipped script draws the avatar file, which comes from outside the editor: without it
    // the pack fails with the warning that says what to supply and where, and no bundle is left
    // that the script could not draw.
    m_prompt.asked.clear();
    pack();
    EXPECT_NE(said().find("Sarvik file not found, Please add jpg file first!"), std::string::npos) << said();
    EXPECT_NE(said().find(own + "/fcopy/sarvik_avatar.bin"), std::string::npos) << said();
    EXPECT_NE(statusText().find("Pack failed"), std::string::npos) << statusText();
    EXPECT_NE(statusText().find("sarvik_avatar.bin"), std::string::npos) << statusText();
    EXPECT_FALSE(fs::exists(bundlePath()));

    // With the avatar file the pack finds the picture and ships both.
    m_root.write("elsewhere/sarv/fcopy/sarvik_avatar.bin", "avatar of the outside tool");
    m_prompt.asked.clear();
    pack();
    EXPECT_EQ(said().find("Please add jpg file first!"), std::string::npos) << said();
    EXPECT_NE(statusText().find("Bundle written to"), std::string::npos) << statusText();
    const std::string bundle = mxtest::TempRoot::read(bundlePath());
    std::string why;
    EXPECT_TRUE(previewTakes(bundle, &why)) << why << said();
    const auto files = unzipped(own + "/zip/sarv.zip", m_root.file("unzipped"));
    EXPECT_EQ(files.count("sarvik_img.webp"), 1u) << said();
    EXPECT_EQ(files.count("sarvik_script.js"), 1u);
    EXPECT_EQ(files.count("sarvik_avatar.bin"), 1u);

    // Save-as carries the picture and the photo under the new name.
    m_prompt.answerText = QStringLiteral("sarv2");
    m_prompt.answerOk = true;
    m_ui->actionSave_as_Project->trigger();
    const std::string copy = m_root.file("Projects/sarv2");
    EXPECT_EQ(mxtest::TempRoot::read(copy + "/fcopy/sarvik_img.webp"), mxtest::TempRoot::read(own + "/fcopy/sarvik_img.webp"));
    EXPECT_EQ(mxtest::TempRoot::read(copy + "/zip/sarv2.jpg"), mxtest::TempRoot::read(own + "/zip/sarv.jpg"));
}

// ---- 7, 10: names in the bundle and the archiver's warnings ------------------------------------------

class BundleNamesOutcome : public Pack3dFixture
{
protected:
    void SetUp() override
    {
        Pack3dFixture::SetUp();
        // A window test before may have left its project's folder in the holder, and the
        // consents of a project received from elsewhere.
        holder->m_projectPath.clear();
        ProjectConsent::instance().reset();
    }
};

/// Key arrays of an animation of `bones` bones and `frames` frames.
void fillKeys(Item_anim& anim, int bones, int frames)
{
    anim.m_boneCount = bones;
    anim.m_frameCount = frames;
    const std::size_t keys = std::size_t(bones) * std::size_t(frames);
    anim.m_keyMatrices.assign(keys * 12, 0.25f);
    anim.m_halfKeys.assign(keys * 8, 0x3C00);
    anim.m_localMatrices.assign(keys * 16, 1.0f);
}

/// An AR texture whose base name is the face photo's keeps its own file beside the mask tool's
/// face texture; the preview takes the bundle.
TEST_F(BundleNamesOutcome, ArTextureNamedLikeTheFacePhotoIsNotReplaced)
{
    const std::string tool = std::string(MX_RUNTIME_DIR) + "/bins/Vantel";
    const std::string kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
    if (!fs::is_regular_file(tool) || !fs::is_regular_file(kPhoto))
        GTEST_SKIP() << "mask tool or test photo missing";
    useShippedData();
    fs::create_directories(root.file("bins"));
    fs::create_symlink(tool, root.file("bins/Vantel"));
    const std::string photo = root.file("photos/messi5.jpg");
    fs::create_directories(root.file("photos"));
    fs::copy_file(kPhoto, photo);
    const std::string texture = writePng("art/messi5.png", 64, 32);

    Item_ar* ar = addAr("mask", texture, 1.0f);
    ar->setFaceName("messi5");
    ar->setFacePath(photo);
    ASSERT_TRUE(PackController::packBigTex());

    rapidjson::Document desc;
    ASSERT_TRUE(mx::parseJson(out("2d_desc.json"), desc));
    const auto nodes = nodesOf(desc);
    ASSERT_EQ(nodes.count("mask_ar"), 1u) << out("2d_desc.json");
    const std::string arFile = (*nodes.at("mask_ar"))["path"].GetString();
    EXPECT_NE(arFile, "messi5.webp");
    ImageBuffer arTex, faceTex;
    ASSERT_TRUE(arTex.imread(outPath(arFile)));
    EXPECT_EQ(arTex.width, 64) << "the AR texture was replaced";
    ASSERT_TRUE(faceTex.imread(outPath("messi5.webp")));
    EXPECT_NE(faceTex.width, 64);
    std::string why;
    EXPECT_TRUE(previewTakes(bundleOf(outPath("")), &why)) << why;
}

/// A mesh named <animation>_dq, <animation>_local or like the face photo is not overwritten by
/// the key or mask files: it is refused with a message, and the preview takes the bundle.
TEST_F(BundleNamesOutcome, MeshesNamedLikeKeyFilesAreRefusedNotOverwritten)
{
    useShippedData();
    for (const std::string meshName : {"wave_dq", "wave_local", "wave"}) {
        SCOPED_TRACE(meshName);
        for (Item* item : holder->m_lst_items)
            delete item;
        holder->m_lst_items.clear();
        PackController::clearProblems();
        fs::remove_all(outPath(""));
        fs::create_directories(outPath(""));
        Item_3d* hat = addFileRow("hat", "");
        addSubMesh("hat_mesh", hat, pack3dtest::makeStrip(5));
        Item_3d* clash = addFileRow(meshName, "animation_with_skeleton");
        addSubMesh("Cube", clash, importSkeletonCube(), "Cube");
        Item_anim* wave = addAnim("wave", "hat");
        fillKeys(*wave, 1, 2);

        ASSERT_TRUE(PackController::pack3d());
        const QString problems = PackController::problems().join("\n");
        EXPECT_TRUE(problems.contains(QString::fromStdString(meshName))) << problems.toStdString();
        // The key files are the animation's, of the sizes its keys give.
        std::string listing;
        for (const auto& [file, bytes] : snapshot(outPath("")))
            listing += file + " " + std::to_string(bytes.size()) + "\n";
        EXPECT_EQ(out("wave_dq.bin").size(), 1u * 2 * 8 * 2) << listing;
        EXPECT_EQ(out("wave_local.bin").size(), 1u * 2 * 16 * 4);
        EXPECT_EQ(out("meshes.json").find("\"" + meshName + "\""), std::string::npos) << out("meshes.json");
        std::string why;
        EXPECT_TRUE(previewTakes(bundleOf(outPath("")), &why)) << why;
    }
}

/// Names collide only where two files would be one: a mesh "shirt" (shirt.bin, shirt.json) beside
/// its own picture shirt.png (shirt.webp), and an animation "wave" (wave.bin, ...) beside an AR
/// texture wave.png, are all packed; the preview takes the bundle and finds each one.
TEST_F(BundleNamesOutcome, MeshesAndAnimationsNamedLikePicturesArePacked)
{
    useShippedData();
    const std::string shirtPng = writePng("art/shirt.png", 16, 8);
    Item_3d* shirt = addFileRow("shirt", "animation_with_skeleton");
    ObjMesh* cube = importSkeletonCube();
    ASSERT_NE(cube, nullptr);
    if (cube->m_materials.empty())
        cube->m_materials.resize(1);
    for (ObjMaterial& material : cube->m_materials)
        material.texture = shirtPng;
    for (ObjFace& face : cube->m_faces)
        face.material = 0;
    addSubMesh("Cube", shirt, cube, "Cube");
    Item_3d* hat = addFileRow("hat", "");
    addSubMesh("hat_mesh", hat, pack3dtest::makeStrip(5));
    Item_anim* wave = addAnim("wave", "hat");
    fillKeys(*wave, 1, 2);
    addAr("mask", writePng("art/wave.png", 64, 32), 1.0f);
    // The AR pass names its pictures before the meshes claim their files.
    addAr("cloth", shirtPng, 2.0f);

    ASSERT_TRUE(PackController::packBigTex());
    ASSERT_TRUE(PackController::pack3d());
    const QString problems = PackController::problems().join("\n");
    EXPECT_FALSE(problems.contains(QStringLiteral("would replace"))) << problems.toStdString();
    EXPECT_NE(out("meshes.json").find("\"shirt\""), std::string::npos) << out("meshes.json");
    EXPECT_TRUE(outExists("shirt.bin") && outExists("shirt.json"));
    EXPECT_EQ(out("wave.bin").size(), 1u * 2 * 12 * 4) << "the animation's keys";

    std::string error;
    const std::string bytes = bundleOf(outPath(""));
    const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(bytes.data(), bytes.size(), error);
    ASSERT_NE(read, nullptr) << error;
    bool shirtDrawn = false;
    for (const tavo::Mesh& m : read->meshes)
        if (m.file == "shirt") {
            shirtDrawn = true;
            const tavo::Image* texture = read->image(m.texture);
            ASSERT_NE(texture, nullptr) << m.texture;
            EXPECT_EQ(texture->width, 16) << "the mesh shows its own picture";
        }
    EXPECT_TRUE(shirtDrawn);
    const tavo::Node2d* mask = nullptr;
    for (const tavo::Node2d& n : read->nodes)
        if (n.name == "mask_ar")
            mask = &n;
    ASSERT_NE(mask, nullptr);
    const tavo::Image* arTexture = read->image(mask->path);
    ASSERT_NE(arTexture, nullptr) << mask->path;
    EXPECT_EQ(arTexture->width, 64);
}

/// 7-Zip's exit code 1 (a file of out/ it could not read) stops the pack with the file named.
TEST_F(BundleNamesOutcome, ArchiverWarningNamesTheUnreadableFile)
{
    // An archiver that could not read a file ends with code 1 and names the file after its
    // warning, as 7-Zip does. The tests run as root, who reads every file, and links below out/
    // are dealt with before the archiver runs: a stand-in in the runtime's place says so instead.
    root.write("data/tools/7z", "#!/bin/sh\nprintf 'WARNING: Permission denied\\ngone.webp\\n' >&2\nexit 1\n");
    fs::permissions(root.file("data/tools/7z"), fs::perms::owner_all);
    root.write("Projects/demo/out/2d_desc.json", "[]");
    root.write("Projects/demo/out/gone.webp", "webp");
    const PackResult result = mxpack::packBundle(packContext());
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("gone.webp"))) << result.error.toStdString();
}

} // namespace
