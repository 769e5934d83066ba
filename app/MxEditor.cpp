/*
 * Builds the editor's main window. The constructor starts a session (working folder, log, state
 * marker), fills the generated form, loads the data holder's configuration, styles the trees and
 * scroll areas, makes sure a default project folder exists, builds the status bar and connects
 * widgets to the tree, attribute and preview controllers. Most connections pass through wire,
 * which records each one with its normalized signatures and whether it succeeded. Closing may ask
 * to save, waits for running animation exports and overwrites the session marker "1" with "2".
 */
#include "app/MxEditor.h"

#include <cstdio>
#include <fstream>

#include <QApplication>
#include <QCloseEvent>
#include <QThread>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/Resources.h"
#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/gui/StatusBarController.h"
#include "core/gui/Prompt.h"
#include "tree/AttrController.h"
#include "views/CameraController.h"
#include "tree/LongTask.h"
#include "views/mxtavowidget.h"
#include "ui_MxEditor.h"
#include "views/ScriptDebugDialog.h"

// Set by startSession before the data holder is initialised from it, and read again by
// writeStateMarker.
std::string g_currentPath;

namespace {

/// Reads a style sheet; a file that cannot be opened gives an empty sheet (the default look).
QString readStyleSheet(const std::string& path)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

/// Waits until no animation export runs: the exports fill items that closing the editor deletes.
/// The window shows that it waits (status message, busy cursor) and keeps painting meanwhile.
void waitForRunningExports()
{
    // With no export running the cursor and status bar are left untouched.
    if (readExportRunningCount() == 0)
        return;
    mxTrace("Waiting For Export\n");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each turn handles pending events for up to 50 ms and then sleeps 50 ms, so the 500 ms
    // message is renewed before it expires; user input is excluded, so no new command starts while
    // the exports finish.
    while (readExportRunningCount() != 0) {
        StatusBarController::instance()->showMessage(
            QCoreApplication::translate("MxEditor", "Waiting for the animation export to finish...")
                .toLocal8Bit()
                .toStdString(),
            500);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(50);
    }
    QApplication::restoreOverrideCursor();
}

} // namespace

// m_ui is created before m_treeController, which receives the form pointer; setupUi fills that
// form only later, in the body.
MxEditor::MxEditor(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui_MxEditorClass>())
    , m_treeController(m_ui.get())
{
    // startSession sets the data holder's root paths before the form, the holder's init and the
    // configuration are used.
    initBuiltInResources();
    startSession();

    m_ui->setupUi(this);
    fitAttributeLabels();

    // A reference mesh that cannot be loaded is reported by the holder and does not stop us.
    MainDataHolder::getInstance()->init(std::string(g_currentPath));
    MainDataHolder::getInstance()->loadConfig();

    // The console has no parent; the destructor deletes it.
    m_scriptConsole = new ScriptDebugDialog();

    // The title uses the project name the holder has after loadConfig.
    setWindowTitle(QStringLiteral("MxEditor - ") + QString::fromLocal8Bit(projectName().c_str()));
    setupTreeViews();
    // Runs after startSession, because it builds paths from the holder's root path.
    checkDefaultProject();
    setupStatusBar();
    // Unreadable settings leave the defaults in place; the bar names the file and the cause.
    if (!MainDataHolder::getInstance()->configError().empty())
        showConfigError();
    onReloadFaceActions();
    setupConnections();
    connectActions();
    checkversion(true);
}

MxEditor::~MxEditor()
{
    // Export threads still filling items must end before the items go.
    waitForRunningExports();
    // The console and the phone-sync dialog have no parent: they go with the window.
    delete m_scriptConsole.data();
    delete m_syncDialog.data();
}

void MxEditor::startSession()
{
    // The folder whose session is under way: a window built later in the same folder keeps the
    // log and the marker the start wrote (the chooser's entries stay in the log).
    static std::string started;
    // The root paths are updated on every call, even when the session in this folder is already
    // under way.
    g_currentPath = QDir::currentPath().toLocal8Bit().toStdString();
    MainDataHolder::getInstance()->setRootPaths(g_currentPath);
    if (started == g_currentPath)
        return;
    started = g_currentPath;
    mxTrace("current path:%s\n", g_currentPath.c_str());

    // "1" marks a started session; closeEvent overwrites it with "2", so a "1" found later means
    // the last session did not close through closeEvent.
    writeStateMarker("1");

    const std::string logPath = joinPath(g_currentPath, "log/log.txt");
    // A log that cannot be opened does not stop the start; the traces name the path that failed.
    if (!openLogFile(logPath.c_str())) {
        mxTrace("can not open log file\n");
        mxTrace("%s\n", logPath.c_str());
        mxTrace("make sure directory is writable\n");
    }
    setLogLevel(0);
    MX_LOG_INFO("open log\n");
    MX_LOG_INFO("current path :%s\n", g_currentPath.c_str());
}

std::string MxEditor::projectName() const
{
    return MainDataHolder::getInstance()->m_projectName;
}

void MxEditor::writeStateMarker(const char* state)
{
    // A missing log folder makes this fail silently: the marker is only a hint for the next start.
    std::ofstream out(joinPath(g_currentPath, "log/state.txt"), std::ios::binary | std::ios::trunc);
    if (out)
        out << state;
}

void MxEditor::setupTreeViews()
{
    mxTrace("setupTreeViews begin\n");
    m_ui->p_tree_bundle->setColumnWidth(0, 400);
    m_ui->p_tree_scene->setColumnWidth(0, 400);

    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    const std::string vertical = root + "/data/qt/scrollbar.qss";
    const std::string horizontal = root + "/data/qt/scrollbarh.qss";
    mxTrace("qsspath:%s\n", vertical.c_str());
    // Both sheets are read once and shared by every tree and scroll area below; a missing file
    // gives an empty sheet.
    const QString vStyle = readStyleSheet(vertical);
    const QString hStyle = readStyleSheet(horizontal);

    for (QAbstractScrollArea* tree : {static_cast<QAbstractScrollArea*>(m_ui->p_tree_scene),
                                      static_cast<QAbstractScrollArea*>(m_ui->p_tree_bundle)}) {
        tree->horizontalScrollBar()->setStyleSheet(hStyle);
        tree->verticalScrollBar()->setStyleSheet(vStyle);
    }
    for (QScrollArea* area : {m_ui->p_2dScroll, m_ui->p_2dAniScroll, m_ui->p_3dAniScroll}) {
        // All three areas share one object name, so the single id rule styles each area's own
        // frame and not the widgets inside it.
        area->setObjectName(QStringLiteral("P2dScroll"));
        area->setStyleSheet(QStringLiteral(
            "#P2dScroll{border-color: #DDDDDD;border-width: 1px;border-style: solid;}"));
        area->horizontalScrollBar()->setStyleSheet(hStyle);
        area->verticalScrollBar()->setStyleSheet(vStyle);
    }
    mxTrace("setupTreeViews end\n");
}

void MxEditor::checkDefaultProject()
{
    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    const std::string projects = joinPath(root, "Projects/");
    // The result of mkDir is not checked here; the existence check below decides.
    if (!fileExists(projects))
        mkDir(projects);
    if (!fileExists(projects)) {
        mxTrace("can not creat projects dir\n");
        return;
    }
    const std::string project = joinPath(root, "Projects/default");
    if (fileExists(project)) {
        mxTrace("project default exist!");
        return;
    }
    mxTrace("create default project!");
    // Only a result of 1 creates the subfolders and only -1 is logged, so any other result does
    // neither.
    const int made = mkDir(project);
    if (made == 1) {
        mxTrace("mkdir ok\n");
        // build is made before build/iOS and build/Android, which need it as their parent.
        mkDir(project + "/zip");
        mkDir(project + "/out");
        mkDir(project + "/build");
        mkDir(project + "/build" + "/iOS");
        mkDir(project + "/build" + "/Android");
    } else if (made == -1) {
        mxTrace("mkdir faild\n");
    }
}

void MxEditor::setupStatusBar()
{
    QStatusBar* bar = m_ui->statusBar;
    bar->setSizeGripEnabled(true);

    // The labels and the progress bar have the status bar as parent, which deletes them.
    auto* message = new QLabel(bar);
    message->setFixedHeight(20);
    // At least 500 pixels, and the room the window has: a bundle path is shown whole.
    message->setMinimumWidth(500);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* second = new QLabel(bar);
    second->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    bar->setStyleSheet(QStringLiteral(
        "QStatusBar{background-color:#DDDDDD;}"
        "QStatusBar::item{border:1px solid #CCCCCC;border-radius:3px;}"));

    auto* progress = new QProgressBar(bar);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedWidth(500);
    progress->setAlignment(Qt::AlignRight);

    // Widgets appear left to right in the order added; the progress bar's fixed width of 500 keeps
    // it from taking extra room.
    bar->addWidget(message, 1);
    bar->addWidget(second, 0);
    bar->addWidget(progress, 2);
    StatusBarController::instance()->init(bar, message, second, progress);
}

void MxEditor::wire(QObject* sender, const char* signal, QObject* receiver, const char* slot)
{
    // connect fails, for example on a misspelt signature, without stopping; the failure is only
    // recorded in m_wiring.
    const bool ok = bool(connect(sender, signal, receiver, slot));
    // SIGNAL()/SLOT() texts carry a one-digit code in front of the signature.
    m_wiring.push_back({sender, QString::fromLatin1(QMetaObject::normalizedSignature(signal + 1)), receiver,
                        QString::fromLatin1(QMetaObject::normalizedSignature(slot + 1)), ok});
}

void MxEditor::setupConnections()
{
    TreeViewController* tree = &m_treeController;
    TavoViewController* tavo = &m_treeController.tavoController();
    Ui_MxEditorClass* ui = m_ui.get();

    wire(ui->p_btn_explorer, SIGNAL(clicked()), this, SLOT(onOpenFileExplorer()));
    wire(ui->p_btn_pack_bundle, SIGNAL(clicked()), this, SLOT(onPackBundle()));
    wire(ui->p_btn_fullpack, SIGNAL(clicked()), this, SLOT(onPackFull()));
    // Without the CustomContextMenu policy these views never emit customContextMenuRequested.
    for (QWidget* view : {static_cast<QWidget*>(ui->p_freeView), static_cast<QWidget*>(ui->p_leftView),
                          static_cast<QWidget*>(ui->p_frontView), static_cast<QWidget*>(ui->p_tavoView)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        wire(view, SIGNAL(customContextMenuRequested(const QPoint&)), this,
             SLOT(OnCustomContextMenu(const QPoint&)));
    }

    // Item tree controller.
    wire(ui->p_tree_scene, SIGNAL(itemClicked(QTreeWidgetItem*, int)), tree,
         SLOT(onTreeViewAction(QTreeWidgetItem*, int)));
    wire(ui->p_btn_add_item, SIGNAL(clicked()), tree, SLOT(onTreeViewAddItem()));
    wire(ui->p_btn_delete_item, SIGNAL(clicked()), tree, SLOT(onTreeViewDeleteItem()));
    for (QObject* edit : {static_cast<QObject*>(ui->p_text_name), static_cast<QObject*>(ui->p_text_name_3d),
                          static_cast<QObject*>(ui->p_text_name_ar)}) {
        // Return in a line edit emits both returnPressed and editingFinished, so onItemUpdateName
        // can run twice for one Return.
        wire(edit, SIGNAL(returnPressed()), tree, SLOT(onItemUpdateName()));
        wire(edit, SIGNAL(editingFinished()), tree, SLOT(onItemUpdateName()));
    }
    for (QObject* view : {static_cast<QObject*>(ui->p_frontView), static_cast<QObject*>(ui->p_leftView),
                          static_cast<QObject*>(ui->p_freeView)})
        wire(view, SIGNAL(notifySelection()), tree, SLOT(onNotifySelection()));
    for (QObject* view : {static_cast<QObject*>(ui->p_frontView), static_cast<QObject*>(ui->p_leftView)})
        wire(view, SIGNAL(notifyPosScale()), tree, SLOT(onItemUpdateAttr()));
    wire(ui->p_btn_moveup_item, SIGNAL(clicked()), tree, SLOT(onTreeViewMoveUpItem()));
    wire(ui->p_btn_movedown_item, SIGNAL(clicked()), tree, SLOT(onTreeViewMoveDownItem()));
    for (QObject* b : {static_cast<QObject*>(ui->p_btn_texture), static_cast<QObject*>(ui->p_btn_texture_sarv),
                       static_cast<QObject*>(ui->p_btn_texture_ar)})
        wire(b, SIGNAL(clicked()), tree, SLOT(onTextureChanged()));
    wire(ui->p_btn_changeface, SIGNAL(clicked()), tree, SLOT(onARTextureChanged()));
    // The import runs between these two: the views then show what it brought in.
    connect(ui->p_btn_mesh_3d, &QPushButton::clicked, this,
            [this] { m_itemsBeforeImport = MainDataHolder::getInstance()->m_lst_items.size(); });
    wire(ui->p_btn_mesh_3d, SIGNAL(clicked()), tree, SLOT(on3dMeshChanged()));
    connect(ui->p_btn_mesh_3d, &QPushButton::clicked, this, &MxEditor::frameImportedMeshes);
    wire(ui->p_btn_mesh_anim, SIGNAL(clicked()), tree, SLOT(onAnimationChanged()));
    wire(ui->p_text_name_anim, SIGNAL(returnPressed()), tree, SLOT(onItemUpdateName()));
    wire(ui->p_text_name_anim, SIGNAL(editingFinished()), tree, SLOT(onItemUpdateName()));
    wire(ui->p_text_head, SIGNAL(returnPressed()), tree, SLOT(onAnimUpdateHead()));
    wire(ui->p_text_head, SIGNAL(editingFinished()), tree, SLOT(onAnimUpdateHead()));
    for (QObject* b : {static_cast<QObject*>(ui->p_btn_triggernext), static_cast<QObject*>(ui->p_btn_triggernext_3d),
                       static_cast<QObject*>(ui->p_btn_triggernext_anim)})
        wire(b, SIGNAL(clicked()), tree, SLOT(onTriggerNextBtn()));
    wire(ui->p_btn_weight_3d, SIGNAL(clicked()), tree, SLOT(onTextureChanged()));
    wire(ui->p_text_name_sarv, SIGNAL(returnPressed()), tree, SLOT(onItemUpdateName()));
    wire(ui->p_text_name_sarv, SIGNAL(editingFinished()), tree, SLOT(onItemUpdateName()));
    ui->p_tree_scene->setContextMenuPolicy(Qt::CustomContextMenu);
    wire(ui->p_tree_scene, SIGNAL(customContextMenuRequested(const QPoint&)), tree,
         SLOT(OnCustomContextMenu(const QPoint&)));
    wire(ui->p_tree_scene, SIGNAL(WorkspaceDropEvent()), tree, SLOT(OnWorkspaceDropEvent()));

    // Attribute panel (a member of the tree controller).
    ui->p_scrollArea->setContextMenuPolicy(Qt::CustomContextMenu);
    // The attribute controller belongs to the tree controller, and its connections are recorded in
    // m_wiring like all the others.
    connectAttributePanel(&m_treeController.attrController());

    // Bundle list of the preview.
    wire(ui->p_btn_play, SIGNAL(clicked()), tavo, SLOT(onPlayTavo()));
    wire(ui->p_btn_stop, SIGNAL(clicked()), tavo, SLOT(onStopTavo()));
    wire(ui->p_btn_rsync, SIGNAL(clicked()), tavo, SLOT(onSyncTavo()));
    wire(ui->p_btn_load_bundle, SIGNAL(clicked()), tavo, SLOT(OnAddBundle()));
    ui->p_tree_bundle->setContextMenuPolicy(Qt::CustomContextMenu);
    wire(ui->p_tree_bundle, SIGNAL(customContextMenuRequested(const QPoint&)), tavo,
         SLOT(OnCustomContextMenu(const QPoint&)));
    // The tree controller's synBundle signal starts the same preview sync as the sync button.
    wire(tree, SIGNAL(synBundle()), tavo, SLOT(onSyncTavo()));
}

void MxEditor::connectAttributePanel(QObject* attr)
{
    Ui_MxEditorClass* ui = m_ui.get();
    for (QObject* view : {static_cast<QObject*>(ui->p_frontView), static_cast<QObject*>(ui->p_leftView)})
        wire(view, SIGNAL(notifyMoving()), attr, SLOT(setMovingState()));
    for (QObject* view : {static_cast<QObject*>(ui->p_frontView), static_cast<QObject*>(ui->p_leftView)})
        wire(view, SIGNAL(notifyReady()), attr, SLOT(setReadyState()));
    // The explicit initializer_list type is needed because a braced list of different widget
    // pointer types cannot be deduced.
    for (QObject* spin : std::initializer_list<QObject*>{ui->p_spin_height, ui->p_spin_width, ui->p_spin_x,
                                                         ui->p_spin_y, ui->p_spin_z, ui->p_spin_fps})
        wire(spin, SIGNAL(valueChanged(double)), attr, SLOT(onSpinValueChanged(double)));
    wire(ui->p_spin_loopcount, SIGNAL(valueChanged(int)), attr, SLOT(onIntSpinValueChanged(int)));
    wire(ui->p_spin_fps_3d, SIGNAL(valueChanged(double)), attr, SLOT(onSpinValueChanged(double)));
    wire(ui->p_spin_loopcount_3d, SIGNAL(valueChanged(int)), attr, SLOT(onIntSpinValueChanged(int)));
    wire(ui->p_spin_fps_anim, SIGNAL(valueChanged(double)), attr, SLOT(onSpinValueChanged(double)));
    wire(ui->p_spin_loopcount_anim, SIGNAL(valueChanged(int)), attr, SLOT(onIntSpinValueChanged(int)));
    for (QObject* combo : std::initializer_list<QObject*>{
             ui->p_combo_triggerstart, ui->p_combo_triggerend, ui->p_combo_looptype,
             ui->p_combo_faceaction_start, ui->p_combo_faceaction_end, ui->p_combo_rotation_type,
             ui->p_combo_item_ztype, ui->p_combo_handaction, ui->p_combo_triggerstart_3d,
             ui->p_combo_triggerend_3d, ui->p_combo_looptype_3d, ui->p_combo_faceaction_start_3d,
             ui->p_combo_faceaction_end_3d, ui->p_combo_triggerstart_anim, ui->p_combo_triggerend_anim,
             ui->p_combo_looptype_anim, ui->p_combo_faceaction_start_anim, ui->p_combo_faceaction_end_anim})
        wire(combo, SIGNAL(currentIndexChanged(int)), attr, SLOT(onCurrentIndexChanged(int)));
    for (QObject* chk : std::initializer_list<QObject*>{
             ui->p_chk_aspectratio, ui->p_chk_flipHorizontal, ui->p_chk_flipVertical, ui->p_chk_islandscape,
             ui->p_chk_advblend, ui->p_chk_highres, ui->p_chk_wrap_armesh, ui->p_chk_physical,
             ui->p_chk_needkeepfaceaction, ui->p_chk_needkeepfaceaction_3d, ui->p_chk_needkeepfaceaction_anim,
             ui->p_chk_depth_test, ui->p_chk_betriggered, ui->p_chk_betriggered_3d, ui->p_chk_betriggered_anim,
             ui->p_chk_isactiveonce, ui->p_chk_isactiveonce_3d, ui->p_chk_isactiveonce_anim})
        wire(chk, SIGNAL(toggled(bool)), attr, SLOT(onChkChanged(bool)));
    for (QObject* spin : std::initializer_list<QObject*>{
             ui->p_spin_3d_px, ui->p_spin_3d_py, ui->p_spin_3d_pz, ui->p_spin_3d_rx, ui->p_spin_3d_ry,
             ui->p_spin_3d_rz, ui->p_spin_3d_sx, ui->p_spin_3d_sy, ui->p_spin_3d_sz})
        wire(spin, SIGNAL(valueChanged(double)), attr, SLOT(onSpinValueChanged(double)));
    wire(ui->p_combo_item_anim, SIGNAL(activated(const QString&)), attr,
         SLOT(onCurrentAnimChanged(const QString&)));
    wire(ui->p_scrollArea, SIGNAL(customContextMenuRequested(const QPoint&)), attr,
         SLOT(OnCustomContextMenu(const QPoint&)));
}

void MxEditor::connectActions()
{
    Ui_MxEditorClass* ui = m_ui.get();
    wire(ui->actionNew_Project, SIGNAL(triggered()), this, SLOT(createProject()));
    wire(ui->actionOpen_Project, SIGNAL(triggered()), this, SLOT(openProject()));
    wire(ui->actionSave_Project, SIGNAL(triggered()), &m_treeController, SLOT(onSaveProject()));
    wire(ui->actionSave_as_Project, SIGNAL(triggered()), &m_treeController, SLOT(onSaveAsProject()));
    // After the save-as (connected after it, so it runs after it) the project open is the copy.
    connect(ui->actionSave_as_Project, &QAction::triggered, this, [this] { followProjectWithSyncServer(); });
    wire(ui->actionView_Online_Help, SIGNAL(triggered()), this, SLOT(OnViewOnlineHelp()));
    wire(ui->actionView_Help, SIGNAL(triggered()), this, SLOT(OnViewHelp()));
    wire(ui->actionAbout_MxEditor, SIGNAL(triggered()), this, SLOT(OnAbout()));
    wire(ui->actionVersion_Update, SIGNAL(triggered()), this, SLOT(checkversion()));
    wire(ui->actionChinese, SIGNAL(triggered()), this, SLOT(onLanguageChange()));
    wire(ui->actionEnglish, SIGNAL(triggered()), this, SLOT(onLanguageChange()));
    wire(ui->actionScript, SIGNAL(triggered()), this, SLOT(onScriptDebug()));
    wire(ui->actionScreenshot, SIGNAL(triggered()), this, SLOT(onCaptureFrame()));
    wire(ui->actionCoord, SIGNAL(triggered()), this, SLOT(onSwitchCoord()));
    wire(ui->actionEnlargequantize, SIGNAL(triggered()), this, SLOT(onEnlargeQuantize()));
    wire(ui->actionSyncServer, SIGNAL(triggered()), this, SLOT(onSyncServer()));
    wire(ui->actionCapturefile, SIGNAL(triggered()), this, SLOT(onCapturefile()));
    wire(ui->actionReleaseCapture, SIGNAL(triggered()), this, SLOT(onReleaseCapture()));
    wire(ui->actionWebp, SIGNAL(triggered()), this, SLOT(OnTextureFormatWebp()));
    wire(ui->actionEtc, SIGNAL(triggered()), this, SLOT(OnTextureFormatEtc()));
    wire(ui->actionEtc_high_quality, SIGNAL(triggered()), this, SLOT(OnTextureFormatEtcSlow()));

    rebuildCameraMenu();

    // The spacer pushes the phone-view action to the right end of the toolbar.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->mainToolBar->addWidget(spacer);
    m_phoneViewAction = new QAction(this);
    wire(m_phoneViewAction, SIGNAL(triggered()), this, SLOT(onSyncServerStart()));
    wire(m_phoneViewAction, SIGNAL(hovered()), this, SLOT(onSyncServerHovered()));
    ui->mainToolBar->addAction(m_phoneViewAction);
}

void MxEditor::showWithoutProject()
{
    // The five attribute tab pages stay hidden until a project gives them an item to show.
    for (QTabWidget* page : {m_ui->p_Attr2ds, m_ui->p_AttrSarv, m_ui->p_AttrArs,
                             m_ui->p_AttrAnims, m_ui->p_Attr3ds})
        page->hide();
    show();
}

void MxEditor::retranslateForm()
{
    // Combo entries keep their index through retranslateUi; the loop below puts the listed combos
    // back on their first entry.
    m_ui->retranslateUi(this);
    // The generated retranslation renames the entries in place; a refill would start each fixed
    // combo on its first entry again, so do that explicitly.
    for (QComboBox* combo :
         {m_ui->p_cmb_pack, m_ui->p_combo_item_ztype, m_ui->p_combo_rotation_type,
          m_ui->p_combo_triggerstart, m_ui->p_combo_triggerstart_anim,
          m_ui->p_combo_triggerstart_3d, m_ui->p_combo_triggerend, m_ui->p_combo_triggerend_anim,
          m_ui->p_combo_triggerend_3d, m_ui->p_combo_looptype, m_ui->p_combo_looptype_anim,
          m_ui->p_combo_looptype_3d, m_ui->p_combo_handaction})
        combo->setCurrentIndex(0);
    // The translated texts can change the labels' width, so the labels are fitted again.
    fitAttributeLabels();
}

void MxEditor::resizeEvent(QResizeEvent* event)
{
    mxTrace(" MxEditor::resizeEvent\n");
    QMainWindow::resizeEvent(event);
}

bool MxEditor::saveProjectBeforeExit()
{
    return m_treeController.saveProject();
}

void MxEditor::closeEvent(QCloseEvent* event)
{
    // An import still reading its file finishes first; the window closes right after it.
    if (mx::deferCloseDuringLongTask(this)) {
        event->ignore();
        return;
    }
    // The phone-sync dialog is closed before the prompt, so it stays closed even when the user
    // then cancels the close.
    if (m_syncDialog)
        m_syncDialog->close();

    if (m_treeController.isModified()) {
        // Answer 0 saves, 1 closes without saving, and any other answer, such as Cancel, keeps the
        // window open.
        const int answer = Prompt::instance().ask(
            this, QMessageBox::Warning, QStringLiteral("MxEditor"),
            tr("save the project before exit?"),
            {tr("Yes(&Y)"), tr("No(&N)"), tr("Cancel")}, 0, -1);
        if (answer == 0) {
            if (!saveProjectBeforeExit()) {
                // Closing now would lose the edits: say so and keep the window.
                Prompt::instance().warn(
                    this, QStringLiteral("MxEditor"),
                    tr("The project could not be saved. The editor stays open so that your "
                       "changes are not lost."));
                event->ignore();
                return;
            }
        } else if (answer != 1) {
            event->ignore();
            return;
        }
    }

    mxTrace("MxEditor::closeEvent\n");
    // Waiting comes after the prompt, so a cancelled close never waits for exports.
    waitForRunningExports();
    m_treeController.clearSelection();
    // "2" replaces the "1" written at session start and marks an orderly close.
    writeStateMarker("2");
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Slots whose commands arrive with the project, pack, preview, language and release-check work.
// Until then each only names itself on the console.

void MxEditor::onPackBundle() { onPackBundle(-1); }
// The debug and full packs both call the overload with 0; the plain pack passes -1.
void MxEditor::onPackDebug() { onPackBundle(0); }
void MxEditor::onPackFull() { onPackBundle(0); }
void MxEditor::onReloadFaceActions()
{
    auto holder = MainDataHolder::getInstance();
    // A missing or invalid list is reported by the holder; the combos keep their entries.
    if (!holder->loadFaceActions()) {
        showConfigError();
        return;
    }
    QStringList names;
    for (const FaceAction& action : holder->faceActionList()) {
        // Names are translated in the QWidget context, in the order faceActionList gives them.
        names << QWidget::tr(action.name.c_str());
        mxTrace("action name:%s --> condition:[%s]\n", action.name.c_str(), action.condition.c_str());
    }
    // The panel fills the six combos and keeps the shown item's choices and rules ("null" stays
    // unavailable while a trigger waits for a face action).
    m_treeController.attrController().fillFaceActionCombos(names);
}
