// The shared scene of the edit views: attaching, detaching, selecting and depth sorting. All of
// it is static and runs on the GUI thread; it touches no GL state.
#include "views/BaseMeshViewer.h"

#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/Log.h"
#include "views/SceneContorller.h"

#include <cstdio>
#include <unordered_map>

GLNode BaseMeshViewer::m_share_nodes;
SceneNodeMap BaseMeshViewer::m_share_nodes_set;
SceneNodeMap BaseMeshViewer::m_selectedSet;
bool BaseMeshViewer::m_sortPending = false;
Vec3f g_upVector(0.0f, 1.0f, 0.0f);

namespace {

/// Adds a new node holding mesh under parent, named after it, and links the mesh to it.
GLNode *addMeshNode(GLNode &parent, ObjMesh *mesh)
{
    GLNode fresh;
    GLNode *node = parent.addChild(fresh);
    node->addMesh(mesh);
    node->setName(mesh->getName());
    mesh->setNode(node);
    return node;
}

/// True when the first mesh of node is mesh.
bool holdsFirst(const GLNode &node, const ObjMesh *mesh)
{
    return node.getMeshCount() > 0 && node.meshes().front() == mesh;
}

/// Before node and its subtree are destroyed: drops them from the selection and unlinks their
/// meshes, so that neither the selection nor a mesh keeps a pointer to a freed node.
void forgetSubtree(GLNode &node)
{
    auto selected = BaseMeshViewer::m_selectedSet.find(&node);
    if (selected != BaseMeshViewer::m_selectedSet.end())
        BaseMeshViewer::m_selectedSet.erase(selected);
    for (Renderable *r : node.meshes()) {
        ObjMesh *mesh = dynamic_cast<ObjMesh *>(r);
        if (!mesh)
            continue;
        // A mesh attached twice names its newer node; only a link to this node is cut.
        if (mesh->getNode() == &node)
            mesh->setNode(nullptr);
        bool stillSelected = false;
        for (const auto &entry : BaseMeshViewer::m_selectedSet)
            stillSelected = stillSelected || entry.second == mesh;
        if (!stillSelected)
            mesh->setSelected(false);
    }
    for (GLNode &child : node.children())
        forgetSubtree(child);
}

/// Removes child i of parent with the console traces of a detach.
void removeNode(GLNode &parent, int i, GLNode &child)
{
    mxTrace("detach node begin");
    forgetSubtree(child);
    parent.removeChild(i);
    mxTrace("detach node end");
    std::fflush(stdout);
}

} // namespace

void BaseMeshViewer::attachMesh(ObjMesh *mesh)
{
    if (!mesh)
        return;
    GLNode *node = addMeshNode(m_share_nodes, mesh);
    m_share_nodes_set.emplace(node, mesh);
}

void BaseMeshViewer::attachMeshToParent(ObjMesh *parent, ObjMesh *child)
{
    if (!parent || !child)
        return;
    for (const auto &entry : m_share_nodes_set) {
        if (entry.second == parent) {
            addMeshNode(*entry.first, child);
            return;
        }
    }
}

bool BaseMeshViewer::detachMesh(ObjMesh *mesh)
{
    bool result = false;
    for (auto it = m_share_nodes_set.begin(); it != m_share_nodes_set.end();) {
        GLNode *node = it->first;
        if (it->second == mesh) {
            GLNode *parent = node->getParent();
            int index = -1;
            if (parent) {
                int i = 0;
                for (GLNode &c : parent->children()) {
                    if (&c == node) {
                        index = i;
                        break;
                    }
                    ++i;
                }
            }
            if (index >= 0) {
                removeNode(*parent, index, *node);
                m_share_nodes_set.erase(it);
                return true;
            }
            if (result) {
                m_share_nodes_set.erase(it);
                return true;
            }
            ++it;
            continue;
        }
        int i = 0;
        for (GLNode &c : node->children()) {
            if (holdsFirst(c, mesh)) {
                removeNode(*node, i, c);
                result = true;
                break;
            }
            ++i;
        }
        ++it;
    }
    return result;
}

void BaseMeshViewer::detachAll()
{
    mxTrace(" BaseMeshViewer::detachAll() begin");
    forgetSubtree(m_share_nodes);
    m_share_nodes.removeAll();
    mxTrace(" BaseMeshViewer::m_share_nodes detachAll");
    m_share_nodes_set.clear();
    mxTrace(" BaseMeshViewer::m_share_nodes_set detachAll()");
    std::fflush(stdout);
}

void BaseMeshViewer::selectMesh(ObjMesh *mesh, bool clearFirst)
{
    mxTrace("BaseMeshViewer::selectMesh");
    if (clearFirst)
        clearSelection();
    mxTrace("node set:%d\n", static_cast<int>(m_share_nodes_set.size()));
    if (!mesh)
        return;
    for (const auto &entry : m_share_nodes_set) {
        if (entry.second == mesh) {
            mesh->setSelected(true);
            m_selectedSet.emplace(entry.first, mesh);
        }
        for (GLNode &child : entry.first->children()) {
            if (holdsFirst(child, mesh)) {
                mesh->setSelected(true);
                m_selectedSet.emplace(&child, mesh);
            }
        }
    }
}

void BaseMeshViewer::clearSelection()
{
    for (const auto &entry : m_selectedSet)
        if (entry.first)
            entry.first->clearMeshSelection();
    m_selectedSet.clear();
}

void BaseMeshViewer::setSortPending()
{
    m_sortPending = true;
}

void BaseMeshViewer::sortShareNodes()
{
    if (!m_sortPending || TranslateDrag::movingCount() > 0)
        return;
    // At one depth the item later in the project's list lies on top, as the preview stacks its 2D
    // items: it is drawn later, and the views' depth test lets the later of two equal depths win.
    // Meshes of no item (the reference head, the phone) come first at their depth.
    std::unordered_map<const Renderable *, int> rank;
    const std::vector<Item *> &items = MainDataHolder::getInstance()->m_lst_items;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (const ObjMesh *mesh = SceneContorller::meshOf(items[i]))
            rank.emplace(mesh, static_cast<int>(i));
    const auto rankOf = [&rank](const GLNode &node) {
        const auto found = node.getMeshCount() > 0 ? rank.find(node.meshes().front()) : rank.end();
        return found == rank.end() ? -1 : found->second;
    };
    // std::list::sort is stable and relinks the nodes, so every child keeps its address.
    m_share_nodes.children().sort([&rankOf](const GLNode &a, const GLNode &b) {
        const float za = a.getTranslation().z, zb = b.getTranslation().z;
        if (za != zb)
            return za < zb;
        return rankOf(a) < rankOf(b);
    });
    m_sortPending = false;
    mxTrace("BaseMeshViewer::sortShareNodes\n");
}
