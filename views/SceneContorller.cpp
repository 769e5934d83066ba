/*
 * Connects project items to the scene that the edit views share: item meshes are found by type,
 * then attached, detached and retextured through BaseMeshViewer's static functions, and most
 * changes to what is drawn end with refreshViews. The views are held by QPointer, so a view
 * destroyed meanwhile is skipped. Texture paths pass through shownTexture first, which swaps the
 * AR demo texture for the default AR one.
 */
#include "views/SceneContorller.h"

#include "core/GLNode.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "views/BaseMeshViewer.h"
#include "core/Log.h"

#include <cstdio>

SceneContorller::SceneContorller(BaseMeshViewer *front, BaseMeshViewer *left, BaseMeshViewer *free)
    : m_front(front), m_left(left), m_free(free)
{
}

SceneContorller::~SceneContorller() = default;

ObjMesh *SceneContorller::meshOf(Item *item)
{
    if (!item)
        return nullptr;
    // The reported type picks the cast and the dynamic_cast confirms it; an item whose class does
    // not match its type yields null.
    switch (item->getType()) {
    case ItemType_2d:
        if (auto *i = dynamic_cast<Item_2d *>(item))
            return i->getQuad();
        break;
    case ItemType_ar:
        if (auto *i = dynamic_cast<Item_ar *>(item))
            return i->m_mesh;
        break;
    case ItemType_3d:
        if (auto *i = dynamic_cast<Item_3d *>(item))
            return i->getMesh();
        break;
    case ItemType_sarvik:
        if (auto *i = dynamic_cast<Item_sarvik *>(item))
            return i->getMesh();
        break;
    default:
        break;
    }
    return nullptr;
}

void SceneContorller::refreshViews()
{
    // data() is null for a destroyed view, which the test then skips.
    for (BaseMeshViewer *view : {m_free.data(), m_front.data(), m_left.data()})
        if (view)
            view->updateAllMat();
}

bool SceneContorller::attachItem(Item *item)
{
    // A null item is a no-op that still reports success.
    if (!item)
        return true;
    mxTrace("SceneContorller::attachItem type:%d name:%s\n", static_cast<int>(item->getType()),
                item->getName().c_str());
    // Items without a scene mesh are only logged; the views are not refreshed.
    if (ObjMesh *mesh = meshOf(item)) {
        BaseMeshViewer::attachMesh(mesh);
        refreshViews();
    }
    return true;
}

bool SceneContorller::attachItemToParent(Item *parent, Item *child)
{
    mxTrace("SceneContorller::attachItemToParent\n");
    auto *parent3d = dynamic_cast<Item_3d *>(parent);
    auto *child3d = dynamic_cast<Item_3d *>(child);
    // Only two 3D items are linked; any other pair attaches nothing, yet the views are refreshed
    // and true is returned.
    if (parent3d && child3d)
        BaseMeshViewer::attachMeshToParent(parent3d->getMesh(), child3d->getMesh());
    refreshViews();
    return true;
}

void SceneContorller::clearSelection()
{
    mxTrace("SceneContorller::clearSelection\n");
    BaseMeshViewer::clearSelection();
}

bool SceneContorller::detachItem(Item *item)
{
    // Cleared before anything else, even for a null item, so the selection does not still hold a
    // mesh once it leaves the scene.
    BaseMeshViewer::clearSelection();
    if (!item) {
        mxTrace("SceneContorller::detachItem nullptr\n");
        return false;
    }
    mxTrace("SceneContorller::detachItem type:%d name:%s\n", static_cast<int>(item->getType()),
                item->getName().c_str());
    if (ObjMesh *mesh = meshOf(item)) {
        if (!BaseMeshViewer::detachMesh(mesh)) {
            mxTrace("SceneContorller::detachItem faild\n");
            return false;
        }
    }
    mxTrace("SceneContorller::detachItem OK\n");
    return true;
}

namespace {

/// The AR demo texture is shown by the high-resolution head only; other meshes show the default.
std::string shownTexture(const std::string &path)
{
    std::shared_ptr<MainDataHolder> holder = MainDataHolder::getInstance();
    // An empty demo path turns the swap off, so every path is kept as given.
    if (!holder->m_arExTexPath.empty() && path == holder->m_arExTexPath)
        return holder->m_defaultArTexPath;
    return path;
}

} // namespace

void SceneContorller::changeItemTexture(Item *item, const std::string &path)
{
    // Items without a mesh of their own fall back to the selected mesh.
    ObjMesh *mesh = meshOf(item);
    if (!mesh) {
        onItemChangeTexture(path);
        return;
    }
    const std::string shown = shownTexture(path);
    mxTrace("SceneContorller::changeItemTexture: %s: %s\n", mesh->getName().c_str(), shown.c_str());
    mesh->loadTexture(shown.c_str());
    refreshViews();
}

void SceneContorller::reloadTextures(const std::vector<std::string> &paths)
{
    std::shared_ptr<ResourceManager> cache = ResourceManager::getInstance();
    // Every path is reloaded before the single refresh, so the views redraw once.
    for (const std::string &p : paths)
        cache->reloadTex(p);
    refreshViews();
}

void SceneContorller::onItemChangeTexture(std::string path)
{
    path = shownTexture(path);
    mxTrace("TreeViewController::onItemChangeTexture: %s\n", path.c_str());
    if (BaseMeshViewer::m_selectedSet.empty()) {
        mxTrace("BaseMeshViewer::m_selectedSet.empty\n");
        return;
    }
    // Only the first element of the selected set is retextured; its first member supplies the
    // logged name and its second loads the texture.
    const auto &first = *BaseMeshViewer::m_selectedSet.begin();
    const std::string nodeName = first.first ? first.first->getName() : std::string();
    mxTrace("TreeViewController::onItemChangeTexture: %s\n", nodeName.c_str());
    bool ok = false;
    // A return of 1 alone is not taken as success: the texture cache must also hold a named record
    // for this path.
    if (first.second && first.second->loadTexture(path.c_str()) == 1) {
        // The cache keeps a record even for an image it could not read; only a named record
        // holds pixels.
        const auto &textures = ResourceManager::getInstance()->m_textures;
        const auto it = textures.find(path);
        ok = it != textures.end() && !it->second.name.empty();
    }
    if (ok)
        mxTrace("object:%s change texture:%s sucess\n", nodeName.c_str(), path.c_str());
    else
        mxTrace("object:%s change texture:%s faild\n", nodeName.c_str(), path.c_str());
    // Refreshed on failure too.
    refreshViews();
}
