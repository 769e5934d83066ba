// What an edit view shows, reduced to one number: the view repaints, and renders its pick image,
// only when the number changed. Each number covers what its picture is drawn from and nothing
// else: the frame the meshes, their materials and pictures as drawn, the camera and the gizmo; the
// pick image the pickable geometry. The walk reads the scene's nodes, meshes and materials but no
// large arrays (a large mesh's per-vertex arrays are sampled), so a tick of an unchanged scene
// costs little. Edits the walk cannot see call sceneChanged.
#include "views/BaseMeshViewer.h"

#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"

#include <cstring>
#include <functional>

namespace {

/// Bumped by BaseMeshViewer::sceneChanged for edits the walk cannot see.
quint64 g_sceneRevision = 0;

/// A multiplicative hash over plain bytes, eight at a time.
class Digest
{
public:
    void bytes(const void *data, std::size_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        for (; size >= 8; p += 8, size -= 8) {
            quint64 word = 0;
            std::memcpy(&word, p, 8);
            mix(word);
        }
        quint64 tail = size;
        for (std::size_t i = 0; i < size; ++i)
            tail = (tail << 8) | p[i];
        mix(tail);
    }
    template <class T>
    void add(const T &value)
    {
        bytes(&value, sizeof value);
    }
    void add(const Mat4f &m) { bytes(m.data(), 16 * sizeof(float)); }
    void add(const Vec3f &v) { bytes(v.data(), 3 * sizeof(float)); }
    void add(const std::string &s)
    {
        add(s.size());
        bytes(s.data(), s.size());
    }
    quint64 value() const { return m_value; }

private:
    void mix(quint64 word)
    {
        m_value = (m_value ^ word) * 0x9E3779B97F4A7C15ull;
        m_value ^= m_value >> 29;
    }

    quint64 m_value = 14695981039346656037ull;
};

/// A per-vertex array: of small meshes (quads flipped or resized in place) every entry, of large
/// ones a sample, so an edit in place (texture coordinates, colours, normals) changes the digest.
template <class V>
void addArray(Digest &d, const std::vector<V> &values)
{
    d.add(values.size());
    d.add(static_cast<const void *>(values.data()));
    const std::size_t n = values.size();
    const std::size_t step = n <= 64 ? 1 : n / 32;
    for (std::size_t i = 0; i < n; i += step)
        d.bytes(&values[i], sizeof(V));
    if (n)
        d.bytes(&values.back(), sizeof(V));
}

/// What a walk of the scene is for: the frame the views show, or the pick image.
enum class Purpose { Picture, Pick };

void addMaterial(Digest &d, const ObjMaterial &m, const ResourceManager &textures)
{
    // The picture a material shows, not the file it came from nor the GL name it has now: a
    // project's copy of a picture shows the same, and the views' textures may be made again with
    // other names.
    d.add(textures.texturePicture(m.texture));
    for (unsigned int id : m.texIds)
        d.add(id != 0);
    d.add(m.image.data.size());
    d.add(static_cast<const void *>(m.image.data.data()));
    d.add(m.Ka);
    d.add(m.Kd);
    d.add(m.Ks);
    d.add(m.Tr);
    d.add(m.Ns);
}

void addMesh(Digest &d, const Renderable *r, Purpose purpose, const ResourceManager &textures)
{
    d.add(static_cast<const void *>(r));
    if (!r)
        return;
    d.add(r->isVisible());
    const auto *mesh = dynamic_cast<const ObjMesh *>(r);
    if (purpose == Purpose::Pick) {
        // Every face in one flat colour, when pickable.
        if (mesh) {
            d.add(mesh->m_pickable);
            addArray(d, mesh->m_vertices);
            d.add(mesh->m_faces.size());
        }
        return;
    }
    d.add(r->isSelected());
    if (!mesh)
        return;
    addArray(d, mesh->m_vertices);
    addArray(d, mesh->m_texcoords);
    addArray(d, mesh->m_normals);
    addArray(d, mesh->m_colors);
    d.add(mesh->m_faces.size());
    d.add(mesh->m_overrideOn);
    d.add(mesh->m_overrideFlags);
    d.add(mesh->m_shell);
    d.add(mesh->m_selectionFlags.size());
    for (const ObjMaterial &m : mesh->m_materials)
        addMaterial(d, m, textures);
}

void addNode(Digest &d, const GLNode &node, Purpose purpose, const ResourceManager &textures)
{
    d.add(static_cast<const void *>(&node));
    d.add(node.isVisible());
    d.add(node.getMatrix());
    d.add(node.getMeshCount());
    for (const Renderable *r : node.meshes())
        addMesh(d, r, purpose, textures);
    d.add(node.getChildCount());
    for (const GLNode &child : node.children())
        addNode(d, child, purpose, textures);
}

/// The camera and the view node: where the view looks from and what it frames.
void addCamera(Digest &d, const GLCamera &camera, const GLNode &viewNode, int width, int height)
{
    d.add(camera.getModelViewMatrix());
    d.add(camera.getProjectionMatrix());
    d.add(viewNode.getMatrix());
    d.add(width);
    d.add(height);
}

} // namespace

void BaseMeshViewer::sceneChanged()
{
    ++g_sceneRevision;
    wakeViews();
}

quint64 BaseMeshViewer::pickDigest() const
{
    Digest d;
    d.add(g_sceneRevision);
    addNode(d, m_share_nodes, Purpose::Pick, *ResourceManager::getInstance());
    for (const auto &entry : m_selectedSet)
        d.add(static_cast<const void *>(entry.first));
    addCamera(d, m_camera, m_viewNode, width(), height());
    d.add(m_objectMode);
    d.add(static_cast<const void *>(m_editMesh));
    d.add(m_gizmoAxes);
    d.add(static_cast<const void *>(m_pickFbo));
    return d.value();
}

quint64 BaseMeshViewer::sceneDigest() const
{
    Digest d;
    d.add(g_sceneRevision);
    addNode(d, m_share_nodes, Purpose::Picture, *ResourceManager::getInstance());
    addCamera(d, m_camera, m_viewNode, width(), height());
    d.add(m_objectMode);
    d.add(m_drawFlags);
    d.add(m_pickedVertices.size());
    return d.value();
}

quint64 BaseMeshViewer::frameDigest() const
{
    Digest d;
    d.add(sceneDigest());
    // The gizmo stands on the selection; the grid lies over the scene.
    for (const auto &entry : m_selectedSet)
        d.add(static_cast<const void *>(entry.first));
    d.add(m_gizmoAxes);
    d.add(m_hoverAxes);
    d.add(MainDataHolder::getInstance()->m_showCoord);
    return d.value();
}

const QImage &BaseMeshViewer::pickImage()
{
    const quint64 digest = pickDigest();
    if (!m_pickValid || digest != m_pickedDigest) {
        makeCurrent();
        renderPickImage();
        m_pickedDigest = digest;
        m_pickValid = true;
    }
    return m_pickImage;
}
