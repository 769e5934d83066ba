// Idle cost of the editor: the main window with a 2D&3D project open (one 2D item selected, so
// the gizmo is drawn) left alone for a while, against a bare Qt widgets window of the same size
// left alone as long. Each side runs in its own process (this program started again with
// --ours or --peer), alternately, and reports the CPU time it used while idle. Without a display
// the program starts a private Xvfb first.
//
//   bench_idle [seconds per run (10)] [rounds (3)]
//
// Prints each run, the min and median of both sides, the editor's share of one core and the
// ratio editor / bare window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "BenchDisplay.h"
#include "BenchStats.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "app/Resources.h"
#include "core/MainDataHolder.h"
#include "tree/TreeViewController.h"
#include "views/BaseMeshViewer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

/// Runs the event loop for ms milliseconds.
void runFor(QApplication& app, int ms)
{
    QTimer::singleShot(ms, &app, &QApplication::quit);
    app.exec();
}

/// Lets the window settle (start-up work, which under a sanitizer or on a loaded machine takes
/// seconds, is not idle time: at least 3 s and until one second used under 5% of a core, at most
/// 40 s), then prints the CPU time of the idle stretch.
int measure(QApplication& app, int seconds)
{
    runFor(app, 2000);
    for (int i = 0; i < 38; ++i) {
        const double before = processCpuMs();
        runFor(app, 1000);
        if (processCpuMs() - before < 50.0)
            break;
    }
    const double cpu0 = processCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    runFor(app, seconds * 1000);
    const double cpu = processCpuMs() - cpu0;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("RESULT cpu_ms=%.1f wall_ms=%.1f\n", cpu, wall);
    std::fflush(stdout);
    return 0;
}

int runOurs(int argc, char** argv, int seconds)
{
    // A private copy of the shipped runtime folder: the editor writes its logs and the project
    // beside its data.
    const fs::path root = fs::temp_directory_path() / ("bench_idle_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "log");
    fs::create_directories(root / "Projects");
    fs::copy(fs::path(MX_RUNTIME_DIR) / "data", root / "data", fs::copy_options::recursive);
    fs::current_path(root);

    initBuiltInResources();
    QApplication app(argc, argv);
    int result = 1;
    {
        MxEditor editor;
        editor.applyStoredLanguage();
        editor.resize(1400, 900);
        editor.createProject(ProjectType_2D3D, "idle");
        editor.show();
        runFor(app, 500);
        TreeViewController& tree = editor.treeController();
        if (QTreeWidgetItem* group = tree.groupRow(TreeGroup_2D)) {
            editor.form()->p_tree_scene->clearSelection();
            group->setSelected(true);
            if (QTreeWidgetItem* row = tree.onTreeViewAddItem(-1))
                tree.selectItemByName(row->text(0).toStdString());
        }
        BaseMeshViewer* views[3] = {editor.form()->p_frontView, editor.form()->p_leftView,
                                    editor.form()->p_freeView};
        int before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = views[i]->paintCount();
        result = measure(app, seconds);
        std::printf("frames painted while idle (front, left, free):");
        for (int i = 0; i < 3; ++i)
            std::printf(" %d", views[i]->paintCount() - before[i]);
        std::printf("\n");
        editor.treeController().setModified(false);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return result;
}

int runPeer(int argc, char** argv, int seconds)
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* tree = new QTreeWidget(central);
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList(QStringLiteral("2D"))));
    layout->addWidget(tree);
    layout->addWidget(new QLabel(QStringLiteral("A bare Qt widgets window"), central));
    layout->addWidget(new QPushButton(QStringLiteral("OK"), central));
    window.setCentralWidget(central);
    window.resize(1400, 900);
    window.show();
    return measure(app, seconds);
}

/// Starts program with args and the environment, waits, and returns its "RESULT" CPU time in
/// ms (negative on failure).
double runChild(const std::string& program, const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n = 0;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, std::size_t(n));
    close(fds[0]);
    if (rc != 0)
        return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto at = out.rfind("RESULT cpu_ms=");
    if (at == std::string::npos)
        return -1.0;
    return std::atof(out.c_str() + at + 14);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--ours")
        return runOurs(argc, argv, std::atoi(argv[2]));
    if (argc >= 3 && std::string(argv[1]) == "--peer")
        return runPeer(argc, argv, std::atoi(argv[2]));

    const benchstats::LoadReport load;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const pid_t xvfb = benchdisplay::startXvfb();
    benchdisplay::ensureRuntimeDir("bench_idle");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<double> ours;
    std::vector<double> peer;
    std::printf("idle for %d s per run, %d rounds, display %s\n", seconds, rounds, std::getenv("DISPLAY"));
    for (int r = 0; r < rounds; ++r) {
        const double o = runChild(self, {"--ours", std::to_string(seconds)});
        const double p = runChild(self, {"--peer", std::to_string(seconds)});
        std::printf("round %d: editor %.1f ms CPU, bare Qt window %.1f ms CPU\n", r + 1, o, p);
        std::fflush(stdout);
        if (o >= 0.0)
            ours.push_back(o);
        if (p >= 0.0)
            peer.push_back(p);
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    if (ours.empty() || peer.empty()) {
        std::printf("a run failed: no result\n");
        return 1;
    }
    const double om = median(ours);
    const double pm = median(peer);
    std::printf("editor (2D&3D project open):  min %.1f ms  median %.1f ms  = %.2f%% of one core\n",
                *std::min_element(ours.begin(), ours.end()), om, 100.0 * om / (seconds * 1000.0));
    std::printf("bare Qt widgets window:       min %.1f ms  median %.1f ms  = %.2f%% of one core\n",
                *std::min_element(peer.begin(), peer.end()), pm, 100.0 * pm / (seconds * 1000.0));
    std::printf("ratio editor / bare window (median): %.2f\n", pm > 0.0 ? om / pm : 0.0);
    return 0;
}
