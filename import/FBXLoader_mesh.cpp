// Mesh extraction: control-point numbering with vertices split by normal and texture coordinate.
#include "import/FBXLoader.h"

#include "platform/os/HugePages.h"
#include "platform/os/KeptPool.h"
#include "core/ObjMesh.h"
#include "import/TangentSpace.h"
#include "import/Tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

Vec3f toVec3f(const mxfbx::Vec3d& v) { return Vec3f(float(v.x), float(v.y), float(v.z)); }

Vec3f unitOrZero(const Vec3f& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero tangent stays zero rather than becoming NaN.
    return len > 0 ? Vec3f(v.x / len, v.y / len, v.z / len) : v;
}

/// Vertices per block of the boxes a target's box is made of.
constexpr size_t kBoxBlock = 1024;
/// Below this many copied entries (all targets together) the targets are made on one thread.
constexpr size_t kParallelTargetWork = 256 * 1024;

struct VertexBox
{
    Vec3f lo{1e15f, 1e15f, 1e15f}, hi{-1e15f, -1e15f, -1e15f};
};

// ObjMesh::updateBoundingBox's fold: a value replaces the box's only when strictly beyond it.
// Folding the boxes of consecutive blocks in order the same way gives the very same box.
void extend(VertexBox& b, const Vec3f& lo, const Vec3f& hi)
{
    for (int k = 0; k < 3; ++k) {
        b.lo[size_t(k)] = std::min(b.lo[size_t(k)], lo[size_t(k)]);
        b.hi[size_t(k)] = std::max(b.hi[size_t(k)], hi[size_t(k)]);
    }
}

VertexBox boxOf(const Vec3f* p, size_t count)
{
    VertexBox b;
    for (size_t i = 0; i < count; ++i)
        extend(b, p[i], p[i]);
    return b;
}

std::vector<VertexBox> blockBoxes(const std::vector<Vec3f>& vertices)
{
    std::vector<VertexBox> boxes((vertices.size() + kBoxBlock - 1) / kBoxBlock);
    for (size_t b = 0; b < boxes.size(); ++b)
        boxes[b] = boxOf(vertices.data() + b * kBoxBlock, std::min(kBoxBlock, vertices.size() - b * kBoxBlock));
    return boxes;
}

// The box updateBoundingBox gives m: the blocks flagged in moved are measured again.
void setBoxFromBlocks(ObjMesh& m, const std::vector<VertexBox>& baseBoxes, const std::vector<char>& moved)
{
    VertexBox box;
    const size_t n = m.m_vertices.size();
    for (size_t b = 0; b < baseBoxes.size(); ++b) {
        const VertexBox block = moved[b] ? boxOf(m.m_vertices.data() + b * kBoxBlock, std::min(kBoxBlock, n - b * kBoxBlock))
                                         : baseBoxes[b];
        extend(box, block.lo, block.hi);
    }
    m.m_bbMin = box.lo;
    m.m_bbMax = box.hi;
}

} // namespace

void nodeMaterials(FbxNodeRef node, std::vector<ObjMaterial>& materials)
{
    materials.clear();
    if (!node)
        return;
    for (const mxfbx::Material& m : node->materials()) {
        ObjMaterial material;
        material.name = m.name;
        if (!m.diffuseFiles.empty())
            material.texture = m.diffuseFiles.front();
        materials.push_back(std::move(material));
    }
}

int triangleMaterialIndex(const mxfbx::Mesh& mesh, size_t triangle, size_t materialCount)
{
    if (materialCount == 0)
        return -1;
    const int m = triangle < mesh.triangleMaterial.size() ? mesh.triangleMaterial[triangle] : 0;
    return m >= 0 && size_t(m) < materialCount ? m : 0;
}

int FBXLoader::convertMesh(FbxNodeRef node, std::vector<ObjMesh*>& meshes, bool split, bool withTargets)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The meshes (tens of megabytes for a face with its targets) are made on the import heap,
    // which keeps what the previous import's meshes freed even across a pack.
    int added = 0;
    runOnImportHeap([&] { added = convertMeshHere(node, meshes, split, withTargets); });
    return added;
}

int FBXLoader::convertMeshHere(FbxNodeRef node, std::vector<ObjMesh*>& meshes, bool split, bool withTargets)
{
    if (!node || !node->mesh())
        return 0;
    const mxfbx::Mesh& mesh = *node->mesh();
    if (!node->children().empty())
        std::fprintf(stderr, "Warning: Mesh node contains child node.\n");
    auto mapOwner = std::make_unique<SplitVertexMap>();
    SplitVertexMap& map = *mapOwner;
    m_splitMaps[node] = std::move(mapOwner);
    std::fprintf(stderr, "%s\n", node->name().c_str());

    const int t = mesh.triangleCount();
    const int k = int(mesh.controlPoints.size());
    // Per-vertex tables: control points first, split vertices appended as they appear (at most
    // one per corner). Only control points are ever looked up as "seen" or carry a tangent.
    const size_t kk = static_cast<size_t>(k);
    // The work tables (megabytes for a face) come from the kept pool, faulted in already even
    // right after a pack has handed the heap's free memory back.
    mx::KeptVector<Vec3f> normals(kk), tangents(kk);
    mx::KeptVector<Vec2f> uvs(kk);
    mx::KeptVector<char> seen(kk, 0);
    std::fprintf(stderr, "%s\n", mesh.uvSetNames.empty() ? "" : mesh.uvSetNames.front().c_str());
    const bool hasTangents = mesh.tangentElementCount > 0 && mesh.cornerTangent.size() == mesh.cornerControlPoint.size();
    std::fprintf(stderr, "tg cnt:%d\n", mesh.tangentElementCount);
    std::fprintf(stderr, "check normal\n");

    mx::KeptVector<int> indexList;
    indexList.reserve(size_t(3) * size_t(t));
    // Vertex -> control point while extracting (-1: no entry yet).
    mx::KeptVector<int> cpOf(kk, -1);
    int n = k;
    for (int tri = 0; tri < t; ++tri) {
        for (int corner = 0; corner < 3; ++corner) {
            const size_t j = size_t(3 * tri + corner);
            const int p = mesh.cornerControlPoint[j];
            const mxfbx::Vec3d& nd = mesh.cornerNormal[j];
            const mxfbx::Vec2d& uv = mesh.cornerUV[j];
            if (p < 0 || p >= k)
                continue;   // cannot happen with the scene layer's meshes; never index out of range
            if (!seen[size_t(p)]) {
                seen[size_t(p)] = 1;
                indexList.push_back(p);
                cpOf[size_t(p)] = p;
                normals[size_t(p)] = toVec3f(nd);
                uvs[size_t(p)] = Vec2f(float(uv.x), float(uv.y));
                if (hasTangents)
                    tangents[size_t(p)] = toVec3f(mesh.cornerTangent[j]);
                continue;
            }
            // Compared with the values first stored for the control point, widened back to double.
            const Vec3f& sn = normals[size_t(p)];
            const Vec2f& su = uvs[size_t(p)];
            const bool same = uv.x == double(su.u) && uv.y == double(su.v) && nd.x == double(sn.x) &&
                              nd.y == double(sn.y) && nd.z == double(sn.z);
            if (!split || same) {
                indexList.push_back(p);
                continue;
            }
            const int v = n++;
            indexList.push_back(v);
            cpOf.push_back(p);
            normals.push_back(toVec3f(nd));
            uvs.push_back(Vec2f(float(uv.x), float(uv.y)));
        }
    }
    map.vertexCount = n;
    // An unused control point has no entry; looking it up makes one pointing at control point 0.
    for (int i = 0; i < n; ++i)
        if (cpOf[size_t(i)] < 0)
            cpOf[size_t(i)] = 0;
    map.controlPointOf.assign(cpOf.begin(), cpOf.end());

    auto* base = new ObjMesh();
    base->clear();
    base->setName(node->name());
    meshes.push_back(base);
    std::vector<Vec3f> unitTangents;
    base->m_vertices.reserve(size_t(n));
    base->m_normals.reserve(size_t(n));
    base->m_texcoords.reserve(size_t(n));
    base->m_faces.reserve(indexList.size() / 3);
    // Written whole below, mostly on memory the heap has just been handed back by the system.
    mx::adviseHugePages({mx::capacityOf(base->m_vertices), mx::capacityOf(base->m_normals),
                         mx::capacityOf(base->m_texcoords), mx::capacityOf(base->m_faces)});
    for (int i = 0; i < n; ++i) {
        const int cp = cpOf[size_t(i)];
        base->m_vertices.push_back(k > 0 ? toVec3f(mesh.controlPoints[size_t(cp)]) : Vec3f());
        if (hasTangents)
            unitTangents.push_back(unitOrZero(tangents[size_t(cp)]));
        base->m_normals.push_back(normals[size_t(i)]);
        base->m_texcoords.push_back(uvs[size_t(i)]);
    }
    base->m_tangents = std::move(unitTangents);
    // Framing the views and the bundle's bounds read the box.
    base->updateBoundingBox();
    // One material per node material; every face keeps the material of its polygon.
    nodeMaterials(node, base->m_materials);
    for (size_t e = 0; e + 2 < indexList.size(); e += 3) {
        const int material = triangleMaterialIndex(mesh, e / 3, base->m_materials.size());
        ObjFace face;
        face.count = 3;
        for (int c = 0; c < 3; ++c) {
            const int entry = indexList[e + size_t(c)];
            face.vertex[c] = cpOf[size_t(entry)];
            face.normal[c] = entry;
            face.texcoord[c] = entry;
        }
        face.material = material;
        face.hidden = false;
        face.smoothingGroup = 0;
        base->m_faces.push_back(face);
    }

    int added = 1;
    if (!withTargets)
        return added;
    // A target moves a few control points; the others keep the base mesh's positions. The
    // vertices of each control point (its own, its split copies and, for control point 0, the
    // unused ones that point at it), so that a target writes only the vertices it moves.
    mx::KeptVector<int> firstVertex(kk + 1, 0), vertexOfPoint(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ++firstVertex[size_t(cpOf[size_t(i)]) + 1];
    for (size_t p = 0; p < kk; ++p)
        firstVertex[p + 1] += firstVertex[p];
    {
        std::vector<int> next(firstVertex.begin(), firstVertex.end() - 1);
        for (int i = 0; i < n; ++i)
            vertexOfPoint[size_t(next[size_t(cpOf[size_t(i)])]++)] = i;
    }
    std::vector<const mxfbx::ShapeTarget*> targets;
    for (const mxfbx::BlendShape& shape : mesh.blendShapes) {
        std::fprintf(stderr, "Channel Count: %d\n", int(shape.channels.size()));
        for (const mxfbx::BlendShapeChannel& channel : shape.channels) {
            for (const mxfbx::ShapeTarget& target : channel.targets) {
                std::fprintf(stderr, "%s\n", target.name.c_str());
                targets.push_back(&target);
            }
        }
    }
    if (targets.empty())
        return added;
    // The target meshes are made here, in order, and filled below, each on its own. Their arrays
    // are only allocated here: every page is first touched by the copy that fills it.
    std::vector<ObjMesh*> made;
    made.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        auto* m = new ObjMesh();
        m->clear();
        m->setName(node->name());
        meshes.push_back(m);
        made.push_back(m);
        ++added;
        m->m_vertices.reserve(base->m_vertices.size());
        m->m_normals.reserve(base->m_normals.size());
        m->m_tangents.reserve(base->m_tangents.size());
    }
    // Tens of megabytes for a face, mostly memory the heap has just been handed back by the
    // system: faulted in a huge page at a time rather than a small page at a time.
    {
        std::vector<mx::FreshBlock> fresh;
        fresh.reserve(3 * made.size());
        for (const ObjMesh* m : made) {
            fresh.emplace_back(m->m_vertices.data(), m->m_vertices.capacity() * sizeof(Vec3f));
            fresh.emplace_back(m->m_normals.data(), m->m_normals.capacity() * sizeof(Vec3f));
            fresh.emplace_back(m->m_tangents.data(), m->m_tangents.capacity() * sizeof(Vec3f));
        }
        mx::adviseHugePages(std::move(fresh));
    }
    // A target's box is that of its blocks of vertices in order: a block it moves no vertex of
    // keeps the base mesh's box.
    const std::vector<VertexBox> baseBoxes = blockBoxes(base->m_vertices);
    const auto fill = [&](int first, int last) {
        std::vector<char> moved(baseBoxes.size());
        for (int i = first; i < last; ++i) {
            const mxfbx::ShapeTarget& target = *targets[size_t(i)];
            ObjMesh* m = made[size_t(i)];
            m->m_vertices = base->m_vertices;
            std::fill(moved.begin(), moved.end(), 0);
            for (size_t j = 0; j < target.movedIndices.size(); ++j) {
                const size_t p = size_t(target.movedIndices[j]);
                if (p >= kk)
                    continue;
                const mxfbx::Point3f& to = target.movedPoints[j];
                for (int v = firstVertex[p]; v < firstVertex[p + 1]; ++v) {
                    const size_t vertex = size_t(vertexOfPoint[size_t(v)]);
                    m->m_vertices[vertex] = Vec3f(to.x, to.y, to.z);
                    moved[vertex / kBoxBlock] = 1;
                }
            }
            m->m_tangents = base->m_tangents;
            m->m_normals = base->m_normals;
            setBoxFromBlocks(*m, baseBoxes, moved);
        }
    };
    // The copies of large meshes are spread over threads; each target's arrays are its own.
    const size_t work = targets.size() * (base->m_vertices.size() + base->m_normals.size() + base->m_tangents.size());
    const int threads = work >= kParallelTargetWork ? tangentSpaceThreads() : 1;
    parallelRanges(int(targets.size()), threads, 1, fill);
    return added;
}

void FBXLoader::getMeshes(std::vector<ObjMesh*>& meshes, bool split)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& entry : m_nodeByName)
        convertMesh(entry.second, meshes, split, false);
}

int FBXLoader::shapeTargetCount(FbxNodeRef node) const
{
    int count = 0;
    if (node && node->mesh())
        for (const mxfbx::BlendShape& shape : node->mesh()->blendShapes)
            for (const mxfbx::BlendShapeChannel& channel : shape.channels)
                count += int(channel.targets.size());
    return count;
}

void FBXLoader::getBlendShapeMeshes(FbxNodeRef node, std::vector<ObjMesh*>& meshes, bool split)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<ObjMesh*> made;
    convertMesh(node, made, split);
    for (size_t i = 0; i < made.size(); ++i) {
        if (i == 0)
            delete made[i];
        else
            meshes.push_back(made[i]);
    }
}
