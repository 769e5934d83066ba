#include "app/MxEditor.h"

#include <cstdio>
#include <fstream>

#include <QCloseEvent>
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

#include "app/Prompt.h"
#include "app/Resources.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/StatusBarController.h"
#include "ui_MxEditor.h"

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

} // namespace

MxEditor::MxEditor(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui_MxEditorClass>())
    , m_treeController(m_ui.get())
{
    initBuiltInResources();
    g_currentPath = QDir::currentPath().toLocal8Bit().toStdString();
    std::printf("current path:%s\n", g_currentPath.c_str());

    writeStateMarker("1");

    const std::string logPath = joinPath(g_currentPath, "log/log.txt");
    if (!openLogFile(logPath.c_str())) {
        std::printf("can not open log file\n");
        std::printf("%s\n", logPath.c_str());
        std::printf("make sure directory is writable\n");
    }
    setLogLevel(0);
    MX_LOG_INFO("open log\n");
    MX_LOG_INFO("current path :%s\n", g_currentPath.c_str());

    m_ui->setupUi(this);

    // A reference mesh that cannot be loaded is reported by the holder and does not stop us.
    MainDataHolder::getInstance()->init(std::string(g_currentPath));
    MainDataHolder::getInstance()->loadConfig();

    // TODO(script console): create the ScriptDebugDialog (no parent, hidden) once it has landed.

    setWindowTitle(QStringLiteral("MxEditor - ") + QString::fromLocal8Bit(projectName().c_str()));
    setupTreeViews();
    checkDefaultProject();
    setupStatusBar();
    onReloadFaceActions();
    setupConnections();
    connectActions();
    checkversion(true);
}

MxEditor::~MxEditor() = default;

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
    std::printf("setupTreeViews begin\n");
    m_ui->p_tree_bundle->setColumnWidth(0, 400);
    m_ui->p_tree_scene->setColumnWidth(0, 400);

    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    const std::string vertical = root + "/data/qt/scrollbar.qss";
    const std::string horizontal = root + "/data/qt/scrollbarh.qss";
    std::printf("qsspath:%s\n", vertical.c_str());
    const QString vStyle = readStyleSheet(vertical);
    const QString hStyle = readStyleSheet(horizontal);

    for (QAbstractScrollArea* tree : {static_cast<QAbstractScrollArea*>(m_ui->p_tree_scene),
                                      static_cast<QAbstractScrollArea*>(m_ui->p_tree_bundle)}) {
        tree->horizontalScrollBar()->setStyleSheet(hStyle);
        tree->verticalScrollBar()->setStyleSheet(vStyle);
    }
    for (QScrollArea* area : {m_ui->p_2dScroll, m_ui->p_2dAniScroll, m_ui->p_3dAniScroll}) {
        area->setObjectName(QStringLiteral("P2dScroll"));
        area->setStyleSheet(QStringLiteral(
            "#P2dScroll{border-color: #DDDDDD;border-width: 1px;border-style: solid;}"));
        area->horizontalScrollBar()->setStyleSheet(hStyle);
        area->verticalScrollBar()->setStyleSheet(vStyle);
    }
    std::printf("setupTreeViews end\n");
}

void MxEditor::checkDefaultProject()
{
    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    const std::string projects = joinPath(root, "Projects/");
    if (!fileExists(projects))
        mkDir(projects);
    if (!fileExists(projects)) {
        std::printf("can not creat projects dir\n");
        return;
    }
    const std::string project = joinPath(root, "Projects/default");
    if (fileExists(project)) {
        std::printf("project default exist!");
        return;
    }
    std::printf("create default project!");
    const int made = mkDir(project);
    if (made == 1) {
        std::printf("mkdir ok\n");
        mkDir(project + "/zip");
        mkDir(project + "/out");
        mkDir(project + "/build");
        mkDir(project + "/build" + "/iOS");
        mkDir(project + "/build" + "/Android");
    } else if (made == -1) {
        std::printf("mkdir faild\n");
    }
}

void MxEditor::setupStatusBar()
{
    QStatusBar* bar = m_ui->statusBar;
    bar->setSizeGripEnabled(true);

    auto* message = new QLabel(bar);
    message->setFixedHeight(20);
    message->setFixedWidth(500);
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

    bar->addWidget(message, 0);
    bar->addWidget(second, 1);
    bar->addWidget(progress, 2);
    StatusBarController::instance()->init(bar, message, second, progress);
}

void MxEditor::setupConnections()
{
    connect(m_ui->p_btn_explorer, SIGNAL(clicked()), this, SLOT(onOpenFileExplorer()));
    connect(m_ui->p_btn_pack_bundle, SIGNAL(clicked()), this, SLOT(onPackBundle()));
    connect(m_ui->p_btn_fullpack, SIGNAL(clicked()), this, SLOT(onPackFull()));
    for (QWidget* view : {static_cast<QWidget*>(m_ui->p_freeView),
                          static_cast<QWidget*>(m_ui->p_leftView),
                          static_cast<QWidget*>(m_ui->p_frontView),
                          static_cast<QWidget*>(m_ui->p_tavoView)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, SIGNAL(customContextMenuRequested(const QPoint&)), this,
                SLOT(OnCustomContextMenu(const QPoint&)));
    }
    // The connections to the tree, attribute and bundle-list controllers are made here once
    // those controllers have landed.
}

void MxEditor::connectActions()
{
    connect(m_ui->actionNew_Project, SIGNAL(triggered()), this, SLOT(createProject()));
    connect(m_ui->actionOpen_Project, SIGNAL(triggered()), this, SLOT(openProject()));
    connect(m_ui->actionSave_Project, SIGNAL(triggered()), &m_treeController,
            SLOT(onSaveProject()));
    connect(m_ui->actionSave_as_Project, SIGNAL(triggered()), &m_treeController,
            SLOT(onSaveAsProject()));
    connect(m_ui->actionView_Online_Help, SIGNAL(triggered()), this, SLOT(OnViewOnlineHelp()));
    connect(m_ui->actionView_Help, SIGNAL(triggered()), this, SLOT(OnViewHelp()));
    connect(m_ui->actionAbout_MxEditor, SIGNAL(triggered()), this, SLOT(OnAbout()));
    connect(m_ui->actionVersion_Update, SIGNAL(triggered()), this, SLOT(checkversion()));
    connect(m_ui->actionChinese, SIGNAL(triggered()), this, SLOT(onLanguageChange()));
    connect(m_ui->actionEnglish, SIGNAL(triggered()), this, SLOT(onLanguageChange()));
    connect(m_ui->actionScript, SIGNAL(triggered()), this, SLOT(onScriptDebug()));
    connect(m_ui->actionScreenshot, SIGNAL(triggered()), this, SLOT(onCaptureFrame()));
    connect(m_ui->actionCoord, SIGNAL(triggered()), this, SLOT(onSwitchCoord()));
    connect(m_ui->actionEnlargequantize, SIGNAL(triggered()), this, SLOT(onEnlargeQuantize()));
    connect(m_ui->actionSyncServer, SIGNAL(triggered()), this, SLOT(onSyncServer()));
    connect(m_ui->actionCapturefile, SIGNAL(triggered()), this, SLOT(onCapturefile()));
    connect(m_ui->actionReleaseCapture, SIGNAL(triggered()), this, SLOT(onReleaseCapture()));
    connect(m_ui->actionWebp, SIGNAL(triggered()), this, SLOT(OnTextureFormatWebp()));
    connect(m_ui->actionEtc, SIGNAL(triggered()), this, SLOT(OnTextureFormatEtc()));
    connect(m_ui->actionEtc_high_quality, SIGNAL(triggered()), this,
            SLOT(OnTextureFormatEtcSlow()));

    // Camera submenu. Until the preview's camera controller has landed there is no device list,
    // so the menu offers the update entry alone, as with no device.
    m_cameraMenu = new QMenu(this);
    auto* update = new QAction(tr("UpdateCameraList"), m_ui->actionCameraList);
    m_cameraMenu->addAction(update);
    connect(update, SIGNAL(triggered()), this, SLOT(onUpdateCameraList()));
    m_ui->actionCameraList->setMenu(m_cameraMenu);

    // The spacer pushes the phone-view action to the right end of the toolbar.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ui->mainToolBar->addWidget(spacer);
    m_phoneViewAction = new QAction(this);
    connect(m_phoneViewAction, SIGNAL(triggered()), this, SLOT(onSyncServerStart()));
    connect(m_phoneViewAction, SIGNAL(hovered()), this, SLOT(onSyncServerHovered()));
    m_ui->mainToolBar->addAction(m_phoneViewAction);
}

void MxEditor::showWithoutProject()
{
    for (QTabWidget* page : {m_ui->p_Attr2ds, m_ui->p_AttrSarv, m_ui->p_AttrArs,
                             m_ui->p_AttrAnims, m_ui->p_Attr3ds})
        page->hide();
    show();
}

void MxEditor::retranslateForm()
{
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
}

void MxEditor::resizeEvent(QResizeEvent* event)
{
    std::printf(" MxEditor::resizeEvent\n");
    QMainWindow::resizeEvent(event);
}

bool MxEditor::saveProjectBeforeExit()
{
    return m_treeController.saveProject();
}

void MxEditor::closeEvent(QCloseEvent* event)
{
    if (m_syncDialog)
        m_syncDialog->close();

    if (m_treeController.isModified()) {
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

    std::printf("MxEditor::closeEvent\n");
    m_treeController.clearSelection();
    writeStateMarker("2");
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Slots whose commands arrive with the project, pack, preview, language and release-check work.
// Until then each only names itself on the console.

void MxEditor::on_Btn_Maximize() { std::printf("MxEditor::on_Btn_Maximize\n"); }
void MxEditor::On_zsortUpdate() { std::printf("MxEditor::On_zsortUpdate\n"); }
void MxEditor::onOpenFileExplorer() { std::printf("MxEditor::onOpenFileExplorer\n"); }
void MxEditor::onPackBundle(int typeSelect)
{
    std::printf("MxEditor::onPackBundle %d\n", typeSelect);
}
void MxEditor::onPackBundle() { onPackBundle(-1); }
void MxEditor::onPackDebug() { onPackBundle(0); }
void MxEditor::onPackFull() { onPackBundle(0); }
void MxEditor::onPackAnim() { std::printf("MxEditor::onPackAnim\n"); }
void MxEditor::onExportBone() { std::printf("MxEditor::onExportBone\n"); }
void MxEditor::onReloadFaceActions()
{
    auto holder = MainDataHolder::getInstance();
    // A missing or invalid list is reported by the holder; the combos keep their entries.
    if (!holder->loadFaceActions())
        return;
    const std::vector<QComboBox*> combos = {
        m_ui->p_combo_faceaction_start,    m_ui->p_combo_faceaction_end,
        m_ui->p_combo_faceaction_start_3d, m_ui->p_combo_faceaction_end_3d,
        m_ui->p_combo_faceaction_start_anim, m_ui->p_combo_faceaction_end_anim};
    for (QComboBox* combo : combos) {
        combo->clear();
        combo->addItem(QWidget::tr("null"));
    }
    for (const FaceAction& action : holder->faceActionList()) {
        const QString name = QWidget::tr(action.name.c_str());
        for (QComboBox* combo : combos)
            combo->addItem(name);
        std::printf("action name:%s --> condition:[%s]\n", action.name.c_str(),
                    action.condition.c_str());
    }
}
void MxEditor::onLanguageChange() { std::printf("MxEditor::onLanguageChange\n"); }
void MxEditor::OnChangeLangTimer() { std::printf("MxEditor::OnChangeLangTimer\n"); }
void MxEditor::OnViewHelp() { std::printf("MxEditor::OnViewHelp\n"); }
void MxEditor::OnViewOnlineHelp() { std::printf("MxEditor::OnViewOnlineHelp\n"); }
void MxEditor::OnAbout() { std::printf("MxEditor::OnAbout\n"); }
void MxEditor::OnTextureFormatWebp() { std::printf("MxEditor::OnTextureFormatWebp\n"); }
void MxEditor::OnTextureFormatEtc() { std::printf("MxEditor::OnTextureFormatEtc\n"); }
void MxEditor::OnTextureFormatEtcSlow() { std::printf("MxEditor::OnTextureFormatEtcSlow\n"); }
void MxEditor::OnGetTextureFormat() { std::printf("MxEditor::OnGetTextureFormat\n"); }
void MxEditor::openProject(std::string path)
{
    std::printf("MxEditor::openProject %s\n", path.c_str());
}
void MxEditor::openProject() { openProject(std::string()); }
void MxEditor::createProject(uint t, std::string name)
{
    std::printf("MxEditor::createProject %u %s\n", t, name.c_str());
}
void MxEditor::createProject(uint t) { createProject(t, std::string()); }
void MxEditor::createProject() { createProject(0, std::string()); }
void MxEditor::onScriptDebug() { std::printf("MxEditor::onScriptDebug\n"); }
void MxEditor::onCapturefile() { std::printf("MxEditor::onCapturefile\n"); }
void MxEditor::onReleaseCapture() { std::printf("MxEditor::onReleaseCapture\n"); }
void MxEditor::onCaptureFrame() { std::printf("MxEditor::onCaptureFrame\n"); }
void MxEditor::onSwitchCoord() { std::printf("MxEditor::onSwitchCoord\n"); }
void MxEditor::onSyncServerStart() { std::printf("MxEditor::onSyncServerStart\n"); }
void MxEditor::onSyncServerHovered() {}
void MxEditor::onEnlargeQuantize() { std::printf("MxEditor::onEnlargeQuantize\n"); }
void MxEditor::onSyncServer() { std::printf("MxEditor::onSyncServer\n"); }
void MxEditor::OnCustomContextMenu(const QPoint&) {}
void MxEditor::setPreviews2Portraint() {}
void MxEditor::setPreviews2Landscape() {}
void MxEditor::setTavoPreviews2Portraint() {}
void MxEditor::setTavoPreviews2Landscape() {}
void MxEditor::checkversion(bool isAsync)
{
    // The release check arrives with its own work; nothing is asked of the network until then.
    (void)isAsync;
}
void MxEditor::checkversion() { checkversion(false); }
void MxEditor::onCaptureCamera() { std::printf("MxEditor::onCaptureCamera\n"); }
void MxEditor::onUpdateCameraList() { std::printf("MxEditor::onUpdateCameraList\n"); }
