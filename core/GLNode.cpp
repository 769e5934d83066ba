/*
 * A scene-graph node. Each node keeps a local matrix recomposed from translation, scale and
 * rotation, a vector of mesh pointers, and a list of child nodes whose parent pointers point back
 * at it. Drawing and picking walk the tree depth-first through drawHooks(), pushing the node's
 * local matrix around its meshes and again around each child. Picking ids go to meshes in that
 * same order, a node's meshes before its children. findMesh turns an id back into a mesh and its
 * node by walking the tree the same way.
 */
#include "core/GLNode.h"

#include "core/DrawHooks.h"
#include "core/Log.h"

#include <iterator>

namespace {

const char *const kIndexWarning = "%d out of meshes index when get\n";

} // namespace

GLNode::GLNode()
{
}

// m_parent is copied from other, so the copy reports the source's parent; only the copied children
// are repointed at this copy.
GLNode::GLNode(const GLNode &other)
    : Renderable(other),
      m_children(other.m_children),
      m_meshes(other.m_meshes),
      m_local(other.m_local),
      m_parent(other.m_parent),
      m_translation(other.m_translation),
      m_scale(other.m_scale),
      m_rotation(other.m_rotation)
{
    // The copied children belong to this copy, not to the source node.
    for (GLNode &child : m_children)
        child.m_parent = this;
}

// Unlike the copy constructor, keeps this node's own m_parent.
GLNode &GLNode::operator=(const GLNode &other)
{
    if (this == &other)
        return *this;
    Renderable::operator=(other);
    m_children = other.m_children;
    for (GLNode &child : m_children)
        child.m_parent = this;
    m_meshes = other.m_meshes;
    m_local = other.m_local;
    m_translation = other.m_translation;
    m_scale = other.m_scale;
    m_rotation = other.m_rotation;
    return *this;
}

GLNode::~GLNode() = default;

// Stores a copy of node and returns the address of that copy, which stays put because list
// elements never move. The argument's m_parent is set as well.
GLNode *GLNode::addChild(GLNode &node)
{
    node.m_parent = this;
    m_children.push_back(node);
    GLNode &stored = m_children.back();
    stored.m_parent = this;
    return &stored;
}

void GLNode::addMesh(Renderable *mesh)
{
    m_meshes.push_back(mesh);
}

// The erased child is destroyed, so a pointer from addChild or getChild to it is no longer valid.
bool GLNode::removeChild(int i)
{
    if (i < 0 || i >= getChildCount())
        return false;
    m_children.erase(std::next(m_children.begin(), i));
    return true;
}

// Detaches the children before they are destroyed; the meshes are only dropped from the vector.
void GLNode::removeAll()
{
    m_meshes.clear();
    for (GLNode &child : m_children)
        child.m_parent = nullptr;
    m_children.clear();
}

GLNode *GLNode::getChild(int i)
{
    if (i < 0 || i >= getChildCount()) {
        printWarning(kIndexWarning, i);
        return nullptr;
    }
    return &*std::next(m_children.begin(), i);
}

const GLNode *GLNode::getChild(int i) const
{
    return const_cast<GLNode *>(this)->getChild(i);
}

Renderable *GLNode::getMesh(int i) const
{
    if (i < 0 || i >= getMeshCount()) {
        printWarning(kIndexWarning, i);
        return nullptr;
    }
    return m_meshes[static_cast<std::size_t>(i)];
}

void GLNode::clearMeshSelection()
{
    for (Renderable *mesh : m_meshes)
        if (mesh)
            mesh->m_selected = false;
}

// Multiplies down from the root: the root's local, then each ancestor's local, then this node's
// local. A node with no parent returns its local.
Mat4f GLNode::getGlobalMatrix() const
{
    if (!m_parent)
        return m_local;
    return m_parent->getGlobalMatrix() * m_local;
}

// Column-major 4 x 4: column col of the 3 x 3 part is rotation column col times m_scale[col], and
// the translation goes in m[12..14]. A scale of (2,1,1) doubles the first column.
void GLNode::recompose()
{
    float *m = m_local.data();
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m[col * 4 + row] = m_scale[col] * m_rotation[col * 3 + row];
    m[12] = m_translation.x;
    m[13] = m_translation.y;
    m[14] = m_translation.z;
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
}

void GLNode::setTranslation(const Vec3f &t)
{
    m_translation = t;
    recompose();
}

void GLNode::setRotation(const Mat3f &r)
{
    m_rotation = r;
    recompose();
}

void GLNode::setScale(const Vec3f &s)
{
    m_scale = s;
    recompose();
}

// The scale is the length of each of the first three columns, so a matrix that scales x by 2 gives
// m_scale.x = 2.
void GLNode::setMatrix(const Mat4f &m)
{
    m_local = m;
    m_translation = m.getTranslation();
    m_scale = Vec3f(Vec3f(m[0], m[1], m[2]).length(), Vec3f(m[4], m[5], m[6]).length(),
                    Vec3f(m[8], m[9], m[10]).length());
    m_rotation = m.getRotationPart();
}

void GLNode::sortChildrenByDepth()
{
    // std::list::sort is stable and relinks the nodes, so every child keeps its address.
    m_children.sort([](const GLNode &a, const GLNode &b) {
        return a.m_translation.z < b.m_translation.z;
    });
}

// A node that is not visible skips its whole subtree. Each child is drawn under its own push of
// this node's local, then pushes its own.
void GLNode::draw(int flags, int extra)
{
    if (!m_visible)
        return;
    drawHooks().pushMatrix(m_local);
    for (Renderable *mesh : m_meshes)
        if (mesh)
            mesh->draw(flags, extra);
    drawHooks().popMatrix();
    for (GLNode &child : m_children) {
        drawHooks().pushMatrix(m_local);
        child.draw(flags, extra);
        drawHooks().popMatrix();
    }
}

// Unlike draw, does not check m_visible.
void GLNode::drawForPicking(const Vec3f &colour)
{
    drawHooks().pushMatrix(m_local);
    for (Renderable *mesh : m_meshes)
        if (mesh)
            mesh->drawForPicking(colour);
    drawHooks().popMatrix();
    for (GLNode &child : m_children) {
        drawHooks().pushMatrix(m_local);
        child.drawForPicking(colour);
        drawHooks().popMatrix();
    }
}

void GLNode::drawIdColours(int first)
{
    int id = first;
    drawIdColoursFrom(id);
}

void GLNode::drawIdColoursFrom(int &id)
{
    drawHooks().pushMatrix(m_local);
    for (Renderable *mesh : m_meshes) {
        // A null slot still takes its identifier so the numbering matches findMesh.
        if (mesh)
            mesh->drawForPicking(idToColour(id));
        ++id;
    }
    drawHooks().popMatrix();
    for (GLNode &child : m_children) {
        drawHooks().pushMatrix(m_local);
        child.drawIdColoursFrom(id);
        drawHooks().popMatrix();
    }
}

// With two meshes at the root and three in its first child, index 3 passes the root, becomes 1,
// and finds the child's second mesh. A null mesh slot at the index makes this return false.
bool GLNode::findMesh(int index, Renderable *&mesh, GLNode *&node)
{
    mesh = nullptr;
    node = nullptr;
    if (index < 0) {
        printWarning(kIndexWarning, index);
        return false;
    }
    int running = index;
    findMeshFrom(running, mesh, node);
    return mesh != nullptr;
}

bool GLNode::findMeshFrom(int &index, Renderable *&mesh, GLNode *&node)
{
    // Returns true when the index lands in this subtree, which ends the walk; a null mesh
    // slot there leaves both outputs null.
    const int n = getMeshCount();
    if (index < n) {
        mesh = m_meshes[static_cast<std::size_t>(index)];
        node = mesh ? this : nullptr;
        return true;
    }
    index -= n;
    for (GLNode &child : m_children)
        if (child.findMeshFrom(index, mesh, node))
            return true;
    return false;
}

int GLNode::getType() const
{
    return kTypeGLNode;
}
