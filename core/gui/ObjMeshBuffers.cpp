// GL buffers of ObjMesh per share group: the registry of live share groups (with the names
// waiting for a context of theirs to be deleted), the per-mesh cache and the uploads.
#include "core/gui/ObjMeshBuffers.h"

#include "core/ObjDrawBuffers.h"
#include "core/ObjMesh.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

bool g_bufferDrawing = true;

/// A live share group: its serial (never reused, unlike the group's address) and the buffer
/// names released while none of its contexts was current.
struct GroupRecord
{
    unsigned long long serial = 0;
    /// The group's renderer rasterises in software (read at the group's first draw).
    bool software = false;
    std::vector<GLuint> released;
};

/// The live share groups; a group leaves when Qt destroys it (its objects went with it).
std::unordered_map<QOpenGLContextGroup *, GroupRecord> &groups()
{
    // Reachable for the whole run: meshes released at exit still find it.
    static auto *registry = new std::unordered_map<QOpenGLContextGroup *, GroupRecord>();
    return *registry;
}

GroupRecord &recordOf(QOpenGLContextGroup *group)
{
    static unsigned long long serials = 0;
    auto found = groups().find(group);
    if (found != groups().end())
        return found->second;
    GroupRecord &record = groups()[group];
    record.serial = ++serials;
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    for (const char *software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (name.find(software) != std::string::npos)
            record.software = true;
    QObject::connect(group, &QObject::destroyed, [group] { groups().erase(group); });
    return record;
}

bool serialAlive(unsigned long long serial)
{
    for (const auto &entry : groups())
        if (entry.second.serial == serial)
            return true;
    return false;
}

/// The drawn vertices of a large mesh being made on a thread of their own, for the geometry key
/// they were asked for.
struct BesideBuild
{
    unsigned long long key = 0;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    ObjDrawBuffers result;
    std::thread thread;
};

/// The GL state of one mesh: a change counter fed by m_dirty, and its buffers per share group.
struct MeshGLCache
{
    unsigned long long generation = 0;
    int uploads = 0;
    std::vector<ObjMeshGroupBuffers> perGroup;
    std::unique_ptr<BesideBuild> beside;

    MeshGLCache() = default;
    MeshGLCache(const MeshGLCache &) = delete;
    MeshGLCache &operator=(const MeshGLCache &) = delete;

    ~MeshGLCache()
    {
        // The thread reads the mesh, which is about to change or go: it ends first.
        stopBeside();
        for (ObjMeshGroupBuffers &b : perGroup)
            release(b);
    }

    void stopBeside()
    {
        if (!beside)
            return;
        beside->cancel = true;
        if (beside->thread.joinable())
            beside->thread.join();
        beside.reset();
    }

    static void release(ObjMeshGroupBuffers &b)
    {
        GLuint names[3] = {b.vbo, b.ibo, b.colourVbo};
        b.vbo = b.ibo = b.colourVbo = 0;
        b.built = b.colourBuilt = false;
        if (!names[0] && !names[1] && !names[2])
            return;
        for (auto &entry : groups()) {
            if (entry.second.serial != b.serial)
                continue;
            QOpenGLContext *current = QOpenGLContext::currentContext();
            if (current && current->shareGroup() == entry.first) {
                current->functions()->glDeleteBuffers(3, names);
            } else {
                for (GLuint n : names)
                    if (n)
                        entry.second.released.push_back(n);
            }
            return;
        }
        // The group is gone, and its buffers with it.
    }
};

/// A hash of plain bytes, eight at a time.
unsigned long long hashBytes(unsigned long long h, const void *data, std::size_t size)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (; size >= 8; p += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    }
    std::uint64_t tail = size;
    for (std::size_t i = 0; i < size; ++i)
        tail = (tail << 8) | p[i];
    h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

template <class T>
unsigned long long hashValue(unsigned long long h, const T &value)
{
    return hashBytes(h, &value, sizeof value);
}

/// Index bytes: 16-bit when every index fits, else 32-bit.
GLenum indexType(std::size_t referenced)
{
    return referenced <= 0x10000 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
}

std::size_t indexSize(GLenum type)
{
    return type == GL_UNSIGNED_SHORT ? 2 : 4;
}

/// Narrows 32-bit indices to 16 bits in place (front to back: each write lands at or before
/// the read). Returns the bytes used.
std::size_t packIndices(TransientVector<std::uint32_t> &indices, GLenum type)
{
    if (type != GL_UNSIGNED_SHORT)
        return indices.size() * 4;
    auto *bytes = reinterpret_cast<unsigned char *>(indices.data());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const auto narrow = static_cast<std::uint16_t>(indices[i]);
        std::memcpy(bytes + 2 * i, &narrow, 2);
    }
    return indices.size() * 2;
}

/// True when a material of mesh may show a texture (a texture file, an image or a texture made
/// in some context): without one, texture coordinates change nothing on screen.
bool mayShowTexture(const ObjMesh &mesh)
{
    for (const ObjMaterial &m : mesh.m_materials) {
        if (!m.texture.empty() || !m.image.data.empty())
            return true;
        for (unsigned int id : m.texIds)
            if (id != 0)
                return true;
    }
    return false;
}

/// The layout the draw flags ask of mesh.
struct Layout
{
    int flags = 0;
    bool texcoords = false;
    bool colours = false;
};

Layout layoutOf(const ObjMesh &mesh, int flags)
{
    Layout l;
    l.flags = flags & ObjMesh::kDrawSmooth;
    l.texcoords = (flags & ObjMesh::kDrawTexture) && !mesh.m_texcoords.empty() && mayShowTexture(mesh);
    l.colours = (flags & ObjMesh::kDrawColours) && !mesh.m_colors.empty();
    return l;
}

/// Uploads the drawn vertices d into b's buffers.
void uploadGeometry(QOpenGLFunctions &gl, ObjDrawBuffers &d, ObjMeshGroupBuffers &b)
{
    const std::size_t n = d.positions.size();
    const std::size_t posBytes = n * sizeof(Vec3f);
    const std::size_t texBytes = d.texcoords.size() * sizeof(Vec2f);
    const std::size_t colBytes = d.colors.size() * sizeof(Vec3f);
    b.normalOffset = posBytes;
    b.texOffset = texBytes ? 2 * posBytes : 0;
    b.colourOffset = colBytes ? 2 * posBytes + texBytes : 0;
    const std::size_t vboBytes = 2 * posBytes + texBytes + colBytes;
    if (!b.vbo)
        gl.glGenBuffers(1, &b.vbo);
    gl.glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vboBytes), nullptr, GL_STATIC_DRAW);
    auto put = [&gl](std::size_t offset, std::size_t bytes, const void *data) {
        if (bytes)
            gl.glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
    };
    put(0, posBytes, d.positions.data());
    put(b.normalOffset, posBytes, d.normals.data());
    put(b.texOffset, texBytes, d.texcoords.data());
    put(b.colourOffset, colBytes, d.colors.data());
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);

    b.indexType = indexType(n);
    const std::size_t indexBytes = indexSize(b.indexType);
    b.slotOffset.resize(d.slotFirst.size());
    b.slotCount = d.slotCount;
    for (std::size_t s = 0; s < d.slotFirst.size(); ++s)
        b.slotOffset[s] = d.slotFirst[s] * indexBytes;
    const std::size_t triBytes = packIndices(d.triangles, b.indexType);
    b.edgeOffset = triBytes;
    b.edgeCount = d.edges.size();
    const std::size_t edgeBytes = packIndices(d.edges, b.indexType);
    if (!b.ibo)
        gl.glGenBuffers(1, &b.ibo);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(triBytes + edgeBytes), nullptr, GL_STATIC_DRAW);
    if (triBytes)
        gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(triBytes), d.triangles.data());
    if (edgeBytes)
        gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(b.edgeOffset),
                           static_cast<GLsizeiptr>(edgeBytes), d.edges.data());
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    b.built = true;
}

/// Meshes with at least this many face corners have their drawn vertices made beside the window
/// when the caller can wait for them (a few hundred milliseconds and more on one core).
constexpr std::size_t kBesideCorners = 150000;

std::size_t cornerCount(const ObjMesh &mesh)
{
    std::size_t corners = 0;
    for (const ObjFace &f : mesh.m_faces)
        corners += static_cast<std::size_t>(std::max(f.count, 0));
    return corners;
}

/// The wire colours, per drawn vertex: yellow for selected vertices, the others white on a
/// selected mesh, else blue. Only while some vertex is selected; otherwise the wire takes one
/// colour.
void uploadColours(QOpenGLFunctions &gl, const ObjMesh &mesh, const Layout &layout, ObjMeshGroupBuffers &b)
{
    if (!b.anySelected) {
        if (b.colourVbo)
            gl.glDeleteBuffers(1, &b.colourVbo);
        b.colourVbo = 0;
        return;
    }
    // The drawn vertices of the geometry's build, in the same order.
    ObjDrawBuffers d;
    buildObjDrawBuffers(mesh, layout.flags, layout.texcoords, layout.colours, d);
    const Vec3f other = mesh.isSelected() ? Vec3f(1.0f, 1.0f, 1.0f) : Vec3f(0.2f, 0.3f, 0.6f);
    TransientVector<Vec3f> colours(d.vertexOf.size(), other);
    const std::size_t nf = mesh.m_selectionFlags.size();
    for (std::size_t k = 0; k < d.vertexOf.size(); ++k)
        if (d.vertexOf[k] < nf && mesh.m_selectionFlags[d.vertexOf[k]])
            colours[k] = Vec3f(1.0f, 1.0f, 0.0f);
    if (!b.colourVbo)
        gl.glGenBuffers(1, &b.colourVbo);
    gl.glBindBuffer(GL_ARRAY_BUFFER, b.colourVbo);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours.size() * sizeof(Vec3f)), colours.data(),
                    GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

MeshGLCache &cacheOf(ObjMesh &mesh)
{
    if (!mesh.m_drawCache)
        mesh.m_drawCache = std::make_shared<MeshGLCache>();
    return *static_cast<MeshGLCache *>(mesh.m_drawCache.get());
}

} // namespace

void setObjMeshBufferDrawing(bool on)
{
    g_bufferDrawing = on;
}

bool objMeshBufferDrawing()
{
    return g_bufferDrawing;
}

bool currentContextRendersInSoftware()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context && recordOf(context->shareGroup()).software;
}

int objMeshBufferUploads(const ObjMesh &mesh)
{
    return mesh.m_drawCache ? static_cast<const MeshGLCache *>(mesh.m_drawCache.get())->uploads : 0;
}

ObjMeshGroupBuffers *objMeshBuffers(ObjMesh &mesh, int flags, bool *pending)
{
    if (!g_bufferDrawing)
        return nullptr;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    QOpenGLFunctions &gl = *context->functions();
    GroupRecord &record = recordOf(context->shareGroup());
    if (!record.released.empty()) {
        gl.glDeleteBuffers(static_cast<GLsizei>(record.released.size()), record.released.data());
        record.released.clear();
    }

    MeshGLCache &cache = cacheOf(mesh);
    if (mesh.m_dirty) {
        ++cache.generation;
        mesh.m_dirty = false;
    }
    // Buffers of groups that are gone went with them: forget their names.
    auto &list = cache.perGroup;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const ObjMeshGroupBuffers &b) { return !serialAlive(b.serial); }),
               list.end());
    auto it = std::find_if(list.begin(), list.end(),
                           [&record](const ObjMeshGroupBuffers &b) { return b.serial == record.serial; });
    if (it == list.end()) {
        list.emplace_back();
        list.back().serial = record.serial;
        it = list.end() - 1;
    }
    ObjMeshGroupBuffers &b = *it;
    b.software = record.software;

    // What the geometry depends on: the change counter, the layout the flags ask for, the sizes
    // and the positions themselves (the wire always showed moved vertices, set m_dirty or not).
    const Layout layout = layoutOf(mesh, flags);
    unsigned long long key = hashValue(0x51ED270B27A2F5C3ull, cache.generation);
    key = hashValue(key, layout.flags);
    key = hashValue(key, layout.texcoords);
    key = hashValue(key, layout.colours);
    const std::size_t sizes[6] = {mesh.m_vertices.size(), mesh.m_normals.size(), mesh.m_texcoords.size(),
                                  mesh.m_colors.size(), mesh.m_faces.size(), mesh.m_materials.size()};
    key = hashBytes(key, sizes, sizeof sizes);
    key = hashBytes(key, mesh.m_vertices.data(), mesh.m_vertices.size() * sizeof(Vec3f));
    if (!b.built || key != b.geometryKey) {
        if (pending && (cache.beside || cornerCount(mesh) >= kBesideCorners)) {
            // Made on a thread of its own; the caller draws the mesh once they are ready. A build
            // for another key (the mesh changed meanwhile) is given up.
            if (cache.beside && cache.beside->key != key)
                cache.stopBeside();
            if (!cache.beside) {
                cache.beside = std::make_unique<BesideBuild>();
                BesideBuild *job = cache.beside.get();
                job->key = key;
                const ObjMesh *source = &mesh;
                job->thread = std::thread([job, source, layout] {
                    buildObjDrawBuffers(*source, layout.flags, layout.texcoords, layout.colours, job->result,
                                        &job->cancel);
                    job->done = true;
                });
            }
            if (!cache.beside->done) {
                *pending = true;
                return nullptr;
            }
            cache.beside->thread.join();
            uploadGeometry(gl, cache.beside->result, b);
            cache.beside.reset();
        } else {
            ObjDrawBuffers d;
            buildObjDrawBuffers(mesh, layout.flags, layout.texcoords, layout.colours, d);
            uploadGeometry(gl, d, b);
        }
        b.geometryKey = key;
        b.colourBuilt = false;
        ++cache.uploads;
    }

    unsigned long long colourKey = hashValue(0x2545F4914F6CDD1Dull, mesh.isSelected());
    colourKey = hashValue(colourKey, mesh.m_vertices.size());
    colourKey = hashBytes(colourKey, mesh.m_selectionFlags.data(), mesh.m_selectionFlags.size() * sizeof(int));
    if (!b.colourBuilt || colourKey != b.colourKey) {
        b.anySelected = std::any_of(mesh.m_selectionFlags.begin(), mesh.m_selectionFlags.end(),
                                    [](int f) { return f != 0; });
        uploadColours(gl, mesh, layout, b);
        b.colourKey = colourKey;
        b.colourBuilt = true;
    }
    return &b;
}
