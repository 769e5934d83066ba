#include "tree/TreeViewController.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <QInputDialog>
#include <QTreeWidget>
#include <QWidget>

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/ResourceManager.h"
#include "core/SafeWrite.h"
#include "tree/ProjectCopies.h"
#include "views/BaseMeshViewer.h"
#include "views/SceneContorller.h"

namespace fs = std::filesystem;

TreeViewController::TreeViewController(std::function<TreeWidgets()> readWidgets, AttrWidgetsRef attr)
    : QObject(nullptr)
    , m_readWidgets(std::move(readWidgets))
    , m_tavo([this] {
        const TreeWidgets* w = ui();
        return w ? TavoViewWidgets{w->p_tree_bundle, w->p_tavoView} : TavoViewWidgets{};
    })
    , m_attr(attr)
    , m_board(attr, &m_attr)
{
    m_board.setSelectedItemProvider([this] { return itemOf(selectedRow()); });
    m_board.setTextureReceiver(this, SLOT(onTextureChanged()));
    // Colour rows call this controller's colour slots, which hand the clicked row to the board.
    m_board.setColourReceiver(this);
    connect(&m_board, &ParamBoard::itemModified, this, &TreeViewController::markModified);
    // Every edit in the attribute panel or on the parameter board changes the project.
    connect(&m_attr, &AttrController::itemModified, this, &TreeViewController::markModified);
    // An edit may change what the views show in place (texture coordinates of a flip, a colour):
    // they look again at their next tick.
    connect(&m_attr, &AttrController::itemModified, this, [] { BaseMeshViewer::sceneChanged(); });
    connect(&m_board, &ParamBoard::itemModified, this, [] { BaseMeshViewer::sceneChanged(); });
    // The seeds keep the group texts and the default base name from ever naming an item.
    for (const char* seed : {"+", "default", "2D", "AR Mesh", "3D", "Animation", "Sarvik", "Anim"})
        m_usedNames.insert(seed);
}

TreeViewController::~TreeViewController()
{
    for (AnimPair* pair : m_animQueue)
        delete pair;
    m_animQueue.clear();
}

SceneContorller& TreeViewController::sceneController()
{
    // Made on first use: the form's edit views exist only after the window has been set up.
    if (!m_scene)
        m_scene = std::make_unique<SceneContorller>(ui());
    return *m_scene;
}

void TreeViewController::showWarning(QWidget* parent, const QString& title, const QString& text)
{
    Prompt::instance().warn(parent, title, text);
}

const TreeWidgets* TreeViewController::ui() const
{
    if (!m_readWidgets)
        return nullptr;
    if (!m_widgets.centralWidget)
        m_widgets = m_readWidgets();
    return &m_widgets;
}

QTreeWidget* TreeViewController::tree() const
{
    return ui() ? ui()->p_tree_scene : nullptr;
}

QWidget* TreeViewController::mainWindow() const
{
    if (!ui() || !ui()->centralWidget)
        return nullptr;
    return ui()->centralWidget->parentWidget();
}

Item* TreeViewController::itemOf(QTreeWidgetItem* row) const
{
    if (!row)
        return nullptr;
    auto it = m_itemMap.find(row);
    return it == m_itemMap.end() ? nullptr : it->second;
}

Item* TreeViewController::enterRow(QTreeWidgetItem* row)
{
    if (!row)
        return nullptr;
    auto found = m_itemMap.find(row);
    if (found != m_itemMap.end())
        return found->second;
    if (!row->parent() || row->text(0) == QLatin1String("+"))
        return nullptr;
    // The project's item of that name, unless another row already stands for it.
    const std::string name = row->text(0).toLocal8Bit().toStdString();
    Item* item = nullptr;
    for (Item* candidate : MainDataHolder::getInstance()->m_lst_items) {
        if (!candidate || candidate->getName() != name)
            continue;
        bool held = false;
        for (const auto& entry : m_itemMap)
            held = held || entry.second == candidate;
        if (!held) {
            item = candidate;
            break;
        }
    }
    mxTrace("enter row %s into the map%s\n", name.c_str(), item ? "" : " without item");
    m_itemMap[row] = item;
    return item;
}

void TreeViewController::deleteMappedRows(bool isclear)
{
    // Rows with an item first, then rows whose item is absent. Each row is deleted as the user
    // would (selected, then deleted), by the row itself: a row without item may carry the name
    // of one with an item. Deleting a row forgets the entries of the rows below it, so each row
    // is looked up again before it is touched.
    for (const bool withItem : {true, false}) {
        std::vector<std::pair<QTreeWidgetItem*, std::string>> rows;
        for (const auto& [row, item] : m_itemMap)
            if ((item != nullptr) == withItem)
                rows.emplace_back(row, item ? item->getName() : std::string());
        if (withItem)
            mxTrace("item size:%d\n", static_cast<int>(rows.size()));
        for (const auto& [row, name] : rows) {
            if (isclear && withItem)
                mxTrace("clear %s\n", name.c_str());
            if (!m_itemMap.count(row))
                continue;
            if (!row->treeWidget()) {
                m_itemMap.erase(row);
                continue;
            }
            selectOnly(row);
            onTreeViewDeleteItem(false, isclear);
        }
    }
}

QTreeWidgetItem* TreeViewController::groupRow(int group) const
{
    QTreeWidget* t = tree();
    if (!t || group < 0 || group >= t->topLevelItemCount())
        return nullptr;
    return t->topLevelItem(group);
}

int TreeViewController::groupIndexOf(QTreeWidgetItem* row) const
{
    if (!row || row->parent())
        return -1;
    QTreeWidget* t = tree();
    return t ? t->indexOfTopLevelItem(row) : -1;
}

int TreeViewController::groupOfRow(QTreeWidgetItem* row) const
{
    if (!row)
        return -1;
    while (row->parent())
        row = row->parent();
    return groupIndexOf(row);
}

bool TreeViewController::isPlusRow(QTreeWidgetItem* row) const
{
    return row && row->parent() && !itemOf(row) && row->text(0) == QLatin1String("+");
}

QTreeWidgetItem* TreeViewController::selectedRow() const
{
    QTreeWidget* t = tree();
    if (!t)
        return nullptr;
    const QList<QTreeWidgetItem*> sel = t->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

void TreeViewController::selectOnly(QTreeWidgetItem* row)
{
    QTreeWidget* t = tree();
    if (!t)
        return;
    t->clearFocus();
    t->clearSelection();
    if (row)
        row->setSelected(true);
}

void TreeViewController::clearSelection()
{
    if (QTreeWidget* t = tree()) {
        t->clearFocus();
        t->clearSelection();
    }
    BaseMeshViewer::clearSelection();
}

// ---- attribute panel call sites -----------------------------------------------------------------

void TreeViewController::attrShowUI(Item* item)
{
    if (ui() && ui()->p_tree_scene)
        m_attr.showUI(item);
}

void TreeViewController::attrUpdateUI()
{
    if (ui() && ui()->p_tree_scene)
        m_attr.updateUI();
}

// ---- project lifecycle ----------------------------------------------------------------------------

namespace {

/// A project name becomes a folder below Projects/: no separators, no "..", and no leading dot
/// (a hidden folder that the tools of the project would not find).
bool isProjectName(const std::string& name)
{
    return isSafeFileName(name) && name.front() != '.';
}

} // namespace

bool TreeViewController::projectFolderTaken(const std::string& name)
{
    const std::string path = joinPath(MainDataHolder::getInstance()->m_rootPath, g_projectsDir + name);
    if (!fileExists(path))
        return false;
    std::error_code ec;
    const fs::path folder(toSlashPath(path));
    return name != "default" || !fs::is_directory(folder, ec) || fs::is_symlink(folder, ec) ||
           fs::exists(folder / "default.mxproj", ec);
}

bool TreeViewController::createProject(std::string name, bool carryConsent)
{
    auto holder = MainDataHolder::getInstance();
    if (!isProjectName(name)) {
        mxTrace("invalid project name:%s\n", name.c_str());
        return false;
    }
    const std::string path = joinPath(holder->m_rootPath, g_projectsDir + name);
    mxTrace("new project path:%s\n", path.c_str());
    if (projectFolderTaken(name))
        return false;
    mxTrace("create new project!");
    const int made = fileExists(path) ? 1 : mkDir(path);
    if (made < 0) {
        mxTrace("mkdir faild\n");
        return false;
    }
    if (made == 0)
        return false;
    mxTrace("mkdir ok\n");
    for (const char* sub : {"release", "zip", "out", "fcopy", "build", "face", "res", "build/iOS",
                            "build/Android"})
        mkDir(joinPath(path, sub));

    m_projectName = name;
    holder->m_projectName = name;
    holder->m_projectPath = path;
    // A project this user makes reads the files the user chooses, wherever they are, and starts
    // with nothing held back; one saved as another keeps the consents, refusals and held entries
    // of the one it came from.
    if (!carryConsent)
        ProjectConsent::instance().reset();
    m_toldMissing.clear();
    m_toldFailures.clear();
    ResourceManager::getInstance()->m_resFolder = joinPath(path, "res");

    const std::string title = "MxEditor - " + name;
    mxTrace("change title :%s\n", title.c_str());
    if (QWidget* w = mainWindow())
        w->setWindowTitle(QString::fromStdString(title));
    return true;
}

void TreeViewController::clearCurrentProject()
{
    mxTrace("clearCurrentProject begin\n");
    // Rows of a group the layout disabled (the 3D group of a Sarvik project holds "Global Params")
    // cannot be selected, and so could not be deleted: the clearing enables every group first.
    for (int g = 0; g < 5; ++g)
        if (QTreeWidgetItem* row = groupRow(g))
            row->setDisabled(false);
    deleteMappedRows(true);
    m_itemMap.clear();
    m_keptSubMeshes.clear();
    // The next project starts with no consent, nothing held back and no refusal.
    ProjectConsent::instance().reset();
    if (QTreeWidget* t = tree())
        t->viewport()->update();

    for (AnimPair* pair : m_animQueue)
        delete pair;
    m_animQueue.clear();
    ResourceManager::getInstance()->clearLoaders();

    // Bundle rows, bindings, the preview's SDK items and the avatar-controller flag.
    if (ui() && ui()->p_tree_bundle && ui()->p_tavoView)
        m_tavo.closeProject();

    MainDataHolder::getInstance()->m_boneNames.clear();
    mxTrace("clearCurrentProject end\n");
}

void TreeViewController::onNewProject()
{
    mxTrace("TreeViewController::onNewProject\n");
    bool ok = false;
    const QString text = Prompt::instance().text(
        tree(), QStringLiteral("MxEditor"), tr("Please enter new project name"), QString(), &ok);
    if (!ok || text.isEmpty())
        return;
    const std::string name = text.toLocal8Bit().toStdString();
    auto holder = MainDataHolder::getInstance();
    if (!isProjectName(name)) {
        showWarning(tree(), tr("Warning!"),
                    tr("The name may not contain / \\ : * ? \" < > | or \"..\" and may not start with \".\"."));
        return;
    }
    if (fileExists(joinPath(holder->m_rootPath, g_projectsDir + name))) {
        mxTrace("project already exist!");
        showWarning(
            tree(), tr("Warning!"),
            tr("Project '") + mx::verbatim(name) + tr("' already exist! Please try again."));
        return;
    }
    // Without a folder of its own the new project would be saved over the open one.
    if (!createProject(name)) {
        mxTrace("new project creat failed!\n");
        return;
    }
    deleteMappedRows(false);
    // "Global Params" stays in the tree (and in the map).
    for (auto it = m_itemMap.begin(); it != m_itemMap.end();) {
        if (!it->first->treeWidget())
            it = m_itemMap.erase(it);
        else
            ++it;
    }
    onSaveProject();
}

void TreeViewController::onSaveAsProject()
{
    mxTrace("TreeViewController::onSaveAsProject\n");
    bool ok = false;
    const bool chinese = MainDataHolder::getInstance()->m_language == 1;
    const QString text = Prompt::instance().textWithButtons(
        nullptr, QStringLiteral("MxEditor"), tr("Please enter new project name for save as"), QString(),
        chinese ? QStringLiteral("确定") : QStringLiteral("OK"),
        chinese ? QStringLiteral("取消") : QStringLiteral("Cancle"), &ok);
    if (!ok)
        return;
    if (text.isEmpty()) {
        showWarning(nullptr, tr("Warning!"), tr("failed to save!"));
        return;
    }
    const std::string name = text.toLocal8Bit().toStdString();
    if (!isProjectName(name)) {
        showWarning(nullptr, tr("Warning!"),
                    tr("The name may not contain / \\ : * ? \" < > | or \"..\" and may not start with \".\"."));
        return;
    }
    auto holder = MainDataHolder::getInstance();
    if (fileExists(joinPath(holder->m_rootPath, g_projectsDir + name))) {
        mxTrace("project already exist!");
        showWarning(
            tree(), tr("Warning!"),
            tr("Project '") + mx::verbatim(name) + tr("' already exist! Please try again."));
        return;
    }
    const std::string oldFolder = projectFolder();
    const std::string oldName = holder->m_projectName;
    if (createProject(name, true)) {
        // The files of the project it came from are copied in from inside that folder, and what
        // was received stays received: the record of the new folder says so.
        ProjectConsent::instance().carryFrom(oldFolder);
        carryProjectFiles(oldFolder, oldName);
        if (!saveProject())
            showWarning(nullptr, tr("Warning!"), tr("failed to save!"));
    } else {
        mxTrace("new project creat failed!\n");
    }
}

void TreeViewController::carryProjectFiles(const std::string& oldFolder, const std::string& oldName)
{
    const std::string folder = projectFolder();
    if (oldFolder.empty() || folder.empty())
        return;
    // What the project supplies to its bundle (fcopy/) and the Sarvik photo kept under the
    // project's name in zip/. Only plain files of the project itself: links are left behind.
    std::vector<std::pair<fs::path, fs::path>> copies;
    std::error_code ec;
    const fs::path fcopy = fs::path(oldFolder) / "fcopy";
    if (!fs::is_symlink(fcopy, ec) && fs::is_directory(fcopy, ec))
        for (fs::directory_iterator it(fcopy, ec), end; !ec && it != end; it.increment(ec))
            copies.emplace_back(it->path(), fs::path(folder) / "fcopy" / it->path().filename());
    copies.emplace_back(fs::path(oldFolder) / "zip" / (oldName + ".jpg"),
                        fs::path(folder) / "zip" / (MainDataHolder::getInstance()->m_projectName + ".jpg"));
    QStringList failures;
    for (const auto& [from, to] : copies) {
        const fs::file_status st = fs::symlink_status(from, ec);
        if (!fs::is_regular_file(st))
            continue;
        fs::create_directories(to.parent_path(), ec);
        std::string why;
        if (!mx::copyFileSafely(from.string(), to.string(), &why))
            failures << mx::verbatim(from.string()) + QStringLiteral(": ") + mx::reasonArg(why);
    }
    if (!failures.isEmpty())
        showWarning(nullptr, tr("Warning!"),
                    tr("These files of the project could not be carried into the new project:\n") +
                        failures.join("\n"));
}

void TreeViewController::showSelectedItem()
{
    QTreeWidgetItem* row = selectedRow();
    Item* item = itemOf(row);
    if (!item) {
        attrShowUI(nullptr);
        return;
    }
    attrShowUI(item);
    ObjMesh* mesh = nullptr;
    switch (item->getType()) {
    case ItemType_2d: mesh = static_cast<Item_2d*>(item)->getQuad(); break;
    case ItemType_ar: mesh = static_cast<Item_ar*>(item)->m_mesh; break;
    case ItemType_3d: mesh = static_cast<Item_3d*>(item)->getMesh(); break;
    case ItemType_sarvik: mesh = static_cast<Item_sarvik*>(item)->getMesh(); break;
    default: break;
    }
    if (mesh)
        BaseMeshViewer::selectMesh(mesh, true);
    attrUpdateUI();
}
