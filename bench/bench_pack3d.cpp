// The Pack button of the real main window on a face with its blend shapes (the FBX imported into
// a 3D item with the 3D page's mesh button, as the user does; the window left as the user leaves
// it: the item's row clicked in the tree, then the Pack button clicked) against the sum, measured
// in the same run and alternating with it, of
//   - its warm conversion: the blend-shape positions and ConvertBlendshape of every imported
//     sub-mesh row into one mesh file, saved (run twice per round: the first cold, right after
//     the project was closed and opened again, as a user who opens the project and packs meets
//     it; the second warm), and
//   - 7-Zip making a zip of the files the pack left in the project's out folder.
// Prints each round, min and median of each side, the ratio (goal <= 1.3), the CPU ratio (goal
// <= 1.5), the edit views' paints during each press, the share of the pack's
// last check (the preview's reader on the zip, timed again on its own), the cold conversion
// against the warm one (goal <= 1.5), the out folder's
// digest after every pack, and the machine's load at the start and the end. The window needs a
// display: without one a private Xvfb is started.
//
//   bench_pack3d FACE.fbx [ROUNDS (5)]
// The face: bench/gen_face_fbx.py or tools/fixtures/heavy_scenes.py (see bench_fbx_load). Sizes of
// 15k, 60k and 240k triangles with 50 shapes: gen_face_fbx.py OUT.fbx 88|174|347 50.
#include "bench/BenchDisplay.h"
#include "bench/BenchStats.h"
#include "bench/BenchWindow.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "app/Resources.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "pack/PackController.h"
#include "pack/PackMemory.h"
#include "pack/PackSteps.h"
#include "platform/os/KeptPool.h"
#include "tree/TreeViewController.h"
#include "views/BaseMeshViewer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <numeric>

namespace {

using namespace benchwindow;

/// The process's minor page faults so far.
long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

/// The flags of a mesh file row's conversion in a pack of a 2D&3D project.
constexpr int kFlags = FLAG_HEADROOM | FLAG_NEED_NORMAL_MAP | FLAG_RESERVED_4;
/// The blend-shape slots of a mesh file.
constexpr int kSlots = 56;

/// The imported rows that carry a mesh, below the 3D group's rows.
std::vector<Item_3d*> meshRows(MxEditor& editor, QTreeWidgetItem* row)
{
    std::vector<Item_3d*> rows;
    for (int i = 0; i < row->childCount(); ++i) {
        auto* item = dynamic_cast<Item_3d*>(editor.treeController().itemOf(row->child(i)));
        if (item && item->getMesh())
            rows.push_back(item);
    }
    return rows;
}

/// Clicks row in the tree with the left button, as the user does.
void clickRow(QTreeWidget* tree, QTreeWidgetItem* row)
{
    tree->scrollToItem(row);
    // The tree lays its rows out when the event loop runs next.
    waitMs(20);
    QWidget* viewport = tree->viewport();
    // On the row's name, near its left end (the column is wider than the tree).
    const QRect rect = tree->visualItemRect(row);
    const QPoint at(rect.left() + 12, rect.center().y());
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
}

/// The frames the three edit views have painted so far.
int viewPaints(MxEditor& editor)
{
    int paints = 0;
    for (const BaseMeshViewer* view : {editor.form()->p_frontView, editor.form()->p_leftView, editor.form()->p_freeView})
        paints += view->paintCount();
    return paints;
}

/// Lets the event loop run until the edit views have drawn their whole scenes (a large one is drawn
/// a part per frame), as a user sees them before pressing a button; a minute at most.
void viewsDrawn(MxEditor& editor)
{
    const BaseMeshViewer* views[] = {editor.form()->p_frontView, editor.form()->p_leftView, editor.form()->p_freeView};
    for (int wait = 0; wait < 3000; ++wait) {
        if (std::none_of(std::begin(views), std::end(views), [](const BaseMeshViewer* v) { return v->drawingScene(); }))
            return;
        waitMs(20);
    }
}

/// The conversion of the rows into one mesh file, as the pack's FBX group pass makes it.
void convertRows(const std::vector<Item_3d*>& rows, const std::string& base)
{
    CFinalFormat format;
    for (Item_3d* row : rows) {
        const PositionBlocks positions = PackController::blendShapePositions(*row, kSlots, false, false);
        PackController::setTransformVectors(*row);
        const std::vector<NamedArray> streams{PackController::weightStream(*row)};
        ConvertBlendshape(format, row, kSlots, positions, streams, kFlags);
    }
    if (!format.Save(base, kSlots)) {
        std::fprintf(stderr, "the conversion could not be saved\n");
        std::exit(1);
    }
}

/// 7-Zip makes a zip of every file in folder (its default level).
void sevenZip(const std::string& program, const fs::path& folder, const fs::path& zip)
{
    fs::remove(zip);
    const std::string target = zip.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("a"), const_cast<char*>("-tzip"),
                    const_cast<char*>(target.c_str()), const_cast<char*>("."), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "7-Zip failed\n");
        std::exit(1);
    }
}

int runWindow(int argc, char** argv, const std::string& face, int rounds)
{
    quietConsole();
    const fs::path root = fs::temp_directory_path() / ("bench_pack3d_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* folder : {"log", "Projects", "yardstick"})
        fs::create_directories(root / folder);
    fs::copy(fs::path(MX_RUNTIME_DIR) / "data", root / "data", fs::copy_options::recursive);
    fs::current_path(root);

    initBuiltInResources();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SilentPrompt prompt;
    Prompt* previous = Prompt::setInstance(&prompt);
    const std::string sevenZipProgram = MxEditor::sevenZipProgram();
    if (sevenZipProgram.empty()) {
        std::fprintf(stderr, "7-Zip is not installed\n");
        return 1;
    }
    int status = 0;
    {
        MxEditor editor;
        editor.applyStoredLanguage();
        editor.resize(1400, 900);
        editor.show();
        if (!editor.createProject(ProjectType_2D3D, "face")) {
            std::fprintf(stderr, "the project could not be made\n");
            return 1;
        }
        waitMs(300);
        TreeViewController& tree = editor.treeController();
        editor.form()->p_tree_scene->clearSelection();
        tree.groupRow(2)->setSelected(true);
        QTreeWidgetItem* row = tree.onTreeViewAddItem(-1);
        if (!row) {
            std::fprintf(stderr, "no 3D row\n");
            return 1;
        }
        tree.selectItemByName(tree.itemOf(row)->getName());
        prompt.file = QString::fromStdString(face);
        const auto importStart = std::chrono::steady_clock::now();
        editor.form()->p_btn_mesh_3d->click();
        const double importSeconds = seconds(importStart);
        prompt.file.clear();
        waitMs(300);
        // The user clicks the item's row (its mesh is then selected in the views) and leaves it so.
        clickRow(editor.form()->p_tree_scene, row);
        waitMs(300);
        std::vector<Item_3d*> rows = meshRows(editor, row);
        std::size_t vertices = 0, shapes = 0;
        for (const Item_3d* r : rows) {
            vertices += r->getMesh()->m_vertices.size();
            shapes += static_cast<std::size_t>(
                std::count_if(r->m_blendShapes.begin(), r->m_blendShapes.end(), [](ObjMesh* m) { return m != nullptr; }));
        }
        if (rows.empty()) {
            std::fprintf(stderr, "the import gave no mesh\n");
            return 1;
        }
        const fs::path project = MainDataHolder::getInstance()->projectFolder();
        const fs::path bundle = project / "build/iOS/face_debug.bundle";
        const std::string projectFile = (project / "face.mxproj").string();
        std::fprintf(figures(), "%s: %zu mesh rows, %zu vertices, %zu blend shapes (imported in %.2f s)\n", face.c_str(), rows.size(),
                    vertices, shapes, importSeconds);
        std::vector<double> ours, conversion, coldConversion, zip, sum, idleMb, poolMb, check, oursCpu, sumCpu;
        std::vector<int> paints;
        std::uint64_t digestSeen = 0;
        bool sameDigest = true;
        for (int r = -1; r < rounds; ++r) {
            Cost o;
            editor.form()->p_cmb_pack->setCurrentIndex(PackType_Auto);
            viewsDrawn(editor);
            const int paintsBefore = viewPaints(editor);
            if (!packOnce([&] { editor.form()->p_btn_pack_bundle->click(); }, bundle, project / "out", r >= 0, o,
                          digestSeen, sameDigest)) {
                status = 1;
                break;
            }
            const int paintsDuring = viewPaints(editor) - paintsBefore;
            // The yardstick: the conversion twice within one pack's memory (the second is warm),
            // then 7-Zip on the files the pack left. The first runs cold: the project has been
            // closed (its kept memory handed back) and opened again.
            Cost c;
            mxpack::releaseIdleMemory();
            // The editor idle after a pack: what it holds once the idle release has run.
            idleMb.push_back(double(benchstats::statusKb("VmRSS")) / 1024.0);
            poolMb.push_back(double(mx::keptPoolStats().kept) / 1048576.0);
            tree.saveProject();
            if (!editor.openProject(projectFile) || !tree.groupRow(2)) {
                std::fprintf(stderr, "the project could not be opened again\n");
                status = 1;
                break;
            }
            // The opened project's mesh rows, once its meshes are read.
            rows.clear();
            QTreeWidgetItem* itemRow = nullptr;
            for (int wait = 0; wait < 100 && rows.empty(); ++wait) {
                waitMs(100);
                for (int i = 0; i < tree.groupRow(2)->childCount(); ++i) {
                    const std::vector<Item_3d*> more = meshRows(editor, tree.groupRow(2)->child(i));
                    if (!more.empty())
                        itemRow = tree.groupRow(2)->child(i);
                    rows.insert(rows.end(), more.begin(), more.end());
                }
            }
            if (rows.empty()) {
                std::fprintf(stderr, "the opened project holds no mesh\n");
                status = 1;
                break;
            }
            // As the user leaves the opened project before the next press: the item's row clicked.
            clickRow(editor.form()->p_tree_scene, itemRow);
            waitMs(300);
            mxpack::packStarted();
            const long f0 = minorFaults();
            const Cost cold = measured([&] { convertRows(rows, (root / "yardstick/face").string()); });
            const long f1 = minorFaults();
            c = measured([&] { convertRows(rows, (root / "yardstick/face").string()); });
            const long f2 = minorFaults();
            mxpack::packEnded();
            const Cost z = measured([&] { sevenZip(sevenZipProgram, project / "out", root / "yardstick/out.zip"); });
            // The pack's last check on the zip it made, on its own: the preview's reader.
            bool loads = false;
            const Cost k = measured([&] { loads = mxpack::checkZippedBundle((project / "zip/face.zip").string()).ok; });
            if (!loads) {
                std::fprintf(stderr, "the preview's reader refuses the bundle\n");
                status = 1;
                break;
            }
            if (r < 0)
                continue;
            check.push_back(k.wall);
            ours.push_back(o.wall);
            oursCpu.push_back(o.cpu);
            sumCpu.push_back(c.cpu + z.cpu);
            paints.push_back(paintsDuring);
            conversion.push_back(c.wall);
            coldConversion.push_back(cold.wall);
            zip.push_back(z.wall);
            sum.push_back(c.wall + z.wall);
            std::fprintf(figures(), "  round %d: Pack button %.3f s; warm conversion %.3f s + 7-Zip %.3f s = %.3f s; cold conversion %.3f s\n",
                        r + 1, o.wall, c.wall, z.wall, c.wall + z.wall, cold.wall);
            std::fprintf(figures(), "    conversion CPU and minor page faults: cold %.3f s, %ld faults; warm %.3f s, %ld faults\n",
                        cold.cpu, f1 - f0, c.cpu, f2 - f1);
            std::fprintf(figures(), "    CPU: Pack button %.3f s; warm conversion %.3f s + 7-Zip %.3f s = %.3f s; edit views' paints during the press: %d\n",
                        o.cpu, c.cpu, z.cpu, c.cpu + z.cpu, paintsDuring);
            std::fprintf(figures(), "    the pack's check (the preview's reader on the zip): %.3f s, %.0f%% of the Pack button\n",
                        k.wall, 100.0 * k.wall / o.wall);
            std::fflush(figures());
        }
        if (status == 0 && !ours.empty()) {
            using benchstats::median;
            using benchstats::minimum;
            std::fprintf(figures(), "Pack button:                    min %.3f s, median %.3f s\n", minimum(ours), median(ours));
            std::fprintf(figures(), "warm conversion:                min %.3f s, median %.3f s\n", minimum(conversion),
                        median(conversion));
            const double coldRatio = median(coldConversion) / median(conversion);
            std::fprintf(figures(), "cold conversion (after the project's close and open): min %.3f s, median %.3f s: %.2fx warm (medians; goal <= 1.50: %s), %.2fx (mins)\n",
                        minimum(coldConversion), median(coldConversion), coldRatio, coldRatio <= 1.5 ? "meets" : "MISSES",
                        minimum(coldConversion) / minimum(conversion));
            std::fprintf(figures(), "resident set idle after a pack (after the idle release): median %.1f MB, of which the kept pool %.1f MB (pool %s)\n",
                        median(idleMb), median(poolMb), mx::keptPoolEnabled() ? "on" : "off");
            std::fprintf(figures(), "7-Zip on the out folder:        min %.3f s, median %.3f s\n", minimum(zip), median(zip));
            std::fprintf(figures(), "the pack's check:               min %.3f s, median %.3f s: %.0f%% of the Pack button (medians)\n",
                        minimum(check), median(check), 100.0 * median(check) / median(ours));
            const double packRatio = median(ours) / median(sum);
            std::fprintf(figures(), "ratio Pack button / (conversion + 7-Zip): median %.2fx (goal <= 1.30: %s), min %.2fx\n",
                        packRatio, packRatio <= 1.3 ? "meets" : "MISSES", minimum(ours) / minimum(sum));
            const double cpuRatio = median(oursCpu) / median(sumCpu);
            std::fprintf(figures(), "CPU ratio Pack button / (conversion + 7-Zip): median %.2fx (goal <= 1.50: %s), min %.2fx\n",
                        cpuRatio, cpuRatio <= 1.5 ? "meets" : "MISSES", minimum(oursCpu) / minimum(sumCpu));
            std::fprintf(figures(), "edit views' paints during the presses: %d in %zu presses (goal 0: %s)\n",
                        std::accumulate(paints.begin(), paints.end(), 0), paints.size(),
                        std::accumulate(paints.begin(), paints.end(), 0) == 0 ? "meets" : "MISSES");
            std::fprintf(figures(), "out folder digest %016llx%s\n", static_cast<unsigned long long>(digestSeen),
                        sameDigest ? ", the same after every pack" : ", CHANGED between packs");
        }
        tree.setModified(false);
        editor.hide();
    }
    Prompt::setInstance(previous);
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    mxpack::configureHeap(); // the editor's heap settings, as it starts
    // MX_BENCH_NO_POOL=1: large work arrays from the heap instead of the kept pool, for comparison.
    if (const char* noPool = std::getenv("MX_BENCH_NO_POOL"); noPool && *noPool && *noPool != '0') {
        mx::setKeptPoolEnabled(false);
        std::printf("(the kept pool is off: MX_BENCH_NO_POOL)\n");
    }
    if (argc >= 4 && std::strcmp(argv[1], "--window") == 0)
        return runWindow(argc, argv, argv[2], std::max(1, std::atoi(argv[3])));
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pack3d FACE.fbx [ROUNDS (5)]\n");
        return 2;
    }
    const benchstats::LoadReport load;
    const std::string face = fs::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const pid_t xvfb = benchdisplay::startXvfb();
    benchdisplay::ensureRuntimeDir("bench_pack3d");
    const int failed = runChild({"--window", face, std::to_string(rounds)});
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return failed;
}
