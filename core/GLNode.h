#pragma once

#include "core/MathTypes.h"
#include "core/Renderable.h"

#include <list>
#include <vector>

/// Node of the scene graph shared by the edit views. Owns its children (held by value in a
/// list, so their addresses stay stable across adds, removals of siblings and depth sorts) and
/// refers to its meshes without owning them. Its local matrix is [R * diag(S) | T].
class GLNode : public Renderable
{
public:
    GLNode();
    /// Deep copy of the children (re-parented to the copy), shallow copy of the mesh pointers;
    /// the parent pointer is copied as it is.
    GLNode(const GLNode &other);
    /// Same as the copy constructor, except that this node keeps its own parent.
    GLNode &operator=(const GLNode &other);
    ~GLNode() override;

    /// Sets node's parent to this node and appends a copy of it; the stored copy is
    /// getChild(getChildCount() - 1) and is returned.
    GLNode *addChild(GLNode &node);
    /// Appends a drawable (not owned).
    void addMesh(Renderable *mesh);
    /// Removes and destroys child i; false when i is out of range.
    bool removeChild(int i);
    /// Forgets all meshes and destroys all children.
    void removeAll();

    /// Child i in list order, or null (with a warning) when out of range.
    GLNode *getChild(int i);
    const GLNode *getChild(int i) const;
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    /// Mesh i, or null (with a warning) when out of range.
    Renderable *getMesh(int i) const;
    int getMeshCount() const { return static_cast<int>(m_meshes.size()); }
    GLNode *getParent() const { return m_parent; }
    std::list<GLNode> &children() { return m_children; }
    const std::list<GLNode> &children() const { return m_children; }
    const std::vector<Renderable *> &meshes() const { return m_meshes; }

    /// Clears the selected flag of this node's own meshes (not the children's).
    void clearMeshSelection();

    Vec3f getTranslation() const { return m_translation; }
    Vec3f getScale() const { return m_scale; }
    Mat3f getRotation() const { return m_rotation; }
    Mat4f getMatrix() const { return m_local; }
    /// Parent's global matrix times the local matrix (the local matrix for a root).
    Mat4f getGlobalMatrix() const;

    void setTranslation(const Vec3f &t);
    void setRotation(const Mat3f &r);
    void setScale(const Vec3f &s);
    /// Sets the local matrix directly; T, S and R are derived from it (R keeps any scale).
    void setMatrix(const Mat4f &m);

    /// Stable sort of the children by translation z, ascending. Node addresses do not change.
    void sortChildrenByDepth();

    /// Draws the meshes and the subtree; an invisible node skips its whole subtree.
    void draw(int flags, int extra) override;
    /// Draws the meshes and the subtree in one colour (no visibility test here).
    void drawForPicking(const Vec3f &colour) override;
    /// Draws every mesh of the subtree in the colour of its running identifier, starting at
    /// first: own meshes first, then the children depth-first in list order.
    void drawIdColours(int first);
    /// Resolves the running mesh index k of drawIdColours (identifier first + k). Both outputs
    /// are null when nothing matches. Returns true when a mesh was found.
    bool findMesh(int index, Renderable *&mesh, GLNode *&node);

    int getType() const override;

private:
    void recompose();
    void drawIdColoursFrom(int &id);
    bool findMeshFrom(int &index, Renderable *&mesh, GLNode *&node);

    std::list<GLNode> m_children;
    std::vector<Renderable *> m_meshes;
    Mat4f m_local;
    GLNode *m_parent = nullptr;
    Vec3f m_translation;
    Vec3f m_scale = Vec3f(1.0f, 1.0f, 1.0f);
    Mat3f m_rotation;
};
