// The main window's commands around the views and the live preview: capture source, screenshot,
// script console, phone sync, project folder, grid, view context menu, phone orientation and the
// "+" buttons that give one view the whole area.
#include "app/MxEditor.h"
#include "app/DesktopOpen.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTextDocument>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QUrl>

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/gui/StatusBarController.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "views/BaseMeshViewer.h"
#include "views/CameraController.h"
#include "views/SceneContorller.h"
#include "views/SyncServerDialogController.h"
#include "views/mxtavowidget.h"
#include "ui_MxEditor.h"
#include "core/Log.h"

namespace {

/// Gives an action its text again from the installed catalogue when the language changes (the
/// menu it lives in is built once, in the language of that moment).
class RetranslateAction final : public QObject
{
public:
    RetranslateAction(QAction* action, const char* source, QObject* parent)
        : QObject(parent), m_action(action), m_source(source)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange && m_action)
            m_action->setText(MxEditor::tr(m_source));
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QAction> m_action;
    const char* m_source;
};

} // namespace

CameraController* MxEditor::cameraController() const
{
    return m_ui->p_tavoView->m_camera;
}

void MxEditor::rebuildCameraMenu()
{
    // The old menu goes with its entries (they are its children), so refreshing leaks nothing.
    QMenu* old = m_cameraMenu;
    m_cameraMenu = new QMenu(this);
    CameraController* camera = cameraController();
    if (camera) {
        for (const std::string& name : camera->m_deviceNames) {
            auto* device = new QAction(QObject::tr(name.c_str()), m_cameraMenu);
            m_cameraMenu->addAction(device);
            connect(device, SIGNAL(triggered()), this, SLOT(onCaptureCamera()));
        }
    }
    // A camera plugged in later is found by asking again.
    if (!m_cameraMenu->isEmpty())
        m_cameraMenu->addSeparator();
    auto* update = new QAction(tr("UpdateCameraList"), m_cameraMenu);
    m_cameraMenu->addAction(update);
    m_cameraMenu->installEventFilter(new RetranslateAction(update, "UpdateCameraList", m_cameraMenu));
    connect(update, SIGNAL(triggered()), this, SLOT(onUpdateCameraList()));
    m_ui->actionCameraList->setMenu(m_cameraMenu);
    if (old)
        old->deleteLater();
}

void MxEditor::onUpdateCameraList()
{
    CameraController* camera = cameraController();
    if (!camera)
        return;
    camera->init();
    if (camera->m_deviceNames.empty())
        return;
    rebuildCameraMenu();
}

void MxEditor::onCaptureCamera()
{
    CameraController* camera = cameraController();
    auto* action = qobject_cast<QAction*>(sender());
    if (!camera || !action)
        return;
    const std::string text = action->text().toUtf8().toStdString();
    int index = 0;
    while (index < int(camera->m_deviceNames.size()) && camera->m_deviceNames[std::size_t(index)] != text)
        ++index;
    mxTrace("select camera id: %d \n", index);
    camera->setSourceType(0);
    camera->setCameraId(index);
    if (camera->reopen()) {
        // The new device's first frame replaces the last one of the former source, which would
        // otherwise stay on screen until Play.
        m_ui->p_tavoView->resetFrameResources();
        m_ui->p_tavoView->showFirstFrame();
    } else if (camera->isOpened()) {
        m_ui->p_tavoView->resetFrameResources();
    }
}

void MxEditor::onCapturefile()
{
    CameraController* camera = cameraController();
    if (!camera)
        return;
    camera->selectVideoFile();
    if (!camera->reopen()) {
        // The source that was open before is back; the failure was said.
        if (camera->isOpened())
            m_ui->p_tavoView->resetFrameResources();
        return;
    }
    m_ui->p_tavoView->resetFrameResources();
    // The video waits on its first frame until the user starts it.
    m_ui->p_tavoView->showFirstFrame();
    if (camera->m_sourceType != 1)
        return;  // a cancelled choice brought the camera back
    StatusBarController::instance()->showMessage(
        tr("Video ready: its first frame is shown, press Play to start it.").toUtf8().toStdString(), 5000);
}

void MxEditor::onReleaseCapture()
{
    if (CameraController* camera = cameraController())
        camera->release();
}

void MxEditor::onCaptureFrame()
{
    auto holder = MainDataHolder::getInstance();
    const std::int32_t now = std::int32_t(std::time(nullptr));
    const std::string path = joinPath(holder->projectFolder(), "res/") +
                             "screen_" + std::to_string(now) + ".png";
    m_ui->p_tavoView->captureFrame(path);
}

void MxEditor::onScriptDebug()
{
    mxTrace("MxEditor::onScriptDebug\n");
    if (!m_treeController.tavoController().isTavoInit()) {
        Prompt::instance().warn(nullptr, tr("warning"),
                                tr("Please turn on camera and load bundle before testing your javascript."));
        return;
    }
    if (m_scriptConsole) {
        m_scriptConsole->setModal(false);
        m_scriptConsole->activateWindow();
        m_scriptConsole->show();
    }
}

SyncServerDialogController* MxEditor::syncDialog()
{
    if (!m_syncDialog)
        m_syncDialog = new SyncServerDialogController(this);
    return static_cast<SyncServerDialogController*>(m_syncDialog.data());
}

void MxEditor::followProjectWithSyncServer()
{
    if (m_syncDialog)
        static_cast<SyncServerDialogController*>(m_syncDialog.data())->followProject();
}

void MxEditor::onSyncServer()
{
    syncDialog()->show();
}

void MxEditor::onSyncServerStart()
{
    SyncServerDialogController* dialog = syncDialog();
    dialog->hide();
    dialog->OnButtonClicked();
}

void MxEditor::onSyncServerHovered()
{
    if (!m_syncDialog)
        return;
    auto* dialog = static_cast<SyncServerDialogController*>(m_syncDialog.data());
    if (dialog->m_closed) {
        delete dialog;
        m_syncDialog = nullptr;
        return;
    }
    if (!dialog->m_serverRunning)
        return;
    if (!m_qrPopup)
        m_qrPopup = new QWidget(m_ui->widget);
    auto* background = new QLabel(m_qrPopup);
    auto* qr = new QLabel(m_qrPopup);
    qr->move(12, 3);
    qr->resize(dialog->m_qrPixmap.size());
    qr->setPixmap(dialog->m_qrPixmap);
    m_qrPopup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_qrPopup->move(QCursor::pos());
    m_qrPopup->resize(qr->width() + 12, qr->height() + 3);
    background->resize(m_qrPopup->size());
    const QString quad = QString::fromLocal8Bit(
        joinPath(MainDataHolder::getInstance()->m_rootPath, "data/resources/quad.png").c_str());
    background->setPixmap(QPixmap(quad).scaled(m_qrPopup->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_qrPopup->setAttribute(Qt::WA_TranslucentBackground);
    m_qrPopup->show();
}

bool openWithDesktop(QWidget* parent, const std::string& path, const char* what)
{
    // The desktop's own program for the path; no program is named and no command line is built.
    const QString local = QDir::cleanPath(QString::fromLocal8Bit(path.c_str()));
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(local)))
        return true;
    mxTrace("no program of the desktop opens %s\n", path.c_str());
    Prompt::instance().warn(parent, MxEditor::tr("warning"),
                            MxEditor::tr("%1 could not be opened: the desktop has no program for it. "
                                         "Open it by hand:\n%2")
                                .arg(MxEditor::tr(what), mx::verbatim(QDir::toNativeSeparators(local))));
    return false;
}

void MxEditor::onOpenFileExplorer()
{
    mxTrace("MxEditor::onOpenFileExplorer()");
    auto holder = MainDataHolder::getInstance();
    const std::string folder = holder->projectFolder();
    openWithDesktop(this, folder, QT_TR_NOOP("The project folder"));
}

void MxEditor::onSwitchCoord()
{
    auto holder = MainDataHolder::getInstance();
    holder->m_showCoord = !holder->m_showCoord;
}

void MxEditor::OnCustomContextMenu(const QPoint&)
{
    QMenu menu;
    QObject* from = sender();
    if (from == m_ui->p_tavoView) {
        menu.addAction(QIcon(QStringLiteral(":/MxEditor/data/qt/phone.png")), tr("Portrait"), this,
                       SLOT(setTavoPreviews2Portraint()));
        menu.addAction(QIcon(QStringLiteral(":/MxEditor/data/qt/phone2.png")), tr("Landscape"), this,
                       SLOT(setTavoPreviews2Landscape()));
    } else if (from == m_ui->p_frontView || from == m_ui->p_leftView || from == m_ui->p_freeView) {
        menu.addAction(QIcon(QStringLiteral(":/MxEditor/data/qt/phone.png")), tr("Portrait"), this,
                       SLOT(setPreviews2Portraint()));
        menu.addAction(QIcon(QStringLiteral(":/MxEditor/data/qt/phone2.png")), tr("Landscape"), this,
                       SLOT(setPreviews2Landscape()));
    }
    // The landmark, preview and resolution entries reach the tree controller's preview options.
    menu.addAction(QIcon(QStringLiteral(":/MxEditor/data/qt/landmark.png")), tr("Toggle Landmark"),
                   &m_treeController, SLOT(toggleLandmark()));
    menu.addAction(QIcon(QStringLiteral(":/MxEditor/data/qt/snapshot.png")), tr("Toggle Preview"),
                   &m_treeController, SLOT(togglePreview()));
    QMenu* resolution = menu.addMenu(tr("Resolution"));
    for (const char* text : {"1X", "2X", "4X", "8X"})
        resolution->addAction(tr(text), &m_treeController, SLOT(changeResolution()));
    menu.exec(QCursor::pos());
}

void MxEditor::setPhoneFrame(float angle, const Vec3f& translation, int orientation)
{
    auto holder = MainDataHolder::getInstance();
    if (GLNode* node = holder->m_ref_phone.getNode()) {
        node->setRotation(Quatf::fromAxisAngle(Vec3f(0.0f, 0.0f, 1.0f), angle).toMatrix().getRotationPart());
        node->setTranslation(translation);
        node->setScale(Vec3f(900.0f, 1100.0f, 1.0f));
    }
    holder->m_orientation = orientation;
    m_treeController.OrientationChange();
}

void MxEditor::setPreviews2Portraint()
{
    mxTrace("setPreviews2Portraint\n");
    setPhoneFrame(0.0f, Vec3f(0.0f, 7.0f, 515.0f), 0);
}

void MxEditor::setPreviews2Landscape()
{
    mxTrace("setPreviews2Landscape\n");
    setPhoneFrame(1.5707964f, Vec3f(-7.0f, -1.0f, 515.0f), 1);
}

void MxEditor::setTavoPreviews2Portraint()
{
    mxTrace("setTavoPreviews2Portraint\n");
    m_ui->p_tavoView->setLandscape(false);
}

void MxEditor::setTavoPreviews2Landscape()
{
    mxTrace("setTavoPreviews2Landscape\n");
    m_ui->p_tavoView->setLandscape(true);
}

void MxEditor::on_Btn_Maximize()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    QWidget* free = m_ui->p_freeView;
    QWidget* front = m_ui->p_frontView;
    QWidget* left = m_ui->p_leftView;
    QWidget* tavo = m_ui->p_tavoView;
    if (button->text() == QLatin1String("-")) {
        button->setText(QStringLiteral("+"));
        free->show();
        if (MainDataHolder::getInstance()->m_projectType != ProjectType_Sarvik) {
            front->show();
            left->show();
        }
        tavo->show();
        return;
    }
    button->setText(QStringLiteral("-"));
    const QString name = button->objectName();
    QWidget* keep = nullptr;
    if (name == QLatin1String("p_btn_front_maximize"))
        keep = front;
    else if (name == QLatin1String("p_btn_tavo_maximize"))
        keep = tavo;
    else if (name == QLatin1String("p_btn_left_maximize"))
        keep = left;
    else if (name == QLatin1String("p_btn_free_maximize"))
        keep = free;
    if (!keep)
        return;
    for (QWidget* view : {free, front, left, tavo}) {
        if (view != keep)
            view->hide();
    }
}

void MxEditor::On_zsortUpdate()
{
    mxTrace("timer tic\n");
    BaseMeshViewer::sortShareNodes();
}

void MxEditor::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().fileName().endsWith(QLatin1String("bundle")))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MxEditor::dropEvent(QDropEvent* event)
{
    TavoViewController& preview = m_treeController.tavoController();
    std::vector<std::string> unloaded;
    for (const QUrl& url : event->mimeData()->urls()) {
        const std::string path = url.toLocalFile().toLocal8Bit().toStdString();
        const int handle = preview.onLoadBundle(path, 0);
        if (handle == 0) {
            unloaded.push_back(path);
            continue;
        }
        // An avatar part renders only once it is bound to the avatar controller.
        if (MainDataHolder::getInstance()->m_projectType == ProjectType_Avix && preview.hasAvatarController())
            preview.OnBindBundle(preview.m_controller, handle);
    }
    // Told once every file was tried, so that a later file's success does not hide a refusal.
    preview.reportUnloaded(unloaded);
}

namespace {

/// Gap kept between a label and the control to its right.
constexpr int kLabelGap = 4;
/// Smallest width a control keeps when a label pushes it to the right.
constexpr int kMinControlWidth = 40;
/// Smallest point size a label shrinks to when its row has no room left.
constexpr int kMinLabelPoints = 7;

/// Gives a label of a hand-placed row the room its text needs: first the free space up to the
/// control on its right, then room taken from that control's left side (its right edge stays),
/// last a smaller font. Rows placed by a layout look after themselves.
void fitRowLabel(QLabel* label)
{
    QWidget* row = label->parentWidget();
    const QString text = label->text();
    if (!row || row->layout() || text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text))
        return;
    const int need = label->fontMetrics().horizontalAdvance(text) + label->width() - label->contentsRect().width();
    if (need <= label->width())
        return;
    const QRect band = label->geometry();
    std::vector<QWidget*> right;
    int nextX = row->width();
    for (QWidget* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = w->geometry();
        if (w == label || g.x() < band.right() - 1 || g.bottom() < band.top() || g.top() > band.bottom())
            continue;
        right.push_back(w);
        nextX = std::min(nextX, g.x());
    }
    int room = nextX - band.x() - kLabelGap;
    if (need > room) {
        // Controls wider than a check box give up some of their left side.
        int shift = need - room;
        for (QWidget* w : right)
            shift = std::min(shift, std::max(0, w->width() - kMinControlWidth));
        if (shift > 0 && std::all_of(right.begin(), right.end(), [](QWidget* w) { return w->width() > kMinControlWidth; })) {
            for (QWidget* w : right)
                w->setGeometry(w->x() + shift, w->y(), w->width() - shift, w->height());
            room += shift;
        }
    }
    label->resize(std::max(label->width(), std::min(need, room)), label->height());
    QFont font = label->font();
    while (label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width() &&
           font.pointSize() > kMinLabelPoints) {
        font.setPointSize(font.pointSize() - 1);
        label->setFont(font);
    }
}

/// Width of the field a closed list shows its entry in (beside the arrow), as the style lays it out.
int comboFieldWidth(const QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = combo->rect();
    option.frame = combo->hasFrame();
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
}

int widestEntry(const QComboBox* combo)
{
    int widest = 0;
    for (int k = 0; k < combo->count(); ++k)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(k)));
    return widest;
}

/// Gives a list of a hand-placed row the width its longest entry needs: first the free space to
/// its right (up to the next control or the row's edge), last a smaller font.
void fitRowCombo(QComboBox* combo)
{
    QWidget* row = combo->parentWidget();
    if (!row || row->layout() || combo->count() == 0)
        return;
    const int missing = widestEntry(combo) - comboFieldWidth(combo);
    if (missing <= 0)
        return;
    const QRect band = combo->geometry();
    int limit = std::max(row->width(), row->minimumWidth());
    for (QWidget* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = w->geometry();
        if (w == combo || g.x() <= band.right() || g.bottom() < band.top() || g.top() > band.bottom())
            continue;
        limit = std::min(limit, g.x() - kLabelGap);
    }
    const int grow = std::min(missing, std::max(0, limit - band.right() - 1));
    if (grow > 0)
        combo->resize(combo->width() + grow, combo->height());
    QFont font = combo->font();
    while (widestEntry(combo) > comboFieldWidth(combo) && font.pointSize() > kMinLabelPoints) {
        font.setPointSize(font.pointSize() - 1);
        combo->setFont(font);
    }
}

} // namespace

void MxEditor::fitAttributeLabels()
{
    for (QTabWidget* pages : {m_ui->p_Attr2ds, m_ui->p_Attr3ds, m_ui->p_AttrAnims, m_ui->p_AttrArs, m_ui->p_AttrSarv}) {
        for (QLabel* label : pages->findChildren<QLabel*>())
            fitRowLabel(label);
        for (QComboBox* combo : pages->findChildren<QComboBox*>())
            fitRowCombo(combo);
    }
}

void MxEditor::frameImportedMeshes()
{
    auto holder = MainDataHolder::getInstance();
    const std::vector<Item*>& items = holder->m_lst_items;
    Vec3f lo(1e15f, 1e15f, 1e15f);
    Vec3f hi(-1e15f, -1e15f, -1e15f);
    bool any = false;
    for (std::size_t i = std::min(m_itemsBeforeImport, items.size()); i < items.size(); ++i) {
        ObjMesh* mesh = SceneContorller::meshOf(items[i]);
        if (mesh && mesh->getNode() && mesh->isVisible())
            any = BaseMeshViewer::worldBox(*mesh, lo, hi) || any;
    }
    m_itemsBeforeImport = items.size();
    if (!any)
        return;
    mxTrace("frame imported meshes: %f,%f,%f - %f,%f,%f\n", double(lo.x), double(lo.y), double(lo.z),
                double(hi.x), double(hi.y), double(hi.z));
    // Each view keeps the direction it looks from; the distance and the centre follow the box.
    for (BaseMeshViewer* view : {m_ui->p_frontView, m_ui->p_leftView, m_ui->p_freeView})
        view->frameWholeBox(lo, hi);
}
