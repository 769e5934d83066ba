// AR face masks from a photo: the shipped mask tool on a real face, its refusals of bad input,
// the face change through the main window and the AR step of packing.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVector3D>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/gui/Prompt.h"
#include "pack/PackFixture.h"
#include "pack/PackController.h"
#include "platform/os/ProcessRunner.h"
#include "tree/ArFaceTool.h"
#include "tree/TreeViewController.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

/// The warning of a failed face change as the editor shows it, in the interface language.
QString failedToChangeFace()
{
    return QCoreApplication::translate("ArFaceTool", "Failed to change face!");
}

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

const std::string kRuntime = MX_RUNTIME_DIR;
const std::string kTool = kRuntime + "/bins/Vantel";
const std::string kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

/// Marked by hand in messi5.jpg (548 x 342): the centres of the eyes (image left, image right)
/// and of the mouth, in photo pixels.
const QPointF kPhotoEyes[2] = {QPointF(240.5, 107.7), QPointF(250.8, 107.5)};
const QPointF kPhotoMouth(244.5, 124.0);

bool haveInputs() { return fs::is_regular_file(kTool) && fs::is_regular_file(kPhoto); }

mxos::ProcessResult runTool(const std::string& photo, const std::string& save, const std::string& flag = "3")
{
    return mxos::ProcessRunner::run(kTool, {"-img_path", photo, "-res_dir", kRuntime + "/data/", "-save_dir", save,
                                            "-gen_flag", flag, "-pack_debug", "0"},
                                    std::string(), 120000);
}

/// Every file below a folder, as relative paths.
std::set<std::string> filesBelow(const std::string& dir)
{
    std::set<std::string> out;
    std::error_code ec;
    if (!fs::exists(dir, ec))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).string());
    return out;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint32_t u32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

float f32(const std::string& b, std::size_t at)
{
    const std::uint32_t v = u32(b, at);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

/// Mean colour of the pixels within radius r of centre (image pixels, first row on top).
QVector3D meanColour(const QImage& img, QPointF centre, double r)
{
    double s[3] = {0, 0, 0};
    int n = 0;
    for (int y = int(std::floor(centre.y() - r)); y <= int(std::ceil(centre.y() + r)); ++y)
        for (int x = int(std::floor(centre.x() - r)); x <= int(std::ceil(centre.x() + r)); ++x) {
            if (x < 0 || y < 0 || x >= img.width() || y >= img.height() ||
                std::hypot(x - centre.x(), y - centre.y()) > r)
                continue;
            const QColor c = img.pixelColor(x, y);
            s[0] += c.red();
            s[1] += c.green();
            s[2] += c.blue();
            ++n;
        }
    return n ? QVector3D(float(s[0] / n), float(s[1] / n), float(s[2] / n)) : QVector3D();
}

/// Where the shipped default AR texture paints the eyes (dark) and the mouth (red), as texture
/// coordinates (u right, v up): the heads' own layout of the face.
struct FaceLayout
{
    QPointF eyes[2];
    QPointF mouth;
};

FaceLayout shippedLayout()
{
    const QImage img(QString::fromStdString(kRuntime + "/data/ref/default_ar.png"));
    double sx[3] = {0, 0, 0}, sy[3] = {0, 0, 0};
    int n[3] = {0, 0, 0};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            int k = -1;
            if (c.red() < 90)
                k = x < img.width() / 2 ? 0 : 1;
            else if (c.green() < 110)
                k = 2;
            if (k < 0)
                continue;
            sx[k] += (x + 0.5) / img.width();
            sy[k] += 1.0 - (y + 0.5) / img.height();
            ++n[k];
        }
    FaceLayout l;
    for (int k = 0; k < 3; ++k) {
        const QPointF p(sx[k] / std::max(1, n[k]), sy[k] / std::max(1, n[k]));
        (k < 2 ? l.eyes[k] : l.mouth) = p;
    }
    return l;
}

/// The vertex texture coordinates of a shipped head (u, v per "v" line, from the "f" corners).
std::vector<QPointF> headUvs(const std::string& obj)
{
    std::ifstream in(obj);
    std::vector<QPointF> vt, uv;
    std::size_t vertices = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "v") {
            ++vertices;
        } else if (tag == "vt") {
            double u, v;
            s >> u >> v;
            vt.emplace_back(u, v);
        } else if (tag == "f") {
            uv.resize(vertices, QPointF(-1, -1));
            std::string c;
            while (s >> c) {
                const int vi = std::stoi(c.substr(0, c.find('/'))) - 1;
                const int ti = std::stoi(c.substr(c.find('/') + 1)) - 1;
                if (uv[vi].x() < 0)
                    uv[vi] = vt[ti];
            }
        }
    }
    uv.resize(vertices);
    return uv;
}

/// A working folder with the shipped data and the shipped mask tool (linked, never written).
void prepareMaskRoot(mxtest::TempRoot& root)
{
    fs::copy(kRuntime + "/data", root.file("data"), fs::copy_options::recursive);
    prepareAppRoot(root);
    fs::create_directories(root.file("bins"));
    fs::create_symlink(kTool, root.file("bins/Vantel"));
}

/// prepareMaskRoot with the 2D project "demo" and a copy of the test photo in photos/; returns
/// the project file and the photo.
std::pair<std::string, std::string> prepareMaskProject(mxtest::TempRoot& root)
{
    prepareMaskRoot(root);
    const std::string project = root.write("Projects/demo/demo.mxproj", "{\"projectname\":\"demo\",\"projecttype\":1}");
    fs::create_directories(root.file("photos"));
    const std::string photo = root.file("photos/messi5.jpg");
    fs::copy_file(kPhoto, photo);
    return {project, photo};
}

} // namespace

TEST(MaskTool, RealFaceGivesTexturesLandmarksAndMeshCoordinates)
{
    if (!haveInputs())
        GTEST_SKIP() << "mask tool or test photo missing";
    mxtest::TempRoot root;
    const std::string photo = root.file("photos/messi5.jpg");
    fs::create_directories(root.file("photos"));
    fs::copy_file(kPhoto, photo);
    const std::string save = root.file("save");
    fs::create_directories(save);

    const mxos::ProcessResult r = runTool(photo, save);
    ASSERT_EQ(r.exitCode, 0) << r.stdErr;
    EXPECT_EQ(filesBelow(save),
              (std::set<std::string>{"res_tex", "res_tex/messi5.png", "res_tex/messi5_ext.png", "prop_file",
                                     "prop_file/mask_messi5", "prop_file/mask_messi5/messi5.bin",
                                     "prop_file/mask_messi5/mvc.bin", "prop_file/mask_messi5_ext",
                                     "prop_file/mask_messi5_ext/messi5_ext.bin",
                                     "prop_file/mask_messi5_ext/mvc_ext.bin"}));
    EXPECT_EQ(filesBelow(root.file("photos")), std::set<std::string>{"messi5.jpg"});

    const QImage photoImg(QString::fromStdString(photo));
    const FaceLayout layout = shippedLayout();
    struct Form
    {
        const char* png;
        const char* bin;
        const char* mvc;
        const char* obj;
    } forms[] = {
        {"res_tex/messi5.png", "prop_file/mask_messi5/messi5.bin", "prop_file/mask_messi5/mvc.bin", "ar_demo3.obj"},
        {"res_tex/messi5_ext.png", "prop_file/mask_messi5_ext/messi5_ext.bin", "prop_file/mask_messi5_ext/mvc_ext.bin",
         "ar_demo3_ex.obj"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.png);
        // The photo's landmarks: all in the face box, which holds the eyes and mouth marked by hand.
        const std::string bin = readAll(save + "/" + f.bin);
        ASSERT_EQ(bin.size(), 44u + 16u * 75u);
        EXPECT_EQ(bin.substr(0, 4), "MXFM");
        EXPECT_EQ(u32(bin, 8), 75u);
        EXPECT_EQ(u32(bin, 12), 548u);
        EXPECT_EQ(u32(bin, 16), 342u);
        const QRectF box(f32(bin, 20), f32(bin, 24), f32(bin, 28), f32(bin, 32));
        for (const QPointF& p : {kPhotoEyes[0], kPhotoEyes[1], kPhotoMouth})
            EXPECT_TRUE(box.contains(p)) << p.x() << "," << p.y();
        // The box is a tight one: the jaw line may reach a little past it, the forehead points
        // (71-73) sit above the brows.
        const QRectF grown = box.adjusted(-box.width() * 0.1, -box.height() * 0.1, box.width() * 0.1,
                                          box.height() * 0.1);
        const QRectF withForehead = grown.adjusted(0, -box.height() * 0.3, 0, 0);
        for (int i = 0; i < 75; ++i) {
            const QPointF p(f32(bin, 44 + 8 * i), f32(bin, 48 + 8 * i));
            EXPECT_TRUE((i >= 71 && i <= 73 ? withForehead : grown).contains(p)) << "landmark " << i;
        }
        // The pupils and the mouth centre found are within 2.5 pixels of the hand-marked ones.
        const std::pair<int, QPointF> marked[3] = {{68, kPhotoEyes[0]}, {69, kPhotoEyes[1]}, {70, kPhotoMouth}};
        for (const auto& [i, m] : marked) {
            const QPointF p(f32(bin, 44 + 8 * i), f32(bin, 48 + 8 * i));
            EXPECT_LT(std::hypot(p.x() - m.x(), p.y() - m.y()), 2.5) << "landmark " << i;
        }

        // The texture carries the photo's eyes and mouth where the head's layout puts them.
        const QImage tex(QString::fromStdString(save + "/" + f.png));
        ASSERT_FALSE(tex.isNull());
        EXPECT_EQ(tex.width(), int(u32(bin, 36)));
        EXPECT_EQ(tex.height(), int(u32(bin, 40)));
        EXPECT_TRUE(tex.hasAlphaChannel());
        auto texel = [&](QPointF uv) { return QPointF(uv.x() * tex.width() - 0.5, (1 - uv.y()) * tex.height() - 0.5); };
        const double scale = tex.width() * (layout.eyes[1].x() - layout.eyes[0].x()) /
                             (kPhotoEyes[1].x() - kPhotoEyes[0].x());
        const QPointF photoPts[3] = {kPhotoEyes[0], kPhotoEyes[1], kPhotoMouth};
        const QPointF texPts[3] = {layout.eyes[0], layout.eyes[1], layout.mouth};
        // Whole-face colours: the photo's face box, the texture's opaque part.
        const QVector3D photoFace = meanColour(photoImg, box.center(), box.width() / 2);
        QVector3D texFace;
        int opaque = 0;
        for (int y = 0; y < tex.height(); y += 4)
            for (int x = 0; x < tex.width(); x += 4) {
                const QColor c = tex.pixelColor(x, y);
                if (c.alpha() == 255) {
                    texFace += QVector3D(c.red(), c.green(), c.blue());
                    ++opaque;
                }
            }
        ASSERT_GT(opaque, 0);
        texFace /= float(opaque);
        auto luma = [](const QVector3D& c) { return 0.299f * c.x() + 0.587f * c.y() + 0.114f * c.z(); };
        auto redness = [](const QVector3D& c) { return c.x() - c.y(); };
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k == 2 ? "mouth" : "eye");
            const QVector3D p = meanColour(photoImg, photoPts[k], 1.0);
            const QVector3D t = meanColour(tex, texel(texPts[k]), scale);
            // The texture there looks more like that part of the photo than like the face at large.
            EXPECT_LT((p - t).length(), (photoFace - t).length());
            EXPECT_EQ(tex.pixelColor(texel(texPts[k]).toPoint()).alpha(), 255);
            if (k < 2) {  // eyes: darker than the face, in the photo and in the texture
                EXPECT_LT(luma(p), luma(photoFace) - 15.f);
                EXPECT_LT(luma(t), luma(texFace) - 15.f);
            } else {  // the mouth: redder than the face
                EXPECT_GT(redness(p), redness(photoFace) + 5.f);
                EXPECT_GT(redness(t), redness(texFace) + 5.f);
            }
        }
        // Far outside the face the mask is transparent.
        EXPECT_EQ(tex.pixelColor(2, 2).alpha(), 0);

        // Mean-value coordinates: one record per vertex of the shipped head, weights adding up
        // to 1 and giving back the vertex's texture coordinate from the texture landmarks.
        const std::vector<QPointF> uvs = headUvs(kRuntime + "/data/ref/" + f.obj);
        const std::string mvc = readAll(save + "/" + f.mvc);
        ASSERT_GE(mvc.size(), 16u);
        EXPECT_EQ(mvc.substr(0, 4), "MXMV");
        const std::uint32_t count = u32(mvc, 8), corners = u32(mvc, 12);
        EXPECT_EQ(count, uvs.size());
        ASSERT_EQ(mvc.size(), 16u + 4u * corners + count * (12u + 4u * corners));
        std::vector<QPointF> polygon;
        for (std::uint32_t k = 0; k < corners; ++k) {
            const std::uint32_t lm = u32(mvc, 16 + 4 * k);
            ASSERT_LT(lm, 75u);
            polygon.emplace_back(f32(bin, 44 + 600 + 8 * lm), f32(bin, 48 + 600 + 8 * lm));
        }
        int inside = 0;
        for (std::uint32_t v = 0; v < count; ++v) {
            const std::size_t at = 16 + 4 * corners + v * (12 + 4 * corners);
            const QPointF uv(f32(mvc, at), f32(mvc, at + 4));
            ASSERT_NEAR(uv.x(), uvs[v].x(), 1e-5) << "vertex " << v;
            ASSERT_NEAR(uv.y(), uvs[v].y(), 1e-5) << "vertex " << v;
            double sum = 0, x = 0, y = 0;
            for (std::uint32_t k = 0; k < corners; ++k) {
                const double w = f32(mvc, at + 12 + 4 * k);
                sum += w;
                x += w * polygon[k].x();
                y += w * polygon[k].y();
            }
            ASSERT_NEAR(sum, 1.0, 1e-3) << "vertex " << v;
            ASSERT_NEAR(x, uv.x(), 2e-3) << "vertex " << v;
            ASSERT_NEAR(y, uv.y(), 2e-3) << "vertex " << v;
            inside += f32(mvc, at + 8) == 1.f ? 1 : 0;
        }
        // The face covers a part of the head: some vertices lie inside the mask, not all.
        EXPECT_GT(inside, 0);
        EXPECT_LT(inside, int(count));
    }
}

TEST(MaskTool, BadInputExitsWithAReasonAndLeavesNothing)
{
    if (!haveInputs())
        GTEST_SKIP() << "mask tool missing";
    mxtest::TempRoot root;
    // A photo without a face: a smooth gradient.
    QImage blank(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            blank.setPixelColor(x, y, QColor(60 + x / 4, 90 + y / 4, 120));
    fs::create_directories(root.file("in"));
    ASSERT_TRUE(blank.save(QString::fromStdString(root.file("in/wall.png"))));
    root.write("in/broken.jpg", std::string("\xff\xd8\xff\xe0 this is not really a jpeg", 31));
    fs::copy_file(kPhoto, root.file("in/messi5.jpg"));
    root.write("blocker", "a file where the save folder should be");
    fs::create_directories(root.file("save"));

    const struct
    {
        const char* what;
        std::string photo;
        std::string save;
        std::string flag;
    } rows[] = {
        {"no face", root.file("in/wall.png"), root.file("save"), "3"},
        {"corrupt image", root.file("in/broken.jpg"), root.file("save"), "3"},
        {"missing image", root.file("in/none.jpg"), root.file("save"), "3"},
        {"save folder below a file", root.file("in/messi5.jpg"), root.file("blocker/save"), "1"},
        {"unknown form", root.file("in/messi5.jpg"), root.file("save"), "4"},
    };
    const std::set<std::string> inputs = filesBelow(root.file("in"));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const mxos::ProcessResult res = runTool(r.photo, r.save, r.flag);
        EXPECT_GT(res.exitCode, 0);
        EXPECT_NE(res.stdErr.find("Vantel: "), std::string::npos) << res.stdErr;
        EXPECT_TRUE(filesBelow(root.file("save")).empty());
        EXPECT_EQ(filesBelow(root.file("in")), inputs);
        EXPECT_EQ(readAll(root.file("blocker")), "a file where the save folder should be");
    }
    // A save folder that cannot be written (permissions do not stop the super-user).
    if (geteuid() != 0) {
        fs::permissions(root.file("save"), fs::perms::owner_read | fs::perms::owner_exec);
        const mxos::ProcessResult res = runTool(root.file("in/messi5.jpg"), root.file("save"), "1");
        fs::permissions(root.file("save"), fs::perms::owner_all);
        EXPECT_GT(res.exitCode, 0);
        EXPECT_FALSE(res.stdErr.empty());
        EXPECT_TRUE(filesBelow(root.file("save")).empty());
    }
}

// A link planted below the save folder (a received project's out/ may hold one) is never
// followed: the tool refuses, and the folder the link names keeps its files and bytes.
TEST(MaskTool, ALinkBelowTheSaveFolderIsNeverWrittenThrough)
{
    if (!haveInputs())
        GTEST_SKIP() << "mask tool or test photo missing";
    mxtest::TempRoot root;
    root.write("home/messi5.png", "the user's own picture");
    root.write("home/mask_messi5/messi5.bin", "the user's own file");
    for (const char* spot : {"res_tex", "prop_file"}) {
        SCOPED_TRACE(spot);
        const std::string save = root.file(std::string("save_") + spot);
        fs::create_directories(save);
        fs::create_directory_symlink(root.file("home"), save + "/" + spot);
        const mxos::ProcessResult res = runTool(kPhoto, save, "1");
        EXPECT_EQ(res.exitCode, 4) << res.stdErr;
        EXPECT_NE(res.stdErr.find(spot), std::string::npos) << res.stdErr;
        std::set<std::string> left;  // the planted link only (not followed)
        for (const auto& e : fs::directory_iterator(save))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>{spot});
        EXPECT_EQ(filesBelow(root.file("home")),
                  (std::set<std::string>{"messi5.png", "mask_messi5", "mask_messi5/messi5.bin"}));
        EXPECT_EQ(readAll(root.file("home/messi5.png")), "the user's own picture");
        EXPECT_EQ(readAll(root.file("home/mask_messi5/messi5.bin")), "the user's own file");
    }
}

TEST(FaceChange, ThroughTheWindowTexturesTheArMeshAndTheHighResHead)
{
    MX_NEED_DISPLAY();
    if (!haveInputs())
        GTEST_SKIP() << "mask tool or test photo missing";
    mxtest::TempRoot root;
    const auto [project, photo] = prepareMaskProject(root);

    FakePrompt prompt;
    PromptGuard guard(&prompt);
    ArFaceTool::setSettleDelayMs(0);
    {
        MxEditor editor;
        editor.openProject(project);
        ASSERT_EQ(editor.lastProjectPath(), project);
        Ui_MxEditorClass* ui = editor.form();
        TreeViewController& tree = editor.treeController();
        QTreeWidgetItem* arGroup = ui->p_tree_scene->topLevelItem(1);
        ASSERT_NE(arGroup, nullptr);
        ui->p_tree_scene->clearSelection();
        arGroup->setSelected(true);
        QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
        ASSERT_NE(row, nullptr);
        auto* ar = dynamic_cast<Item_ar*>(tree.itemOf(row));
        ASSERT_NE(ar, nullptr);
        ui->p_tree_scene->clearSelection();
        row->setSelected(true);
        tree.onTreeViewAction(row, 0);

        // A photo without a face: the warning with the tool's reason, the meshes keep their
        // textures.
        QImage wall(200, 150, QImage::Format_RGB32);
        wall.fill(QColor(90, 120, 150));
        const std::string noFace = root.file("photos/wall.png");
        ASSERT_TRUE(wall.save(QString::fromStdString(noFace)));
        const std::string before = ar->m_mesh->m_materials.at(0).texture;
        prompt.texts.clear();
        prompt.fileAnswer = QString::fromStdString(noFace);
        ui->p_btn_changeface->click();
        ASSERT_EQ(prompt.texts.size(), 1u);
        EXPECT_TRUE(prompt.texts[0].startsWith(failedToChangeFace() + "\nVantel: no face found"))
            << prompt.texts[0].toStdString();
        EXPECT_EQ(ar->m_mesh->m_materials.at(0).texture, before);
        EXPECT_FALSE(fs::exists(root.file("Projects/demo/face/wall.png")));
        fs::remove(noFace);

        // The window keeps running its timers while the tool works.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        prompt.texts.clear();
        prompt.fileAnswer = QString::fromStdString(photo);
        QElapsedTimer clock;
        clock.start();
        ui->p_btn_changeface->click();
        const qint64 took = clock.elapsed();

        EXPECT_TRUE(prompt.texts.empty()) << (prompt.texts.empty() ? std::string() : prompt.texts[0].toStdString());
        const std::string face = root.file("Projects/demo/face/");
        EXPECT_TRUE(QImage(QString::fromStdString(face + "messi5.png")).hasAlphaChannel());
        EXPECT_TRUE(fs::is_regular_file(face + "messi5_ext.png"));
        ASSERT_FALSE(ar->m_mesh->m_materials.empty());
        EXPECT_EQ(ar->m_mesh->m_materials[0].texture, face + "messi5.png");
        auto holder = MainDataHolder::getInstance();
        ASSERT_FALSE(holder->m_highres_head.m_materials.empty());
        EXPECT_EQ(holder->m_highres_head.m_materials[0].texture, face + "messi5_ext.png");
        EXPECT_EQ(ar->getFacePath(), photo);
        EXPECT_FALSE(ui->p_g_texture_ar->isEnabled());
        // Only the project holds the tool's work; nothing appeared beside the photo.
        EXPECT_FALSE(fs::exists(root.file("Projects/demo/tmpFace")));
        EXPECT_EQ(filesBelow(root.file("photos")), std::set<std::string>{"messi5.jpg"});
        EXPECT_GE(ticks, int(took / 100) / 2 - 1);
        EXPECT_GT(ticks, 0);
        editor.hide();
        tree.clearCurrentProject();
        while (!holder->m_lst_items.empty())
            holder->deleteItem(holder->m_lst_items.back());
    }
    ArFaceTool::setSettleDelayMs(1000);
}

TEST(FaceChange, HungToolIsKilledAndReported)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    auto holder = MainDataHolder::getInstance();
    const std::string savedRoot = holder->m_rootPath, savedProject = holder->m_projectName;
    holder->m_rootPath = root.path();
    holder->m_projectName = "demo";
    root.write("bins/Vantel", "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(root.file("bins/Vantel"), fs::perms::owner_all);
    const std::string photo = root.write("photos/me.jpg", "jpeg");
    root.write("Projects/demo/face/me.png", "an older face");
    FakePrompt prompt;
    PromptGuard guard(&prompt);
    ArFaceTool::setSettleDelayMs(0);
    const int timeout = ArFaceTool::toolTimeoutMs();
    ArFaceTool::setToolTimeoutMs(400);

    QElapsedTimer clock;
    clock.start();
    const ArFaceTool::FaceResult r = ArFaceTool::changeFace(photo, nullptr, nullptr);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(r.exitCode, mxos::ProcessRunner::TimedOut);
    EXPECT_FALSE(r.faceMade);  // the older face texture does not count
    ASSERT_EQ(prompt.texts.size(), 1u);
    EXPECT_TRUE(prompt.texts[0].startsWith(failedToChangeFace() + "\n")) << prompt.texts[0].toStdString();
    EXPECT_TRUE(prompt.texts[0].contains("did not finish")) << prompt.texts[0].toStdString();
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/tmpFace")));

    ArFaceTool::setToolTimeoutMs(timeout);
    ArFaceTool::setSettleDelayMs(1000);
    holder->m_rootPath = savedRoot;
    holder->m_projectName = savedProject;
}

TEST(FaceChange, OpeningAProjectReusesTheMaskFilesOfAnUnchangedPhoto)
{
    MX_NEED_DISPLAY();
    if (!haveInputs())
        GTEST_SKIP() << "mask tool or test photo missing";
    mxtest::TempRoot root;
    const auto [project, photo] = prepareMaskProject(root);
    const std::string facePng = root.file("Projects/demo/face/messi5.png");

    FakePrompt prompt;
    PromptGuard guard(&prompt);
    prompt.answerWhenExhausted = 1;  // "save first?": No
    ArFaceTool::setSettleDelayMs(0);
    {
        MxEditor editor;
        ASSERT_TRUE(editor.openProject(project));
        Ui_MxEditorClass* ui = editor.form();
        TreeViewController& tree = editor.treeController();
        QTreeWidgetItem* row = addRow(editor, TreeGroup_AR);
        ASSERT_NE(row, nullptr);
        tree.onTreeViewAction(row, 0);
        prompt.fileAnswer = QString::fromStdString(photo);
        ui->p_btn_changeface->click();
        ASSERT_TRUE(prompt.texts.empty()) << prompt.texts[0].toStdString();
        ASSERT_TRUE(fs::is_regular_file(facePng));
        ASSERT_TRUE(tree.saveProject());

        // From now on the tool notes every run and fails.
        fs::remove(root.file("bins/Vantel"));
        root.write("bins/Vantel", "#!/bin/sh\necho run >> \"" + root.file("runs.txt") + "\"\nexit 1\n");
        fs::permissions(root.file("bins/Vantel"), fs::perms::owner_all);
        auto arItem = [] {
            for (Item* item : MainDataHolder::getInstance()->m_lst_items)
                if (auto* ar = dynamic_cast<Item_ar*>(item))
                    return ar;
            return static_cast<Item_ar*>(nullptr);
        };

        // The same photo: its mask files are used as they are.
        ASSERT_TRUE(editor.openProject(project));
        EXPECT_FALSE(fs::exists(root.file("runs.txt"))) << "the tool ran again";
        EXPECT_TRUE(prompt.texts.empty()) << prompt.texts[0].toStdString();
        Item_ar* ar = arItem();
        ASSERT_NE(ar, nullptr);
        ASSERT_FALSE(ar->m_mesh->m_materials.empty());
        EXPECT_EQ(ar->m_mesh->m_materials[0].texture, facePng);

        // A changed photo (the one the project uses: its copy in the project) is given to the
        // tool again.
        ASSERT_TRUE(fs::is_regular_file(ar->getFacePath())) << ar->getFacePath();
        {
            std::ofstream more(ar->getFacePath(), std::ios::binary | std::ios::app);
            more << "changed";
        }
        ASSERT_TRUE(editor.openProject(project));
        EXPECT_EQ(mxtest::TempRoot::read(root.file("runs.txt")), "run\n");
        ASSERT_EQ(prompt.texts.size(), 1u);
        EXPECT_TRUE(prompt.texts[0].startsWith(failedToChangeFace())) << prompt.texts[0].toStdString();
        editor.hide();
        tree.clearCurrentProject();
        auto holder = MainDataHolder::getInstance();
        while (!holder->m_lst_items.empty())
            holder->deleteItem(holder->m_lst_items.back());
    }
    ArFaceTool::setSettleDelayMs(1000);
}

/// The AR step of packing runs the mask tool on the item's face photo and puts the face texture,
/// the landmarks and the mesh coordinates of the item's head form into the bundle's out folder.
TEST_F(PackFixture, ArItemWithAFacePhotoPacksTheMaskFiles)
{
    if (!haveInputs())
        GTEST_SKIP() << "mask tool or test photo missing";
    fs::create_directories(root.file("data"));
    fs::copy(kRuntime + "/data/ref", root.file("data/ref"), fs::copy_options::recursive);
    fs::create_directories(root.file("bins"));
    fs::create_symlink(kTool, root.file("bins/Vantel"));
    fs::create_directories(root.file("photos"));
    const std::string photo = root.file("photos/messi5.jpg");
    fs::copy_file(kPhoto, photo);

    // The high-resolution form: its files carry the "_ext" suffix in the tool's folders and its
    // mesh coordinates are those of the high-resolution head.
    Item_ar* ar = addAr("mask", holder->m_defaultArTexPath, 1.0f);
    ar->setFaceName("messi5");
    ar->setFacePath(photo);
    ar->setHighRes(true);
    ASSERT_TRUE(PackController::packBigTex());
    const std::string outDir = root.file("Projects/demo/out/");
    ImageBuffer webp;
    ASSERT_TRUE(webp.imread(outDir + "messi5.webp"));
    EXPECT_EQ(webp.width, 1024);
    EXPECT_EQ(webp.channels, 4);
    EXPECT_EQ(ar->getFaceTexPath(), outDir + "messi5.webp");
    const std::string face = out("messi5.bin");
    ASSERT_EQ(face.size(), 44u + 16u * 75u);
    EXPECT_EQ(face.substr(0, 4), "MXFM");
    const std::string mvc = out("mvc.bin");
    ASSERT_GE(mvc.size(), 16u);
    EXPECT_EQ(mvc.substr(0, 4), "MXMV");
    EXPECT_EQ(u32(mvc, 8), headUvs(kRuntime + "/data/ref/ar_demo3_ex.obj").size());
    EXPECT_EQ(out("armesh.json"), "{\"name\":\"messi5\", \"advblend\":0, \"highres\":1}");
    EXPECT_EQ(filesBelow(root.file("photos")), std::set<std::string>{"messi5.jpg"});
}
