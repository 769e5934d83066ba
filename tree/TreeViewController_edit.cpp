// Tree editing: add, delete, group, move, rename, clicks, menus, drops, group chains.
#include "tree/TreeViewController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "core/ExportCount.h"
#include "tree/TreeRules.h"
#include "tree/WorkspaceTreeWidget.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "pack/PackController.h"
#include "views/BaseMeshViewer.h"
#include "views/SceneContorller.h"

namespace {

/// Numbers of made-unique names; shared by every base name and project of the run.
unsigned g_nameCounter = 0;
/// True when mesh is held by a top-level node of the shared scene.
bool inScene(const ObjMesh* mesh)
{
    // Linear scan over every shared top-level node, comparing the held mesh pointer.
    for (const auto& entry : BaseMeshViewer::m_share_nodes_set)
        if (entry.second == mesh)
            return true;
    return false;
}

// Indexed by the same group number as kTypes in onTreeViewAddItem; used here only for trace
// output.
const char* const kGroupTexts[5] = {"2D", "AR Mesh", "3D", "Anim", "Sarvik"};

Item_2d* as2d(Item* item)
{
    // Null-safe: the type is checked before the static_cast, so any other item type or a null item
    // gives nullptr.
    return item && item->getType() == ItemType_2d ? static_cast<Item_2d*>(item) : nullptr;
}

/// Node type and quad of a group member; members that are not last play a counted loop.
void setMemberType(Item* item, int nodeType)
{
    // Non-2D items are ignored. A plain member is switched to a counted loop, while a last member
    // keeps its loop type unless the caller sets one.
    Item_2d* it = as2d(item);
    if (!it)
        return;
    it->setNodeType(nodeType);
    if (it->getQuad())
        it->getQuad()->setVisible(true);
    if (nodeType == Item2dNodeType_member)
        it->setLoopType(LoopType_loopcnt);
}

ObjMesh* meshOfItem(Item* item)
{
    return SceneContorller::meshOf(item);
}

/// The cache name of the FBX scene an imported row was read from; empty for other rows.
std::string fbxNameOf(const Item* item)
{
    // Only 3D and animation rows carry an FBX name.
    if (!item)
        return std::string();
    if (item->getType() == ItemType_3d)
        return static_cast<const Item_3d*>(item)->m_fbxName;
    if (item->getType() == ItemType_anim)
        return static_cast<const Item_anim*>(item)->m_fbxName;
    return std::string();
}

/// Lets the cache drop the FBX scene named fbxName when no row of items was read from it: the
/// scene and its work arrays go with the last row imported from it (a job that holds it still
/// keeps it until it ends).
void dropUnusedLoader(const std::string& fbxName, const std::map<QTreeWidgetItem*, Item*>& items)
{
    // Must run after the removed row has left items, otherwise that row still counts as a user of
    // the scene and nothing is dropped.
    if (fbxName.empty())
        return;
    for (const auto& entry : items)
        if (fbxNameOf(entry.second) == fbxName)
            return;
    ResourceManager::getInstance()->removeLoader(fbxName);
}

} // namespace

std::string TreeViewController::makeUniqueName(const std::string& base)
{
    // The bundle's own file names ("materials", "globals", ...) are never given to a new item (a
    // project read keeps its names; the pack reports the clash).
    // The entries held back at the open keep their names too: they are items of the project.
    const ProjectConsent& consent = ProjectConsent::instance();
    // The insert is evaluated last, so a reserved or held base is never registered; a free base is
    // returned unchanged and marked as used.
    if ((m_reading || !PackController::isReservedName(base)) && !consent.isHeldName(base) &&
        m_usedNames.insert(base).second)
        return base;
    std::string candidate;
    // The counter is shared by every base, so suffixes are not consecutive per base: "a" then "b"
    // may become "a_1" and "b_2". With "default" taken and the counter at 3, the result is
    // "default_4".
    do {
        ++g_nameCounter;
        candidate = base + "_" + std::to_string(g_nameCounter);
    } while (m_usedNames.count(candidate) || consent.isHeldName(candidate));
    m_usedNames.insert(candidate);
    return candidate;
}

QTreeWidgetItem* TreeViewController::findItemByName(const std::string& name)
{
    mxTrace("findItemByName:%s\n", name.c_str());
    QTreeWidget* t = tree();
    if (!t)
        return nullptr;
    // Exact, case-sensitive match on column 0 at any depth; the name goes through fromLocal8Bit,
    // the same way row texts are set.
    const QList<QTreeWidgetItem*> found = t->findItems(
        QString::fromLocal8Bit(name.c_str()), Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchCaseSensitive, 0);
    mxTrace("findend %d end\n", static_cast<int>(found.size()));
    if (found.isEmpty()) {
        mxTrace("find nothing named:%s\n", name.c_str());
        return nullptr;
    }
    mxTrace("find item count:%d\n", static_cast<int>(found.size()));
    // With several matches, the first one in tree order is used.
    return found.first();
}

void TreeViewController::selectItemByName(const std::string& name)
{
    QTreeWidgetItem* row = findItemByName(name);
    if (!row) {
        mxTrace("itemname not found\n");
        return;
    }
    // The row is selected before the attribute panel is shown and updated for its item.
    selectOnly(row);
    attrShowUI(itemOf(row));
    attrUpdateUI();
}

QTreeWidgetItem* TreeViewController::addRowToGroup(int group)
{
    // With the group row selected, index -1 puts the new row just before the group's last child.
    QTreeWidgetItem* g = groupRow(group);
    if (!g)
        return nullptr;
    selectOnly(g);
    return onTreeViewAddItem(-1);
}

// The static_casts rely on the item having been created from kTypes for this same group.
void TreeViewController::setUpNewItem(Item* item, int group, bool inGroup)
{
    auto holder = MainDataHolder::getInstance();
    switch (group) {
    case TreeGroup_2D: {
        auto* it = static_cast<Item_2d*>(item);
        it->setWidth(60.0f);
        it->setHeight(60.0f);
        it->setZ(80.0f);
        // A row added inside a 2D group becomes its closing member, with a counted loop and both
        // trigger bounds at 0.
        if (inGroup) {
            setMemberType(it, Item2dNodeType_lastMember);
            it->setLoopType(LoopType_loopcnt);
            it->setTriggerStart(0);
            it->setTriggerEnd(0);
        }
        break;
    }
    case TreeGroup_AR: {
        mxTrace("add ar mesh\n");
        auto* it = static_cast<Item_ar*>(item);
        it->setZ(1.0f);
        // The shared high-resolution head joins the scene with the project's first AR item; a
        // new or opened project starts from an empty scene, so it joins again there.
        if (!inScene(&holder->m_highres_head)) {
            BaseMeshViewer::attachMesh(&holder->m_highres_head);
            if (GLNode* node = holder->m_highres_head.getNode()) {
                Vec3f t = node->getTranslation();
                t.z += 5.0f;
                node->setTranslation(t);
            }
        }
        // The high-resolution texture is reset for every AR add, not only the first.
        changeHighResTexture(joinPath(holder->m_rootPath, "data/ref/ar_demo3_ex.png"));
        m_attr.updateArMeshVisibility(it);
        if (ui() && ui()->p_g_texture_ar)
            ui()->p_g_texture_ar->setEnabled(true);
        break;
    }
    case TreeGroup_3D: {
        auto* it = static_cast<Item_3d*>(item);
        // The scale depends on the project type bits; any other project type keeps the item's own
        // scale.
        if (holder->m_projectType & ProjectType_3D)
            it->setScale(60.0f, 60.0f, 60.0f);
        else if (holder->m_projectType & ProjectType_Avix)
            it->setScale(0.5f, 0.5f, 0.5f);
        // The model parameter template is copied in; the index must be rebuilt whenever the vector
        // is replaced.
        it->m_params = holder->m_modelParams;
        it->rebuildParamIndex();
        break;
    }
    case TreeGroup_Anim: {
        mxTrace("add anim mesh\n");
        auto* it = static_cast<Item_anim*>(item);
        // With both names empty, fbxNameOf gives "" for this row, so deleting it never asks for a
        // loader to be dropped.
        it->m_fbxName.clear();
        it->m_animName.clear();
        break;
    }
    case TreeGroup_Sarvik:
        mxTrace("add Sarvik mesh\n");
        static_cast<Item_sarvik*>(item)->setFullScreen();
        break;
    default:
        break;
    }
}

QTreeWidgetItem* TreeViewController::onTreeViewAddItem(int index)
{
    mxTrace("onTreeViewAddItem\n");
    // The selected row decides the container: a group row is its own container, and any other row
    // works through its parent.
    QTreeWidgetItem* r = selectedRow();
    if (!r)
        return nullptr;
    auto holder = MainDataHolder::getInstance();
    QTreeWidgetItem* p = r->parent() ? r->parent() : r;
    int group = groupOfRow(p);
    if (group < 0)
        return nullptr;

    // The "Global Params" row that setup3dParam adds is no Avix category: asking for one there
    // would parse a template and call setup3dParam again, without end.
    if (holder->m_projectType == ProjectType_Avix && groupOfRow(r) == TreeGroup_3D
        && !m_addingGlobalRow) {
        // showAvixCreateMenu returns a non-null placeholder when no choice is needed; null means
        // the menu was dismissed, and then nothing is added.
        if (!showAvixCreateMenu())
            return nullptr;
        // A project being read adds all its 3D entries over one template: it is parsed, and the
        // parameter board built, for the first of them only.
        if (!m_reading || !m_boardBuiltWhileReading) {
            holder->parseTemplate();
            setup3dParam();
            m_boardBuiltWhileReading = m_reading;
        }
    } else if (holder->m_projectType != ProjectType_Avix) {
        // Only projects that are not Avix mark their category this way; an Avix project keeps
        // the category it was made with.
        holder->m_bundleType = BundleType_notAvix;
    }

    // Without a "+" row the group offers no place for a new row.
    if (p->childCount() == 0 && groupIndexOf(p) >= 0)
        return nullptr;

    // The name is reserved before the remaining checks, so every failure path below erases it
    // again.
    const std::string name = makeUniqueName("default");
    auto* row = new QTreeWidgetItem(QStringList(QString::fromLocal8Bit(name.c_str())));
    // Out-of-range or negative indexes insert before the last child: with children [a, b, +],
    // index -1 becomes 2, the new row lands at 2 and "+" moves to 3.
    if (index < 0 || index > p->childCount() - 1)
        index = p->childCount() - 1;

    bool inGroup = false;
    QTreeWidgetItem* groupParent = nullptr;
    // A container that is not a group row is a 2D group item, so the new row is appended as that
    // group's new last member and the old last member is demoted.
    if (groupIndexOf(p) < 0) {
        // p is a 2D group row: append behind its last member.
        QTreeWidgetItem* last = p->childCount() ? p->child(p->childCount() - 1) : nullptr;
        if (!as2d(itemOf(last))) {
            delete row;
            m_usedNames.erase(name);
            return nullptr;
        }
        setMemberType(itemOf(last), Item2dNodeType_member);
        groupParent = p;
        inGroup = true;
        group = TreeGroup_2D;
    } else if (group == TreeGroup_2D && r != p && !isPlusRow(r) && as2d(itemOf(r)) &&
               as2d(itemOf(r))->getNodeType() == Item2dNodeType_group) {
        if (r->childCount())
            setMemberType(itemOf(r->child(r->childCount() - 1)), Item2dNodeType_member);
        groupParent = r;
        inGroup = true;
    }

    static const int kTypes[5] = {ItemType_2d, ItemType_ar, ItemType_3d, ItemType_anim, ItemType_sarvik};
    Item* item = holder->createItem(kTypes[group]);
    if (!item) {
        delete row;
        m_usedNames.erase(name);
        mxTrace("can not create item\n");
        return nullptr;
    }
    // Rows inside a 2D group are appended, since such groups have no "+" row; other rows use the
    // clamped index.
    if (groupParent)
        groupParent->addChild(row);
    else
        p->insertChild(index, row);

    // The mesh is named before it is attached, while the item's own name is set only after the
    // group setup.
    if (ObjMesh* mesh = meshOfItem(item))
        mesh->setName(name);
    sceneController().attachItem(item);

    setUpNewItem(item, group, inGroup);
    mxTrace("attach end\n");

    item->setName(name);
    // The row to item link lives in m_itemMap, which delete and setupTreeGroups also clear.
    m_itemMap[row] = item;
    mxTrace("onTreeViewAddItem:%s:%s\n", kGroupTexts[group], name.c_str());

    selectOnly(row);
    showSelectedItem();
    // AR z values follow row order, so every AR add renumbers them.
    if (group == TreeGroup_AR)
        reOrderArMeshes();
    BaseMeshViewer::setSortPending();
    m_modified = true;
    return row;
}

// Removes every reference other items hold to this one, by name and by pointer, so none is left
// pointing at a deleted item.
void TreeViewController::forgetItemLinks(Item* item, const std::string& name)
{
    // An entry held back links to the item by name: a new item of that name is another one.
    ProjectConsent::instance().forgetLinksTo(name);
    auto holder = MainDataHolder::getInstance();
    for (Item* other : holder->m_lst_items) {
        if (other == item)
            continue;
        auto& next = other->m_triggerNextNodes;
        // Every entry equal to the name is removed, not only the first.
        next.erase(std::remove(next.begin(), next.end(), name), next.end());
        if (Item_2d* it = as2d(other)) {
            it->m_children.erase(std::remove(it->m_children.begin(), it->m_children.end(), item),
                                 it->m_children.end());
            if (it->m_parent == item)
                it->m_parent = nullptr;
        }
        if (other->getType() == ItemType_3d) {
            auto* it = static_cast<Item_3d*>(other);
            it->m_children.erase(std::remove(it->m_children.begin(), it->m_children.end(), item),
                                 it->m_children.end());
            if (it->m_parent == item)
                it->m_parent = nullptr;
        }
    }
}

void TreeViewController::onTreeViewDeleteItem(bool isgroup, bool isclear)
{
    mxTrace("onTreeViewDeleteItem\n");
    QTreeWidgetItem* r = selectedRow();
    // Group rows, "+" rows and a missing selection are ignored.
    if (!r || !r->parent() || isPlusRow(r))
        return;
    const std::string text = r->text(0).toLocal8Bit().toStdString();
    // "Global Params" can only go through a clear (isclear).
    if (text == "Global Params" && !isclear)
        return;
    QTreeWidgetItem* p = r->parent();
    const std::string groupText = p->text(0).toLocal8Bit().toStdString();
    Item* item = itemOf(r);
    // Depth counted from 1: a row directly under a group row is level 2, and a member of a 2D
    // group is level 3.
    int level = 1;
    for (QTreeWidgetItem* a = r; a->parent(); a = a->parent())
        ++level;

    if (Item_2d* it = as2d(item)) {
        if (it->getNodeType() == Item2dNodeType_group) {
            isgroup = true;
            // The children are copied first because each deletion removes a row from r; isgroup
            // true keeps a member deletion from also deleting this group.
            const QList<QTreeWidgetItem*> children = [&] {
                QList<QTreeWidgetItem*> l;
                for (int i = 0; i < r->childCount(); ++i)
                    l << r->child(i);
                return l;
            }();
            for (QTreeWidgetItem* c : children) {
                selectOnly(c);
                showSelectedItem();
                onTreeViewDeleteItem(true, false);
            }
        } else if (it->getNodeType() == Item2dNodeType_lastMember && p->childCount() > 1) {
            const int k = p->indexOfChild(r);
            if (k > 0)
                setMemberType(itemOf(p->child(k - 1)), Item2dNodeType_lastMember);
        }
    }
    // A 3D file row takes its child rows with it in the same way.
    if (item && item->getType() == ItemType_3d &&
        static_cast<Item_3d*>(item)->getNodeType() == Item3dNodeType_file) {
        isgroup = true;
        QList<QTreeWidgetItem*> children;
        for (int i = 0; i < r->childCount(); ++i)
            children << r->child(i);
        for (QTreeWidgetItem* c : children) {
            selectOnly(c);
            onTreeViewDeleteItem(true, false);
            showSelectedItem();
        }
    }
    if (item && item->getType() == ItemType_ar)
        MainDataHolder::getInstance()->m_highres_head.setVisible(false);
    if (item && item->getType() == ItemType_anim) {
        // Polls every 500 ms on the calling thread until no export is running.
        while (readExportRunningCount() != 0) {
            StatusBarController::instance()->showMessage(tr("Waiting For Export").toStdString(), 500);
            mxTrace("Waiting For Export\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    p->removeChild(r);
    m_usedNames.erase(text);
    // The FBX name is taken before deleteItem, while the item can still be read.
    const std::string fbxName = fbxNameOf(item);
    if (item) {
        // Links are cleared before detaching and deleting, so no other item keeps a pointer to the
        // deleted one.
        forgetItemLinks(item, item->getName());
        sceneController().detachItem(item);
        held().pictures.erase(item);
        MainDataHolder::getInstance()->deleteItem(item);
    }
    m_itemMap.erase(r);
    // Rows left below the removed one (none after the loops above) die with it.
    for (int i = r->childCount() - 1; i >= 0; --i)
        m_itemMap.erase(r->child(i));
    delete r;
    // Runs after the erase above, so the removed row no longer counts as a user of the FBX scene.
    dropUnusedLoader(fbxName, m_itemMap);
    mxTrace("onTreeViewDeleteItem:%s:%s\n", groupText.c_str(), text.c_str());

    if (QTreeWidget* t = tree())
        t->clearSelection();
    if (groupOfRow(p) == TreeGroup_AR)
        reOrderArMeshes();
    showSelectedItem();
    mxTrace("level:%d\n", level);

    // Removing the last member of a 2D group by itself also deletes the now empty group row (p);
    // member deletions started from a group delete skip this.
    if (level == 3 && p->childCount() == 0 && !isgroup) {
        selectOnly(p);
        onTreeViewDeleteItem(false, false);
    }
    m_modified = true;
}

// Wraps a plain 2D item in a new group: the new row takes the item's place, the item moves inside
// it as its closing member, and the group is named from "group".
void TreeViewController::onTreeViewInsertGroupItem()
{
    mxTrace("onTreeViewInsertGroupItem begin\n");
    QTreeWidgetItem* r = selectedRow();
    if (!r || !r->parent() || isPlusRow(r))
        return;
    Item_2d* it = as2d(itemOf(r));
    // Only a plain item directly under the 2D group row can be wrapped.
    if (!it || it->getNodeType() != Item2dNodeType_plain || groupIndexOf(r->parent()) != TreeGroup_2D)
        return;
    QTreeWidgetItem* p = r->parent();
    const int k = p->indexOfChild(r);
    // Selecting the group row makes onTreeViewAddItem insert at index k among its children.
    selectOnly(p);
    QTreeWidgetItem* q = onTreeViewAddItem(k);
    if (!q)
        return;
    p->removeChild(r);
    q->addChild(r);
    // The node type is set before the rename, so the row is already a group when its name is
    // given.
    as2d(itemOf(q))->setNodeType(Item2dNodeType_group);
    setMemberType(it, Item2dNodeType_lastMember);
    q->setExpanded(true);
    selectOnly(q);
    onItemUpdateName("group");
    selectOnly(r);
    showSelectedItem();
    m_modified = true;
    mxTrace("onTreeViewInsertGroupItem end\n");
}

void TreeViewController::onTreeViewMoveUpItem()
{
    mxTrace("onTreeViewMoveUpItem\n");
    QTreeWidgetItem* r = selectedRow();
    if (!r || !r->parent() || isPlusRow(r))
        return;
    QTreeWidgetItem* p = r->parent();
    const int k = p->indexOfChild(r);
    if (k == 0)
        return;
    Item_2d* it = as2d(itemOf(r));
    // Moving the closing member up hands the closing role to the row it passes.
    if (it && it->getNodeType() == Item2dNodeType_lastMember) {
        setMemberType(it, Item2dNodeType_member);
        setMemberType(itemOf(p->child(k - 1)), Item2dNodeType_lastMember);
    }
    // Taking and reinserting a row loses its expanded state, so it is saved and restored.
    const bool expanded = r->isExpanded();
    p->takeChild(k);
    p->insertChild(k - 1, r);
    r->setExpanded(expanded);
    mxTrace("onTreeViewMoveUpItem:%s:%s\n", p->text(0).toLocal8Bit().constData(),
                r->text(0).toLocal8Bit().constData());
    selectOnly(r);
    if (groupOfRow(p) == TreeGroup_AR)
        reOrderArMeshes();
    // Keeps the holder's item order the same as the rows after the move.
    listItemsInRowOrder();
    showSelectedItem();
    m_modified = true;
}

void TreeViewController::onTreeViewMoveDownItem()
{
    mxTrace("onTreeViewMoveDownItem\n");
    QTreeWidgetItem* r = selectedRow();
    if (!r || !r->parent() || isPlusRow(r))
        return;
    QTreeWidgetItem* p = r->parent();
    const int k = p->indexOfChild(r);
    const int n = p->childCount();
    // The last row cannot move down, nor can a row just above a trailing "+" row.
    if (k == n - 1)
        return;
    if (isPlusRow(p->child(n - 1)) && k == n - 2)
        return;
    Item_2d* it = as2d(itemOf(r));
    // A member moving into the last place of a group becomes the closing member and the one it
    // passes is demoted.
    if (it && it->getNodeType() == Item2dNodeType_member && k == n - 2) {
        setMemberType(it, Item2dNodeType_lastMember);
        setMemberType(itemOf(p->child(k + 1)), Item2dNodeType_member);
    }
    const bool expanded = r->isExpanded();
    p->takeChild(k);
    p->insertChild(k + 1, r);
    r->setExpanded(expanded);
    selectOnly(r);
    if (groupOfRow(p) == TreeGroup_AR)
        reOrderArMeshes();
    listItemsInRowOrder();
    showSelectedItem();
    m_modified = true;
}

void TreeViewController::onItemUpdateName(std::string pnewname)
{
    // Guards against re-entry while a rename is running.
    if (m_renaming)
        return;
    QTreeWidgetItem* row = selectedRow();
    Item* item = itemOf(row);
    if (!item)
        return;
    const std::string old = item->getName();
    QLineEdit* field = nullptr;
    if (ui()) {
        switch (item->getType()) {
        case ItemType_2d: field = ui()->p_text_name; break;
        case ItemType_ar: field = ui()->p_text_name_ar; break;
        case ItemType_3d: field = ui()->p_text_name_3d; break;
        case ItemType_anim: field = ui()->p_text_name_anim; break;
        case ItemType_sarvik: field = ui()->p_text_name_sarv; break;
        default: break;
        }
    }
    // Only a name the user typed gets a word on why the item is named otherwise; the editor's
    // own names ("group", "Global Params") are made unique without one.
    const bool typed = pnewname.empty();
    std::string name = pnewname;
    if (name.empty() && field)
        name = field->text().toLocal8Bit().toStdString();
    if (name.empty() || name == old)
        return;
    m_renaming = true;
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_renaming};
    const QString oldText = QString::fromLocal8Bit(old.c_str());
    // Names made only of digits are refused: "123" is rejected, "a1" is kept; the field is not
    // reset in this case.
    if (name.find_first_not_of("0123456789") == std::string::npos) {
        mxTrace("Can not named as pure number!\n");
        return;
    }
    // Item names become file names of the bundle (textures, meshes, descriptors).
    if (!isSafeFileName(name)) {
        mxTrace("Can not use the name [%s]: separators, \"..\", control characters and "
                    ":*?\"<>| are not allowed\n", name.c_str());
        if (field)
            field->setText(oldText);
        // A name read from a project file is reported with the open's other restorations.
        if (typed)
            Prompt::instance().warn(nullptr, tr("Warning"),
                                    tr("An item name becomes a file name of the bundle: \"..\", / \\ : * ? \" < > | and "
                                       "control characters are not allowed. The item keeps the name \"%1\".")
                                        .arg(mx::verbatim(old)),
                                    Prompt::okButton());
        return;
    }
    // Reserved bundle names are refused only outside a project read.
    if (!m_reading && PackController::isReservedName(name)) {
        mxTrace("Can not use the name [%s]: a file of the bundle has it\n", name.c_str());
        if (field)
            field->setText(oldText);
        Prompt::instance().warn(nullptr, tr("Warning"),
                                tr("\"%1\" is the name of a file the bundle holds itself; an item named so would "
                                   "replace it. The item keeps the name \"%2\".")
                                    .arg(mx::verbatim(name), mx::verbatim(old)),
                                Prompt::okButton());
        return;
    }
    // The new name is registered before the old one is freed, so a taken name gets a suffix: "hat"
    // in use becomes something like "hat_5".
    const std::string unique = makeUniqueName(name);
    item->setName(unique);
    m_usedNames.erase(old);
    // Items that trigger this one keep naming it. While a project is read the old name is only a
    // placeholder, and the links in the file already name the items as stored.
    if (!m_reading) {
        for (Item* other : MainDataHolder::getInstance()->m_lst_items)
            for (std::string& next : other->m_triggerNextNodes)
                if (next == old)
                    next = unique;
        ProjectConsent::instance().renameInHeld(old, unique);
    }
    row->setText(0, QString::fromLocal8Bit(unique.c_str()));
    if (field)
        field->setText(QString::fromLocal8Bit(unique.c_str()));
    // Only the first selected scene node is renamed, and only when it still carries the old name.
    if (!BaseMeshViewer::m_selectedSet.empty()) {
        auto first = BaseMeshViewer::m_selectedSet.begin();
        if (first->first && first->first->getName() == old) {
            mxTrace("update node name [%s]-->[%s]\n", old.c_str(), unique.c_str());
            first->first->setName(unique);
            if (first->second)
                first->second->setName(unique);
        }
    }
    m_modified = true;
    // Two items never share a name: say why the item got another one than the one typed. Said
    // last, once the item, its row and its field all show the name it got.
    if (typed && !m_reading && unique != name) {
        mxTrace("name [%s] is taken, the item is named [%s]\n", name.c_str(), unique.c_str());
        Prompt::instance().warn(nullptr, tr("Warning"),
                                tr("Another item is already named \"%1\"; item names must differ, so this "
                                   "item is named \"%2\".")
                                    .arg(mx::verbatim(name), mx::verbatim(unique)),
                                Prompt::okButton());
    }
}

void TreeViewController::onTreeViewAction(QTreeWidgetItem* it, int /*c*/)
{
    mxTrace("item select\n");
    if (!it)
        return;
    const int pt = MainDataHolder::getInstance()->m_projectType;
    // A group row click is undone, with nothing else run, for certain project-type bits; with bit
    // 16 set, every group row click is undone.
    const int gi = groupIndexOf(it);
    if (gi >= 0) {
        mxTrace("index:%d pt:%d\n", gi, pt);
        if (((pt & 1) && gi == 2) || ((pt & (2 | 4)) && (gi == 0 || gi == 1)) || (pt & 16)) {
            it->setSelected(false);
            return;
        }
    }
    MX_LOG_INFO("item select: %s:%s",
                it->parent() ? it->parent()->text(0).toLocal8Bit().constData() : "Scene",
                it->text(0).toLocal8Bit().constData());
    // Attribute panel and scene selection are cleared before the clicked row is shown.
    attrShowUI(nullptr);
    sceneController().clearSelection();
    if (it->parent()) {
        // Clicking a "+" row adds a new row in its group.
        if (isPlusRow(it)) {
            if (onTreeViewAddItem(-1))
                showSelectedItem();
        } else {
            showSelectedItem();
        }
    }
}

void TreeViewController::OnCustomContextMenu(QPoint /*p*/)
{
    const int pt = MainDataHolder::getInstance()->m_projectType;
    // Sarvik projects get no context menu.
    if (pt & ProjectType_Sarvik)
        return;
    QTreeWidgetItem* r = selectedRow();
    if (!r || r->isDisabled() || isPlusRow(r) || r->text(0) == QLatin1String("Global Params"))
        return;
    const QString icons = QStringLiteral(":/MxEditor/data/qt/");
    QMenu menu;
    const int gi = groupIndexOf(r);
    // A group row only offers "Add Child"; after the menu closes, the same group rows as in
    // onTreeViewAction are deselected.
    if (gi >= 0) {
        menu.addAction(QIcon(icons + "add.png"), tr("Add Child"), this, [this] { onTreeViewAddItem(-1); });
        menu.exec(QCursor::pos());
        if (((pt & 1) && gi == 2) || ((pt & (2 | 4)) && (gi == 0 || gi == 1)))
            r->setSelected(false);
        return;
    }
    Item_2d* it = as2d(itemOf(r));
    const bool under2D = groupIndexOf(r->parent()) == TreeGroup_2D;
    const int pg = groupIndexOf(r->parent());
    if (under2D && it) {
        mxTrace("item name:%s isgroup:%d\n", it->getName().c_str(),
                    it->getNodeType() == Item2dNodeType_group ? 1 : 0);
    }
    menu.addAction(QIcon(icons + "remove.png"), tr("Delete"), this, [this] { onTreeViewDeleteItem(); });
    // A plain 2D item can be wrapped in a group, a 2D group can get members, rows under the 3D, AR
    // and Anim groups get Delete only, and all other rows can be moved.
    if (under2D && it && it->getNodeType() == Item2dNodeType_plain) {
        menu.addAction(QIcon(icons + "timeline.png"), tr("Add Group"), this,
                       &TreeViewController::onTreeViewInsertGroupItem);
    } else if (under2D && it && it->getNodeType() == Item2dNodeType_group) {
        menu.addAction(QIcon(icons + "add.png"), tr("Add Child"), this, [this] { onTreeViewAddItem(-1); });
    } else if (pg == TreeGroup_3D || pg == TreeGroup_AR || pg == TreeGroup_Anim) {
        // Delete only.
    } else {
        menu.addAction(QIcon(icons + "arrow-up.png"), tr("Move up"), this,
                       &TreeViewController::onTreeViewMoveUpItem);
        menu.addAction(QIcon(icons + "arrow-down.png"), tr("Move down"), this,
                       &TreeViewController::onTreeViewMoveDownItem);
    }
    menu.exec(QCursor::pos());
}

void TreeViewController::onNotifySelection()
{
    attrShowUI(nullptr);
    if (BaseMeshViewer::m_selectedSet.empty()) {
        if (QTreeWidget* t = tree()) {
            t->clearFocus();
            t->clearSelection();
        }
        return;
    }
    // Only the first selected node is followed; a null node gives an empty name.
    GLNode* node = BaseMeshViewer::m_selectedSet.begin()->first;
    const std::string name = node ? node->getName() : std::string();
    mxTrace("TreeViewController::onNotifySelection:%s\n", name.c_str());
    selectItemByName(name);
}

// Deletes only the first empty 2D group row per call; dropRows repeats the call until none is
// left.
void TreeViewController::OnWorkspaceDropEvent()
{
    QTreeWidgetItem* g = groupRow(m_group2D);
    if (!g)
        return;
    mxTrace("TreeViewController::OnWorkspaceDropEvent\n%s\n", g->text(0).toLocal8Bit().constData());
    for (int i = 0; i < g->childCount(); ++i) {
        QTreeWidgetItem* c = g->child(i);
        mxTrace("child:%s\n", c->text(0).toLocal8Bit().constData());
        Item_2d* it = as2d(itemOf(c));
        if (it && it->getNodeType() == Item2dNodeType_group && c->childCount() == 0) {
            selectOnly(c);
            onTreeViewDeleteItem(false, false);
            if (QTreeWidget* t = tree())
                t->clearSelection();
            break;
        }
    }
}

bool TreeViewController::dropRows(const QList<QTreeWidgetItem*>& rows, QTreeWidgetItem* parent,
                                  int index)
{
    using treerules::RowKind;
    using treerules::TargetKind;
    QTreeWidgetItem* g2d = groupRow(m_group2D);
    if (rows.isEmpty() || !g2d)
        return false;
    // Sorts a dragged row into the kinds the drop rules know; a row directly under the 2D group
    // row is an item, and one deeper is a member.
    auto kindOf = [&](QTreeWidgetItem* row) {
        if (!row->parent())
            return RowKind::GroupRow;
        if (isPlusRow(row))
            return RowKind::PlusRow;
        Item* item = itemOf(row);
        if (row->text(0) == QLatin1String("Global Params"))
            return RowKind::GlobalParams;
        Item_2d* it = as2d(item);
        if (!it)
            return RowKind::OtherItem;
        if (it->getNodeType() == Item2dNodeType_group)
            return RowKind::Group2d;
        return row->parent() == g2d ? RowKind::Item2d : RowKind::Member2d;
    };
    TargetKind target = TargetKind::Other;
    if (!parent)
        target = TargetKind::Root;
    else if (parent == g2d)
        target = TargetKind::Group2dRow;
    else if (groupIndexOf(parent) >= 0)
        target = TargetKind::OtherGroup;
    else if (parent->parent() == g2d && as2d(itemOf(parent)) &&
             as2d(itemOf(parent))->getNodeType() == Item2dNodeType_group)
        target = TargetKind::Group2d;
    const int itemRows = parent ? (parent == g2d ? itemRowCount2D(parent) : parent->childCount()) : 0;
    // A drop on the "2D" row itself lands at the end of its items, before its "+" row.
    if (target == TargetKind::Group2dRow && index > itemRows)
        index = itemRows;
    for (QTreeWidgetItem* row : rows) {
        // Every row is checked before any moves, so a drop either moves all rows or none.
        if (!row || row == parent || !treerules::canDrop(kindOf(row), target, index, itemRows)) {
            mxTrace("drop refused: %s\n", row ? row->text(0).toLocal8Bit().constData() : "");
            if (row && row != parent)
                StatusBarController::instance()->showMessage(
                    tr("\"%1\" cannot be moved there: 2D items move within the 2D group and its groups.")
                        .arg(mx::verbatim(row->text(0)))
                        .toUtf8()
                        .toStdString(),
                    3000);
            return false;
        }
    }

    // Rows taken from before the place shift it up by one each.
    int at = index;
    for (QTreeWidgetItem* row : rows)
        if (row->parent() == parent && parent->indexOfChild(row) < index)
            --at;
    // Rows are inserted one after another, so several dragged rows keep their relative order.
    for (QTreeWidgetItem* row : rows) {
        const bool expanded = row->isExpanded();
        row->parent()->removeChild(row);
        parent->insertChild(at++, row);
        row->setExpanded(expanded);
    }

    // Node types follow the places: plain at the top of "2D", members inside groups with the last
    // one closing the group; groups left without members go.
    for (int i = 0; i < itemRowCount2D(g2d); ++i) {
        QTreeWidgetItem* r = g2d->child(i);
        Item_2d* it = as2d(itemOf(r));
        if (!it)
            continue;
        if (it->getNodeType() != Item2dNodeType_group) {
            it->setNodeType(Item2dNodeType_plain);
            if (it->getQuad())
                it->getQuad()->setVisible(true);
            continue;
        }
        const int m = r->childCount();
        for (int j = 0; j < m; ++j) {
            Item* member = itemOf(r->child(j));
            const int wanted = j == m - 1 ? Item2dNodeType_lastMember : Item2dNodeType_member;
            if (as2d(member) && as2d(member)->getNodeType() != wanted)
                setMemberType(member, wanted);
        }
    }
    // Each pass deletes one empty group and rescans from the start, since deletion shifts the
    // child indexes.
    for (bool removed = true; removed;) {
        removed = false;
        for (int i = 0; i < g2d->childCount(); ++i) {
            Item_2d* it = as2d(itemOf(g2d->child(i)));
            if (it && it->getNodeType() == Item2dNodeType_group && g2d->child(i)->childCount() == 0) {
                OnWorkspaceDropEvent();
                removed = true;
                break;
            }
        }
    }
    listItemsInRowOrder();
    m_modified = true;
    return true;
}

int TreeViewController::itemRowCount2D(QTreeWidgetItem* g) const
{
    const int n = g->childCount();
    // A trailing "+" row is not counted: [a, b, +] gives 2, [a, b] also gives 2.
    return n > 0 && isPlusRow(g->child(n - 1)) ? n - 1 : n;
}

void TreeViewController::OrientationChange()
{
    const int orientation = MainDataHolder::getInstance()->m_orientation;
    mxTrace("OrientationChange\ncur_orientation:%d\n", orientation);
    if (QTreeWidget* t = tree())
        t->clearSelection();
    QTreeWidgetItem* g = groupRow(m_group2D);
    if (!g)
        return;
    // A full-screen quad is shown only when its landscape flag matches a non-zero orientation;
    // other items are left as they are.
    auto apply = [orientation](Item_2d* it) {
        if (it && it->getIsFullScreen() && it->getQuad())
            it->getQuad()->setVisible(it->getIsLandscape() == (orientation != 0));
    };
    // Covers rows directly under the 2D group and one level of group members below them.
    for (int i = 0; i < g->childCount(); ++i) {
        QTreeWidgetItem* c = g->child(i);
        if (isPlusRow(c))
            continue;
        apply(as2d(itemOf(c)));
        for (int j = 0; j < c->childCount(); ++j)
            apply(as2d(itemOf(c->child(j))));
    }
}

void TreeViewController::onReflesh()
{
    QTreeWidgetItem* g = groupRow(m_group2D);
    if (!g)
        return;
    // Each child row, the "+" row included, is selected in turn so the attribute UI updates for
    // it; the selection is cleared at the end.
    for (int i = 0; i < g->childCount(); ++i) {
        selectOnly(g->child(i));
        attrUpdateUI();
    }
    if (QTreeWidget* t = tree())
        t->clearSelection();
}

void TreeViewController::setupTreeGroups()
{
    const int pt = MainDataHolder::getInstance()->m_projectType;
    for (int g : {m_group3D, m_group2D, m_groupAR, m_groupAnim}) {
        QTreeWidgetItem* row = groupRow(g);
        if (!row)
            continue;
        // Only the rows go; the items stay in the holder. Map entries are erased for the rows and
        // for one level of children below them.
        for (QTreeWidgetItem* c : row->takeChildren()) {
            // Item rows keep their items until the project is cleared; forget the rows.
            m_itemMap.erase(c);
            for (int j = 0; j < c->childCount(); ++j)
                m_itemMap.erase(c->child(j));
            delete c;
        }
    }
    // The Sarvik row keeps its item rows until the project is cleared; its "+" row is made anew
    // for a Sarvik project only.
    if (QTreeWidgetItem* row = groupRow(m_groupSarvik)) {
        // Walks backwards so removing a row does not shift the indexes still to be visited.
        for (int j = row->childCount() - 1; j >= 0; --j)
            if (isPlusRow(row->child(j)))
                delete row->takeChild(j);
    }
    auto addPlus = [this](int g, bool hidden) {
        if (QTreeWidgetItem* row = groupRow(g)) {
            auto* plus = new QTreeWidgetItem(QStringList(QStringLiteral("+")));
            row->addChild(plus);
            plus->setHidden(hidden);
        }
    };
    // "+" rows follow the project type bits; the Sarvik "+" row is added hidden.
    if (pt & 1) {
        addPlus(m_group2D, false);
        addPlus(m_groupAR, false);
    }
    if (pt & (2 | 4)) {
        addPlus(m_group3D, false);
        addPlus(m_groupAnim, false);
    }
    if (pt & 16)
        addPlus(m_groupSarvik, true);
    retranslateGroups();
    // Group rows and "+" rows stay where they are; drops go through the tree's rules.
    for (int g = 0; g < 5; ++g) {
        if (QTreeWidgetItem* row = groupRow(g)) {
            row->setFlags(row->flags() & ~Qt::ItemIsDragEnabled);
            for (int j = 0; j < row->childCount(); ++j)
                if (isPlusRow(row->child(j)))
                    row->child(j)->setFlags(row->child(j)->flags() & ~Qt::ItemIsDragEnabled);
        }
    }
    // The drop handler is installed only when the tree is a WorkspaceTreeWidget.
    if (auto* w = dynamic_cast<WorkspaceTreeWidget*>(tree()))
        w->setDropHandler([this](const QList<QTreeWidgetItem*>& rows, QTreeWidgetItem* parent, int index) {
            return dropRows(rows, parent, index);
        });
    if (QTreeWidget* t = tree())
        t->expandAll();
}

void TreeViewController::retranslateGroups()
{
    const int pt = MainDataHolder::getInstance()->m_projectType;
    if (pt == 0)
        return;  // no project laid out yet
    // Same bit tests as the "+" rows in setupTreeGroups, in the order of the groups array below.
    const bool offered[5] = {(pt & 1) != 0, (pt & 1) != 0, (pt & (2 | 4)) != 0, (pt & (2 | 4)) != 0, (pt & 16) != 0};
    const int groups[5] = {m_group2D, m_groupAR, m_group3D, m_groupAnim, m_groupSarvik};
    for (int i = 0; i < 5; ++i)
        if (QTreeWidgetItem* row = groupRow(groups[i]))
            row->setToolTip(0, offered[i] ? QString() : tr("Forbidden"));
}

QAction* TreeViewController::showAvixCreateMenu()
{
    // The static placeholder gives a non-null "go on" result without a menu, which
    // onTreeViewAddItem reads as consent.
    static QAction placeholder(nullptr);
    QTreeWidgetItem* r = selectedRow();
    // The menu is shown only for a "+" row when the bundle type is still none, so once a type is
    // chosen later adds skip the menu.
    if (!r || r->isDisabled() || !isPlusRow(r) ||
        MainDataHolder::getInstance()->m_bundleType != BundleType_none)
        return &placeholder;
    QMenu menu;
    menu.addAction(tr("Create Hair"), this, &TreeViewController::onAvixCreateHairItem);
    menu.addAction(tr("Create Glasses"), this, &TreeViewController::onAvixCreateGlassesItem);
    menu.addAction(tr("Create Clothes"), this, &TreeViewController::onAvixCreateClothesItem);
    menu.addAction(tr("Create Body"), this, &TreeViewController::onAvixCreateBodyItem);
    menu.addAction(tr("Create Animation"), this, &TreeViewController::onAvixCreateAnimItem);
    // Returns the chosen action, or null when the menu is dismissed; the chosen action's slot sets
    // the bundle type.
    return menu.exec(QCursor::pos());
}

void TreeViewController::onAvixCreateHairItem() { MainDataHolder::getInstance()->m_bundleType = BundleType_hair; }
void TreeViewController::onAvixCreateGlassesItem() { MainDataHolder::getInstance()->m_bundleType = BundleType_glass; }
void TreeViewController::onAvixCreateClothesItem() { MainDataHolder::getInstance()->m_bundleType = BundleType_clothes; }
void TreeViewController::onAvixCreateBodyItem() { MainDataHolder::getInstance()->m_bundleType = BundleType_body; }
void TreeViewController::onAvixCreateAnimItem() { MainDataHolder::getInstance()->m_bundleType = BundleType_anim; }

// ---- group chains and AR order -------------------------------------------------------------------

void TreeViewController::reCalRelationship()
{
    mxTrace("TreeViewController::reCalRelationship begin\n");
    QTreeWidgetItem* g = groupRow(m_group2D);
    if (!g) {
        mxTrace("TreeViewController::reCalRelationship end\n");
        return;
    }
    const int a = g->childCount() - 1;
    mxTrace("2d cnt:%d", a);
    for (int i = 0; i < g->childCount(); ++i) {
        QTreeWidgetItem* r = g->child(i);
        // Builds a ring for each 2D group: the group points at its first member, each member at
        // the next, and the last member back at the group, so G with A, B, C gives G→A, A→B, B→C,
        // C→G.
        Item_2d* group = as2d(itemOf(r));
        if (!group || group->getNodeType() != Item2dNodeType_group)
            continue;
        group->m_children.clear();
        const int m = r->childCount();
        // A group without members keeps an empty list.
        if (m > 0 && itemOf(r->child(0)))
            group->m_children.push_back(itemOf(r->child(0)));
        for (int j = 0; j < m; ++j) {
            Item_2d* child = as2d(itemOf(r->child(j)));
            if (!child)
                continue;
            child->m_parent = group;
            child->m_children.clear();
            Item* next = (j < m - 1) ? itemOf(r->child(j + 1)) : nullptr;
            child->m_children.push_back(next ? next : group);
        }
    }
    mxTrace("TreeViewController::reCalRelationship end\n");
}

void TreeViewController::listItemsInRowOrder()
{
    std::vector<Item*> order;
    // Depth-first, parent before children, so the order is the order the rows show from top to
    // bottom; std::function makes the recursive lambda possible.
    const std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* row) {
        if (Item* item = itemOf(row))
            order.push_back(item);
        for (int i = 0; i < row->childCount(); ++i)
            walk(row->child(i));
    };
    if (QTreeWidget* t = tree())
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            walk(t->topLevelItem(i));
    MainDataHolder::getInstance()->orderItemsAs(order);
    BaseMeshViewer::setSortPending();
}

void TreeViewController::reOrderArMeshes()
{
    mxTrace("TreeViewController::reOrderArMeshes begin\n");
    QTreeWidgetItem* g = groupRow(m_groupAR);
    const int n = g ? g->childCount() : 0;
    mxTrace("ar cnt:%d", n - 1);
    // Fewer than two children means no item row besides the "+" row.
    if (n < 2)
        return;
    // The last child is skipped as the "+" row; three items give z values 2, 4 and 6.
    for (int i = 0; i <= n - 2; ++i) {
        Item* item = itemOf(g->child(i));
        if (item && item->getType() == ItemType_ar)
            static_cast<Item_ar*>(item)->setZ(2.0f * i + 2.0f);
    }
    mxTrace("TreeViewController::reOrderArMeshes end\n");
}

// ---- import hooks ----------------------------------------------------------------------------------
// Mesh and animation import need the FBX loader; these slots are the places they plug into.

void TreeViewController::on3dMeshChanged(std::string path)
{
    // IMPORT-HOOK (mesh import): TreeViewController_import.cpp.
    importMeshFile(path);
}

void TreeViewController::onAnimationChanged(std::string path)
{
    // IMPORT-HOOK (animation import): import and start the export at once.
    importAnimationFile(path, true);
}

void TreeViewController::pushAnimation2Queue(std::string path)
{
    // IMPORT-HOOK (animation import): import and queue the export (see exportAnimFrames).
    importAnimationFile(path, false);
}

void TreeViewController::exportAnimFrames()
{
    // IMPORT-HOOK (animation export): one thread exports the whole queue.
    startQueuedExport();
}

// ---- parameter board rows ------------------------------------------------------------------------

void TreeViewController::setup3dParam()
{
    if (!ui() || !tree())
        return;
    for (QWidget* b : {static_cast<QWidget*>(ui()->p_btn_add_item), static_cast<QWidget*>(ui()->p_btn_delete_item),
                       static_cast<QWidget*>(ui()->p_btn_moveup_item), static_cast<QWidget*>(ui()->p_btn_movedown_item)})
        if (b)
            b->setEnabled(true);
    // Every group row except Sarvik is enabled.
    for (int g = 0; g < 5; ++g)
        if (QTreeWidgetItem* row = groupRow(g))
            row->setDisabled(g == m_groupSarvik);

    // A "Global Params" row missing from the map is entered into it (with a new item when the
    // project has none for it) rather than given a second row beside it.
    QTreeWidgetItem* row = findItemByName("Global Params");
    // An existing row that can be neither entered nor given a new item stops the setup here.
    if (row && !enterRow(row) && !makeGlobalParamsItem(row))
        return;
    if (!row) {
        selectOnly(groupRow(m_group3D));
        m_addingGlobalRow = true;
        // The flag is cleared right after the add, so later adds under 3D ask for a category
        // again.
        row = onTreeViewAddItem(-1);
        m_addingGlobalRow = false;
        if (!row)
            return;
        selectOnly(row);
        // The rename goes through makeUniqueName; given by the editor, it causes no warning.
        onItemUpdateName("Global Params");
    }
    selectOnly(row);
    auto* it = dynamic_cast<Item_3d*>(itemOf(row));
    if (!it)
        return;
    auto holder = MainDataHolder::getInstance();
    if (ObjMesh* mesh = it->getMesh()) {
        // The global row's mesh is hidden, and its row cannot be dragged.
        mesh->setVisible(false);
    }
    it->setNodeType(Item3dNodeType_global);
    row->setFlags(row->flags() & ~Qt::ItemIsDragEnabled);
    // The template's records; values the row already holds for the same parameters stay (an
    // Avix add runs this again for a row whose values were just set or read).
    std::vector<TemplateParam> params = holder->m_globalParams;
    // An old value is kept only when the name and both flags match; template parameters without
    // one keep the template's value, and old values missing from the template are dropped.
    for (TemplateParam& p : params) {
        for (const TemplateParam& old : it->m_params) {
            if (old.m_paramName == p.m_paramName && old.m_isStr == p.m_isStr &&
                old.m_isColor == p.m_isColor) {
                p = old;
                break;
            }
        }
    }
    it->m_params = std::move(params);
    it->rebuildParamIndex();

    // The board is rebuilt only when the central widget exists.
    if (ui()->centralWidget)
        m_board.rebuild();
    showSelectedItem();
}

Item* TreeViewController::makeGlobalParamsItem(QTreeWidgetItem* row)
{
    // Fills an existing row with a new item; the name is registered directly, without
    // makeUniqueName, so it never gets a suffix.
    Item* item = MainDataHolder::getInstance()->createItem(ItemType_3d);
    if (!item)
        return nullptr;
    const std::string name = "Global Params";
    if (ObjMesh* mesh = meshOfItem(item))
        mesh->setName(name);
    sceneController().attachItem(item);
    item->setName(name);
    m_usedNames.insert(name);
    m_itemMap[row] = item;
    m_modified = true;
    return item;
}

void TreeViewController::setupSarvParam()
{
    if (!ui() || !tree())
        return;
    // The inverse of setup3dParam: the add, delete and move buttons are disabled and only the
    // Sarvik group stays enabled.
    for (QWidget* b : {static_cast<QWidget*>(ui()->p_btn_add_item), static_cast<QWidget*>(ui()->p_btn_delete_item),
                       static_cast<QWidget*>(ui()->p_btn_moveup_item), static_cast<QWidget*>(ui()->p_btn_movedown_item)})
        if (b)
            b->setEnabled(false);
    for (int g = 0; g < 5; ++g)
        if (QTreeWidgetItem* row = groupRow(g))
            row->setDisabled(g != m_groupSarvik);
    selectOnly(groupRow(m_groupSarvik));
    // Relies on the Sarvik "+" row that setupTreeGroups adds (hidden) for bit 16; without it, the
    // add returns nullptr and nothing happens.
    QTreeWidgetItem* row = onTreeViewAddItem(-1);
    if (!row)
        return;
    if (auto* it = dynamic_cast<Item_sarvik*>(itemOf(row))) {
        if (ObjMesh* quad = it->getMesh()) {
            quad->setVisible(true);
        }
    }
    selectOnly(row);
    onItemUpdateName("Sarvik image");
}

void TreeViewController::onColorShow()
{
    // Without a selected row, the attribute panel is cleared and no dialog opens.
    if (!selectedRow()) {
        attrShowUI(nullptr);
        return;
    }
    // The colour button that was clicked names its dialog and parameter.
    m_board.showColour(sender());
}

void TreeViewController::onChangeColor(QColor color)
{
    if (!selectedRow()) {
        attrShowUI(nullptr);
        return;
    }
    // The sending button selects which colour parameter changes.
    m_board.changeColour(sender(), color);
}
