// The editor started as a user starts it: the chooser comes up alone, without the main window (it
// is built when a project is opened or created) and without the live preview's face-tracking
// library (dlib and BLAS behind it), which only the first use of the preview loads; the log and
// the start marker are there before any project, and the first project made from the chooser
// gets the template the user chose.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <rapidjson/document.h>

#include <xcb/xcb.h>

#include <unistd.h>

#include "AppTestSupport.h"
#include "app/CreateProjectDialog.h"
#include "app/MxEditor.h"
#include "app/PreChoiceController.h"
#include "app/StartUp.h"
#include "core/MainDataHolder.h"
#include "platform/tavo/tavo.h"
#include "support/HolderReset.h"
#include "ui_CreateProjectUI.h"
#include "ui_PreChoice.h"
#include "views/BaseMeshViewer.h"
#include "views/ScriptDebugDialog.h"

namespace fs = std::filesystem;
using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// The text of /proc/<pid>/maps: every file the process has mapped.
std::string mappedFiles(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// CPU seconds the process has used so far (user + system); -1 when unknown.
double cpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return fields ? double(user + system) / double(sysconf(_SC_CLK_TCK)) : -1.0;
}

/// Waits until the process has used at most 50 ms of CPU over a whole second (it has nothing left
/// to do); false when that does not happen within the time.
bool waitUntilQuiet(qint64 pid, std::chrono::steady_clock::time_point end)
{
    double before = cpuSeconds(pid);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double now = cpuSeconds(pid);
        if (now < 0)
            return false;
        if (now - before <= 0.05)
            return true;
        before = now;
    }
    return false;
}

/// Watches the display for a top-level window being mapped.
class MapWatch
{
public:
    MapWatch() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }
    ~MapWatch() { xcb_disconnect(m_c); }

    /// True once a window that is no menu or tooltip has been mapped, within the time.
    bool waitForMap(std::chrono::steady_clock::time_point end)
    {
        while (!xcb_connection_has_error(m_c) && std::chrono::steady_clock::now() < end) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                                    && !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
                free(event);
                if (mapped)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    xcb_connection_t *m_c;
};

TEST(Startup, TheRunningEditorHasNotLoadedThePreviewLibrary)
{
    MX_NEED_DISPLAY();
    mxtest::TempRoot root;
    apptest::prepareRuntimeRoot(root);
    MapWatch watch;
    QProcess editor;
    editor.setWorkingDirectory(QString::fromStdString(root.path()));
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QString::fromStdString(std::string(MX_RUNTIME_DIR) + "/MxEditor"), {});
    ASSERT_TRUE(editor.waitForStarted(30000));
    ASSERT_TRUE(watch.waitForMap(std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << "the chooser did not come up";
    // Whatever the editor does after the chooser is up (a main window built there and then) is
    // done once it is quiet.
    ASSERT_TRUE(waitUntilQuiet(editor.processId(), std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << "the editor did not settle";
    ASSERT_EQ(editor.state(), QProcess::Running);
    // The main window makes the default project folder when it is built.
    EXPECT_FALSE(fs::exists(root.file("Projects/default"))) << "the main window was built before it was needed";
    const std::string maps = mappedFiles(editor.processId());
    editor.kill();
    editor.waitForFinished(10000);
    ASSERT_NE(maps.find("libQt5Widgets"), std::string::npos) << "the maps could not be read";
    for (const char* lib : {"libtavo.so", "libdlib"})
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is loaded at start-up";
}

/// The editor started in a copy of the shipped runtime folder exactly as main starts it (the
/// chooser over a main window not yet built), with the templates "default" and "A" installed
/// and "A" stored as the last template chosen.
class StartedEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MX_NEED_DISPLAY();
        prepareRuntimeRoot(m_root);
        const fs::path templates = m_root.file("data/tools/templates");
        for (const auto& entry : fs::directory_iterator(templates)) {
            if (entry.path().filename() != "default")
                fs::remove_all(entry.path());
        }
        fs::copy(templates / "default", templates / "A", fs::copy_options::recursive);
        m_root.write("data/config/mxconfig.json",
                     "{\"ProjectConfig\":{\"ProjectType\":3,\"BodyType\":1,\"BundleType\":-1,"
                     "\"TemplateName\":\"A\"}}");
        // The marker of a last run that ended normally.
        m_root.write("log/state.txt", "2");
        plant();
        m_start = std::make_unique<StartUp>();
    }
    void TearDown() override
    {
        if (m_start && m_start->mainWindow())
            m_start->mainWindow()->hide();
        m_start.reset();
        // The edit views' scene is process-wide: the next test's window starts from an empty one,
        // as the first window of a process does.
        BaseMeshViewer::detachAll();
        mxTestReset();
    }

    /// Puts what the test needs into the folder before the editor starts.
    virtual void plant() {}

    /// A member of the "ProjectConfig" object of the stored configuration; empty when missing.
    std::string storedTemplateName() const
    {
        rapidjson::Document doc;
        doc.Parse(mxtest::TempRoot::read(m_root.file("data/config/mxconfig.json")).c_str());
        if (!doc.IsObject() || !doc.HasMember("ProjectConfig") || !doc["ProjectConfig"].IsObject())
            return std::string();
        const auto& config = doc["ProjectConfig"];
        return config.HasMember("TemplateName") && config["TemplateName"].IsString()
                   ? config["TemplateName"].GetString()
                   : std::string();
    }

    mxtest::TempRoot m_root;
    mxtest::HolderReset m_holderReset;
    FakePrompt m_prompt;
    PromptGuard m_guard{&m_prompt};
    std::unique_ptr<StartUp> m_start;
};

} // namespace

TEST_F(StartedEditor, LogAndStartMarkerAreWrittenBeforeAnyProject)
{
    m_start->chooser().show();
    QTest::qWait(50);
    EXPECT_EQ(m_start->mainWindow(), nullptr) << "the main window waits for a project";
    EXPECT_EQ(mxtest::TempRoot::read(m_root.file("log/state.txt")), "1");
    EXPECT_TRUE(fs::is_regular_file(m_root.file("log/log.txt")));
    const std::string log = mxtest::TempRoot::read(m_root.file("log/log.txt"));
    EXPECT_NE(log.find(m_root.path()), std::string::npos) << "the log names the working folder:\n" << log;
    m_start->chooser().hide();
}

/// A project file the editor refuses (it has no "projectname"), listed by the chooser.
class RefusedAtStart : public StartedEditor
{
protected:
    void plant() override { m_bad = m_root.write("Projects/bad/bad.mxproj", "{\"projecttype\":3}"); }
    std::string m_bad;
};

TEST_F(RefusedAtStart, TheWarningComesWithoutTheMainWindowBehindIt)
{
    PreChoiceController& chooser = m_start->chooser();
    chooser.show();
    QTreeWidgetItem* top = chooser.form()->p_tree_recent->topLevelItem(0);
    ASSERT_EQ(top->childCount(), 1);
    ASSERT_EQ(top->child(0)->text(0), QStringLiteral("bad"));
    const std::function<void()> routes[] = {
        [&] { chooser.onTreeViewAction(top->child(0), 0); },
        [&] {
            m_prompt.files = {QString::fromStdString(m_bad)};
            chooser.OnOpenProject();
        },
    };
    for (const auto& route : routes) {
        m_prompt.asked.clear();
        route();
        ASSERT_EQ(m_prompt.asked.size(), 1u);
        EXPECT_TRUE(m_prompt.asked[0].text.contains(QStringLiteral("projectname"))) << m_prompt.asked[0].text.toStdString();
        // Not built, so never shown behind the box.
        EXPECT_EQ(m_start->mainWindow(), nullptr);
        EXPECT_TRUE(chooser.isVisible());
    }
}

/// A project made from the chooser of a fresh start: the template the user picks (none: the
/// preselected one), the new project's name and the template it must get.
struct FirstProject
{
    const char* choice;
    const char* name;
    const char* expected;
};

class FirstProjectFromTheChooser : public StartedEditor, public ::testing::WithParamInterface<FirstProject>
{
};

TEST_P(FirstProjectFromTheChooser, ListsTheTemplatesAndKeepsTheChoice)
{
    const FirstProject c = GetParam();
    PreChoiceController& chooser = m_start->chooser();
    chooser.show();

    QStringList listed;
    QString preselected;
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<CreateProjectDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QComboBox* list = dialog->form()->p_combo_temp;
        for (int i = 0; i < list->count(); ++i)
            listed << list->itemText(i);
        preselected = list->currentText();
        if (c.choice)
            list->setCurrentIndex(list->findText(QString::fromLatin1(c.choice)));
        dialog->form()->p_lineEdit_name->setText(QString::fromLatin1(c.name));
        dialog->form()->p_btn_ok->click();
    });
    chooser.form()->p_btn_newproject->click();

    EXPECT_EQ(listed, (QStringList{QStringLiteral("default"), QStringLiteral("A")}));
    EXPECT_EQ(preselected, QStringLiteral("A"));
    EXPECT_TRUE(m_prompt.asked.empty()) << m_prompt.lines().front();
    ASSERT_NE(m_start->mainWindow(), nullptr);
    EXPECT_TRUE(m_start->mainWindow()->isVisible());
    EXPECT_FALSE(chooser.isVisible());

    const std::string file = m_root.file(std::string("Projects/") + c.name + "/" + c.name + ".mxproj");
    rapidjson::Document project;
    project.Parse(mxtest::TempRoot::read(file).c_str());
    ASSERT_TRUE(project.IsObject()) << file;
    ASSERT_TRUE(project.HasMember("template") && project["template"].IsString());
    // The project names its template's folder below data/tools/templates.
    std::string templ = project["template"].GetString();
    std::replace(templ.begin(), templ.end(), '\\', '/');
    const std::string tail = std::string("tools/templates/") + c.expected;
    EXPECT_TRUE(templ.size() >= tail.size() && templ.compare(templ.size() - tail.size(), tail.size(), tail) == 0)
        << templ;
    EXPECT_EQ(storedTemplateName(), c.expected);

    // The window's script console is titled in the interface language (Chinese until chosen).
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QString::fromStdString(m_root.file("data/language/cn.qm"))));
    const QString title = chinese.translate("ScriptDialogUI", "JavaScript Console");
    ASSERT_FALSE(title.isEmpty());
    int consoles = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<ScriptDebugDialog*>(w)) {
            ++consoles;
            EXPECT_EQ(w->windowTitle(), title);
        }
    }
    EXPECT_EQ(consoles, 1);
}

INSTANTIATE_TEST_SUITE_P(Start, FirstProjectFromTheChooser,
                         ::testing::Values(FirstProject{nullptr, "made", "A"},
                                           // the default project's name: its folder is made by
                                           // the main window, built after the dialog accepted it
                                           FirstProject{"default", "default", "default"}));
