// The main window's project, language, texture-format, help and release-check commands.
#include "app/MxEditor.h"
#include "app/DesktopOpen.h"

#include <cstdio>
#include <filesystem>

#include <QComboBox>
#include <QDesktopServices>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

#include <rapidjson/document.h>

#include "app/CreateProjectDialog.h"
#include "app/Language.h"
#include "app/NetController.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ResourceManager.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/SafeWrite.h"
#include "platform/io/JsonParse.h"
#include "core/gui/StatusBarController.h"
#include "pack/PackController.h"
#include "pack/PackMemory.h"
#include "tree/ProjectRefusal.h"
#include "tree/LongTask.h"
#include "views/BaseMeshViewer.h"
#include "views/mxtavowidget.h"
#include "ui_MxEditor.h"

namespace fs = std::filesystem;

namespace {

/// The address of the online manual.
const char* const kOnlineHelpUrl = "https://github.com/mxeditor/MxEditor/wiki";
/// The releases page shown by a check that finds nothing newer.
const char* const kReleasesUrl = "https://github.com/mxeditor/MxEditor/releases";

bool parseJsonFile(const std::string& path, rapidjson::Document& doc)
{
    std::vector<char> bytes;
    if (!readFileBytes(path, bytes))
        return false;
    // Without recursion and with a depth limit: no file can exhaust the stack.
    return mx::parseJson(bytes.data(), bytes.size(), doc) && doc.IsObject();
}

std::string stringMember(const rapidjson::Document& doc, const char* name, const char* fallback)
{
    if (doc.IsObject() && doc.HasMember(name) && doc[name].IsString())
        return doc[name].GetString();
    return fallback;
}

struct Version
{
    int major = 0, minor = 0, patch = 0;
};

Version parseVersion(const std::string& text)
{
    Version v;
    std::sscanf(text.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.patch);
    return v;
}

} // namespace

// --- project lifecycle --------------------------------------------------------------------------

std::string MxEditor::resolveTemplateFolder(const std::string& stored, std::string* message)
{
    auto holder = MainDataHolder::getInstance();
    const std::string templates = holder->m_templatesPath;
    std::string name = toSlashPath(stored);
    // Project files written by older editors hold the whole folder; keep only what lies below
    // the templates folder.
    const std::string marker = "tools/templates/";
    const std::size_t at = name.rfind(marker);
    if (at != std::string::npos)
        name = name.substr(at + marker.size());
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.empty()) {
        if (message)
            *message = tr("project file names no template, using \"default\"").toStdString();
        return templates + "/default";
    }
    const fs::path rel(name);
    bool escapes = rel.is_absolute() || name.find(':') != std::string::npos;
    for (const fs::path& part : rel) {
        if (part == ".." || part == ".")
            escapes = true;
    }
    if (escapes) {
        if (message)
            *message = tr("template path '%1' refused, using \"default\"").arg(mx::verbatim(stored)).toStdString();
        return templates + "/default";
    }
    return templates + "/" + name;
}

bool MxEditor::settleUnsavedEdits()
{
    if (!m_treeController.isModified())
        return true;
    const int answer = Prompt::instance().ask(
        this, QMessageBox::Warning, QStringLiteral("MxEditor"),
        tr("save the changes of the project '%1' first?").arg(mx::verbatim(projectName())),
        {tr("Yes(&Y)"), tr("No(&N)"), tr("Cancel")}, 0, -1);
    if (answer == 1)
        return true;
    if (answer != 0) {
        mxTrace("canceled\n");
        return false;
    }
    if (saveProjectBeforeExit())
        return true;
    Prompt::instance().warn(this, QStringLiteral("MxEditor"),
                            tr("The project could not be saved. It stays open so that your changes "
                               "are not lost."));
    return false;
}

bool MxEditor::createProject(uint t, std::string name)
{
    mxTrace("create project begin %d,%s\n", int(t), name.c_str());
    auto holder = MainDataHolder::getInstance();
    if (!settleUnsavedEdits()) {
        mxTrace("create project end\n");
        return false;
    }
    // What the dialog and the creation change, to put back when no project comes of it.
    const ProjectSettings before = ProjectSettings::capture();
    if (t == 0) {
        CreateProjectDialog dialog(false);
        dialog.exec();
        // A dialog left without Ok has put the data holder back itself.
        t = dialog.isAccepted() ? uint(holder->m_projectType) : 0u;
        mxTrace("type:%d name:%s\n", int(t), dialog.projectName().c_str());
        name = dialog.projectName();
    }
    if (t == 0) {
        mxTrace("create project end\n");
        return false;
    }
    // The folder is made before anything of the open project is touched: a name that cannot be
    // a folder leaves the open project, its tree and its file as they were.
    const QString shown = QString::fromLocal8Bit(name.c_str());
    QString why = CreateProjectDialog::checkProjectName(shown);
    if (why.isEmpty() && TreeViewController::projectFolderTaken(name))
        why = tr("a folder or file of that name exists in Projects.");
    if (why.isEmpty() && !m_treeController.createProject(name))
        why = tr("its folder could not be made in %1.")
                  .arg(mx::verbatim(holder->m_projectsPath));
    if (!why.isEmpty()) {
        mxTrace("project %s not created\n", name.c_str());
        before.restore();
        before.restoreConfig();
        Prompt::instance().warn(nullptr, tr("warning"),
                                tr("Project '%1' could not be created: %2").arg(mx::verbatim(name), why));
        mxTrace("create project end\n");
        return false;
    }
    mxTrace("cur temp:%s\n", holder->m_template.c_str());
    // What the status bar said of the project before (a pack outcome stays until the next
    // message) is not said of this one.
    StatusBarController::instance()->clearMsg();
    holder->parseTemplate();
    m_treeController.clearCurrentProject();
    // The work memory kept for the closed project's imports and packs goes back to the system,
    // and the pictures its meshes drew.
    mxpack::releaseProjectMemory();
    releaseClosedProjectTextures();
    holder->m_projectType = std::int32_t(t);
    setupViews();
    m_lastProjectPath = joinPath(holder->m_projectsPath, "/" + name + "/" + name + ".mxproj");
    if (!m_treeController.saveProject())
        Prompt::instance().warn(nullptr, tr("warning"),
                                tr("The new project '%1' could not be saved.").arg(mx::verbatim(name)));
    followProjectWithSyncServer();
    mxTrace("create project end\n");
    return true;
}

bool MxEditor::createProject(uint t) { return createProject(t, std::string()); }
bool MxEditor::createProject() { return createProject(0, std::string()); }

bool MxEditor::readProjectFile(const std::string& path, mxproj::Project& record)
{
    mxproj::Refusal refusal;
    if (mxproj::readFile(path, record, &refusal))
        return true;
    mxTrace("%s refused: %s\n", path.c_str(), refusal.english().c_str());
    // The door's reasons name the file: it is not named twice.
    const QString why = mxproj::translated(refusal);
    Prompt::instance().warn(nullptr, tr("warning"),
                            mx::reasonNamesFile(refusal.arg1, path)
                                ? tr("The project could not be opened: %1").arg(why)
                                : tr("The project could not be opened: %1\n%2").arg(why, mx::verbatim(path)));
    return false;
}

bool MxEditor::openProject(std::string path)
{
    auto holder = MainDataHolder::getInstance();
    if (path.empty()) {
        const std::string start = joinPath(holder->m_rootPath, "Projects/");
        path = Prompt::instance()
                   .openFileName(nullptr, tr("Open Project"),
                                 QString::fromLocal8Bit(start.c_str()),
                                 QStringLiteral("allfiles(*.mxproj)"))
                   .toLocal8Bit()
                   .toStdString();
    }
    if (path.empty()) {
        mxTrace("canceled\n");
        return false;
    }
    path = toSlashPath(path);
    mxTrace("project path:%s\n", path.c_str());

    // Everything is checked before anything of the open project is touched.
    mxproj::Project record;
    if (!readProjectFile(path, record))
        return false;
    const int type = record.projecttype;
    if (type == ProjectType_Filter) {
        mxTrace("can not open this from here. project type %d\n", type);
        Prompt::instance().ask(nullptr, QMessageBox::Warning, tr("warning"),
                               tr("Filter project can not open this from here! Please restart "
                                  "MxEditor, and open this project from project pannel"),
                               {tr("Cancel")}, 0, 0);
        return false;
    }
    // The file will be opened: unsaved edits of the open project are settled first.
    if (!settleUnsavedEdits())
        return false;
    // What the status bar said of the project before (a pack outcome stays until the next
    // message) is not said of this one.
    StatusBarController::instance()->clearMsg();

    std::string message;
    // One template for the whole project: the folder the file names.
    const std::string folder = resolveTemplateFolder(record.templ, &message);
    holder->m_template = folder;
    holder->m_templatePath = folder;
    holder->m_templateName = fs::path(folder).filename().string();
    if (!message.empty()) {
        mxTrace("%s\n", message.c_str());
        StatusBarController::instance()->showMessage(message, 5000);
    }
    mxTrace("cur temp:%s\n", holder->m_template.c_str());

    mxTrace("current project type :%d\n", holder->m_projectType);
    m_treeController.clearCurrentProject();
    // The work memory kept for the closed project's imports and packs goes back to the system,
    // and the pictures its meshes drew.
    mxpack::releaseProjectMemory();
    releaseClosedProjectTextures();
    holder->m_projectType = ProjectType_2D3D;
    if (type == ProjectType_Sarvik || type == ProjectType_Avix)
        holder->m_projectType = type;
    holder->m_bundleType = record.bundletype;
    // A file without "body" keeps the body type held before.
    if (holder->m_projectType == ProjectType_Avix && record.hasBody) {
        const int body = record.body;
        holder->m_bodyType = (body >= 0 && body <= 8) ? body : BodyType_FemaleArt;
    }
    // The template's parameters, read for the project's own template and category.
    holder->parseTemplate();
    setupViews();
    mxTrace("new project type :%d\n", holder->m_projectType);
    m_lastProjectPath = path;
    const bool opened = m_treeController.openProject(path);
    followProjectWithSyncServer();
    if (!opened)
        return false;
    // A project made with a template this editor does not have: its parameters are not on the
    // board and its 3D items cannot be packed. Said now rather than at the first pack.
    std::error_code ec;
    if (!fs::is_directory(fs::path(folder), ec)) {
        mxTrace("template folder %s is not installed\n", folder.c_str());
        Prompt::instance().warn(
            this, tr("warning"),
            tr("The template \"%1\" of this project is not installed (%2): its parameters are not "
               "shown and its 3D items cannot be packed until the template folder is there.")
                .arg(mx::verbatim(holder->m_templateName), mx::verbatim(folder)));
    }
    return true;
}

bool MxEditor::openProject() { return openProject(std::string()); }

void MxEditor::releaseClosedProjectTextures()
{
    const auto dropped = ResourceManager::getInstance()->dropTexturesOutside(MainDataHolder::getInstance()->m_dataPath);
    for (BaseMeshViewer* view : {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView}) {
        const int slot = view->m_viewIndex;
        if (slot < 0 || slot >= ResourceManager::kContextSlots)
            continue;
        std::vector<unsigned int> ids;
        for (const auto& record : dropped)
            if (record[static_cast<std::size_t>(slot)] != 0)
                ids.push_back(record[static_cast<std::size_t>(slot)]);
        view->deleteTextures(ids);
    }
}

void MxEditor::setupViews()
{
    auto holder = MainDataHolder::getInstance();
    const int t = holder->m_projectType;
    m_ui->p_avix_view->hide();
    m_ui->p_g_islandscape->setEnabled(false);
    m_ui->p_tavoView->m_background = holder->m_phoneImage;

    if (t & ProjectType_2D) {
        m_ui->p_Attr3ds->hide();
        m_ui->p_Attr2ds->show();
    } else {
        m_ui->p_Attr2ds->hide();
        m_ui->p_Attr3ds->show();
    }
    const bool sarvik = t == ProjectType_Sarvik;
    if (sarvik) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_Attr2ds, m_ui->p_Attr3ds,
                                                          m_ui->p_AttrAnims, m_ui->p_AttrArs,
                                                          m_ui->p_frontView, m_ui->p_leftView})
            w->hide();
    } else {
        m_ui->p_frontView->show();
        m_ui->p_leftView->show();
    }
    m_ui->p_freeView->show();
    m_ui->p_tavoView->show();
    for (QPushButton* b : {m_ui->p_btn_free_maximize, m_ui->p_btn_front_maximize,
                           m_ui->p_btn_left_maximize, m_ui->p_btn_tavo_maximize})
        b->setText(QStringLiteral("+"));

    struct ViewSetting
    {
        BaseMeshViewer* view;
        int role;
        bool rotate;
        int flags;
        int gizmo;
        int slot;
    };
    const ViewSetting settings[] = {
        {m_ui->p_frontView, 1000, false, 0x66, 0x0B, 0},
        {m_ui->p_leftView, 1001, false, 0x66, 0x0E, 1},
        {m_ui->p_freeView, 1002, !sarvik, 0x64, 0x08, 2},
    };
    for (const ViewSetting& s : settings) {
        s.view->m_viewKind = s.role;
        s.view->m_rotateEnabled = s.rotate;
        if (s.role != 1002)
            s.view->m_panEnabled = false;
        s.view->m_drawFlags = s.flags;
        s.view->m_gizmoAxes = s.gizmo;
        s.view->m_viewIndex = s.slot;
    }
    BaseMeshViewer::detachAll();
    const auto fitViews = [&settings](const Vec3f (&dirs)[3]) {
        for (int i = 0; i < 3; ++i) {
            settings[i].view->fitSceneInView();
            settings[i].view->setViewDirection(dirs[i]);
        }
    };
    if (t & (ProjectType_2D | ProjectType_3D | ProjectType_Sarvik)) {
        BaseMeshViewer::attachMesh(&holder->m_ref_head);
        BaseMeshViewer::attachMesh(&holder->m_ref_phone);
        if (GLNode* node = holder->m_ref_phone.getNode()) {
            node->setTranslation(Vec3f(0.0f, 7.0f, 515.0f));
            node->setScale(Vec3f(900.0f, 1100.0f, 1.0f));
        }
        fitViews({{0, 0, 4}, {-4, 0, 0}, {0, 0, 12}});
    } else if (t & ProjectType_Avix) {
        // The reference body and head of each body type, and how far the cameras stand back.
        struct AvixLayout
        {
            int body;
            std::size_t meshSlot;  // body in m_avixRefMeshes; its head follows
            float distance;
            Vec3f free;
        };
        static const AvixLayout layouts[] = {
            {BodyType_Male, 0, 13.0f, {0, 12, 3}},
            {BodyType_Female, 2, 13.0f, {0, 12, 3}},
            {BodyType_MaleArt, 4, 10.0f, {0, 10, 1}},
            {BodyType_FemaleArt, 6, 10.0f, {0, 10, 1}},
        };
        for (const AvixLayout& layout : layouts) {
            if (layout.body != holder->m_bodyType)
                continue;
            ObjMesh& body = holder->m_avixRefMeshes[layout.meshSlot];
            ObjMesh& head = holder->m_avixRefMeshes[layout.meshSlot + 1];
            head.updateBoundingBox();
            body.updateBoundingBox();
            BaseMeshViewer::attachMesh(&body);
            BaseMeshViewer::attachMesh(&head);
            fitViews({{0, 0, layout.distance}, {-layout.distance, 0, 0}, layout.free});
        }
    }
    m_ui->p_Attr2ds->hide();
    m_ui->p_g_physical->hide();
    // An avatar's animation binds to no mesh; every other project's animations do, whatever
    // project was open before.
    m_ui->p_g_item_anim->setVisible(!(t & ProjectType_Avix));
    m_treeController.setupTreeGroups();
    if (t & (ProjectType_3D | ProjectType_Avix))
        m_treeController.setup3dParam();
    else
        dropParameterBoard();
    if (t & ProjectType_Sarvik)
        m_treeController.setupSarvParam();
    // Views shown again (a Sarvik project hides two) are drawn at once, not when an input or a
    // timer asks them first: until then they would show what their surface held before.
    for (BaseMeshViewer* view : {m_ui->p_freeView, m_ui->p_frontView, m_ui->p_leftView}) {
        view->updateAllMat();
        view->update();
    }
    QTimer::singleShot(100, this, SLOT(OnChangeLangTimer()));
    QTimer::singleShot(100, this, SLOT(OnGetTextureFormat()));
}

void MxEditor::dropParameterBoard()
{
    // The board's rows stand for the records of the template it was built from, which the new
    // project's template has replaced: the scroll area gets an empty page again, as the form
    // made it.
    QWidget* board = m_ui->p_scrollArea->widget();
    if (!board || board->objectName() != QLatin1String("paramboard"))
        return;
    delete m_ui->p_scrollArea->takeWidget();
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("p_scrollAreaWidgetContents"));
    m_ui->p_scrollArea->setWidget(page);
    m_ui->p_scrollAreaWidgetContents = page;
    // The board's frame goes with it.
    m_ui->p_scrollArea->setObjectName(QStringLiteral("p_scrollArea"));
    m_ui->p_scrollArea->setStyleSheet(QString());
}

void MxEditor::OnChangeLangTimer()
{
    mxTrace("OnChangeLangTimer\n");
    // A long job (a pack pressed right after the open) reads what a language switch reloads (the
    // face actions, the combos' lists): the switch waits until the job has ended.
    if (mx::longTaskRunning()) {
        QTimer::singleShot(100, this, SLOT(OnChangeLangTimer()));
        return;
    }
    applyStoredLanguage();
    // The language switch of every open and create refills the pack-mode list: each project
    // starts on "Auto", whatever mode the project before was packed with.
    m_ui->p_cmb_pack->setCurrentIndex(0);
}

void MxEditor::applyStoredLanguage()
{
    const std::string config = joinPath(MainDataHolder::getInstance()->m_dataPath, "config/mxconfig.json");
    // Chinese until the user picks a language.
    QAction* action = language::stored(config) == language::English ? m_ui->actionEnglish : m_ui->actionChinese;
    emit action->triggered(false);
}

// --- pack commands ------------------------------------------------------------------------------

void MxEditor::onPackBundle(int typeSelect)
{
    mxTrace(" MxEditor::onPackBundle\n");
    if (mx::longTaskRunning()) {
        mx::tellLongTaskRunning();
        return;
    }
    mxTrace("auto save project begin\n");
    const bool saved = m_treeController.saveProject();
    mxTrace("auto save project end\n");
    mxTrace("reCalRelationship begin\n");
    m_treeController.reCalRelationship();
    auto holder = MainDataHolder::getInstance();
    const int mode = typeSelect >= 0 ? typeSelect : m_ui->p_cmb_pack->currentIndex();
    // The pack runs beside the window: it keeps painting and showing the pack's steps in the
    // status bar while input waits.
    PackResult result;
    bool ok = false;
    const std::string name = holder->m_projectName;
    const std::string bundle =
        joinPath(holder->projectFolder(), "build/iOS/" + holder->m_projectName + "_debug.bundle");
    const std::string bundleBefore = bundleStamp(bundle);
    const QString stopped = runBesideWindow([&] { ok = PackController::pack(mode, true, name, &result); });
    if (!stopped.isEmpty())
        result = PackResult{false, stopped, true};
    if (holder->m_projectType & ProjectType_Sarvik)
        mxTrace(ok ? "Pack sarvik success!" : "Pack sarvik failed!");
    else
        mxTrace(ok ? "Pack 2d3d success!" : "Pack 2d3d failed!");
    // Tell the user where the bundle went (or why it did not).
    showPackOutcome(result, bundle, mode, bundleBefore);
    if (!saved) {
        // The bundle holds edits that no project file has: say so, beside the pack's outcome.
        const QString unsaved = tr("The project was not saved; the bundle holds changes that the project file "
                                   "does not have. Save the project before closing it.");
        auto status = StatusBarController::instance();
        status->showMessage((status->message() + QStringLiteral(" ") + unsaved)
                                .toUtf8().toStdString(), 0);
        Prompt::instance().warn(this, tr("Warning"), unsaved);
    }
}

void MxEditor::onExportBone()
{
    const QString folder = mx::verbatim(joinPath(MainDataHolder::getInstance()->projectFolder(), "bone"));
    PackController::clearProblems();
    PackController::BoneExport exported;
    bool ok = false, ran = false;
    const QString stopped = runBesideWindow([&] {
        ran = true;
        ok = PackController::exportBone(&exported);
    });
    if (!ran)  // another long job runs, and the window said so
        return;
    const QString done = exported.written > 0
                             ? tr("Bone weights exported to %1").arg(folder)
                             : tr("Export Bone had nothing to export: no FBX mesh of the project bound to an animation "
                                  "has bone weights, so %1 holds no file.")
                                   .arg(folder);
    // The failed weight query showed its own box: the outcome goes to the status bar alone.
    showToolOutcome(ok && stopped.isEmpty(), done, tr("Export Bone failed: %1"),
                    exported.warned && stopped.isEmpty() ? PackController::problems().join(QStringLiteral(" ")) : stopped);
}

void MxEditor::onPackAnim()
{
    const std::string bundle = joinPath(MainDataHolder::getInstance()->projectFolder(), "build/iOS/anim.bundle");
    runTool([] { return PackController::packAnim(); },
            tr("Animation bundle written to %1").arg(mx::verbatim(bundle)), tr("Pack Anim failed: %1"));
}

void MxEditor::runTool(const std::function<bool()>& job, const QString& done, const QString& failed)
{
    bool ok = false, ran = false;
    const QString stopped = runBesideWindow([&] {
        ran = true;
        ok = job();
    });
    if (ran)  // else another long job runs, and the window said so
        showToolOutcome(ok && stopped.isEmpty(), done, failed, stopped);
}

QString MxEditor::runBesideWindow(const std::function<void()>& job)
{
    std::string failure;
    if (!mx::runLongTask(std::string(), [&](mx::TaskProgress&) { job(); }, &failure)) {
        mx::tellLongTaskRunning();
        return QString();
    }
    if (failure.empty())
        return QString();
    const QString stopped = tr("The pack stopped: %1").arg(mx::reasonArg(failure));
    Prompt::instance().warn(this, tr("Warning"), stopped);
    return stopped;
}

// --- language, face actions, texture format, help -----------------------------------------------

void MxEditor::onLanguageChange()
{
    mxTrace("onLanguageChange begin\n");
    auto holder = MainDataHolder::getInstance();
    QObject* from = sender();
    const bool chinese = from == m_ui->actionChinese;
    const bool english = from == m_ui->actionEnglish;
    if (chinese || english) {
        mxTrace(chinese ? "switch to chinese\n" : "switch to english\n");
        const int chosen = chinese ? language::Chinese : language::English;
        language::install(holder->m_rootPath, chosen);
        // The choice outlives the session and every project opened or created later.
        const std::string config = joinPath(holder->m_dataPath, "config/mxconfig.json");
        if (language::stored(config) != chosen && !language::store(config, chosen))
            mxTrace("can not store the language in %s\n", config.c_str());

        // The refill must not reach the attribute panel: it would write the first entries into
        // the selected item. Keep every combo's choice and put it back afterwards.
        const QList<QComboBox*> combos = findChildren<QComboBox*>();
        std::vector<std::pair<QComboBox*, QString>> choices;
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        for (QComboBox* combo : combos) {
            choices.emplace_back(combo, QString::number(combo->currentIndex()));
            blockers.push_back(std::make_unique<QSignalBlocker>(combo));
        }
        const int faceIndex[6] = {m_ui->p_combo_faceaction_start->currentIndex(),
                                  m_ui->p_combo_faceaction_end->currentIndex(),
                                  m_ui->p_combo_faceaction_start_3d->currentIndex(),
                                  m_ui->p_combo_faceaction_end_3d->currentIndex(),
                                  m_ui->p_combo_faceaction_start_anim->currentIndex(),
                                  m_ui->p_combo_faceaction_end_anim->currentIndex()};
        retranslateForm();
        holder->m_language = chosen;
        onReloadFaceActions();
        for (const auto& [combo, index] : choices) {
            // The pack mode is no item's: it starts on its first entry again, as every fixed
            // list does after a switch.
            if (combo == m_ui->p_cmb_pack)
                continue;
            const int i = index.toInt();
            if (i >= 0 && i < combo->count())
                combo->setCurrentIndex(i);
        }
        // The face-action entries are positions in the action list, the same in both languages.
        QComboBox* faceCombos[6] = {m_ui->p_combo_faceaction_start, m_ui->p_combo_faceaction_end,
                                    m_ui->p_combo_faceaction_start_3d, m_ui->p_combo_faceaction_end_3d,
                                    m_ui->p_combo_faceaction_start_anim, m_ui->p_combo_faceaction_end_anim};
        for (int i = 0; i < 6; ++i) {
            if (faceIndex[i] >= 0 && faceIndex[i] < faceCombos[i]->count())
                faceCombos[i]->setCurrentIndex(faceIndex[i]);
        }
        m_treeController.retranslateGroups();
        m_phoneViewAction->setText(chinese ? QString::fromUtf8("\xe6\x89\x8b\xe6\x9c\xba\xe6\x9f\xa5\xe7\x9c\x8b")
                                           : tr("Phone view"));
    }

    mkDir(joinPath(holder->m_rootPath, "data/log/"));
    const std::string bundle =
        joinPath(holder->projectFolder(), "release/" + holder->m_projectName + ".bundle");
    mx::writeFileSafely(joinPath(holder->m_rootPath, "data/log/cur_project_path.txt"), bundle);
    setWindowTitle(QStringLiteral("MxEditor - ") + QString::fromLocal8Bit(holder->m_projectName.c_str()));
    mxTrace("onLanguageChange end\n");
}

void MxEditor::OnGetTextureFormat()
{
    auto holder = MainDataHolder::getInstance();
    if (holder->m_textureFormat == 0) {
        m_ui->actionWebp->setChecked(true);
        m_ui->actionEtc->setChecked(false);
        m_ui->actionEtc_high_quality->setChecked(false);
    } else if (holder->m_textureFormat == 1) {
        const bool high = holder->m_etcHighQuality != 0;
        m_ui->actionWebp->setChecked(false);
        m_ui->actionEtc->setChecked(!high);
        m_ui->actionEtc_high_quality->setChecked(high);
    }
}

void MxEditor::OnTextureFormatWebp()
{
    auto holder = MainDataHolder::getInstance();
    holder->m_textureFormat = 0;
    mxTrace("set texture format to %d\n", holder->m_textureFormat);
    m_ui->actionWebp->setChecked(true);
    m_ui->actionEtc->setChecked(false);
    m_ui->actionEtc_high_quality->setChecked(false);
}

void MxEditor::OnTextureFormatEtc()
{
    auto holder = MainDataHolder::getInstance();
    holder->m_textureFormat = 1;
    holder->m_etcHighQuality = 0;
    mxTrace("set texture format to %d\n", holder->m_textureFormat);
    m_ui->actionWebp->setChecked(false);
    m_ui->actionEtc->setChecked(true);
    m_ui->actionEtc_high_quality->setChecked(false);
}

void MxEditor::OnTextureFormatEtcSlow()
{
    const QMessageBox::StandardButton answer = Prompt::instance().askStandard(
        nullptr, QMessageBox::Warning, tr("Warning"),
        tr("This will cause the packing time greatly increased!\nContinue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::No) {
        m_ui->actionEtc_high_quality->setChecked(false);
        return;
    }
    auto holder = MainDataHolder::getInstance();
    holder->m_textureFormat = 1;
    holder->m_etcHighQuality = 1;
    mxTrace("set texture format to %d\n", holder->m_textureFormat);
    m_ui->actionWebp->setChecked(false);
    m_ui->actionEtc->setChecked(false);
    m_ui->actionEtc_high_quality->setChecked(true);
}

void MxEditor::OnViewHelp()
{
    const std::string path =
        joinPath(MainDataHolder::getInstance()->m_rootPath, "/data/doc/MxEditor User Specification.md.html");
    mxTrace("user manual path:%s\n", path.c_str());
    if (fileExists(path))
        openWithDesktop(this, path, QT_TR_NOOP("The manual"));
    else
        mxTrace("user manual not exist\n");
}

void MxEditor::OnViewOnlineHelp()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kOnlineHelpUrl), QUrl::TolerantMode));
}

// --- release check and About box ----------------------------------------------------------------

MxEditor::VersionCheck MxEditor::compareVersions(bool isAsync) const
{
    VersionCheck check;
    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    const std::string versionPath = joinPath(root, "/data/config/version.json");
    const std::string ignorePath = joinPath(root, "/data/config/ignoreversion.json");
    const std::string gitPath = joinPath(root, "/data/config/gitversion.json");
    if (!fileExists(gitPath)) {
        mxTrace("gitversion file not exist\n");
        return check;
    }
    rapidjson::Document local, release;
    if (!parseJsonFile(versionPath, local)) {
        mxTrace("%s parse Error\n", versionPath.c_str());
        return check;
    }
    if (!parseJsonFile(gitPath, release)) {
        mxTrace("%s parse Error\n", gitPath.c_str());
        return check;
    }
    check.local = stringMember(local, "MxEditor", "0.0.0");
    check.tag = stringMember(release, "tag_name", "0.0.0");
    check.release = check.tag.size() > 1 ? check.tag.substr(1) : std::string();
    if (isAsync && fileExists(ignorePath)) {
        rapidjson::Document ignore;
        if (!parseJsonFile(ignorePath, ignore))
            mxTrace("%s parse Error\n", ignorePath.c_str());
        else if (stringMember(ignore, "MxEditor", "0.0.0") == check.release) {
            mxTrace("version ignored\n");
            check.ignored = true;
            return check;
        }
    }
    mxTrace("local version %s, release version %s\n", check.local.c_str(), check.release.c_str());
    const Version a = parseVersion(check.local), b = parseVersion(check.release);
    check.newer = std::tie(b.major, b.minor, b.patch) > std::tie(a.major, a.minor, a.patch);
    check.valid = true;
    if (release.HasMember("assets") && release["assets"].IsArray() && !release["assets"].Empty()) {
        const auto& first = release["assets"][0];
        if (first.IsObject() && first.HasMember("browser_download_url") &&
            first["browser_download_url"].IsString())
            check.downloadUrl = first["browser_download_url"].GetString();
    }
    return check;
}

QPixmap MxEditor::boxPicture()
{
    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    return QPixmap(QString::fromLocal8Bit(joinPath(root, "data/qt/icon/128.png").c_str()));
}

void MxEditor::checkversion(bool isAsync)
{
    mxTrace("check version update\n");
    chkversionThread(0);
    const VersionCheck check = compareVersions(isAsync);
    if (!check.valid)
        return;
    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    const QPixmap icon = boxPicture();
    if (check.newer) {
        mxTrace("version update %s\n", check.release.c_str());
        const QString text = tr("New Version : ") + mx::verbatim(check.tag) + QStringLiteral("\n") +
                             tr("Local Version : V") + mx::verbatim(check.local) +
                             QStringLiteral("\n\n") + tr("Download Path:") + QStringLiteral("\n") +
                             mx::verbatim(check.downloadUrl);
        mxTrace("showmsg\n");
        const int answer = Prompt::instance().askWithPicture(
            nullptr, icon, tr("MxEditor Update"), text,
            {tr("Download"), tr("Skip this version"), tr("Cancel")}, 0, 2);
        if (answer == 0) {
            const QString url = QString::fromStdString(check.downloadUrl);
            // The address comes from the network: open web addresses only.
            if (isWebAddress(url))
                QDesktopServices::openUrl(QUrl(url));
            else if (!url.isEmpty())
                mxTrace("download address refused: %s\n", check.downloadUrl.c_str());
        } else if (answer == 1) {
            mxTrace("ignore this version\n");
            const std::string ignored = "{\n\"MxEditor\":\"" + jsonEscape(check.release) + "\"\n}";
            if (!mx::writeFileSafely(joinPath(root, "data/config/ignoreversion.json"), ignored)) {
                mxTrace(".mxproj file can not be write.\n");
                StatusBarController::instance()->setProgress(0);
            }
        }
    } else if (!isAsync) {
        const QString text = tr("This version is the latest version.") + QStringLiteral("\n\n") +
                             tr("Release Website:") + QStringLiteral("\n\n") + QString::fromLatin1(kReleasesUrl);
        const int answer = Prompt::instance().askWithPicture(nullptr, icon, tr("MxEditor Update"), text,
                                                             {tr("Access Website"), tr("Cancel")}, 0, 1);
        if (answer == 0)
            QDesktopServices::openUrl(QUrl(QString::fromLatin1(kReleasesUrl)));
    }
    mxTrace("check version update end\n");
}

void MxEditor::checkversion() { checkversion(false); }

void MxEditor::showConfigError()
{
    const std::string& error = MainDataHolder::getInstance()->configError();
    StatusBarController::instance()->showMessage(
        tr("The settings could not be read: %1").arg(mx::reasonArg(error)).toStdString(),
        5000);
}
