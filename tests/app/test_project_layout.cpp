// Every project starts from the window's own state. Whatever project was open before, whatever the
// user did in it (a view maximised or dragged, a pack mode picked, the phone turned, an item shown
// in the attribute panel) and whichever language was switched, a project opened or created shows
// the window exactly as a window just started shows the same project: each page, row, button and
// combo shown, hidden, enabled and set alike, the tree's groups offered alike, the views set up
// and framed alike. The layout the project's type asks for is checked on its own as well.
//
// CI runs a fixed seed and a few sequences. MX_LAYOUT_CASES, MX_LAYOUT_SIZE and MX_LAYOUT_SEED (or
// RapidCheck's own RC_PARAMS) run more. A failure shrinks to a short list of steps: keep it as a
// row of ProjectLayout.Sequences. MX_LAYOUT_VERBOSE=1 prints each step, MX_LAYOUT_TRACE=1 lets the
// editor's console lines through.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include "AppTestSupport.h"
#include "WindowFixture.h"
#include "app/CreateProjectDialog.h"
#include "app/MxEditor.h"
#include "app/MxEditorForm.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "platform/tavo/tavo.h"
#include "tree/TreeViewController.h"
#include "views/BaseMeshViewer.h"
#include "views/mxtavowidget.h"
#include "ui_CreateProjectUI.h"

using namespace apptest;

namespace {

const auto* const g_offline = ::testing::AddGlobalTestEnvironment(new OfflineReleaseCheck);

/// The projects a step opens or creates.
enum Kind
{
    Open2D3D,
    OpenAvixMale,
    OpenAvixFemaleArt,
    OpenSarvik,
    New2D3D,
    NewSarvik,
    KindCount
};

struct KindInfo
{
    const char* name;
    const char* members;  ///< of the project file; null: made with New Project
    int type;             ///< the project type the window works with
};

const KindInfo kKinds[KindCount] = {
    {"open 2D&3D", ",\"projecttype\":3", ProjectType_2D3D},
    {"open Avix Male", ",\"projecttype\":4,\"body\":1", ProjectType_Avix},
    {"open Avix FemaleArt", ",\"projecttype\":4,\"bundletype\":0,\"body\":8", ProjectType_Avix},
    {"open Sarvik", ",\"projecttype\":16", ProjectType_Sarvik},
    {"new 2D&3D", nullptr, ProjectType_2D3D},
    {"new Sarvik", nullptr, ProjectType_Sarvik},
};

const char* languageName(int language) { return language == language::English ? "English" : "Chinese"; }

/// What the window shows, one fact a line: "<object> <property>" -> value.
using Facts = std::map<std::string, std::string>;

std::string yes(bool b) { return b ? "yes" : "no"; }

std::string rounded(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::fabs(v) < 0.005f ? 0.0f : v);
    return text;
}

std::string vec(const Vec3f& v) { return rounded(v.x) + "," + rounded(v.y) + "," + rounded(v.z); }

std::string matrix(const float* m, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + rounded(m[i]);
    return out;
}

void rowFacts(Facts& f, const std::string& key, QTreeWidgetItem* row)
{
    f[key + " text"] = row->text(0).toStdString();
    f[key + " hidden"] = yes(row->isHidden());
    f[key + " disabled"] = yes(row->isDisabled());
    f[key + " tooltip"] = row->toolTip(0).toStdString();
    f[key + " expanded"] = yes(row->isExpanded());
    f[key + " selected"] = yes(row->isSelected());
    f[key + " drag"] = yes(row->flags() & Qt::ItemIsDragEnabled);
    f[key + " children"] = std::to_string(row->childCount());
    for (int i = 0; i < row->childCount(); ++i)
        rowFacts(f, key + "/" + std::to_string(i), row->child(i));
}

/// Everything of the window a project's type decides: every form widget's own shown and enabled
/// state, what the shown ones say and hold, the item tree's rows, the parameter board, the edit
/// views' settings and cameras, the shared scene's reference meshes and the preview's background.
Facts factsOf(MxEditor& editor)
{
    Facts f;
    Ui_MxEditorClass* ui = editor.form();
    for (QWidget* w : editor.findChildren<QWidget*>()) {
        const std::string name = w->objectName().toStdString();
        const bool board = name == "paramboard" || name == "g_param" || name == "m_param";
        if (name.rfind("p_", 0) != 0 && !board)
            continue;
        f[name + " hidden"] = yes(w->isHidden());
        // What a hidden page holds and says is set when an item shows it (the steps check the
        // rows a project's type decides on its page).
        if (!w->isVisibleTo(&editor))
            continue;
        f[name + " enabled"] = yes(w->isEnabled());
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            f[name + " index"] = std::to_string(combo->currentIndex());
            std::string entries;
            for (int i = 0; i < combo->count(); ++i)
                entries += combo->itemText(i).toStdString() + "|";
            f[name + " entries"] = entries;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            f[name + " text"] = button->text().toStdString();
            f[name + " checked"] = yes(button->isChecked());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            f[name + " text"] = edit->text().toStdString();
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            f[name + " text"] = spin->text().toStdString();
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            f[name + " page"] = std::to_string(tabs->currentIndex());
        }
        if (board)
            f[name + " rows"] = std::to_string(w->children().size());
    }
    f["parameter board"] = yes(ui->p_scrollArea->widget() &&
                               ui->p_scrollArea->widget()->objectName() == QLatin1String("paramboard"));

    QTreeWidget* tree = ui->p_tree_scene;
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        rowFacts(f, "group " + std::to_string(g), tree->topLevelItem(g));

    for (BaseMeshViewer* view : {ui->p_frontView, ui->p_leftView, ui->p_freeView}) {
        const std::string name = view->objectName().toStdString();
        f[name + " role"] = std::to_string(view->m_viewKind);
        f[name + " slot"] = std::to_string(view->m_viewIndex);
        f[name + " rotate"] = yes(view->m_rotateEnabled);
        f[name + " pan"] = yes(view->m_panEnabled);
        f[name + " flags"] = std::to_string(view->m_drawFlags);
        f[name + " gizmo"] = std::to_string(view->m_gizmoAxes);
        // (The projection follows the view's size, which the layout decides.)
        f[name + " camera"] = matrix(view->m_camera.getModelViewMatrix().m, 16) + " " + vec(view->m_camera.getScale());
        f[name + " framing"] = matrix(view->m_viewNode.getMatrix().m, 16);
    }
    std::vector<std::string> scene;
    for (const auto& entry : BaseMeshViewer::m_share_nodes_set) {
        ObjMesh* mesh = entry.second;
        scene.push_back((mesh ? mesh->getName() : std::string("?")) + (mesh && mesh->isVisible() ? "" : " (hidden)"));
        if (mesh && mesh->getName() == "phone" && entry.first)
            f["phone frame"] = vec(entry.first->getTranslation()) + " " + vec(entry.first->getScale()) + " " +
                               matrix(entry.first->getRotation().m, 9);
    }
    std::sort(scene.begin(), scene.end());
    for (const std::string& mesh : scene)
        f["scene"] += mesh + "|";
    f["preview background"] = std::to_string(ui->p_tavoView->m_background.getWidth()) + "x" +
                              std::to_string(ui->p_tavoView->m_background.getHeight());
    for (QAction* a : {ui->actionWebp, ui->actionEtc, ui->actionEtc_high_quality})
        f[a->objectName().toStdString() + " checked"] = yes(a->isChecked());
    return f;
}

/// The facts that differ, one a line: "fact: got ... want ...".
std::string difference(const Facts& got, const Facts& want)
{
    std::ostringstream o;
    auto g = got.begin();
    auto w = want.begin();
    while (g != got.end() || w != want.end()) {
        if (w == want.end() || (g != got.end() && g->first < w->first)) {
            o << g->first << ": \"" << g->second << "\", absent from a new window\n";
            ++g;
        } else if (g == got.end() || w->first < g->first) {
            o << w->first << ": absent, a new window has \"" << w->second << "\"\n";
            ++w;
        } else {
            if (g->second != w->second)
                o << g->first << ": \"" << g->second << "\", a new window has \"" << w->second << "\"\n";
            ++g, ++w;
        }
    }
    return o.str();
}

/// Lets the window's set-up timers (armed by an open or a create) run: a timer armed after them
/// with the same delay fires after them.
void settleSetUp()
{
    auto done = std::make_shared<bool>(false);
    QTimer::singleShot(100, [done] { *done = true; });
    if (!QTest::qWaitFor([done] { return *done; }, 30000))
        ADD_FAILURE() << "the window's event loop did not run its timers";
    QCoreApplication::processEvents();
}

/// The main window in a working folder of its own holding a copy of the runtime data, started as
/// the editor starts with the given language stored, and the projects the steps open.
class Session
{
public:
    explicit Session(int language)
        : m_quiet(setTraceSink(std::getenv("MX_LAYOUT_TRACE")
                                   ? TraceSink([](const std::string& line) { std::fputs(line.c_str(), stderr); })
                                   : TraceSink([](const std::string&) {})))
    {
        resetProcessState();
        prepareRuntimeRoot(m_root);
        language::store(m_root.file("data/config/mxconfig.json"), language);
        for (int k = 0; k < KindCount; ++k)
            if (kKinds[k].members)
                m_files[k] = m_root.write("Projects/k" + std::to_string(k) + "/k" + std::to_string(k) + ".mxproj",
                                          "{\"projectname\":\"k" + std::to_string(k) + "\"" + kKinds[k].members + "}");
        m_prompt.answerWhenExhausted = 1;  // "No": the edits of the project before are not saved
        m_guard = std::make_unique<PromptGuard>(&m_prompt);
        m_editor = std::make_unique<MxEditor>();
        m_editor->resize(1400, 900);
        m_editor->show();
        if (!QTest::qWaitForWindowExposed(m_editor.get()))
            ADD_FAILURE() << "the window was not shown";
        settleSetUp();
    }
    ~Session()
    {
        m_editor->hide();
        m_editor->treeController().clearCurrentProject();
        m_editor.reset();
        m_guard.reset();
        resetProcessState();
        setTraceSink(m_quiet);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    MxEditor& editor() { return *m_editor; }
    /// Every message box text so far, one a line.
    std::string said() const
    {
        std::string out;
        for (const auto& a : m_prompt.asked)
            out += a.text.toStdString() + "\n";
        return out;
    }
    Ui_MxEditorClass* ui() { return m_editor->form(); }

    /// Opens the project of kind k with Open Project, or makes one of its type with New Project
    /// (a new name each time), and lets the window finish its set-up. False when no project
    /// came of it.
    bool project(int k)
    {
        std::string name = "k" + std::to_string(k);
        if (kKinds[k].members) {
            m_prompt.files = {QString::fromStdString(m_files[k])};
            ui()->actionOpen_Project->trigger();
        } else {
            name = "made" + std::to_string(m_made++);
            const QString type = kKinds[k].type == ProjectType_Sarvik ? QStringLiteral("Sarvik") : QStringLiteral("2D&3D");
            // The dialog is modal: the steps are taken from the window's event loop.
            bool answered = false;
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* dialog = qobject_cast<CreateProjectDialog*>(QApplication::activeModalWidget());
                if (!dialog || answered)
                    return;
                answered = true;
                QComboBox* types = dialog->form()->p_combo_type;
                types->setCurrentIndex(types->findText(type));
                dialog->form()->p_lineEdit_name->setText(QString::fromStdString(name));
                dialog->form()->p_btn_ok->click();
            });
            poll.start();
            ui()->actionNew_Project->trigger();
            poll.stop();
        }
        settleSetUp();
        return MainDataHolder::getInstance()->m_projectName == name;
    }
    /// The language picked in the Language menu.
    void language(int language)
    {
        (language == language::English ? ui()->actionEnglish : ui()->actionChinese)->trigger();
        QCoreApplication::processEvents();
    }

private:
    TraceSink m_quiet;  ///< the sink before the session's traces were silenced

public:
    mxtest::TempRoot m_root;
    FakePrompt m_prompt;

private:
    std::unique_ptr<PromptGuard> m_guard;
    std::unique_ptr<MxEditor> m_editor;
    std::map<int, std::string> m_files;
    int m_made = 0;
};

/// What a new window shows after opening or creating each kind of project in each language.
const Facts& freshFacts(int kind, int language)
{
    static std::map<std::pair<int, int>, Facts> cache;
    const auto key = std::make_pair(kind, language);
    auto found = cache.find(key);
    if (found == cache.end()) {
        Session s(language);
        s.project(kind);
        found = cache.emplace(key, factsOf(s.editor())).first;
    }
    return found->second;
}

/// Computes every new window's facts while no other window lives (the scene and the data holder
/// are process-wide).
void prepareFreshFacts()
{
    for (int k = 0; k < KindCount; ++k)
        for (int language : {language::Chinese, language::English})
            freshFacts(k, language);
}

/// What is wrong with the window, one line a fault.
struct Problems
{
    std::ostringstream text;
    void check(bool ok, const std::string& what)
    {
        if (!ok)
            text << what << "\n";
    }
    std::string str() const { return text.str(); }
};

/// The layout a project type asks for, checked on its own: the views shown and set up, the
/// attribute rows a type hides or offers, the tree's groups, the pack mode.
void checkTypeLayout(Session& s, int type, Problems& p)
{
    Ui_MxEditorClass* ui = s.ui();
    const bool sarvik = type == ProjectType_Sarvik, avix = type == ProjectType_Avix;
    p.check(ui->p_avix_view->isHidden(), "p_avix_view is shown");
    p.check(ui->p_frontView->isHidden() == sarvik, "p_frontView is shown as in another type");
    p.check(ui->p_leftView->isHidden() == sarvik, "p_leftView is shown as in another type");
    p.check(!ui->p_freeView->isHidden(), "p_freeView is hidden");
    p.check(!ui->p_tavoView->isHidden(), "p_tavoView is hidden");
    for (QPushButton* b : {ui->p_btn_free_maximize, ui->p_btn_front_maximize, ui->p_btn_left_maximize,
                           ui->p_btn_tavo_maximize})
        p.check(b->text() == QStringLiteral("+"), b->objectName().toStdString() + " does not say \"+\"");
    p.check(ui->p_freeView->m_rotateEnabled == !sarvik, "the free view's rotation is that of another type");
    p.check(ui->p_freeView->m_panEnabled, "the free view does not pan");
    p.check(ui->p_Attr2ds->isHidden(), "p_Attr2ds is shown");
    p.check(ui->p_g_physical->isHidden(), "p_g_physical is shown");
    // The "Bind to 3D" row: an avatar's animation binds to no mesh; every other project's do.
    p.check(ui->p_g_item_anim->isHidden() == avix, avix ? "p_g_item_anim is offered" : "p_g_item_anim is hidden");
    // The pack mode starts on "Auto".
    p.check(ui->p_cmb_pack->currentIndex() == 0,
            "the pack mode is " + ui->p_cmb_pack->currentText().toStdString() + ", not the first entry");
    // A Sarvik project edits its one picture; the others their groups of items.
    TreeViewController& tree = s.editor().treeController();
    for (QPushButton* b : {ui->p_btn_add_item, ui->p_btn_delete_item, ui->p_btn_moveup_item, ui->p_btn_movedown_item})
        p.check(b->isEnabled() == !sarvik, b->objectName().toStdString() + " enabled as in another type");
    const bool offered[5] = {bool(type & 1), bool(type & 1), bool(type & (2 | 4)), bool(type & (2 | 4)), bool(type & 16)};
    for (int g = 0; g < 5; ++g) {
        QTreeWidgetItem* row = tree.groupRow(g);
        if (!row) {
            p.check(false, "no group row " + std::to_string(g));
            continue;
        }
        const std::string name = "group row " + row->text(0).toStdString();
        p.check(row->isDisabled() == (sarvik ? g != TreeGroup_Sarvik : g == TreeGroup_Sarvik),
                name + (row->isDisabled() ? " is disabled" : " is enabled"));
        // A group the type does not offer says so; one it offers says nothing of the kind.
        p.check(row->toolTip(0).isEmpty() == offered[g], name + " has the tooltip \"" + row->toolTip(0).toStdString() + "\"");
    }
    // The phone frame stands upright before the reference head (2D, 3D and Sarvik projects).
    if (!avix) {
        bool found = false;
        for (const auto& entry : BaseMeshViewer::m_share_nodes_set)
            if (entry.second && entry.second->getName() == "phone" && entry.first) {
                found = true;
                p.check(vec(entry.first->getTranslation()) == vec(Vec3f(0, 7, 515)), "the phone frame is moved");
                p.check(matrix(entry.first->getRotation().m, 9) == matrix(Mat3f().m, 9), "the phone frame is turned");
            }
        p.check(found, "no phone frame in the scene");
    }
}

// ---- steps ------------------------------------------------------------------------------------------

/// One thing the user does.
struct Step
{
    enum Kind
    {
        Project,   ///< a: which kind of project is opened or created
        Language,  ///< a: 0 Chinese, 1 English
        PackMode,  ///< a: the pack mode picked, 1 or 2
        Maximize,  ///< a: which view's "+" is clicked (0 free, 1 front, 2 left, 3 preview)
        Landscape, ///< the edit views' phone turned to landscape
        Drag,      ///< a: the view turned, moved and zoomed with the mouse (0 free, 1 front)
        AddItem,   ///< a: the group an item is added to (an item the project's type offers) and shown
        Count
    };
    int kind = Project;
    int a = 0;
};

std::string show(const Step& s)
{
    static const char* const names[] = {"Step::Project", "Step::Language", "Step::PackMode",
                                        "Step::Maximize", "Step::Landscape", "Step::Drag", "Step::AddItem"};
    return "{" + std::string(names[s.kind]) + ", " + std::to_string(s.a) + "}";
}

/// What the window should be: the last project command and the language, and whether anything
/// but a language switch happened since that command.
struct Model
{
    int kind = -1;  ///< no project yet
    int language = language::Chinese;
    bool untouched = true;
    int type() const { return kind < 0 ? 0 : kKinds[kind].type; }
};

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

/// The groups an item can be added to in a project of type t.
std::vector<int> addableGroups(int t)
{
    if (t == ProjectType_2D3D)
        return {TreeGroup_2D, TreeGroup_AR, TreeGroup_3D, TreeGroup_Anim};
    if (t == ProjectType_Avix)
        return {TreeGroup_Anim};
    return {};
}

bool valid(const Model& m, const Step& s)
{
    switch (s.kind) {
    case Step::Project:
        return s.a >= 0 && s.a < KindCount;
    case Step::Language:
        return s.a == 0 || s.a == 1;
    case Step::PackMode:
        return s.a == 1 || s.a == 2;
    case Step::Maximize:
        return s.a >= 0 && s.a < 4 && m.kind >= 0;
    case Step::Landscape:
        return m.kind >= 0 && m.type() != ProjectType_Avix;
    case Step::Drag:
        return (s.a == 0 || s.a == 1) && m.kind >= 0;
    case Step::AddItem: {
        const std::vector<int> groups = addableGroups(m.type());
        return std::find(groups.begin(), groups.end(), s.a) != groups.end();
    }
    default:
        return false;
    }
}

void applyModel(Model& m, const Step& s)
{
    if (s.kind == Step::Project) {
        m.kind = s.a;
        m.untouched = true;
    } else if (s.kind == Step::Language) {
        m.language = s.a == 1 ? language::English : language::Chinese;
    } else {
        m.untouched = false;
    }
}

/// Runs a step in the session; what is wrong with the window after it, empty when nothing.
std::string runStep(const Model& before, Session& s, const Step& step)
{
    Model m = before;
    applyModel(m, step);
    Ui_MxEditorClass* ui = s.ui();
    Problems p;
    switch (step.kind) {
    case Step::Project:
        if (!s.project(step.a))
            return std::string(kKinds[step.a].name) + " failed: " + s.said();
        break;
    case Step::Language:
        s.language(m.language);
        // Every fixed combo shows its first entry again; the pack mode is "Auto".
        p.check(ui->p_cmb_pack->currentIndex() == 0,
                "after the switch the pack mode is " + ui->p_cmb_pack->currentText().toStdString());
        break;
    case Step::PackMode:
        ui->p_cmb_pack->setCurrentIndex(step.a);
        break;
    case Step::Maximize: {
        QPushButton* buttons[4] = {ui->p_btn_free_maximize, ui->p_btn_front_maximize, ui->p_btn_left_maximize,
                                   ui->p_btn_tavo_maximize};
        QTest::mouseClick(buttons[step.a], Qt::LeftButton);
        break;
    }
    case Step::Landscape:
        s.editor().setPreviews2Landscape();
        break;
    case Step::Drag: {
        BaseMeshViewer* view = step.a == 0 ? ui->p_freeView : ui->p_frontView;
        if (!view->isVisible())
            break;  // a Sarvik project has no front view
        const QPoint from(view->width() / 2, view->height() / 2), to = from + QPoint(40, 25);
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            sendMouse(view, QEvent::MouseButtonPress, from, button, button);
            sendMouse(view, QEvent::MouseMove, to, Qt::NoButton, button);
            sendMouse(view, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        }
        QWheelEvent wheel(QPointF(from), QPointF(view->mapToGlobal(from)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &wheel);
        break;
    }
    case Step::AddItem: {
        QTreeWidgetItem* row = addRow(s.editor(), step.a);
        if (!row)
            return "no row was added to group " + std::to_string(step.a);
        s.editor().treeController().selectItemByName(s.editor().treeController().itemOf(row)->getName());
        QCoreApplication::processEvents();
        // The page of the item's kind, and on the animation page the rows the project's type
        // offers: an avatar's animation binds to no mesh, every other one's can.
        QTabWidget* pages[4] = {ui->p_Attr2ds, ui->p_AttrArs, ui->p_Attr3ds, ui->p_AttrAnims};
        for (int g = 0; g < 4; ++g)
            p.check(pages[g]->isVisible() == (g == step.a),
                    pages[g]->objectName().toStdString() + (pages[g]->isVisible() ? " is shown" : " is hidden"));
        p.check(!ui->p_AttrSarv->isVisible(), "p_AttrSarv is shown");
        if (step.a == TreeGroup_Anim) {
            p.check(ui->p_g_item_anim->isVisible() == (m.type() != ProjectType_Avix),
                    ui->p_g_item_anim->isVisible() ? "an avatar's animation offers \"Bind to 3D\""
                                                   : "the animation page has no \"Bind to 3D\" row");
            p.check(!ui->p_g_physical->isVisible(), "p_g_physical is shown");
        }
        break;
    }
    default:
        break;
    }
    if (m.kind >= 0 && (step.kind == Step::Project || (step.kind == Step::Language && m.untouched))) {
        const std::string where = std::string(kKinds[m.kind].name) + " in " + languageName(m.language);
        if (step.kind == Step::Project)
            checkTypeLayout(s, m.type(), p);
        const std::string diff = difference(factsOf(s.editor()), freshFacts(m.kind, m.language));
        p.check(diff.empty(), where + ": the window differs from a new one showing the same project:\n" + diff);
    }
    return p.str();
}

struct StepCommand final : rc::state::Command<Model, Session>
{
    Step step;
    explicit StepCommand(Step s) : step(s) {}
    void checkPreconditions(const Model& m) const override { RC_PRE(valid(m, step)); }
    void apply(Model& m) const override { applyModel(m, step); }
    void run(const Model& m, Session& s) const override
    {
        if (std::getenv("MX_LAYOUT_VERBOSE"))
            std::fprintf(stderr, "step %s\n", ::show(step).c_str());
        const std::string problems = runStep(m, s, step);
        if (!problems.empty())
            RC_FAIL(problems);
    }
    void show(std::ostream& os) const override { os << ::show(step); }
};

rc::Gen<Step> genStep(const Model& m)
{
    using namespace rc;
    // Projects come often: what they inherit is the point. Sizes scale ranges: every kind and
    // argument is as likely in short sequences as in long ones.
    const std::vector<int> kinds = {Step::Project, Step::Project, Step::Project, Step::Language, Step::Language,
                                    Step::PackMode, Step::Maximize, Step::Landscape, Step::Drag, Step::AddItem,
                                    Step::AddItem};
    return gen::mapcat(gen::resize(100, gen::elementOf(kinds)), [m](int kind) -> Gen<Step> {
        Gen<int> a = gen::inRange(0, 2);
        if (kind == Step::Project)
            a = gen::inRange(0, int(KindCount));
        else if (kind == Step::PackMode)
            a = gen::inRange(1, 3);
        else if (kind == Step::Maximize)
            a = gen::inRange(0, 4);
        else if (kind == Step::AddItem) {
            const std::vector<int> groups = addableGroups(m.type());
            a = groups.empty() ? gen::just(-1) : gen::elementOf(groups);
        }
        return gen::map(gen::resize(100, a), [kind](int v) { return Step{kind, v}; });
    });
}

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void replay(const std::vector<Step>& steps)
{
    Session s(language::Chinese);
    Model m;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + " " + show(steps[i]));
        ASSERT_TRUE(valid(m, steps[i])) << "the row's step cannot run here";
        const std::string problems = runStep(m, s, steps[i]);
        EXPECT_EQ(problems, "");
        applyModel(m, steps[i]);
    }
}

} // namespace

// The sequences a user meets first, and the shrunk failures of the property below.
TEST(ProjectLayout, Sequences)
{
    MX_NEED_DISPLAY();
    prepareFreshFacts();
    const int english = 1, chinese = 0;
    const struct
    {
        const char* what;
        std::vector<Step> steps;
    } rows[] = {
        // An avatar project hid the animation's "Bind to 3D" row for the rest of the run.
        {"Avix, 2D&3D, Sarvik, 2D&3D, Avix, 2D&3D",
         {{Step::Project, OpenAvixMale}, {Step::Project, Open2D3D}, {Step::Project, OpenSarvik},
          {Step::Project, New2D3D}, {Step::Project, OpenAvixFemaleArt}, {Step::AddItem, TreeGroup_Anim},
          {Step::Project, Open2D3D}, {Step::AddItem, TreeGroup_Anim}}},
        {"Sarvik made, then 2D&3D made, then Avix", {{Step::Project, NewSarvik}, {Step::Project, New2D3D},
                                                     {Step::Project, OpenAvixMale}}},
        // The pack mode kept "Step 1" or "Step 2" over a language switch.
        {"language switches between",
         {{Step::Project, OpenAvixMale}, {Step::Language, english}, {Step::Project, Open2D3D}, {Step::PackMode, 1},
          {Step::Language, chinese}, {Step::PackMode, 2}, {Step::Language, english}, {Step::Project, OpenSarvik},
          {Step::Language, chinese}, {Step::Project, OpenAvixMale}}},
        {"a view maximised, the phone turned, the views dragged, then other projects",
         {{Step::Project, Open2D3D}, {Step::Maximize, 1}, {Step::Landscape, 0}, {Step::Drag, 0}, {Step::Drag, 1},
          {Step::Project, OpenSarvik}, {Step::Maximize, 0}, {Step::Drag, 0}, {Step::Project, New2D3D},
          {Step::Drag, 0}, {Step::Project, OpenAvixMale}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        replay(row.steps);
    }
}

// Random sequences of projects opened and created, language switches and what the user does in
// between: after every open and create the window is that of a new window showing the project.
TEST(ProjectLayout, EverySequenceStartsEachProjectFromTheWindowsOwnState)
{
    MX_NEED_DISPLAY();
    prepareFreshFacts();
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    if (!std::getenv("RC_PARAMS")) {
        params.seed = std::uint64_t(envInt("MX_LAYOUT_SEED", 20260512));
        params.maxSuccess = envInt("MX_LAYOUT_CASES", 6);
        params.maxSize = envInt("MX_LAYOUT_SIZE", 14);
    }
    rc::detail::TestMetadata meta;
    meta.id = "ProjectLayout/EverySequenceStartsEachProjectFromTheWindowsOwnState";
    meta.description = "EverySequenceStartsEachProjectFromTheWindowsOwnState";
    const auto result = rc::detail::checkProperty(
        rc::detail::toProperty([] {
            Session s(language::Chinese);
            rc::state::check(Model(), s, [](const Model& m) {
                return rc::gen::map(genStep(m), [](const Step& st) {
                    return std::shared_ptr<const rc::state::Command<Model, Session>>(std::make_shared<StepCommand>(st));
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
