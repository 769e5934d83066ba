/*
 * Keeps the editor's bundle tree in step with the live preview widget. Each loaded bundle is an
 * item handle in the preview's m_items and a child row, at the same position, under one top row of
 * the tree. Play, sync, add, move, enable, disable and delete act on the preview first, then
 * mirror the change in the rows and in m_curIdx. m_curIdx is the position of the synced project
 * bundle that the setParam calls address. For avatar projects, a controller and body-type parts
 * are loaded once and items are bound to the controller. closeProject resets all of this.
 */
#include "views/TavoViewController.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/gui/StatusBarController.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "views/mxtavowidget.h"
#include "core/Log.h"

namespace {

// This is the status-bar time for short notices: 3 s.
constexpr int kMessageMs = 3000;
/// Messages that explain what the preview leaves out stay longer.
constexpr int kLongMessageMs = 10000;
// Disabled rows are drawn grey and enabled rows black.
const QColor kDisabledColour(127, 127, 127);
const QColor kEnabledColour(0, 0, 0);

std::string rootFolder()
{
    // Unlike the sync dialog's root lookup, an empty root is used as it is.
    return MainDataHolder::getInstance()->m_rootPath;
}

/// Shows text in the status bar in the interface language; the console gets the source text.
void statusMessage(const char* text, int ms = kMessageMs)
{
    // The translation context matches the QT_TRANSLATE_NOOP marks at the call sites, so the marked
    // source strings find their translations here.
    StatusBarController::instance()->showMessage(
        QCoreApplication::translate("TavoViewController", text).toStdString(), ms);
    mxTrace("%s\n", text);
}

/// Position of handle in items, or -1.
int positionOf(const std::vector<int>& items, int handle)
{
    // Returns the first match. For items {5, 8, 9}, handle 8 gives 1 and handle 4 gives -1.
    const auto it = std::find(items.begin(), items.end(), handle);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

} // namespace

TavoViewController::TavoViewController(std::function<TavoViewWidgets()> readWidgets, QObject* parent)
    : QObject(parent)
    , m_readWidgets(std::move(readWidgets))
{
}

TavoViewController::~TavoViewController() = default;

const TavoViewWidgets& TavoViewController::widgets() const
{
    // The widgets are fetched through the callback until a bundle tree is known, so a call made
    // before the window's widgets exist tries again on the next call.
    if (m_readWidgets && !m_widgets.p_tree_bundle)
        m_widgets = m_readWidgets();
    return m_widgets;
}

mxtavowidget* TavoViewController::preview() const
{
    return widgets().p_tavoView;
}

QTreeWidget* TavoViewController::bundleList() const
{
    return widgets().p_tree_bundle;
}

QTreeWidgetItem* TavoViewController::topRow() const
{
    QTreeWidget* list = bundleList();
    // The "Bundles" row is created on demand. Every other row is its child, and a child's index
    // equals the item's position in the preview's m_items.
    if (list->topLevelItemCount() == 0)
        list->addTopLevelItem(new QTreeWidgetItem(QStringList(QStringLiteral("Bundles"))));
    return list->topLevelItem(0);
}

void TavoViewController::expandList()
{
    bundleList()->expandAll();
}

QString TavoViewController::rowText(int handle, const std::string& name)
{
    // For example, handle 3 and name "hat" give "[3] hat_debug.bundle". The suffix is added
    // whatever the file's real extension is.
    return QString::fromLocal8Bit(("[" + intToString(handle) + "] " + name + "_debug.bundle").c_str());
}

bool TavoViewController::isAvatarProject() const
{
    return MainDataHolder::getInstance()->m_projectType == ProjectType_Avix;
}

int TavoViewController::selectedIndex() const
{
    const QList<QTreeWidgetItem*> selected = bundleList()->selectedItems();
    if (selected.isEmpty())
        return -1;
    QTreeWidgetItem* row = selected.first();
    // Only direct children of the top row count; selecting the top row itself gives -1.
    if (row->parent() != topRow())
        return -1;
    return topRow()->indexOfChild(row);
}

// ---- play, sync, load ----

void TavoViewController::onPlayTavo()
{
    mxTrace("MxEditor::onPlayTavo\n");
    preview()->play();
    // Without a source nothing can be loaded; the failure was reported by the preview.
    if (preview()->m_initialised) {
        LoadAvixController();
        tellAvatarShortfall();
    }
    expandList();
}

void TavoViewController::onStopTavo()
{
    mxTrace("MxEditor::onStopTavo\n");
    preview()->stop();
    expandList();
}

bool TavoViewController::isTavoInit()
{
    return preview()->m_initialised;
}

int TavoViewController::onLoadBundle(std::string path, int /*flag*/)
{
    mxTrace("MxEditor::onLoadBundle\n");
    mxTrace("bundle path:%s\n", path.c_str());
    std::string dir, name, ext;
    splitPath(path, dir, name, ext);
    // A handle of 0 means the load failed, and no row is added. On success the new row is appended
    // under the top row and recorded by handle in m_bundleRows.
    const int handle = preview()->loadBundle(path);
    if (handle != 0) {
        QTreeWidgetItem* top = topRow();
        mxTrace("pbundles name:%s", top->text(0).toLocal8Bit().constData());
        auto* row = new QTreeWidgetItem(top, QStringList(rowText(handle, name)));
        m_bundleRows[handle] = row;
        preview()->redrawPaused();
        statusMessage(QT_TRANSLATE_NOOP("TavoViewController", "bundle loaded"));
    } else {
        mxTrace("tavo can not load bundle [%s]\n", (name + ext).c_str());
    }
    expandList();
    return handle;
}

void TavoViewController::onSyncTavo()
{
    mxTrace("MxEditor::onSyncTavo\n");
    mxtavowidget* widget = preview();
    // Sync starts the preview if needed. LoadAvixController then does nothing unless this is an
    // avatar project whose controller is not yet loaded.
    if (!widget->m_initialised)
        widget->play();
    LoadAvixController();

    const auto holder = MainDataHolder::getInstance();
    const std::string path =
        holder->projectFolder() + g_buildIosDir + holder->m_projectName + "_debug" + g_bundleExt;
    mxTrace("bundle path:%s\n", path.c_str());
    // The project must have been packed first. Without the file, nothing else changes.
    if (!fileExists(path)) {
        mxTrace("bundle not packed,please pack bundle\n");
        expandList();
        return;
    }

    // old is the handle of the previously synced item, or 0 when none is known. It is first
    // unbound from the controller, then handed to replaceBundle to be replaced.
    int old = 0;
    if (m_is_cur_bundle_loaded) {
        if (isAvatarProject() && m_curBound != -1)
            OnUnBindBundle(m_controller, m_curBound);
        if (m_curIdx >= 0 && m_curIdx < static_cast<int>(widget->m_items.size()))
            old = widget->m_items[static_cast<size_t>(m_curIdx)];
    }
    const int handle = widget->replaceBundle(path, old);
    if (handle == 0) {
        mxTrace("onsynctavofailed\n");
        expandList();
        return;
    }
    m_is_cur_bundle_loaded = true;
    // The slot is where the preview put the item when its load ended.
    m_curIdx = positionOf(widget->m_items, handle);

    // Without a controller the bundle is drawn on its own.
    if (isAvatarProject() && hasAvatarController()) {
        OnBindBundle(m_controller, handle);
        m_curBound = handle;
    }
    widget->setCurIdx(m_curIdx);

    // The old item's row, wherever it is now; rows of bundles loaded meanwhile stay theirs.
    QTreeWidgetItem* top = topRow();
    const QString text = rowText(handle, holder->m_projectName);
    const auto oldRow = m_bundleRows.find(old);
    // The old row is reused only when the old item has left m_items. For example, if item 7 is
    // replaced by item 12, the row of 7 is renamed "[12] name_debug.bundle". If 7 is still
    // present, a new row is appended instead.
    QTreeWidgetItem* row = old != 0 && oldRow != m_bundleRows.end() && positionOf(widget->m_items, old) < 0
                               ? oldRow->second
                               : nullptr;
    if (row)
        row->setText(0, text);
    else
        row = new QTreeWidgetItem(top, QStringList(text));
    // The old key is erased only when its row was taken over, so a row still belonging to a live
    // item stays mapped.
    if (oldRow != m_bundleRows.end() && oldRow->second == row)
        m_bundleRows.erase(oldRow);
    m_bundleRows[handle] = row;
    widget->redrawPaused();
    // The bundle of this pack is in the preview: said long enough to be read, unless parts of
    // an avatar are missing, which is said instead.
    if (avatarShortfall().isEmpty())
        statusMessage(QT_TRANSLATE_NOOP("TavoViewController", "bundle loaded"), kLongMessageMs);
    tellAvatarShortfall();
    expandList();
}

void TavoViewController::LoadAvixController()
{
    const std::shared_ptr<MainDataHolder> holder = MainDataHolder::getInstance();
    // The guards make this run once per project: after success m_controllerLoaded stays set until
    // closeProject clears it. A failed controller load leaves the flag clear, so the next play or
    // sync tries again.
    if (!preview()->m_sdkReady || holder->m_projectType != ProjectType_Avix || m_controllerLoaded)
        return;
    const std::string root = holder->m_rootPath;
    m_missingAvatarParts.clear();
    // The controller is loaded through onLoadBundle, so it gets a tree row and a preview slot like
    // any bundle.
    const int controller = onLoadBundle(joinPath(root, "Ozel/controller.bundle"), 0);
    mxTrace("load controller \n");
    if (controller == 0) {
        // Nothing changes without a controller: the parts would have nothing to render through,
        // and the next play or sync tries again.
        m_missingAvatarParts.push_back("Ozel/controller.bundle");
        return;
    }
    m_controller = controller;
    m_controllerLoaded = true;

    const char* head = nullptr;
    const char* body = nullptr;
    const char* anim = nullptr;
    // The art body types get head, body and animation parts. The basic types get only head and
    // body. Any other body type gets no parts.
    switch (holder->m_bodyType) {
    case BodyType_MaleArt:
        head = "Ozel/male_head.bundle";
        body = "Ozel/male_body.bundle";
        anim = "Ozel/male_animation.bundle";
        break;
    case BodyType_FemaleArt:
        head = "Ozel/female_head.bundle";
        body = "Ozel/female_body.bundle";
        anim = "Ozel/female_animation.bundle";
        break;
    case BodyType_Female:
        head = "Ozel/female_head_basic.bundle";
        body = "Ozel/female_body_basic.bundle";
        break;
    case BodyType_Male:
        head = "Ozel/male_head_basic.bundle";
        body = "Ozel/male_body_basic.bundle";
        break;
    default:
        break;
    }
    auto loadPart = [&](const char* part) {
        const int handle = onLoadBundle(joinPath(root, part), 0);
        if (handle == 0)
            m_missingAvatarParts.push_back(part);
        return handle;
    };
    if (head)
        m_head = loadPart(head);
    // The body part is skipped when the project's own bundle type is body, and the animation part
    // is skipped when the project's own type is animation.
    if (body && holder->m_bundleType != BundleType_body)
        m_body = loadPart(body);
    if (anim && holder->m_bundleType != BundleType_anim)
        m_anim = loadPart(anim);
    // Each part that loaded is bound to the controller; a 0 handle is skipped. Handles of parts
    // skipped in this call keep their earlier values, which closeProject sets back to 0.
    for (const int part : {m_head, m_body, m_anim}) {
        if (part != 0)
            OnBindBundle(m_controller, part);
    }
}

bool TavoViewController::hasAvatarController() const
{
    // Handles start at 1. closeProject sets the controller to -1, which means none.
    return m_controller > 0;
}

QString TavoViewController::avatarShortfall() const
{
    // An empty result means there is nothing to tell. When the controller itself is missing the
    // message differs, because the parts were never tried.
    if (!isAvatarProject() || m_missingAvatarParts.empty())
        return QString();
    QStringList names;
    for (const std::string& part : m_missingAvatarParts)
        names << mx::verbatim(part);
    if (!hasAvatarController())
        return tr("No avatar controller: %1 could not be loaded, so the bundle is drawn on its own, "
                  "without the avatar.")
            .arg(names.join(QStringLiteral(", ")));
    return tr("Avatar parts that could not be loaded: %1.").arg(names.join(QStringLiteral(", ")));
}

void TavoViewController::tellAvatarShortfall()
{
    const QString text = avatarShortfall();
    if (text.isEmpty())
        return;
    StatusBarController::instance()->showMessage(text.toUtf8().toStdString(), kLongMessageMs);
    mxTrace("%s\n", text.toLocal8Bit().constData());
}

QString TavoViewController::whyNotLoaded(const std::string& path) const
{
    std::string dir, name, ext;
    splitPath(path, dir, name, ext);
    const QString file = mx::verbatim(name + ext);
    // The reasons are checked in order: the file is missing, then the preview has no picture
    // source, then the preview could not read the file as a bundle.
    if (!fileExists(path))
        return tr("%1: the file does not exist").arg(file);
    if (!preview()->m_initialised)
        return tr("%1: no camera or video gives the preview a picture").arg(file);
    return tr("%1: the preview cannot read it as a bundle").arg(file);
}

void TavoViewController::reportUnloaded(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    QStringList reasons;
    for (const std::string& path : paths)
        reasons << whyNotLoaded(path);
    const QString line = tr("Not loaded: %1").arg(reasons.join(QStringLiteral("; ")));
    StatusBarController::instance()->showMessage(line.toUtf8().toStdString(), kLongMessageMs);
    mxTrace("%s\n", line.toLocal8Bit().constData());
    // The warning dialog is shown only when a QApplication exists. Otherwise the status bar and
    // the trace carry the reasons alone.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        Prompt::instance().warn(bundleList() ? bundleList()->window() : nullptr, tr("warning"),
                                tr("These files could not be loaded:\n%1").arg(reasons.join(QStringLiteral("\n"))));
}

std::vector<std::string> TavoViewController::chooseBundles()
{
    const QString caption = tr("Load Bundle");
    const QString folder = QString::fromLocal8Bit(joinPath(rootFolder(), g_projectsDir).c_str());
    // Qt on Linux separates patterns by spaces.
    const QString filter = QStringLiteral("allfiles (*.bundle *.jpg *.png)");
    QStringList files;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        files = Prompt::instance().openFileNames(bundleList(), caption, folder, filter);
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(file.toLocal8Bit().toStdString());
    return paths;
}

void TavoViewController::OnAddBundle()
{
    const std::vector<std::string> files = chooseBundles();
    expandList();
    std::vector<std::string> unloaded;
    for (const std::string& path : files) {
        // The flag argument is ignored by onLoadBundle.
        const int handle = onLoadBundle(path, 1);
        mxTrace("Add bundle:%d\n", handle);
        // A failed load changes nothing, bindings included.
        if (handle == 0) {
            unloaded.push_back(path);
            continue;
        }
        if (isAvatarProject()) {
            // The controller is loaded here if needed, so a bundle added to an avatar project can
            // be bound straight away.
            LoadAvixController();
            if (hasAvatarController())
                OnBindBundle(m_controller, handle);
        }
    }
    reportUnloaded(unloaded);
    // The avatar shortfall is shown only when every file loaded, so it does not replace the "Not
    // loaded" message.
    if (unloaded.empty() && !files.empty())
        tellAvatarShortfall();
}

// ---- bindings ----

void TavoViewController::OnBindBundle(int controller, int item)
{
    mxTrace("OnBindBundle\n");
    expandList();
    // Items are recorded without their controller, so m_boundItems holds each item once, and a
    // second bind of the same item to any controller is skipped.
    if (std::find(m_boundItems.begin(), m_boundItems.end(), item) != m_boundItems.end()) {
        mxTrace("%d item binded \n", item);
        return;
    }
    m_boundItems.push_back(item);
    preview()->bind(controller, item);
}

void TavoViewController::OnUnBindBundle(int body, int target_item)
{
    mxTrace("OnUnBindBundle\n");
    expandList();
    // The preview is asked to unbind even when the item was never recorded.
    preview()->unbind(body, target_item);
    const auto it = std::find(m_boundItems.begin(), m_boundItems.end(), target_item);
    if (it != m_boundItems.end()) {
        m_boundItems.erase(it);
        mxTrace("unbind  item %d \n", target_item);
    }
}

void TavoViewController::OnUnBindAllBundle(int controller)
{
    mxTrace("OnUnBindAllBundle\n");
    expandList();
    // Every recorded item is unbound from the given controller, then the list is emptied.
    for (const int item : m_boundItems) {
        preview()->unbind(controller, item);
        mxTrace("unbind  item %d \n", item);
    }
    m_boundItems.clear();
}

void TavoViewController::OnBindAnimBundle()
{
    mxTrace("OnBindAnimBundle\n");
    expandList();
    const int i = selectedIndex();
    mxtavowidget* widget = preview();
    if (i < 0 || i >= static_cast<int>(widget->m_items.size()))
        return;
    // The selected item becomes the owner. Each chosen file is loaded and bound to it, and
    // m_animBindings keeps only the last animation per owner.
    const int item = widget->m_items[static_cast<size_t>(i)];
    mxTrace("index:%d\n", item);
    for (const std::string& path : chooseBundles()) {
        const int anim = onLoadBundle(path, 0);
        if (anim == 0)
            continue;
        OnBindBundle(item, anim);
        m_animBindings[item] = anim;
    }
}

void TavoViewController::OnUnbindAnimBundle()
{
    mxTrace("OnUnBindAnimBundle\n");
    expandList();
    const int i = selectedIndex();
    mxtavowidget* widget = preview();
    if (i < 0 || i >= static_cast<int>(widget->m_items.size()))
        return;
    const int s = widget->m_items[static_cast<size_t>(i)];
    mxTrace("show index:%d\n", i);
    mxTrace("bundle index:%d\n", s);

    // m_animBindings maps an owner to its animation, or to -1 once that animation is unbound. The
    // selection may be either side: with {4→9}, selecting 4 or 9 both unbind 9 from 4, remove 9
    // from the preview and tree, and leave {4→-1}.
    int owner = 0;
    int anim = -1;
    const auto key = m_animBindings.find(s);
    if (key != m_animBindings.end()) {
        if (key->second < 0)
            return;
        owner = s;
        anim = key->second;
    } else {
        const auto entry = std::find_if(m_animBindings.begin(), m_animBindings.end(),
                                        [s](const std::pair<const int, int>& e) { return e.second == s; });
        if (entry == m_animBindings.end())
            return;
        owner = entry->first;
        anim = s;
    }
    OnUnBindBundle(owner, anim);
    removeAt(positionOf(widget->m_items, anim));
    m_bundleRows.erase(anim);
    m_animBindings[owner] = -1;
}

// ---- order, state, deletion ----

void TavoViewController::OnMoveUpBundle()
{
    mxTrace("OnMoveUpBundle\n");
    expandList();
    const int i = selectedIndex();
    mxTrace("index:%d\n", i);
    // moveItemUp fails for the first item or when the preview cannot move it; rows then stay as
    // they are.
    if (i < 0 || !preview()->moveItemUp(i))
        return;
    QTreeWidgetItem* top = topRow();
    QTreeWidgetItem* row = top->takeChild(i);
    top->insertChild(i - 1, row);
    bundleList()->setCurrentItem(row);
    // m_curIdx follows the swap. If the current item moved up, the index drops by one. If the item
    // just below it moved up, the current item shifts down: with current 2 and i = 3, the current
    // item ends at 3.
    if (m_is_cur_bundle_loaded) {
        if (i == m_curIdx) {
            --m_curIdx;
            preview()->setCurIdx(m_curIdx);
        } else if (i == m_curIdx + 1) {
            ++m_curIdx;
            preview()->setCurIdx(m_curIdx);
        }
    }
}

void TavoViewController::OnMoveDownBundle()
{
    mxTrace("OnMoveDownBundle\n");
    expandList();
    const int i = selectedIndex();
    mxTrace("index:%d\n", i);
    if (i < 0 || !preview()->moveItemDown(i))
        return;
    QTreeWidgetItem* top = topRow();
    QTreeWidgetItem* row = top->takeChild(i);
    top->insertChild(i + 1, row);
    bundleList()->setCurrentItem(row);
    // This mirrors the move-up case: the current item moving down raises the index, and the item
    // just above it moving down lowers the index.
    if (m_is_cur_bundle_loaded) {
        if (i == m_curIdx) {
            ++m_curIdx;
            preview()->setCurIdx(m_curIdx);
        } else if (i + 1 == m_curIdx) {
            --m_curIdx;
            preview()->setCurIdx(m_curIdx);
        }
    }
}

void TavoViewController::OnDisableBundle()
{
    mxTrace("OnDisableBundle\n");
    expandList();
    const int i = selectedIndex();
    mxTrace("index:%d\n", i);
    mxtavowidget* widget = preview();
    if (i < 0 || i >= static_cast<int>(widget->m_renderItems.size()))
        return;
    // Disabling zeroes only the m_renderItems slot, which has the same positions as m_items; the
    // item stays loaded, and enabling copies its handle back.
    widget->m_renderItems[static_cast<size_t>(i)] = 0;
    if (QTreeWidgetItem* row = topRow()->child(i))
        row->setForeground(0, kDisabledColour);
    widget->redrawPaused();
}

void TavoViewController::OnEnableBundle()
{
    mxTrace("OnEnableBundle\n");
    expandList();
    const int i = selectedIndex();
    mxTrace("index:%d\n", i);
    mxtavowidget* widget = preview();
    if (i < 0 || i >= static_cast<int>(widget->m_renderItems.size()))
        return;
    widget->m_renderItems[static_cast<size_t>(i)] = widget->m_items[static_cast<size_t>(i)];
    if (QTreeWidgetItem* row = topRow()->child(i))
        row->setForeground(0, kEnabledColour);
    widget->redrawPaused();
}

bool TavoViewController::removeAt(int position)
{
    mxtavowidget* widget = preview();
    // The handle is read before removal, because afterwards this position holds the next item. The
    // row at the same position is deleted, and the map entry for the handle is erased.
    if (position < 0 || position >= static_cast<int>(widget->m_items.size()))
        return false;
    const int handle = widget->m_items[static_cast<size_t>(position)];
    if (!widget->removeItem(position))
        return false;
    m_bundleRows.erase(handle);
    delete topRow()->takeChild(position);
    slotAfterRemoval(position);
    widget->redrawPaused();
    return true;
}

void TavoViewController::slotAfterRemoval(int position)
{
    // Removing the synced item unsyncs it. Removing any earlier item shifts the index down: with
    // current 3, removing 1 gives 2.
    if (m_is_cur_bundle_loaded && position == m_curIdx) {
        m_is_cur_bundle_loaded = false;
        m_curIdx = -1;
        // The preview's current position would otherwise address the item that moved up.
        preview()->setCurIdx(-1);
    } else if (position < m_curIdx) {
        --m_curIdx;
        preview()->setCurIdx(m_curIdx);
    }
}

void TavoViewController::OnDeleteBundle()
{
    mxTrace("OnDeleteBundle\n");
    expandList();
    const int i = selectedIndex();
    mxTrace("index:%d\n", i);
    mxtavowidget* widget = preview();
    if (i < 0 || i >= static_cast<int>(widget->m_items.size()))
        return;
    if (isAvatarProject()) {
        const int t = widget->m_items[static_cast<size_t>(i)];
        // In an avatar project the controller cannot be deleted. Any other deleted item is first
        // unbound, and the synced binding is forgotten.
        if (t == m_controller) {
            mxTrace("avix do not delete controller!\n");
            return;
        }
        if (hasAvatarController())
            OnUnBindBundle(m_controller, t);
        m_curBound = -1;
    }
    // This must be computed before removeAt, because removeAt clears the synced flag when it
    // removes that item. The synced bundle's removal shows no "bundle removed" notice.
    const bool syncedRow = m_is_cur_bundle_loaded && i == m_curIdx;
    if (removeAt(i) && !syncedRow)
        statusMessage(QT_TRANSLATE_NOOP("TavoViewController", "bundle removed"));
}

void TavoViewController::closeProject()
{
    // Rows are deleted and bindings are undone with the old controller handle before that handle
    // is reset to -1.
    qDeleteAll(topRow()->takeChildren());
    OnUnBindAllBundle(m_controller);
    m_missingAvatarParts.clear();
    preview()->clearItems();
    m_controllerLoaded = false;
    // The synced index and the preview's index both return to 0, and no bundle counts as synced.
    m_curIdx = 0;
    m_curBound = -1;
    m_is_cur_bundle_loaded = false;
    m_animBindings.clear();
    m_bundleRows.clear();
    m_controller = -1;
    m_head = 0;
    m_body = 0;
    m_anim = 0;
    m_boundItems.clear();
    preview()->setCurIdx(0);
}

// ---- context menu ----

void TavoViewController::fillContextMenu(QMenu& menu)
{
    const QString icons = QStringLiteral(":/MxEditor/data/qt/");
    menu.addAction(QIcon(icons + "add.png"), tr("Add Bundle"), this, &TavoViewController::OnAddBundle);
    // Entries that act on a selection are added only when a child row is selected; otherwise the
    // menu offers only "Add Bundle".
    if (selectedIndex() < 0)
        return;
    menu.addAction(QIcon(icons + "remove.png"), tr("Delete"), this, &TavoViewController::OnDeleteBundle);
    menu.addAction(QIcon(icons + "enable.png"), tr("Enable"), this, &TavoViewController::OnEnableBundle);
    menu.addAction(QIcon(icons + "disable.png"), tr("Disable"), this, &TavoViewController::OnDisableBundle);
    menu.addAction(QIcon(icons + "arrow-up.png"), tr("Move up"), this, &TavoViewController::OnMoveUpBundle);
    menu.addAction(QIcon(icons + "arrow-down.png"), tr("Move down"), this,
                   &TavoViewController::OnMoveDownBundle);
    menu.addAction(QIcon(icons + "add.png"), tr("Bind Anim"), this, &TavoViewController::OnBindAnimBundle);
    menu.addAction(QIcon(icons + "remove.png"), tr("Unbind Anim"), this,
                   &TavoViewController::OnUnbindAnimBundle);
}

void TavoViewController::OnCustomContextMenu(QPoint /*point*/)
{
    // The menu opens at the cursor; the point argument is not used.
    QMenu menu(bundleList());
    fillContextMenu(menu);
    menu.exec(QCursor::pos());
}

// ---- parameters ----

void TavoViewController::setParam_f(int /*bundleid*/, std::string key, float value)
{
    // The bundle id is ignored; every parameter goes to the item at m_curIdx, the synced project
    // bundle.
    preview()->setParam_f(key, value, m_curIdx);
}

void TavoViewController::setParam_fv(int /*bundleid*/, std::string key, double* value, int count)
{
    preview()->setParam_fv(key, value, count, m_curIdx);
}

void TavoViewController::setParam_s(int /*bundleid*/, std::string key, std::string value)
{
    preview()->setParam_s(key, value, m_curIdx);
}

void TavoViewController::refreshParams(int /*bundleid*/)
{
    preview()->refreshParams(m_curIdx);
}

void TavoViewController::avatar_setParam_f(std::string key, float value)
{
    // Avatar parameters go to the preview's controller, not to an item position.
    preview()->setControllerParam_f(key, value);
}

void TavoViewController::loadAvixImg(QString /*path*/) {}

void TavoViewController::AvixProcessDeform(std::string& /*path*/, char* /*data*/, int /*size*/) {}
