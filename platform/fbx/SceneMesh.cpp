// Geometry of the scene's mesh nodes: control points and layers from the node tree, triangles from
// the importer, and the deformers (skins, blend shapes, vertex caches) the importer does not keep.
#include "platform/fbx/SceneImpl.h"
#include "platform/os/HugePages.h"
#include "platform/os/Reason.h"

#include <assimp/scene.h>
#include <assimp/vector3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace mxfbx {

namespace {

// Builds a matrix from an element's 16 stored reals, copied in stored order into m.m; a missing
// element, or an array of any other length, leaves the default-constructed matrix.
Matrix4 matrixOf(const FbxElement* e)
{
    Matrix4 m;
    if (!e)
        return m;
    const std::vector<double> v = e->realArray();
    if (v.size() == 16)
        for (int i = 0; i < 16; ++i)
            m.m[i] = v[size_t(i)];
    return m;
}

// Reads one geometry layer element (normals, UVs, tangents or materials) in any of its mapping and
// reference forms, for use when the importer's layout is not reproduced. The values and index
// arrays are borrowed from the element, so the element must outlive the layer.
class Layer
{
public:
    Layer(const FbxElement* layer, const char* values, const char* index1, const char* index2, int components)
        : m_components(components)
    {
        if (!layer)
            return;
        // A missing values child, or one whose first value is not an array, leaves m_values null:
        // valid() is then false and every get() fails, so callers keep their zero defaults.
        const FbxElement* v = layer->child(values);
        if (!v || v->values.empty() || !v->values[0].isArray())
            return;
        // Decoded once here; integer arrays (rare for these layers) are widened.
        if (v->values[0].kind == FbxValue::Kind::RealArray) {
            // A stored real array is referenced in place, not copied; only other kinds are widened
            // into m_widened, which the layer owns.
            m_values = &v->values[0].reals();
        } else {
            const std::vector<double> widened = v->realArray();
            m_widened.assign(widened.begin(), widened.end());
            m_values = &m_widened;
        }
        const FbxElement* idx = layer->child(index1);
        // index2 is an alternative name for the index child, tried only when the first name finds
        // nothing; a null index2 means there is no second name to try.
        if (!idx && index2)
            idx = layer->child(index2);
        if (idx && !idx->values.empty() && idx->values[0].kind == FbxValue::Kind::IntArray)
            m_index = &idx->values[0].ints();
        const FbxElement* mapping = layer->child("MappingInformationType");
        const FbxElement* reference = layer->child("ReferenceInformationType");
        // With no mapping entry the layer is read per polygon vertex, and with no reference entry
        // it is read directly.
        const std::string map = mapping ? mapping->stringAt(0) : std::string("ByPolygonVertex");
        if (map == "ByControlPoint" || map == "ByVertex" || map == "ByVertice")
            m_mode = 1;
        else if (map == "ByPolygon")
            m_mode = 2;
        else if (map == "AllSame")
            m_mode = 3;
        const std::string ref = reference ? reference->stringAt(0) : std::string("Direct");
        // An indexed reference with no integer index array present falls back to direct reading
        // rather than failing.
        m_indexed = (ref == "IndexToDirect" || ref == "Index") && m_index;
    }

    bool valid() const { return m_values != nullptr; }

    // Picks the row for a corner from its mode, maps it through the index when indexed, and copies
    // m_components doubles to out. Example: by control point, indexed, three components,
    // controlPoint 5 and index[5] = 2 read values[6..8]. Any row outside the index or the values
    // returns false and leaves out unchanged.
    bool get(int polygonVertex, int controlPoint, int polygon, double* out) const
    {
        if (!m_values)
            return false;
        int64_t i = m_mode == 1 ? controlPoint : m_mode == 2 ? polygon : m_mode == 3 ? 0 : polygonVertex;
        if (m_indexed) {
            if (i < 0 || size_t(i) >= m_index->size())
                return false;
            i = (*m_index)[size_t(i)];
        }
        // The check is written as (i + 1) * components <= size so a row that would run past the
        // end is refused.
        if (i < 0 || size_t(i) * m_components + m_components > m_values->size())
            return false;
        const double* v = m_values->data() + size_t(i) * m_components;
        for (int c = 0; c < m_components; ++c)
            out[c] = v[c];
        return true;
    }

private:
    int m_components;
    int m_mode = 0;   // 0 by polygon vertex, 1 by control point, 2 by polygon, 3 all same
    bool m_indexed = false;
    const RealArray* m_values = nullptr;
    const IntArray* m_index = nullptr;
    // Holds the widened copy only when the stored array was not real; m_values then points here,
    // so a Layer must not be copied or moved after construction.
    RealArray m_widened;
};


// A geometry layer as the importer reads it: the element that layer 0 names for the type (none
// when it names none: the importer then has no data), per polygon vertex or per control point,
// direct or through an index (-1 there: a zero value).
struct ImporterLayer
{
    // Borrowed from the chosen element; null means the importer has no data for this layer and
    // every corner reads as zero.
    const RealArray* values = nullptr;
    // When set, every entry has been checked by importerLayer to lie in [-1, count), so get()
    // reads without bounds checks.
    const IntArray* index = nullptr;
    bool byControlPoint = false;
    int components = 3;

    // The value of a corner, rounded to single precision as the importer stores it.
    void get(size_t polygonVertex, int controlPoint, double* out) const
    {
        // Zeroes out first, so a missing layer or an index of -1 yields a zero value, matching
        // what the importer produces for those cases.
        for (int c = 0; c < components; ++c)
            out[c] = 0;
        if (!values)
            return;
        int64_t i = byControlPoint ? controlPoint : int64_t(polygonVertex);
        if (index)
            i = (*index)[size_t(i)];
        if (i < 0)
            return;
        const double* v = values->data() + size_t(i) * size_t(components);
        for (int c = 0; c < components; ++c)
            out[c] = double(float(v[c]));
    }
};

// Reads the layer the way the importer does; false when the importer would read it in a form not
// reproduced here (or refuse it), so that the importer must read the geometry itself.
bool importerLayer(const FbxElement* g, const std::string& type, const char* valuesName, const char* indexName, int components,
                   size_t controlPoints, size_t polygonVertices, ImporterLayer& out)
{
    // Resets out first, so a caller sees no stale arrays when this returns true with no chosen
    // element (the importer then has no data for the type).
    out = ImporterLayer{};
    out.components = components;
    const FbxElement* chosen = nullptr;
    int zeroLayers = 0;
    // Every Layer must carry a numeric index; only layer 0 is examined, and a second layer 0 makes
    // the form ambiguous, so the importer must decide.
    for (const FbxElement* layer : g->childrenNamed("Layer")) {
        if (layer->values.empty() || !layer->values[0].isNumber())
            return false;
        if (layer->intAt(0) != 0)
            continue;
        if (++zeroLayers > 1)
            return false;
        for (const FbxElement* le : layer->childrenNamed("LayerElement")) {
            const FbxElement* t = le->child("Type");
            const FbxElement* ti = le->child("TypedIndex");
            if (!t || !ti || ti->values.empty() || !ti->values[0].isNumber())
                return false;
            if (t->stringAt(0) != type)
                continue;
            // A second element of the same type in layer 0, or one with a nonzero typed index, is
            // not reproduced here.
            if (chosen || ti->intAt(0) != 0)
                return false;
            // The element must be the only one of the type whose own index is 0; none or several
            // of them refuse the geometry.
            for (const FbxElement* e : g->childrenNamed(type))
                if (!e->values.empty() && e->values[0].isNumber() && e->intAt(0) == 0) {
                    if (chosen)
                        return false;
                    chosen = e;
                }
            if (!chosen)
                return false;
        }
    }
    if (!chosen)
        return true;
    const FbxElement* mapping = chosen->child("MappingInformationType");
    const FbxElement* reference = chosen->child("ReferenceInformationType");
    const FbxElement* v = chosen->child(valuesName);
    // Mapping, reference and values must all be present, with values stored as reals, before any
    // form is accepted.
    if (!mapping || !reference || !v || v->values.empty() || v->values[0].kind != FbxValue::Kind::RealArray)
        return false;
    const RealArray& values = v->values[0].reals();
    // A broken array, or one whose length is not a multiple of components, is refused, so count
    // below is exact.
    if (v->values[0].broken() || values.size() % size_t(components) != 0)
        return false;
    const size_t count = values.size() / size_t(components);
    const std::string map = mapping->stringAt(0), ref = reference->stringAt(0);
    const FbxElement* idx = chosen->child(indexName);
    // IndexToDirect with no index child is read directly, like Direct.
    const bool direct = ref == "Direct" || (ref == "IndexToDirect" && !idx);
    const bool indexed = ref == "IndexToDirect" && idx;
    // Only three forms are accepted: per polygon vertex direct or indexed, and per control point
    // direct; each needs its count to match exactly. For example, 12 corners read directly need
    // exactly 12 value rows.
    if (map == "ByPolygonVertex" && direct) {
        if (count != polygonVertices)
            return false;
    } else if (map == "ByPolygonVertex" && indexed) {
        if (idx->values.empty() || idx->values[0].kind != FbxValue::Kind::IntArray || idx->values[0].broken())
            return false;
        const IntArray& ix = idx->values[0].ints();
        if (ix.size() != polygonVertices)
            return false;
        // Index entries of -1 are allowed (they read as zero); anything below -1 or past the value
        // rows refuses the layer.
        for (int64_t i : ix)
            if (i < -1 || i >= int64_t(count))
                return false;
        out.index = &ix;
    } else if (map == "ByVertice" && direct) {
        if (count != controlPoints)
            return false;
        out.byControlPoint = true;
    } else {
        return false;
    }
    out.values = &values;
    return true;
}

// The corner a quad is split from, as the importer chooses it from its single-precision positions:
// its concave corner (the one whose two angles to the opposite corner add up to more than pi),
// else the first.
int quadSplitCorner(const aiVector3D* v)
{
    // Tests corners in order 0..3 and returns the first whose two angles to the opposite corner
    // add up to more than pi. Example: in a square each corner has a = b ≈ 0.707, the sum stays
    // far above 1e-3, every corner is skipped, and 0 is returned.
    for (int i = 0; i < 4; ++i) {
        aiVector3D left = v[(i + 3) % 4] - v[i];
        aiVector3D diag = v[(i + 2) % 4] - v[i];
        aiVector3D right = v[(i + 1) % 4] - v[i];
        left.Normalize();
        diag.Normalize();
        right.Normalize();
        // a and b are cosines of the angles between each neighbouring edge and the diagonal (the
        // aiVector3D * operator is the dot product of the normalized vectors).
        const float a = left * diag, b = right * diag;
        // acos(a) + acos(b) exceeds pi exactly when a + b < 0; well clear of that (as nearly
        // every corner is) the sum cannot round above pi either, and the arc cosines are skipped.
        if (a + b >= 1e-3f)
            continue;
        const float angle = std::acos(a) + std::acos(b);
        if (angle > float(3.1415926538f))
            return i;
    }
    return 0;
}

} // namespace

// Decides whether a mesh geometry can be read entirely here: it needs real vertices, integer
// polygon indices, only closed triangles and quads with in-range indices, no tangent or binormal
// layers, and normal and UV layers in a form importerLayer accepts.
bool SceneImpl::geometryReadableHere(const FbxObject& geometry) const
{
    const FbxElement* g = geometry.element;
    const FbxElement* verticesEl = g->child("Vertices");
    const FbxElement* indexEl = g->child("PolygonVertexIndex");
    if (!verticesEl || !indexEl || verticesEl->values.empty() || indexEl->values.empty())
        return false;
    const FbxValue& vertices = verticesEl->values[0];
    const FbxValue& indices = indexEl->values[0];
    if (vertices.kind != FbxValue::Kind::RealArray || indices.kind != FbxValue::Kind::IntArray)
        return false;
    const RealArray& raw = vertices.reals();
    const IntArray& pvi = indices.ints();
    // The polygon vertex count must fit an int, because the corner tables built later hold polygon
    // vertex numbers as int.
    if (vertices.broken() || indices.broken() || raw.size() % 3 != 0 || pvi.size() >= size_t(INT32_MAX))
        return false;
    // Triangles and quads only, every polygon closed, every index in range.
    const int64_t k = int64_t(raw.size() / 3);
    size_t open = 0;
    // open counts the corners of the polygon in progress; a negative entry (bitwise not of the
    // point index) closes it, and the closed polygon must then have 3 or 4 corners.
    for (int64_t cp : pvi) {
        ++open;
        const int64_t absolute = cp < 0 ? ~cp : cp;
        if (absolute >= k)
            return false;
        if (cp < 0) {
            if (open != 3 && open != 4)
                return false;
            open = 0;
        }
    }
    // A trailing polygon without a closing negative index is refused.
    if (open != 0)
        return false;
    // Tangent and binormal layers go through the importer.
    if (g->child("LayerElementTangent") || g->child("LayerElementBinormal"))
        return false;
    ImporterLayer layer;
    // The same ImporterLayer is reused as scratch for both checks; only their results are kept
    // here, and buildMesh reads the layers again.
    return importerLayer(g, "LayerElementNormal", "Normals", "NormalsIndex", 3, size_t(k), pvi.size(), layer) &&
           importerLayer(g, "LayerElementUV", "UV", "UVIndex", 2, size_t(k), pvi.size(), layer);
}

// True only when every Mesh geometry in the document passes geometryReadableHere; a single failure
// means the importer must read the geometry.
bool SceneImpl::allGeometryReadableHere() const
{
    for (const FbxObject& o : m_doc.objects())
        if (o.className == "Geometry" && o.subClass == "Mesh" && !geometryReadableHere(o))
            return false;
    return true;
}

// Splits triangles and quads into corner lists in polygon order, matching the importer's own
// split. Requires polygons of only 3 or 4 corners with in-range points, which geometryReadableHere
// ensures; triPv receives polygon vertex numbers, three per triangle.
void SceneImpl::triangulateHere(const RealArray& raw, const mx::KeptVector<int>& pvControlPoint,
                                const std::vector<int>& polygonStart, mx::KeptVector<int>& triPv) const
{
    const int polygonCount = int(polygonStart.size()) - 1;
    // Reserves 1.5 corners per polygon vertex, the size for an all-quad mesh (4 corners become 6);
    // triangle meshes need less.
    triPv.reserve(pvControlPoint.size() * 3 / 2);
    for (int p = 0; p < polygonCount; ++p) {
        const int a = polygonStart[size_t(p)];
        const int n = polygonStart[size_t(p) + 1] - a;
        if (n == 3) {
            triPv.insert(triPv.end(), {a, a + 1, a + 2});
            continue;
        }
        aiVector3D v[4];
        for (int i = 0; i < 4; ++i) {
            // Positions are rounded to float before the split is chosen, because the importer
            // chooses its split from single-precision positions.
            const double* q = raw.data() + 3 * size_t(pvControlPoint[size_t(a + i)]);
            v[i] = aiVector3D(float(q[0]), float(q[1]), float(q[2]));
        }
        const int s = quadSplitCorner(v);
        // Splits along the diagonal from the chosen corner s. Example: a quad starting at polygon
        // vertex 8 with s = 1 gives (9, 10, 11) and (9, 11, 8).
        triPv.insert(triPv.end(), {a + s, a + (s + 1) % 4, a + (s + 2) % 4, a + s, a + (s + 2) % 4, a + (s + 3) % 4});
    }
}

// Splits [0, count) into blocks of 16384; below two blocks, or with no workers, body runs once on
// the calling thread. Example: count 40000 gives blocks [0, 16384), [16384, 32768) and [32768,
// 40000), each claimed by whichever thread increments next first.
void SceneImpl::forBlocks(size_t count, const std::function<void(size_t first, size_t last)>& body) const
{
    constexpr size_t kBlock = 16384;
    if (!m_workers || count < 2 * kBlock) {
        body(0, count);
        return;
    }
    std::atomic<size_t> next{0};
    m_workers([&] {
        // Each thread takes block numbers from the shared atomic counter until a block starts at
        // or past count, so every block runs exactly once; body must only write data belonging to
        // its own range.
        for (size_t b = next++; b * kBlock < count; b = next++)
            body(b * kBlock, std::min(count, (b + 1) * kBlock));
    });
}

// Builds a node's Mesh from its Geometry object: parses polygons, triangulates them (here or
// through the importer's triangles), fills the per-corner normal, UV and tangent tables from the
// first matching source, scales the control points by m_unit, then reads skins, blend shapes and
// vertex caches. A geometry without Vertices or PolygonVertexIndex produces no mesh.
void SceneImpl::buildMesh(Node* node, const FbxObject& geometry)
{
    const FbxElement* g = geometry.element;
    const FbxElement* verticesEl = g->child("Vertices");
    const FbxElement* indexEl = g->child("PolygonVertexIndex");
    if (!verticesEl || !indexEl)
        return;
    auto mesh = std::make_unique<Mesh>();
    mesh->name = geometry.name;
    // The stored arrays as they are when of the kind read (a copy otherwise).
    RealArray widened;
    if (!verticesEl->values.empty() && verticesEl->values[0].kind != FbxValue::Kind::RealArray) {
        const std::vector<double> copy = verticesEl->realArray();
        widened.assign(copy.begin(), copy.end());
    }
    // With an empty values list, widened stays empty and raw refers to it, so the mesh gets no
    // points.
    const RealArray& raw = widened.empty() && !verticesEl->values.empty() ? verticesEl->values[0].reals() : widened;
    IntArray pviWidened;
    if (!indexEl->values.empty() && indexEl->values[0].kind != FbxValue::Kind::IntArray) {
        const std::vector<int64_t> copy = indexEl->intArray();
        pviWidened.assign(copy.begin(), copy.end());
    }
    const IntArray& pvi = pviWidened.empty() && !indexEl->values.empty() ? indexEl->values[0].ints() : pviWidened;
    // k counts whole points; a trailing partial triple is ignored.
    const size_t k = raw.size() / 3;
    // The per-point and per-polygon-vertex tables are large for a face and written whole right
    // away: they come from the kept pool, faulted in by an earlier import.
    mx::KeptVector<Vec3d> rawPoints;
    mx::KeptVector<int> pvControlPoint, pvPolygon;
    rawPoints.reserve(k);
    pvControlPoint.reserve(pvi.size());
    pvPolygon.reserve(pvi.size());
    // The tables are sized first and then written by index below, every slot once.
    rawPoints.resize(k);
    pvControlPoint.resize(pvi.size());
    pvPolygon.resize(pvi.size());
    for (size_t i = 0; i < k; ++i)
        rawPoints[i] = Vec3d{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};

    // Polygons: a negative index (bitwise not) closes a polygon.
    std::vector<int> polygonStart;
    int polygon = 0;
    bool open = false;
    // Example: indices {0, 1, ~2, 2, 3, 4, ~5} give polygonStart {0, 3, 7}, pvControlPoint {0, 1,
    // 2, 2, 3, 4, 5} and pvPolygon {0, 0, 0, 1, 1, 1, 1}.
    for (size_t i = 0; i < pvi.size(); ++i) {
        if (!open) {
            polygonStart.push_back(int(i));
            open = true;
        }
        int64_t cp = pvi[i];
        if (cp < 0) {
            cp = ~cp;
            open = false;
        }
        // An index past the points is stored as -1; triangulate rejects triangles or polygons
        // touching such a corner.
        pvControlPoint[i] = cp < int64_t(k) ? int(cp) : -1;
        pvPolygon[i] = polygon;
        if (!open)
            ++polygon;
    }
    // The closing entry lets polygon p span [polygonStart[p], polygonStart[p + 1]); a trailing
    // unclosed polygon still counts as a polygon.
    polygonStart.push_back(int(pvi.size()));
    const int polygonCount = int(polygonStart.size()) - 1;

    std::vector<int> polygonMaterial(size_t(std::max(polygonCount, 0)), 0);
    if (const FbxElement* matLayer = g->child("LayerElementMaterial")) {
        // Materials are read with the polygon's first corner and control point 0: per polygon
        // gives entry p, all same gives entry 0, and any failure keeps material 0.
        Layer mats(matLayer, "Materials", "", nullptr, 1);
        for (int p = 0; p < polygonCount; ++p) {
            double v = 0;
            if (mats.get(polygonStart[size_t(p)], 0, p, &v))
                polygonMaterial[size_t(p)] = int(v);
        }
    }

    mx::KeptVector<int> triPv;
    std::vector<std::pair<unsigned, unsigned>> triSource;
    // m_geometryHere is only set when every mesh passed geometryReadableHere, so the importer saw
    // no geometry and there is no triSource to draw from.
    if (m_geometryHere)
        triangulateHere(raw, pvControlPoint, polygonStart, triPv);
    else
        triangulate(node, *mesh, pvControlPoint, pvPolygon, polygonStart, polygonMaterial, triPv, triSource);

    for (const FbxElement* uvl : g->childrenNamed("LayerElementUV")) {
        const FbxElement* n = uvl->child("Name");
        // Names are kept for every UV layer, including unnamed ones (empty), even though only the
        // first is read into cornerUV.
        mesh->uvSetNames.push_back(n ? n->stringAt(0) : std::string());
    }
    const std::vector<const FbxElement*> tangentLayers = g->childrenNamed("LayerElementTangent");
    mesh->tangentElementCount = int(tangentLayers.size());

    const size_t corners = triPv.size();
    // The per-corner arrays (tens of megabytes for a face) are written whole below.
    {
        // Tangent storage is reserved only when the importer path may fill it; geometry read here
        // never carries tangent layers.
        const bool tangents = mesh->tangentElementCount > 0 && !m_geometryHere;
        mesh->cornerControlPoint.reserve(corners);
        mesh->cornerNormal.reserve(corners);
        mesh->cornerUV.reserve(corners);
        if (tangents)
            mesh->cornerTangent.reserve(corners);
        mesh->triangleMaterial.reserve(corners / 3);
        mesh->controlPoints.reserve(k);
        // The huge-page advice covers all six tables, including cornerTangent with zero capacity
        // when no tangents are read.
        mx::adviseHugePages({mx::capacityOf(mesh->cornerControlPoint), mx::capacityOf(mesh->cornerNormal),
                             mx::capacityOf(mesh->cornerUV), mx::capacityOf(mesh->cornerTangent),
                             mx::capacityOf(mesh->triangleMaterial), mx::capacityOf(mesh->controlPoints)});
    }
    mesh->cornerControlPoint.resize(corners);
    for (size_t c = 0; c < corners; ++c)
        mesh->cornerControlPoint[c] = pvControlPoint[size_t(triPv[c])];
    if (m_geometryHere) {
        // The importer's first normal and UV layers, read here the way it reads them.
        ImporterLayer normals, uvs;
        // The results are ignored: geometryReadableHere has already accepted both layers for this
        // geometry, so they are read in a form handled here.
        importerLayer(g, "LayerElementNormal", "Normals", "NormalsIndex", 3, k, pvi.size(), normals);
        importerLayer(g, "LayerElementUV", "UV", "UVIndex", 2, k, pvi.size(), uvs);
        // Every corner on its own: blocks of corners go to the worker threads.
        mesh->cornerNormal.resize(corners);
        mesh->cornerUV.resize(corners);
        // Each corner writes only its own slot in the pre-sized tables, so blocks can run on
        // several threads at once without locking.
        forBlocks(corners, [&](size_t first, size_t last) {
            for (size_t c = first; c < last; ++c) {
                const size_t pv = size_t(triPv[c]);
                const int cp = pvControlPoint[pv];
                double v[3];
                normals.get(pv, cp, v);
                mesh->cornerNormal[c] = Vec3d{v[0], v[1], v[2]};
                uvs.get(pv, cp, v);
                mesh->cornerUV[c] = Vec2d{v[0], v[1]};
            }
        });
    } else if (!triSource.empty()) {
        // The importer has already decoded the first normal, UV and tangent layers per corner
        // (single precision); reading them again here would double the work. Each array is
        // written once, in corner order (no zero fill first).
        const bool tangents = mesh->tangentElementCount > 0;
        mesh->cornerNormal.reserve(corners);
        mesh->cornerUV.reserve(corners);
        if (tangents)
            mesh->cornerTangent.reserve(corners);
        // triSource gives, for each corner, the importer mesh and vertex it came from; a mesh
        // without normals, UVs or tangents gives zero for that corner.
        for (size_t c = 0; c < corners; ++c) {
            const aiMesh* am = m_ai->mMeshes[triSource[c].first];
            const unsigned vi = triSource[c].second;
            const aiVector3D* n = am->mNormals ? &am->mNormals[vi] : nullptr;
            mesh->cornerNormal.push_back(n ? Vec3d{n->x, n->y, n->z} : Vec3d{});
            const aiVector3D* uv = am->mTextureCoords[0] ? &am->mTextureCoords[0][vi] : nullptr;
            mesh->cornerUV.push_back(uv ? Vec2d{uv->x, uv->y} : Vec2d{});
            if (tangents) {
                const aiVector3D* t = am->mTangents ? &am->mTangents[vi] : nullptr;
                mesh->cornerTangent.push_back(t ? Vec3d{t->x, t->y, t->z} : Vec3d{});
            }
        }
    } else {
        // Fallback when the importer's triangles could not be mapped back (triangles came from the
        // fan split): layers are decoded here with Layer, and corners a layer cannot supply stay
        // zero.
        mesh->cornerNormal.resize(corners);
        mesh->cornerUV.resize(corners);
        if (mesh->tangentElementCount > 0)
            mesh->cornerTangent.resize(corners);
        const Layer normals(g->child("LayerElementNormal"), "Normals", "NormalsIndex", "NormalIndex", 3);
        const Layer uvs(g->child("LayerElementUV"), "UV", "UVIndex", nullptr, 2);
        const Layer tangents(tangentLayers.empty() ? nullptr : tangentLayers[0], "Tangents", "TangentsIndex", "TangentIndex", 3);
        for (size_t c = 0; c < corners; ++c) {
            const int pv = triPv[c];
            const int cp = pvControlPoint[size_t(pv)];
            double v[3] = {0, 0, 0};
            if (normals.get(pv, cp, pvPolygon[size_t(pv)], v))
                mesh->cornerNormal[c] = Vec3d{v[0], v[1], v[2]};
            double uv[2] = {0, 0};
            if (uvs.get(pv, cp, pvPolygon[size_t(pv)], uv))
                mesh->cornerUV[c] = Vec2d{uv[0], uv[1]};
            if (mesh->tangentElementCount > 0) {
                double t[3] = {0, 0, 0};
                if (tangents.get(pv, cp, pvPolygon[size_t(pv)], t))
                    mesh->cornerTangent[c] = Vec3d{t[0], t[1], t[2]};
            }
        }
    }
    // Geometry keeps its axes (the node transforms carry the axis conversion): no winding change.
    mesh->triangleMaterial.resize(corners / 3);
    for (size_t t = 0; t < corners / 3; ++t)
        mesh->triangleMaterial[t] = polygonMaterial[size_t(pvPolygon[size_t(triPv[3 * t])])];

    mesh->controlPoints.reserve(k);
    for (size_t i = 0; i < k; ++i)
        mesh->controlPoints.push_back(m_unit.transformPoint(rawPoints[i]));
    readSkins(*mesh, geometry.id);
    readBlendShapes(*mesh, geometry.id, rawPoints);
    readVertexCaches(*mesh, geometry.id);
    // The mesh is attached last, after all deformers are read into it.
    node->m_mesh = std::move(mesh);
}

// Maps the importer's triangles for this node back to polygon vertices, recording in triSource
// where each corner's attributes lie in the importer's meshes. When the importer's layout cannot
// be matched, it falls back to a fan split with triSource left empty, which buildMesh uses to
// choose its layer path.
void SceneImpl::triangulate(Node* node, Mesh& mesh, const mx::KeptVector<int>& pvControlPoint, const mx::KeptVector<int>& pvPolygon,
                            const std::vector<int>& polygonStart, const std::vector<int>& polygonMaterial,
                            mx::KeptVector<int>& triPv, std::vector<std::pair<unsigned, unsigned>>& triSource) const
{
    (void)mesh;
    triPv.clear();
    triSource.clear();
    // The last entry of the node's chain is the importer node carrying the meshes.
    const aiNode* real = static_cast<const aiNode*>(node->m_chain.back());
    const int polygonCount = int(polygonStart.size()) - 1;

    // The importer writes one vertex per polygon vertex, grouped into one mesh per material in
    // ascending material order, each in polygon order. Rebuild those lists to map its triangles back.
    std::vector<int> mats(polygonMaterial.begin(), polygonMaterial.end());
    std::sort(mats.begin(), mats.end());
    mats.erase(std::unique(mats.begin(), mats.end()), mats.end());
    // One mesh holds every polygon; several are one per material.
    bool ok = real->mNumMeshes > 0 && (real->mNumMeshes == 1 || real->mNumMeshes == mats.size());
    struct Tri
    {
        int polygon;
        std::array<int, 3> pv;        // polygon vertices
        unsigned mesh;                // the importer's mesh and its vertices for the corners
        std::array<unsigned, 3> vi;
    };
    std::vector<Tri> tris;
    tris.reserve(pvPolygon.size());
    for (unsigned mi = 0; ok && mi < real->mNumMeshes; ++mi) {
        const unsigned meshIndex = real->mMeshes[mi];
        if (meshIndex >= m_ai->mNumMeshes) {
            ok = false;
            break;
        }
        const aiMesh* am = m_ai->mMeshes[meshIndex];
        std::vector<int> list;
        list.reserve(pvPolygon.size());
        for (int p = 0; p < polygonCount; ++p) {
            if (real->mNumMeshes > 1 && polygonMaterial[size_t(p)] != mats[mi])
                continue;
            for (int pv = polygonStart[size_t(p)]; pv < polygonStart[size_t(p) + 1]; ++pv)
                list.push_back(pv);
        }
        // The importer writes one vertex per polygon vertex of its polygons, so a count mismatch
        // means the mapping cannot be trusted.
        if (am->mNumVertices != list.size()) {
            ok = false;
            break;
        }
        for (unsigned f = 0; ok && f < am->mNumFaces; ++f) {
            const aiFace& face = am->mFaces[f];
            if (face.mNumIndices != 3)
                continue;   // points and lines carry no surface
            Tri tri{};
            for (int c = 0; c < 3; ++c) {
                const unsigned vi = face.mIndices[c];
                // A face index past the list also abandons the mapping; ok ends both loops.
                if (vi >= list.size()) {
                    ok = false;
                    break;
                }
                tri.pv[size_t(c)] = list[vi];
                tri.vi[size_t(c)] = vi;
            }
            tri.polygon = pvPolygon[size_t(tri.pv[0])];
            tri.mesh = meshIndex;
            if (ok)
                tris.push_back(tri);
        }
    }
    if (ok) {
        // Several meshes (one per material) are merged back into polygon order.
        if (real->mNumMeshes > 1)
            std::stable_sort(tris.begin(), tris.end(), [](const Tri& a, const Tri& b) { return a.polygon < b.polygon; });
        // A triangle touching a point index that was past the points (-1) abandons the mapping as
        // well.
        for (const Tri& t : tris)
            for (int pv : t.pv)
                if (pvControlPoint[size_t(pv)] < 0)
                    ok = false;
    }
    if (ok) {
        triPv.reserve(tris.size() * 3);
        triSource.reserve(tris.size() * 3);
        for (const Tri& t : tris)
            for (int c = 0; c < 3; ++c) {
                triPv.push_back(t.pv[size_t(c)]);
                triSource.push_back({t.mesh, t.vi[size_t(c)]});
            }
        return;
    }
    // Fallback: a fan per polygon, for meshes the importer did not give us in the expected layout.
    for (int p = 0; p < polygonCount; ++p) {
        const int a = polygonStart[size_t(p)];
        const int n = polygonStart[size_t(p) + 1] - a;
        bool valid = true;
        for (int i = 0; i < n; ++i)
            valid = valid && pvControlPoint[size_t(a + i)] >= 0;
        if (!valid)
            continue;
        for (int i = 1; i + 1 < n; ++i) {
            triPv.push_back(a);
            triPv.push_back(a + i);
            triPv.push_back(a + i + 1);
        }
    }
}

// Reads each Skin deformer of the geometry with its Cluster children into mesh.skins; other
// deformer kinds are skipped here and read by their own readers.
void SceneImpl::readSkins(Mesh& mesh, int64_t geometryId)
{
    for (const FbxObject* skinObj : m_doc.sourceObjects(geometryId, "Deformer")) {
        if (skinObj->subClass != "Skin")
            continue;
        Skin skin;
        skin.name = skinObj->name;
        for (const FbxObject* cl : m_doc.sourceObjects(skinObj->id, "Deformer")) {
            if (cl->subClass != "Cluster")
                continue;
            SkinCluster c;
            // The link is the first connected Model that became a scene node; a cluster with none
            // keeps a null link.
            for (const FbxObject* link : m_doc.sourceObjects(cl->id, "Model")) {
                auto it = m_nodeByModel.find(link->id);
                if (it != m_nodeByModel.end()) {
                    c.link = it->second;
                    break;
                }
            }
            if (const FbxElement* idx = cl->element->child("Indexes")) {
                const std::vector<int64_t> indices = idx->intArray();
                c.indices.assign(indices.begin(), indices.end());
            }
            if (const FbxElement* w = cl->element->child("Weights"))
                c.weights = w->realArray();
            // Weights are padded with zeros or cut to match the indices, so both arrays always
            // have the same length.
            c.weights.resize(c.indices.size(), 0.0);
            // Files store the mesh's bind matrix relative to the link's ("Transform" in bone space);
            // the cluster exposes both as global matrices.
            const Matrix4 link = matrixOf(cl->element->child("TransformLink"));
            // Transform is stored relative to the link's bind matrix; multiplying by TransformLink
            // first gives the mesh's global bind matrix before conversion to the scene's frame.
            c.transform = convertGlobal(link * matrixOf(cl->element->child("Transform")));
            c.transformLink = convertGlobal(link);
            // Additive clusters move relative to an associate model (connected as a second model).
            if (const FbxElement* mode = cl->element->child("Mode"))
                c.additive = mode->stringAt(0) == "Additive";
            if (c.additive) {
                c.transformAssociate = convertGlobal(matrixOf(cl->element->child("TransformAssociateModel")));
                const std::vector<const FbxObject*> models = m_doc.sourceObjects(cl->id, "Model");
                // The associate is the first Model after the first connected one that is a scene
                // node; index 0 is taken as the link.
                for (size_t mi = 1; mi < models.size(); ++mi) {
                    auto it = m_nodeByModel.find(models[mi]->id);
                    if (it != m_nodeByModel.end()) {
                        c.associate = it->second;
                        break;
                    }
                }
            }
            skin.clusters.push_back(std::move(c));
        }
        mesh.skins.push_back(std::move(skin));
    }
}

// Fills curve from the first animation curve on a property of a curve node, and sets stack to the
// stack whose first layer the curve node belongs to. Returns false when that layer is not a
// stack's first layer, when there is no curve, or when its keys are mismatched in count or out of
// time order.
bool SceneImpl::curveOf(int64_t curveNodeId, const std::string& property, Curve& curve, int& stack) const
{
    // The curve node belongs to a layer; only the first layer of a stack counts.
    stack = -1;
    // When the curve node connects to several first layers, the last one found decides the stack.
    for (const FbxConnection* c : m_doc.destinations(curveNodeId)) {
        const auto it = m_stackOfFirstLayer.find(c->parent);
        if (it != m_stackOfFirstLayer.end())
            stack = it->second;
    }
    if (stack < 0)
        return false;
    const std::vector<const FbxObject*> curves = m_doc.sourceObjectsOnProperty(curveNodeId, property);
    if (curves.empty())
        return false;
    const FbxElement* e = curves.front()->element;
    const FbxElement* times = e->child("KeyTime");
    const FbxElement* values = e->child("KeyValueFloat");
    if (!times || !values)
        return false;
    curve.times = times->intArray();
    curve.values = values->realArray();
    if (curve.values.size() != curve.times.size() || !std::is_sorted(curve.times.begin(), curve.times.end()))
        return false;
    const size_t keys = curve.times.size();
    // Every key defaults to linear with zero slopes; attribute sets then override the keys they
    // cover.
    curve.interpolation.assign(keys, Curve::Linear);
    curve.rightSlope.assign(keys, 0.0);
    curve.nextLeftSlope.assign(keys, 0.0);
    // Keys share attribute sets: set i (flags, four data floats) covers the next refCount[i] keys.
    const FbxElement* flags = e->child("KeyAttrFlags");
    const FbxElement* data = e->child("KeyAttrDataFloat");
    const FbxElement* refs = e->child("KeyAttrRefCount");
    if (flags && refs) {
        const std::vector<int64_t> f = flags->intArray();
        const std::vector<int64_t> r = refs->intArray();
        const std::vector<double> d = data ? data->realArray() : std::vector<double>();
        size_t key = 0;
        // Example: refCount {3, 2} with set 0 flagged 0x2 and set 1 flagged 0x8 makes keys 0–2
        // constant and keys 3–4 cubic with slopes d[4] and d[5]. 0x2 wins when both bits are set;
        // a cubic flag without its data floats stays linear.
        for (size_t i = 0; i < f.size() && i < r.size(); ++i)
            for (int64_t n = 0; n < r[i] && key < keys; ++n, ++key) {
                if (f[i] & 0x2)
                    curve.interpolation[key] = Curve::Constant;
                else if ((f[i] & 0x8) && 4 * i + 1 < d.size()) {
                    curve.interpolation[key] = Curve::Cubic;
                    curve.rightSlope[key] = d[4 * i];
                    curve.nextLeftSlope[key] = d[4 * i + 1];
                }
            }
    }
    return true;
}

// Looks i up by binary search, which relies on movedIndices being ascending; an unmoved point
// takes the mesh's scaled control point, and an index past the mesh gives zero.
Vec3d ShapeTarget::point(const Mesh& mesh, size_t i) const
{
    const auto it = std::lower_bound(movedIndices.begin(), movedIndices.end(), int(i));
    if (it != movedIndices.end() && size_t(*it) == i) {
        const Point3f& p = movedPoints[size_t(it - movedIndices.begin())];
        return Vec3d{p.x, p.y, p.z};
    }
    return i < mesh.controlPoints.size() ? mesh.controlPoints[i] : Vec3d{};
}

// Reads each BlendShape deformer of the geometry, its channels and their targets, and each
// channel's DeformPercent curves. Target points are built from the unscaled rawPoints plus the
// file's offsets and then scaled by m_unit, so they match the mesh's control points in units.
void SceneImpl::readBlendShapes(Mesh& mesh, int64_t geometryId, const mx::KeptVector<Vec3d>& rawPoints)
{
    // slotOf is shared across all targets; each target resets the entries it set, so it is all -1
    // again before the next one starts.
    std::vector<int> slotOf(rawPoints.size(), -1);   // a moved point's place in its target while reading
    for (const FbxObject* bs : m_doc.sourceObjects(geometryId, "Deformer")) {
        if (bs->subClass != "BlendShape")
            continue;
        BlendShape shape;
        shape.name = bs->name;
        for (const FbxObject* ch : m_doc.sourceObjects(bs->id, "Deformer")) {
            if (ch->subClass != "BlendShapeChannel")
                continue;
            BlendShapeChannel channel;
            channel.name = ch->name;
            // The value may stand as an element of its own, as a property, or only in the template.
            if (const FbxElement* dp = ch->element->child("DeformPercent"))
                channel.deformPercent = dp->realAt(0);
            else
                channel.deformPercent = propReal(ch, "DeformPercent", 0);
            std::vector<double> full;
            if (const FbxElement* fw = ch->element->child("FullWeights"))
                full = fw->realArray();
            const std::vector<const FbxObject*> shapes = m_doc.sourceObjects(ch->id, "Geometry");
            for (size_t s = 0; s < shapes.size(); ++s) {
                ShapeTarget target;
                target.name = shapes[s]->name;
                // Without FullWeights the targets are spread evenly up to 100: three targets give
                // 33.3, 66.7 and 100.
                target.fullWeight = s < full.size() ? full[s] : 100.0 * double(s + 1) / double(shapes.size());
                const FbxElement* idx = shapes[s]->element->child("Indexes");
                const FbxElement* vtx = shapes[s]->element->child("Vertices");
                if (idx && vtx) {
                    // The stored arrays as they are when of the kind read (a copy otherwise).
                    const bool intsStored = !idx->values.empty() && idx->values[0].kind == FbxValue::Kind::IntArray;
                    const bool realsStored = !vtx->values.empty() && vtx->values[0].kind == FbxValue::Kind::RealArray;
                    const std::vector<int64_t> iiWide = intsStored ? std::vector<int64_t>() : idx->intArray();
                    const std::vector<double> dvWide = realsStored ? std::vector<double>() : vtx->realArray();
                    const IntArray iiCopy(iiWide.begin(), iiWide.end());
                    const RealArray dvCopy(dvWide.begin(), dvWide.end());
                    const IntArray& ii = intsStored ? idx->values[0].ints() : iiCopy;
                    const RealArray& dv = realsStored ? vtx->values[0].reals() : dvCopy;
                    // Shapes store offsets from the base mesh for the control points they move;
                    // a point listed twice takes both offsets.
                    std::vector<int>& moved = target.movedIndices;
                    std::vector<Vec3d> sums;
                    // Pairs stop at whichever array ends first; indices outside the mesh are
                    // skipped.
                    for (size_t i = 0; i < ii.size() && 3 * i + 2 < dv.size(); ++i) {
                        if (ii[i] < 0 || size_t(ii[i]) >= rawPoints.size())
                            continue;
                        const size_t p = size_t(ii[i]);
                        // The first time a point appears it gets a slot starting at its base
                        // position; later offsets for it add to that slot. Example: a point listed
                        // twice with offsets (1, 0, 0) and (0, 2, 0) ends at base + (1, 2, 0).
                        if (slotOf[p] < 0) {
                            slotOf[p] = int(moved.size());
                            moved.push_back(int(p));
                            sums.push_back(rawPoints[p]);
                        }
                        Vec3d& q = sums[size_t(slotOf[p])];
                        q.x += dv[3 * i];
                        q.y += dv[3 * i + 1];
                        q.z += dv[3 * i + 2];
                    }
                    // order is a permutation that sorts the moved points by index, so movedIndices
                    // and movedPoints are rearranged together and point() can search them.
                    std::vector<size_t> order(moved.size());
                    for (size_t i = 0; i < order.size(); ++i)
                        order[i] = i;
                    // Files mostly list the points in ascending order already (the points are distinct).
                    if (!std::is_sorted(moved.begin(), moved.end()))
                        std::sort(order.begin(), order.end(), [&moved](size_t a, size_t b) { return moved[a] < moved[b]; });
                    std::vector<int> sorted(moved.size());
                    target.movedPoints.resize(moved.size());
                    for (size_t i = 0; i < order.size(); ++i) {
                        sorted[i] = moved[order[i]];
                        // Offsets are summed in file units and doubles, and rounded to float only
                        // after scaling.
                        const Vec3d v = m_unit.transformPoint(sums[order[i]]);
                        target.movedPoints[i] = Point3f{float(v.x), float(v.y), float(v.z)};
                    }
                    // Clears the slots this target set before moved is replaced by its sorted
                    // copy.
                    for (int p : moved)
                        slotOf[size_t(p)] = -1;
                    moved = std::move(sorted);
                }
                channel.targets.push_back(std::move(target));
            }
            for (const FbxObject* cn : m_doc.sourceObjectsOnProperty(ch->id, "DeformPercent")) {
                if (cn->className != "AnimationCurveNode")
                    continue;
                Curve curve;
                int stack = -1;
                // Only the first curve found for a stack is kept; later ones for the same stack
                // are ignored.
                if (curveOf(cn->id, "d|DeformPercent", curve, stack) && !channel.curveByStack.count(stack))
                    channel.curveByStack[stack] = std::move(curve);
            }
            shape.channels.push_back(std::move(channel));
        }
        mesh.blendShapes.push_back(std::move(shape));
    }
}

namespace {

// Picks the reason naming a cache kind for an error text; any format not matched falls to the
// unknown kind.
mx::Reason cacheKind(int format)
{
    switch (format) {
    case 1: return mx::Reason(mx::reasons::FbxCachePc2);
    case 2: return mx::Reason(mx::reasons::FbxCacheMc);
    case 3: return mx::Reason(mx::reasons::FbxCacheXml);
    default: return mx::Reason(mx::reasons::FbxCacheUnknown);
    }
}

// Reads a PC2 point cache: the header is checked and the size it implies compared with the file's
// before any sample is read. Returns an empty text on success, else what is wrong.
std::string readPointCache(const std::string& path, VertexCache& vc)
{
    std::string bytes, why;
    if (!fileAccess().read(path, FileRole::PointCache, bytes, why))
        return mx::Reason(mx::reasons::FbxCacheUnreadable).arg(path).argCarried(why);
    char header[32];
    if (bytes.size() < sizeof header)
        return mx::Reason(mx::reasons::FbxCacheShort).arg(path);
    std::memcpy(header, bytes.data(), sizeof header);
    // The comparison covers 12 bytes, the 11 letters plus the terminating zero of the literal.
    if (std::memcmp(header, "POINTCACHE2", 12) != 0)
        return mx::Reason(mx::reasons::FbxCacheNotPc2).arg(path);
    int32_t points = 0, count = 0;
    float start = 0, rate = 0;
    std::memcpy(&points, header + 16, 4);
    std::memcpy(&start, header + 20, 4);
    std::memcpy(&rate, header + 24, 4);
    std::memcpy(&count, header + 28, 4);
    const uint64_t size = bytes.size();
    // !(rate > 0) also refuses a NaN rate.
    if (points <= 0 || count <= 0 || !(rate > 0) || !std::isfinite(start))
        return mx::Reason(mx::reasons::FbxCacheBroken).arg(path);
    // Sizes are computed in 64 bits, and the check divides the remaining bytes rather than
    // multiplying the count. Example: 1000 points and 10 samples need 30000 floats, so at least 32
    // + 120000 bytes.
    const uint64_t floats = uint64_t(points) * 3 * uint64_t(count);
    if (size < 32 || floats > (size - 32) / 4)
        return mx::Reason(mx::reasons::FbxCacheShorter).arg(path);
    vc.samples.resize(size_t(floats));
    // Extra bytes past the declared samples are ignored.
    std::memcpy(vc.samples.data(), bytes.data() + 32, size_t(floats * 4));
    vc.pointCount = points;
    vc.sampleCount = count;
    vc.startFrame = start;
    vc.sampleRate = rate;
    return std::string();
}

} // namespace

// Reads each vertex cache deformer of the geometry into mesh.vertexCaches, whether or not its file
// can be read; a failed one keeps loaded false with the reason in error.
void SceneImpl::readVertexCaches(Mesh& mesh, int64_t geometryId)
{
    for (const FbxObject* def : m_doc.sourceObjects(geometryId, "Deformer")) {
        if (def->subClass != "VertexCacheDeformer" && def->className != "VertexCacheDeformer")
            continue;
        VertexCache vc;
        vc.active = propReal(def, "Active", 1) != 0;
        vc.channel = FbxDocument::propertyString(def->element, "Channel");
        vc.type = int(propReal(def, "Type", 0));
        // Frames in the cache count at the scene's frame rate, which readSettings is expected to
        // have set before meshes are built.
        vc.frameRate = m_frameRate;
        const std::vector<const FbxObject*> caches = m_doc.sourceObjects(def->id, "Cache");
        std::string named;
        if (!caches.empty()) {
            const FbxObject* cache = caches.front();
            vc.fileFormat = int(propReal(cache, "CacheFileType", 0));
            const std::string rel = FbxDocument::propertyString(cache->element, "CacheFile");
            const std::string abs = FbxDocument::propertyString(cache->element, "CacheAbsoluteFile");
            // The relative name is preferred for messages, while resolveFile tries the absolute
            // name first.
            named = !rel.empty() ? rel : abs;
            vc.cacheFile = resolveFile(abs, rel);
        }
        if (vc.cacheFile.empty()) {
            vc.error = named.empty() ? mx::Reason(mx::reasons::FbxCacheUnnamed).carried()
                                     : mx::Reason(mx::reasons::FbxCacheMissing).arg(named).carried();
        } else {
            // Every resolved file is tried as a point cache whatever its declared format; a
            // success loads it even when the format is not 1.
            vc.error = readPointCache(vc.cacheFile, vc);
            if (!vc.error.empty() && vc.fileFormat != 1)
                vc.error = mx::Reason(mx::reasons::FbxCacheKind).arg(cacheKind(vc.fileFormat)).arg(vc.cacheFile);
            if (vc.error.empty()) {
                for (float& v : vc.samples)
                    v = float(v * m_axes.unitScale);
                vc.loaded = true;
            }
        }
        mesh.vertexCaches.push_back(std::move(vc));
    }
}

} // namespace mxfbx
