#include "import/TangentSpace.h"
#include "import/Tasks.h"
#include "platform/os/KeptPool.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_forceLowMemoryWelding{false};
std::atomic<int> g_threads{0};

// Number of cells of the welding grid along the axis of greatest extent.
constexpr int kCells = 2048;
// Below this many corners the steps that can run on several cores run on one.
constexpr int kParallelCorners = 16384;
// Every top-level sort starts its pivot generator from this seed, so results never depend on
// earlier calls.
constexpr unsigned int kSortSeed = 39871946u;

constexpr int kMarkDegenerate = 1;
constexpr int kQuadOneDegenTri = 2;
constexpr int kGroupWithAny = 4;
constexpr int kOrientPreserving = 8;

struct Vec
{
    float x, y, z;
};

inline Vec vadd(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec vsub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec vscale(float s, Vec v) { return {s * v.x, s * v.y, s * v.z}; }
inline float vdot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline bool veq(Vec a, Vec b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline float lengthSquared(Vec v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float length(Vec v) { return std::sqrt(lengthSquared(v)); }
inline Vec normalize(Vec v) { return vscale(1.0f / length(v), v); }
inline bool notZero(float f) { return std::fabs(f) > FLT_MIN; }
inline bool vNotZero(Vec v) { return notZero(v.x) || notZero(v.y) || notZero(v.z); }

// A corner is addressed as face * 4 + corner.
inline int makeIndex(int face, int corner) { return (face << 2) | (corner & 3); }

struct TriInfo
{
    int faceNeighbors[3] = {-1, -1, -1};
    int assignedGroup[3] = {-1, -1, -1};
    Vec os{0, 0, 0};
    Vec ot{0, 0, 0};
    float magS = 0;
    float magT = 0;
    int orgFaceNumber = 0;
    int flag = 0;
    int tSpacesOffs = 0;
    unsigned char vertNum[4] = {0, 0, 0, 0};
};

struct Group
{
    int nrFaces = 0;
    int faceOffset = 0;  // first entry in the shared member buffer
    int vertexRepresentative = 0;
    bool orientPreserving = false;
};

struct TSpace
{
    Vec os{0, 0, 0};
    float magS = 0;
    Vec ot{0, 0, 0};
    float magT = 0;
    int counter = 0;
    bool orient = false;
};

struct Edge
{
    int v[3];  // i0, i1, face
};

struct TmpVert
{
    float vert[3];
    int index;  // the corner's entry in the index list
    int value;  // that entry's value while its cell is welded
};

/// A corner's attributes as read through the callbacks.
struct CornerData
{
    Vec p, n, t;
};

/// The working memory of one call, kept between calls: a call on a large mesh touches tens of
/// megabytes, and fresh pages cost far more than filling kept ones again. Every buffer is sized
/// and filled by the call as a new one would be. The buffers come from the kept pool: when the
/// editor hands this memory back after a pack, the pool keeps it for the next call.
struct Workspace
{
    mx::KeptVector<CornerData> corners;
    size_t cornerCapacity = 0;
    mx::KeptVector<int> list, members, table, count, offsets, sliceCount, edgeStart, slotOf;
    mx::KeptVector<TriInfo> tris;
    mx::KeptVector<Group> groups;
    mx::KeptVector<TSpace> spaces;
    mx::KeptVector<Edge> edges, sortedEdges;
};

/// Sizes a kept buffer to n copies of value. A buffer that must grow is made anew (its old
/// contents need not be copied).
template <class T>
void assignFresh(mx::KeptVector<T> &v, size_t n, const T &value)
{
    if (v.capacity() < n) {
        mx::KeptVector<T>().swap(v);
        v.reserve(n);
    }
    v.assign(n, value);
}

/// Makes a kept buffer hold at least n elements without moving when sized later; its contents
/// are not kept.
template <class T>
void reserveFresh(mx::KeptVector<T> &v, size_t n)
{
    if (v.capacity() < n) {
        mx::KeptVector<T>().swap(v);
        v.reserve(n);
    }
}

/// Sizes the corner cache to slots entries (four per face); one that must grow is made anew.
void growCorners(Workspace &ws, size_t slots)
{
    if (ws.cornerCapacity < slots) {
        mx::KeptVector<CornerData>().swap(ws.corners);
        ws.cornerCapacity = 0;
        ws.corners.resize(slots);
        ws.cornerCapacity = slots;
    }
}

/// Makes ws large enough for a call on nrFaces faces that make nrTris triangles: every buffer at
/// the most the call can size it to, so that none grows (and faults in fresh memory) meanwhile.
void reserveFor(Workspace &ws, int nrFaces, int nrTris)
{
    const size_t t = static_cast<size_t>(nrTris), corners = 3 * t, slots = 4 * static_cast<size_t>(nrFaces);
    growCorners(ws, slots);
    reserveFresh(ws.spaces, corners);  // a frame per corner of a face: at most three per triangle
    reserveFresh(ws.tris, t);
    reserveFresh(ws.groups, corners);
    reserveFresh(ws.edges, corners);
    reserveFresh(ws.sortedEdges, corners);
    reserveFresh(ws.edgeStart, slots + 2);
    reserveFresh(ws.list, corners);
    reserveFresh(ws.members, corners);
    reserveFresh(ws.table, corners);
    reserveFresh(ws.slotOf, corners);
}

/// The memory kept between calls, and who uses it.
std::mutex g_keptMutex;
Workspace g_kept;

struct Generator
{
    const TangentSpaceContext *ctx;
    const TangentSpaceInterface *cb;
    Workspace &ws;
    // The corners' attributes, read once through the callbacks and indexed like the corners
    // (face * 4 + corner), so the many lookups below cost no callback. Slots of corners that do
    // not exist are never read and keep whatever they held.
    CornerData *corners = nullptr;

    void cacheCorners(int nrFaces);

    Vec position(int index) const { return corners[static_cast<size_t>(index)].p; }
    Vec normal(int index) const { return corners[static_cast<size_t>(index)].n; }
    Vec texCoord(int index) const { return corners[static_cast<size_t>(index)].t; }
    bool sameCorner(int a, int b) const
    {
        return veq(position(a), position(b)) && veq(normal(a), normal(b)) &&
               veq(texCoord(a), texCoord(b));
    }

    int run(float angularThreshold);

    int initialIndexList(mx::KeptVector<TriInfo> &tris, mx::KeptVector<int> &list, int nrFaces);
    void weld(mx::KeptVector<int> &list, int nrTris);
    void weldSlow(mx::KeptVector<int> &list, int nrTris);
    void mergeVertsFast(TmpVert *tmp, int left, int right) const;
    void mergeVertsSlow(mx::KeptVector<int> &list, const int *table, int entries);
    void degenPrologue(mx::KeptVector<TriInfo> &tris, mx::KeptVector<int> &list, int nrGood, int total);
    void initTriInfo(mx::KeptVector<TriInfo> &tris, const mx::KeptVector<int> &list, int nrTris);
    float texArea(const int *indices) const;
    void buildNeighbors(mx::KeptVector<TriInfo> &tris, const mx::KeptVector<int> &list, int nrTris);
    int buildGroups(mx::KeptVector<TriInfo> &tris, mx::KeptVector<Group> &groups,
                    mx::KeptVector<int> &members, const mx::KeptVector<int> &list, int nrTris);
    bool assignRecur(const mx::KeptVector<int> &list, mx::KeptVector<TriInfo> &tris, int tri, int group,
                     mx::KeptVector<Group> &groups, mx::KeptVector<int> &members);
    void generateTSpaces(mx::KeptVector<TSpace> &spaces, const mx::KeptVector<TriInfo> &tris,
                         const mx::KeptVector<Group> &groups, int nrGroups,
                         const mx::KeptVector<int> &members, const mx::KeptVector<int> &list,
                         float thresholdCos, bool allTriangles);
    void generateTSpaceRange(mx::KeptVector<TSpace> &spaces, const mx::KeptVector<TriInfo> &tris,
                             const mx::KeptVector<Group> &groups, int firstGroup, int lastGroup,
                             int maxFaces, const mx::KeptVector<int> &members,
                             const mx::KeptVector<int> &list, float thresholdCos, int *slotOf) const;
    TSpace evalTspace(const int *faces, int nrFaces, const mx::KeptVector<int> &list,
                      const mx::KeptVector<TriInfo> &tris, int vertexRep, const int *slotOf,
                      const Vec *projOs, const Vec *projOt) const;
    void degenEpilogue(mx::KeptVector<TSpace> &spaces, const mx::KeptVector<TriInfo> &tris,
                       const mx::KeptVector<int> &list, int nrGood, int total);
};

inline unsigned int nextSeed(unsigned int seed)
{
    const unsigned int t = seed & 31;
    // A rotation; a shift by 32 would be undefined, and the rotation by 0 is the seed itself.
    const unsigned int r = t == 0 ? seed : ((seed << t) | (seed >> (32 - t)));
    return seed + r + 3;
}

void quickSort(int *buf, int left, int right, unsigned int seed)
{
    seed = nextSeed(seed);
    int iL = left, iR = right;
    const int n = (iR - iL) + 1;
    const int index = static_cast<int>(seed % static_cast<unsigned int>(n));
    const int mid = buf[index + iL];
    do {
        while (buf[iL] < mid)
            ++iL;
        while (buf[iR] > mid)
            --iR;
        if (iL <= iR) {
            std::swap(buf[iL], buf[iR]);
            ++iL;
            --iR;
        }
    } while (iL <= iR);
    if (left < iR)
        quickSort(buf, left, iR, seed);
    if (iL < right)
        quickSort(buf, iL, right, seed);
}

void quickSortEdges(Edge *buf, int left, int right, int channel, unsigned int seed)
{
    const int elems = right - left + 1;
    if (elems < 2)
        return;
    if (elems == 2) {
        if (buf[left].v[channel] > buf[right].v[channel])
            std::swap(buf[left], buf[right]);
        return;
    }
    seed = nextSeed(seed);
    int iL = left, iR = right;
    const int n = (iR - iL) + 1;
    const int index = static_cast<int>(seed % static_cast<unsigned int>(n));
    const int mid = buf[index + iL].v[channel];
    do {
        while (buf[iL].v[channel] < mid)
            ++iL;
        while (buf[iR].v[channel] > mid)
            --iR;
        if (iL <= iR) {
            std::swap(buf[iL], buf[iR]);
            ++iL;
            --iR;
        }
    } while (iL <= iR);
    if (left < iR)
        quickSortEdges(buf, left, iR, channel, seed);
    if (iL < right)
        quickSortEdges(buf, iL, right, channel, seed);
}

/// parallelRanges on the threads set with setTangentSpaceThreads; without a count set, on half the
/// cores (at most four): a conversion runs its blend shapes on the other half meanwhile.
template <typename Body>
void parallelBlocks(int count, int minBlock, const Body &body)
{
    parallelRanges(count, tangentFrameThreads(), minBlock, body);
}

void Generator::cacheCorners(int nrFaces)
{
    growCorners(ws, static_cast<size_t>(nrFaces) * 4);
    corners = ws.corners.data();
    const auto read = [this](int firstFace, int lastFace) {
        for (int f = firstFace; f < lastFace; ++f) {
            const int verts = cb->getNumVerticesOfFace(ctx, f);
            if (verts != 3 && verts != 4)
                continue;
            for (int c = 0; c < verts; ++c) {
                float p[3], n[3], t[2];
                cb->getPosition(ctx, p, f, c);
                cb->getNormal(ctx, n, f, c);
                cb->getTexCoord(ctx, t, f, c);
                corners[static_cast<size_t>(makeIndex(f, c))] =
                    CornerData{{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, {t[0], t[1], 1.0f}};
            }
        }
    };
    // Each face fills its own slots; the callbacks run on several threads only when allowed.
    if (ctx->concurrentReads)
        parallelBlocks(nrFaces, kParallelCorners / 4, read);
    else
        read(0, nrFaces);
}

/// Orders edges by (first index, second index, face) in linear time: by the first index through
/// one counting pass (faces stay in order within a bucket), then each small bucket by the rest.
/// The sorting passes of the method give the same order except inside the run of the largest
/// first index, which they leave partly unsorted; pairing looks only at neighbouring entries with
/// equal indices, so that run's order changes no pairing when it holds at most two edges. Returns
/// false (edges unspecified) when it holds more, for the passes to run instead.
bool orderEdgesByKey(mx::KeptVector<Edge> &edges, mx::KeptVector<int> &start, mx::KeptVector<Edge> &sorted)
{
    if (edges.empty())
        return true;
    int maxFirst = 0;
    for (const Edge &e : edges)
        maxFirst = std::max(maxFirst, e.v[0]);
    assignFresh(start, static_cast<size_t>(maxFirst) + 2, 0);
    for (const Edge &e : edges)
        ++start[static_cast<size_t>(e.v[0]) + 1];
    if (start[static_cast<size_t>(maxFirst) + 1] > 2)
        return false;
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    assignFresh(sorted, edges.size(), Edge{});
    for (const Edge &e : edges)
        sorted[static_cast<size_t>(start[static_cast<size_t>(e.v[0])]++)] = e;
    const auto less = [](const Edge &a, const Edge &b) {
        return a.v[1] < b.v[1] || (a.v[1] == b.v[1] && a.v[2] < b.v[2]);
    };
    size_t begin = 0;
    while (begin < sorted.size()) {
        size_t end = begin + 1;
        while (end < sorted.size() && sorted[end].v[0] == sorted[begin].v[0])
            ++end;
        if (end - begin > 32) {
            std::sort(sorted.begin() + static_cast<long>(begin), sorted.begin() + static_cast<long>(end), less);
        } else {
            for (size_t i = begin + 1; i < end; ++i) {
                const Edge e = sorted[i];
                size_t j = i;
                for (; j > begin && less(e, sorted[j - 1]); --j)
                    sorted[j] = sorted[j - 1];
                sorted[j] = e;
            }
        }
        begin = end;
    }
    edges.swap(sorted);
    return true;
}

int findGridCell(float minV, float maxV, float val)
{
    const float fIndex = kCells * ((val - minV) / (maxV - minV));
    // A flat extent gives NaN: cell 0, without converting NaN to an integer.
    if (!(fIndex >= 0.0f))
        return 0;
    if (fIndex >= static_cast<float>(kCells))
        return kCells - 1;
    return static_cast<int>(fIndex);
}

int Generator::initialIndexList(mx::KeptVector<TriInfo> &tris, mx::KeptVector<int> &list, int nrFaces)
{
    int tSpacesOffs = 0;
    int dst = 0;
    for (int f = 0; f < nrFaces; ++f) {
        const int verts = cb->getNumVerticesOfFace(ctx, f);
        if (verts != 3 && verts != 4)
            continue;
        tris[dst].orgFaceNumber = f;
        tris[dst].tSpacesOffs = tSpacesOffs;
        if (verts == 3) {
            unsigned char *v = tris[dst].vertNum;
            v[0] = 0;
            v[1] = 1;
            v[2] = 2;
            list[dst * 3 + 0] = makeIndex(f, 0);
            list[dst * 3 + 1] = makeIndex(f, 1);
            list[dst * 3 + 2] = makeIndex(f, 2);
            ++dst;
        } else {
            tris[dst + 1].orgFaceNumber = f;
            tris[dst + 1].tSpacesOffs = tSpacesOffs;
            // Split along the shorter diagonal in texture space so the result does not depend on
            // the corner order; equal lengths are decided in position space.
            const int i0 = makeIndex(f, 0), i1 = makeIndex(f, 1), i2 = makeIndex(f, 2),
                      i3 = makeIndex(f, 3);
            const float t02 = lengthSquared(vsub(texCoord(i2), texCoord(i0)));
            const float t13 = lengthSquared(vsub(texCoord(i3), texCoord(i1)));
            bool diag02;
            if (t02 < t13)
                diag02 = true;
            else if (t13 < t02)
                diag02 = false;
            else {
                const float p02 = lengthSquared(vsub(position(i2), position(i0)));
                const float p13 = lengthSquared(vsub(position(i3), position(i1)));
                diag02 = !(p13 < p02);
            }
            const int a[3] = {0, 1, diag02 ? 2 : 3};
            const int b[3] = {diag02 ? 0 : 1, 2, 3};
            for (int k = 0; k < 3; ++k) {
                tris[dst].vertNum[k] = static_cast<unsigned char>(a[k]);
                list[dst * 3 + k] = makeIndex(f, a[k]);
                tris[dst + 1].vertNum[k] = static_cast<unsigned char>(b[k]);
                list[(dst + 1) * 3 + k] = makeIndex(f, b[k]);
            }
            dst += 2;
        }
        tSpacesOffs += verts;
    }
    for (TriInfo &t : tris)
        t.flag = 0;
    return tSpacesOffs;
}

void Generator::mergeVertsSlow(mx::KeptVector<int> &list, const int *table, int entries)
{
    for (int e = 0; e < entries; ++e) {
        const int i = table[e];
        const int index = list[i];
        for (int e2 = 0; e2 < e; ++e2) {
            const int i2 = table[e2];
            if (sameCorner(index, list[i2])) {
                list[i] = list[i2];
                break;
            }
        }
    }
}

void Generator::mergeVertsFast(TmpVert *tmp, int left, int right) const
{
    float vMin[3], vMax[3];
    for (int c = 0; c < 3; ++c) {
        vMin[c] = tmp[left].vert[c];
        vMax[c] = vMin[c];
    }
    for (int l = left + 1; l <= right; ++l)
        for (int c = 0; c < 3; ++c) {
            if (vMin[c] > tmp[l].vert[c])
                vMin[c] = tmp[l].vert[c];
            if (vMax[c] < tmp[l].vert[c])
                vMax[c] = tmp[l].vert[c];
        }
    const float dx = vMax[0] - vMin[0], dy = vMax[1] - vMin[1], dz = vMax[2] - vMin[2];
    int channel = 0;
    if (dy > dx && dy > dz)
        channel = 1;
    else if (dz > dx)
        channel = 2;
    const float sep = 0.5f * (vMax[channel] + vMin[channel]);
    if (!std::isfinite(sep))
        return;  // only NaNs left

    if (sep >= vMax[channel] || sep <= vMin[channel]) {
        // The midpoint no longer separates: weld what is left by comparison.
        for (int l = left; l <= right; ++l) {
            const int index = tmp[l].value;
            for (int l2 = left; l2 < l; ++l2) {
                if (sameCorner(index, tmp[l2].value)) {
                    tmp[l].value = tmp[l2].value;
                    break;
                }
            }
        }
        return;
    }

    int iL = left, iR = right;
    while (iL < iR) {
        bool readyLeft = false, readyRight = false;
        while (!readyLeft && iL < iR) {
            readyLeft = !(tmp[iL].vert[channel] < sep);
            if (!readyLeft)
                ++iL;
        }
        while (!readyRight && iL < iR) {
            readyRight = tmp[iR].vert[channel] < sep;
            if (!readyRight)
                --iR;
        }
        if (readyLeft && readyRight) {
            std::swap(tmp[iL], tmp[iR]);
            ++iL;
            --iR;
        }
    }
    if (iL == iR) {
        if (tmp[iR].vert[channel] < sep)
            ++iL;
        else
            --iR;
    }
    if (left < iR)
        mergeVertsFast(tmp, left, iR);
    if (iL < right)
        mergeVertsFast(tmp, iL, right);
}

void Generator::weldSlow(mx::KeptVector<int> &list, int nrTris)
{
    // Each corner maps to the first corner, in triangle and corner order, with exactly the same
    // position, normal and texture coordinate (itself when there is none earlier).
    const int corners = nrTris * 3;
    for (int offs = 0; offs < corners; ++offs) {
        const int index = list[offs];
        for (int k = 0; k <= offs; ++k) {
            const int index2 = list[k];
            if (k == offs || sameCorner(index, index2)) {
                list[offs] = index2;
                break;
            }
        }
    }
}

void Generator::weld(mx::KeptVector<int> &list, int nrTris)
{
    const int corners = nrTris * 3;
    Vec vMin = position(list[0]), vMax = vMin;
    for (int i = 1; i < corners; ++i) {
        const Vec p = position(list[i]);
        // The bounds only place corners in cells; the "else" is part of the method's recipe.
        if (vMin.x > p.x)
            vMin.x = p.x;
        else if (vMax.x < p.x)
            vMax.x = p.x;
        if (vMin.y > p.y)
            vMin.y = p.y;
        else if (vMax.y < p.y)
            vMax.y = p.y;
        if (vMin.z > p.z)
            vMin.z = p.z;
        else if (vMax.z < p.z)
            vMax.z = p.z;
    }
    const Vec dim = vsub(vMax, vMin);
    int channel = 0;
    float fMin = vMin.x, fMax = vMax.x;
    if (dim.y > dim.x && dim.y > dim.z) {
        channel = 1;
        fMin = vMin.y;
        fMax = vMax.y;
    } else if (dim.z > dim.x) {
        channel = 2;
        fMin = vMin.z;
        fMax = vMax.z;
    }

    mx::KeptVector<int> &table = ws.table, &count = ws.count, &offsets = ws.offsets;
    try {
        if (g_forceLowMemoryWelding.load())
            throw std::bad_alloc();
        assignFresh(table, static_cast<size_t>(corners), 0);
        count.assign(kCells, 0);
        offsets.assign(kCells, 0);
    } catch (const std::bad_alloc &) {
        weldSlow(list, nrTris);
        return;
    }
    auto cellOf = [&](int i) {
        const Vec p = position(list[i]);
        const float val = channel == 0 ? p.x : (channel == 1 ? p.y : p.z);
        return findGridCell(fMin, fMax, val);
    };
    // The corners are sorted into their cells by counting, in fixed slices of the corners: each
    // slice counts its own, then files its corners from where the slices before it end, so every
    // cell lists its corners in corner order as one pass would.
    const int slices = corners >= kParallelCorners ? std::max(1, tangentFrameThreads()) : 1;
    mx::KeptVector<int> &sliceCount = ws.sliceCount;
    assignFresh(sliceCount, static_cast<size_t>(slices) * kCells, 0);
    // Runs perCorner(the slice's row of sliceCount, corner) over every slice's corners in order.
    const auto forEachSlice = [&](const auto &perCorner) {
        parallelRanges(slices, slices, 1, [&](int firstSlice, int lastSlice) {
            for (int slice = firstSlice; slice < lastSlice; ++slice) {
                int *row = &sliceCount[static_cast<size_t>(slice) * kCells];
                const long long all = corners;
                const int first = static_cast<int>(all * slice / slices);
                const int last = static_cast<int>(all * (slice + 1) / slices);
                for (int i = first; i < last; ++i)
                    perCorner(row, i);
            }
        });
    };
    forEachSlice([&](int *row, int i) { ++row[cellOf(i)]; });
    for (int slice = 0; slice < slices; ++slice)
        for (int k = 0; k < kCells; ++k)
            count[k] += sliceCount[static_cast<size_t>(slice) * kCells + k];
    for (int k = 1; k < kCells; ++k)
        offsets[k] = offsets[k - 1] + count[k - 1];
    // Each slice's count becomes where its first corner of the cell goes.
    for (int k = 0; k < kCells; ++k) {
        int at = offsets[k];
        for (int slice = 0; slice < slices; ++slice) {
            int &c = sliceCount[static_cast<size_t>(slice) * kCells + k];
            const int n = c;
            c = at;
            at += n;
        }
    }
    forEachSlice([&](int *row, int i) { table[static_cast<size_t>(row[cellOf(i)]++)] = i; });
    int maxCount = count[0];
    for (int k = 1; k < kCells; ++k)
        if (maxCount < count[k])
            maxCount = count[k];
    // A cell reads and writes only its own corners' entries: cells are welded in parallel.
    parallelBlocks(kCells, corners >= kParallelCorners ? 64 : kCells + 1, [&](int firstCell, int lastCell) {
        mx::KeptVector<TmpVert> tmp;
        try {
            tmp.resize(static_cast<size_t>(maxCount));
        } catch (const std::bad_alloc &) {
            tmp.clear();
        }
        for (int k = firstCell; k < lastCell; ++k) {
            const int *cellTable = &table[offsets[k]];
            const int entries = count[k];
            if (entries < 2)
                continue;
            if (!tmp.empty()) {
                for (int e = 0; e < entries; ++e) {
                    const int i = cellTable[e];
                    const Vec p = position(list[i]);
                    tmp[e] = TmpVert{{p.x, p.y, p.z}, i, list[i]};
                }
                // The cell is welded in its own buffer and its entries written once: the cells
                // of other threads lie between them in the list.
                mergeVertsFast(tmp.data(), 0, entries - 1);
                for (int e = 0; e < entries; ++e)
                    list[tmp[e].index] = tmp[e].value;
            } else {
                mergeVertsSlow(list, cellTable, entries);
            }
        }
    });
}

void Generator::degenPrologue(mx::KeptVector<TriInfo> &tris, mx::KeptVector<int> &list, int nrGood,
                              int total)
{
    // Quads with exactly one degenerate half are marked for the epilogue.
    int t = 0;
    while (t < total - 1) {
        if (tris[t].orgFaceNumber == tris[t + 1].orgFaceNumber) {
            const bool degA = (tris[t].flag & kMarkDegenerate) != 0;
            const bool degB = (tris[t + 1].flag & kMarkDegenerate) != 0;
            if (degA != degB) {
                tris[t].flag |= kQuadOneDegenTri;
                tris[t + 1].flag |= kQuadOneDegenTri;
            }
            t += 2;
        } else {
            ++t;
        }
    }

    // Move degenerate triangles to the back, keeping the order of the good ones.
    int nextGood = 1;
    t = 0;
    bool stillFinding = true;
    while (t < nrGood && stillFinding) {
        const bool good = (tris[t].flag & kMarkDegenerate) == 0;
        if (good) {
            if (nextGood < t + 2)
                nextGood = t + 2;
        } else {
            bool justDegenerate = true;
            while (justDegenerate && nextGood < total) {
                if ((tris[nextGood].flag & kMarkDegenerate) == 0)
                    justDegenerate = false;
                else
                    ++nextGood;
            }
            const int t0 = t, t1 = nextGood;
            ++nextGood;
            if (!justDegenerate) {
                for (int i = 0; i < 3; ++i)
                    std::swap(list[t0 * 3 + i], list[t1 * 3 + i]);
                std::swap(tris[t0], tris[t1]);
            } else {
                stillFinding = false;
            }
        }
        if (stillFinding)
            ++t;
    }
}

float Generator::texArea(const int *indices) const
{
    const Vec t1 = texCoord(indices[0]), t2 = texCoord(indices[1]), t3 = texCoord(indices[2]);
    const float t21x = t2.x - t1.x, t21y = t2.y - t1.y, t31x = t3.x - t1.x, t31y = t3.y - t1.y;
    const float area = t21x * t31y - t21y * t31x;
    return area < 0 ? -area : area;
}

void Generator::initTriInfo(mx::KeptVector<TriInfo> &tris, const mx::KeptVector<int> &list, int nrTris)
{
    // Each triangle reads the corners and writes only its own entry: blocks run in parallel.
    parallelBlocks(nrTris, kParallelCorners / 3, [&](int firstTri, int lastTri) {
        for (int f = firstTri; f < lastTri; ++f) {
            TriInfo &ti = tris[f];
            for (int i = 0; i < 3; ++i) {
                ti.faceNeighbors[i] = -1;
                ti.assignedGroup[i] = -1;
            }
            ti.os = {0, 0, 0};
            ti.ot = {0, 0, 0};
            ti.magS = 0;
            ti.magT = 0;
            ti.flag |= kGroupWithAny;  // assumed bad until proven good

            const Vec v1 = position(list[f * 3 + 0]), v2 = position(list[f * 3 + 1]),
                      v3 = position(list[f * 3 + 2]);
            const Vec t1 = texCoord(list[f * 3 + 0]), t2 = texCoord(list[f * 3 + 1]),
                      t3 = texCoord(list[f * 3 + 2]);
            const float t21x = t2.x - t1.x, t21y = t2.y - t1.y, t31x = t3.x - t1.x,
                        t31y = t3.y - t1.y;
            const Vec d1 = vsub(v2, v1), d2 = vsub(v3, v1);
            const float signedArea = t21x * t31y - t21y * t31x;
            const Vec os = vsub(vscale(t31y, d1), vscale(t21y, d2));
            const Vec ot = vadd(vscale(-t31x, d1), vscale(t21x, d2));
            ti.flag |= (signedArea > 0 ? kOrientPreserving : 0);
            if (notZero(signedArea)) {
                const float absArea = std::fabs(signedArea);
                const float lenOs = length(os), lenOt = length(ot);
                const float s = (ti.flag & kOrientPreserving) == 0 ? -1.0f : 1.0f;
                if (notZero(lenOs))
                    ti.os = vscale(s / lenOs, os);
                if (notZero(lenOt))
                    ti.ot = vscale(s / lenOt, ot);
                ti.magS = lenOs / absArea;
                ti.magT = lenOt / absArea;
                if (notZero(ti.magS) && notZero(ti.magT))
                    ti.flag &= ~kGroupWithAny;
            }
        }
    });

    // Both halves of an otherwise healthy quad get one orientation.
    int t = 0;
    while (t < nrTris - 1) {
        if (tris[t].orgFaceNumber == tris[t + 1].orgFaceNumber) {
            const bool degA = (tris[t].flag & kMarkDegenerate) != 0;
            const bool degB = (tris[t + 1].flag & kMarkDegenerate) != 0;
            if (!(degA || degB)) {
                const bool orA = (tris[t].flag & kOrientPreserving) != 0;
                const bool orB = (tris[t + 1].flag & kOrientPreserving) != 0;
                if (orA != orB) {
                    bool chooseFirst = false;
                    if ((tris[t + 1].flag & kGroupWithAny) != 0)
                        chooseFirst = true;
                    else if (texArea(&list[t * 3]) >= texArea(&list[(t + 1) * 3]))
                        chooseFirst = true;
                    const int t0 = chooseFirst ? t : t + 1;
                    const int t1 = chooseFirst ? t + 1 : t;
                    tris[t1].flag &= ~kOrientPreserving;
                    tris[t1].flag |= (tris[t0].flag & kOrientPreserving);
                }
            }
            t += 2;
        } else {
            ++t;
        }
    }

    buildNeighbors(tris, list, nrTris);
}

// Finds which edge of a triangle joins i0In and i1In, and its corners in the triangle's order.
void getEdge(int *i0Out, int *i1Out, int *edgeOut, const int *indices, int i0In, int i1In)
{
    if (indices[0] == i0In || indices[0] == i1In) {
        if (indices[1] == i0In || indices[1] == i1In) {
            *edgeOut = 0;
            *i0Out = indices[0];
            *i1Out = indices[1];
        } else {
            *edgeOut = 2;
            *i0Out = indices[2];
            *i1Out = indices[0];
        }
    } else {
        *edgeOut = 1;
        *i0Out = indices[1];
        *i1Out = indices[2];
    }
}

void Generator::buildNeighbors(mx::KeptVector<TriInfo> &tris, const mx::KeptVector<int> &list,
                               int nrTris)
{
    const int entries = nrTris * 3;
    mx::KeptVector<Edge> &edges = ws.edges;
    assignFresh(edges, static_cast<size_t>(entries), Edge{});
    const auto fill = [&]() {
        for (int f = 0; f < nrTris; ++f)
            for (int i = 0; i < 3; ++i) {
                const int i0 = list[f * 3 + i];
                const int i1 = list[f * 3 + (i < 2 ? i + 1 : 0)];
                edges[f * 3 + i].v[0] = i0 < i1 ? i0 : i1;
                edges[f * 3 + i].v[1] = !(i0 < i1) ? i0 : i1;
                edges[f * 3 + i].v[2] = f;
            }
    };
    fill();
    if (!orderEdgesByKey(edges, ws.edgeStart, ws.sortedEdges)) {
        fill();
        const unsigned int seed = kSortSeed;
        quickSortEdges(edges.data(), 0, entries - 1, 0, seed);

        // Sub-sorts by the second index, then by the face; the last run of each pass is left as
        // the method leaves it.
        int start = 0;
        for (int i = 1; i < entries; ++i) {
            if (edges[start].v[0] != edges[i].v[0]) {
                quickSortEdges(edges.data(), start, i - 1, 1, seed);
                start = i;
            }
        }
        start = 0;
        for (int i = 1; i < entries; ++i) {
            if (edges[start].v[0] != edges[i].v[0] || edges[start].v[1] != edges[i].v[1]) {
                quickSortEdges(edges.data(), start, i - 1, 2, seed);
                start = i;
            }
        }
    }

    for (int i = 0; i < entries; ++i) {
        const int i0 = edges[i].v[0], i1 = edges[i].v[1], f = edges[i].v[2];
        int i0A, i1A, edgeA, edgeB = 0;
        getEdge(&i0A, &i1A, &edgeA, &list[f * 3], i0, i1);
        if (tris[f].faceNeighbors[edgeA] != -1)
            continue;
        int j = i + 1;
        bool notFound = true;
        while (j < entries && i0 == edges[j].v[0] && i1 == edges[j].v[1] && notFound) {
            int i0B, i1B;
            const int t = edges[j].v[2];
            getEdge(&i1B, &i0B, &edgeB, &list[t * 3], edges[j].v[0], edges[j].v[1]);
            const bool unassignedB = tris[t].faceNeighbors[edgeB] == -1;
            if (i0A == i0B && i1A == i1B && unassignedB)
                notFound = false;
            else
                ++j;
        }
        if (!notFound) {
            const int t = edges[j].v[2];
            tris[f].faceNeighbors[edgeA] = t;
            tris[t].faceNeighbors[edgeB] = f;
        }
    }
}

bool Generator::assignRecur(const mx::KeptVector<int> &list, mx::KeptVector<TriInfo> &tris, int tri,
                            int group, mx::KeptVector<Group> &groups, mx::KeptVector<int> &members)
{
    TriInfo &my = tris[tri];
    const int rep = groups[group].vertexRepresentative;
    const int *verts = &list[3 * tri];
    int i = -1;
    if (verts[0] == rep)
        i = 0;
    else if (verts[1] == rep)
        i = 1;
    else if (verts[2] == rep)
        i = 2;
    if (i < 0)
        return false;
    if (my.assignedGroup[i] == group)
        return true;
    if (my.assignedGroup[i] != -1)
        return false;
    if ((my.flag & kGroupWithAny) != 0) {
        // The first group to take a group-with-anything triangle decides its orientation.
        if (my.assignedGroup[0] == -1 && my.assignedGroup[1] == -1 && my.assignedGroup[2] == -1) {
            my.flag &= ~kOrientPreserving;
            my.flag |= groups[group].orientPreserving ? kOrientPreserving : 0;
        }
    }
    const bool orient = (my.flag & kOrientPreserving) != 0;
    if (orient != groups[group].orientPreserving)
        return false;

    Group &g = groups[group];
    members[g.faceOffset + g.nrFaces] = tri;
    ++g.nrFaces;
    my.assignedGroup[i] = group;

    const int left = my.faceNeighbors[i];
    const int right = my.faceNeighbors[i > 0 ? i - 1 : 2];
    if (left >= 0)
        assignRecur(list, tris, left, group, groups, members);
    if (right >= 0)
        assignRecur(list, tris, right, group, groups, members);
    return true;
}

int Generator::buildGroups(mx::KeptVector<TriInfo> &tris, mx::KeptVector<Group> &groups,
                           mx::KeptVector<int> &members, const mx::KeptVector<int> &list, int nrTris)
{
    int nrActive = 0;
    int offset = 0;
    for (int f = 0; f < nrTris; ++f) {
        for (int i = 0; i < 3; ++i) {
            if ((tris[f].flag & kGroupWithAny) != 0 || tris[f].assignedGroup[i] != -1)
                continue;
            const int g = nrActive++;
            tris[f].assignedGroup[i] = g;
            groups[g].vertexRepresentative = list[f * 3 + i];
            groups[g].orientPreserving = (tris[f].flag & kOrientPreserving) != 0;
            groups[g].nrFaces = 0;
            groups[g].faceOffset = offset;
            members[offset + groups[g].nrFaces] = f;
            ++groups[g].nrFaces;

            const int left = tris[f].faceNeighbors[i];
            const int right = tris[f].faceNeighbors[i > 0 ? i - 1 : 2];
            if (left >= 0)
                assignRecur(list, tris, left, g, groups, members);
            if (right >= 0)
                assignRecur(list, tris, right, g, groups, members);
            offset += groups[g].nrFaces;
        }
    }
    return nrActive;
}

TSpace avgTSpace(const TSpace &a, const TSpace &b)
{
    TSpace res;
    // Averaging equal frames would still move them by rounding and split them later.
    if (a.magS == b.magS && a.magT == b.magT && veq(a.os, b.os) && veq(a.ot, b.ot)) {
        res.magS = a.magS;
        res.magT = a.magT;
        res.os = a.os;
        res.ot = a.ot;
    } else {
        res.magS = 0.5f * (a.magS + b.magS);
        res.magT = 0.5f * (a.magT + b.magT);
        res.os = vadd(a.os, b.os);
        res.ot = vadd(a.ot, b.ot);
        if (vNotZero(res.os))
            res.os = normalize(res.os);
        if (vNotZero(res.ot))
            res.ot = normalize(res.ot);
    }
    return res;
}

/// projOs and projOt hold, at slotOf[corner] for the member's corner at the vertex, the face's
/// directions already projected onto the plane of the vertex normal and normalised.
TSpace Generator::evalTspace(const int *faces, int nrFaces, const mx::KeptVector<int> &list,
                             const mx::KeptVector<TriInfo> &tris, int vertexRep, const int *slotOf,
                             const Vec *projOs, const Vec *projOt) const
{
    TSpace res;
    float angleSum = 0;
    for (int face = 0; face < nrFaces; ++face) {
        const int f = faces[face];
        if ((tris[f].flag & kGroupWithAny) != 0)
            continue;
        int i = -1;
        if (list[3 * f + 0] == vertexRep)
            i = 0;
        else if (list[3 * f + 1] == vertexRep)
            i = 1;
        else if (list[3 * f + 2] == vertexRep)
            i = 2;
        if (i < 0)
            continue;
        const Vec n = normal(list[3 * f + i]);
        const int slot = slotOf[3 * f + i];
        const Vec os = projOs[slot], ot = projOt[slot];
        const int i2 = list[3 * f + (i < 2 ? i + 1 : 0)];
        const int i1 = list[3 * f + i];
        const int i0 = list[3 * f + (i > 0 ? i - 1 : 2)];
        const Vec p0 = position(i0), p1 = position(i1), p2 = position(i2);
        Vec v1 = vsub(p0, p1), v2 = vsub(p2, p1);
        v1 = vsub(v1, vscale(vdot(n, v1), n));
        if (vNotZero(v1))
            v1 = normalize(v1);
        v2 = vsub(v2, vscale(vdot(n, v2), n));
        if (vNotZero(v2))
            v2 = normalize(v2);
        float c = vdot(v1, v2);
        c = c > 1 ? 1 : (c < -1 ? -1 : c);
        const float angle = static_cast<float>(std::acos(static_cast<double>(c)));
        res.os = vadd(res.os, vscale(angle, os));
        res.ot = vadd(res.ot, vscale(angle, ot));
        res.magS += angle * tris[f].magS;
        res.magT += angle * tris[f].magT;
        angleSum += angle;
    }
    if (vNotZero(res.os))
        res.os = normalize(res.os);
    if (vNotZero(res.ot))
        res.ot = normalize(res.ot);
    if (angleSum > 0) {
        res.magS /= angleSum;
        res.magT /= angleSum;
    }
    return res;
}

void Generator::generateTSpaces(mx::KeptVector<TSpace> &spaces, const mx::KeptVector<TriInfo> &tris,
                                const mx::KeptVector<Group> &groups, int nrGroups,
                                const mx::KeptVector<int> &members, const mx::KeptVector<int> &list,
                                float thresholdCos, bool allTriangles)
{
    int maxFaces = 0;
    for (int g = 0; g < nrGroups; ++g)
        if (maxFaces < groups[g].nrFaces)
            maxFaces = groups[g].nrFaces;
    if (maxFaces == 0)
        return;

    // With triangles only, every corner belongs to one group and its frame slot to one corner:
    // groups then write disjoint slots and are done in parallel. The two halves of a quad share
    // slots, so meshes with quads are done in group order.
    const int minBlock = allTriangles ? kParallelCorners / 16 : nrGroups + 1;
    // Where a member's projections lie in its group's lists, by corner; written before read.
    mx::KeptVector<int> &slotOf = ws.slotOf;
    slotOf.resize(tris.size() * 3);
    parallelBlocks(nrGroups, minBlock, [&](int firstGroup, int lastGroup) {
        generateTSpaceRange(spaces, tris, groups, firstGroup, lastGroup, maxFaces, members, list,
                            thresholdCos, slotOf.data());
    });
}

void Generator::generateTSpaceRange(mx::KeptVector<TSpace> &spaces, const mx::KeptVector<TriInfo> &tris,
                                    const mx::KeptVector<Group> &groups, int firstGroup,
                                    int lastGroup, int maxFaces, const mx::KeptVector<int> &members,
                                    const mx::KeptVector<int> &list, float thresholdCos,
                                    int *slotOf) const
{
    mx::KeptVector<TSpace> subSpaces(static_cast<size_t>(maxFaces));
    // The members of a group's sub-groups, one after the other (offsets in subStart); the
    // buffers keep their capacity from group to group, so no vertex allocates its own.
    mx::KeptVector<int> subMembers, subStart(static_cast<size_t>(maxFaces) + 1);
    subMembers.reserve(static_cast<size_t>(maxFaces));
    mx::KeptVector<int> tmpMembers(static_cast<size_t>(maxFaces));
    mx::KeptVector<Vec> projOs, projOt;
    mx::KeptVector<int> sortedAll;
    // Where a member's projections lie in projOs and projOt, by triangle.

    for (int g = firstGroup; g < lastGroup; ++g) {
        const Group &group = groups[g];
        const int *faceIdx = &members[group.faceOffset];
        int uniqueSubGroups = 0;
        subMembers.clear();
        sortedAll.clear();
        // Every member is projected onto the normal of the group's vertex: once per member.
        const Vec n = normal(group.vertexRepresentative);
        projOs.resize(static_cast<size_t>(group.nrFaces));
        projOt.resize(static_cast<size_t>(group.nrFaces));
        for (int j = 0; j < group.nrFaces; ++j) {
            const int t = faceIdx[j];
            Vec os2 = vsub(tris[t].os, vscale(vdot(n, tris[t].os), n));
            Vec ot2 = vsub(tris[t].ot, vscale(vdot(n, tris[t].ot), n));
            if (vNotZero(os2))
                os2 = normalize(os2);
            if (vNotZero(ot2))
                ot2 = normalize(ot2);
            projOs[j] = os2;
            projOt[j] = ot2;
            // A corner belongs to one group only: groups on other threads never touch its slot.
            const int *corner = &list[3 * static_cast<size_t>(t)];
            const int at = corner[0] == group.vertexRepresentative ? 0
                           : corner[1] == group.vertexRepresentative ? 1
                           : corner[2] == group.vertexRepresentative ? 2 : -1;
            if (at >= 0)
                slotOf[3 * t + at] = j;
        }
        for (int i = 0; i < group.nrFaces; ++i) {
            const int f = faceIdx[i];
            int index = -1;
            if (tris[f].assignedGroup[0] == g)
                index = 0;
            else if (tris[f].assignedGroup[1] == g)
                index = 1;
            else if (tris[f].assignedGroup[2] == g)
                index = 2;
            if (index < 0)
                continue;
            // The corner is the group's vertex, so its normal is the group's.
            const Vec os = projOs[i], ot = projOt[i];
            const int of1 = tris[f].orgFaceNumber;

            int nrMembers = 0;
            for (int j = 0; j < group.nrFaces; ++j) {
                const int t = faceIdx[j];
                const int of2 = tris[t].orgFaceNumber;
                const Vec os2 = projOs[j], ot2 = projOt[j];
                const bool any = ((tris[f].flag | tris[t].flag) & kGroupWithAny) != 0;
                const bool sameOrgFace = of1 == of2;  // both halves of a quad stay together
                const float cosS = vdot(os, os2);
                const float cosT = vdot(ot, ot2);
                if (any || sameOrgFace || (cosS > thresholdCos && cosT > thresholdCos))
                    tmpMembers[nrMembers++] = t;
            }
            if (nrMembers == group.nrFaces && nrMembers > 1) {
                // The whole group: its sorted member list is the same for every corner.
                if (sortedAll.empty()) {
                    sortedAll.assign(faceIdx, faceIdx + group.nrFaces);
                    quickSort(sortedAll.data(), 0, nrMembers - 1, kSortSeed);
                }
                std::copy(sortedAll.begin(), sortedAll.end(), tmpMembers.begin());
            } else if (nrMembers > 1) {
                quickSort(tmpMembers.data(), 0, nrMembers - 1, kSortSeed);
            }

            int l = 0;
            bool found = false;
            while (l < uniqueSubGroups && !found) {
                const int *sg = subMembers.data() + subStart[l];
                found = subStart[l + 1] - subStart[l] == nrMembers &&
                        std::equal(sg, sg + nrMembers, tmpMembers.begin());
                if (!found)
                    ++l;
            }
            if (!found) {
                subStart[uniqueSubGroups] = static_cast<int>(subMembers.size());
                subMembers.insert(subMembers.end(), tmpMembers.begin(), tmpMembers.begin() + nrMembers);
                subStart[uniqueSubGroups + 1] = static_cast<int>(subMembers.size());
                subSpaces[uniqueSubGroups] =
                    evalTspace(tmpMembers.data(), nrMembers, list, tris, group.vertexRepresentative,
                               slotOf, projOs.data(), projOt.data());
                ++uniqueSubGroups;
            }

            TSpace &out = spaces[tris[f].tSpacesOffs + tris[f].vertNum[index]];
            if (out.counter == 1) {
                out = avgTSpace(out, subSpaces[l]);
                out.counter = 2;
            } else {
                out = subSpaces[l];
                out.counter = 1;
            }
            out.orient = group.orientPreserving;
        }
    }
}

void Generator::degenEpilogue(mx::KeptVector<TSpace> &spaces, const mx::KeptVector<TriInfo> &tris,
                              const mx::KeptVector<int> &list, int nrGood, int total)
{
    // Degenerate triangles take the frame of a good corner with the same welded index.
    for (int t = nrGood; t < total; ++t) {
        if ((tris[t].flag & kQuadOneDegenTri) != 0)
            continue;  // handled below
        for (int i = 0; i < 3; ++i) {
            const int index1 = list[t * 3 + i];
            for (int j = 0; j < 3 * nrGood; ++j) {
                if (list[j] != index1)
                    continue;
                const int tri = j / 3, vert = j % 3;
                spaces[tris[t].tSpacesOffs + tris[t].vertNum[i]] =
                    spaces[tris[tri].tSpacesOffs + tris[tri].vertNum[vert]];
                break;
            }
        }
    }
    // A quad with one degenerate half: its missing corner coincides with a corner of the good
    // half and takes that corner's frame.
    for (int t = 0; t < nrGood; ++t) {
        if ((tris[t].flag & kQuadOneDegenTri) == 0)
            continue;
        const unsigned char *v = tris[t].vertNum;
        const int flag = (1 << v[0]) | (1 << v[1]) | (1 << v[2]);
        int missing = 0;
        if ((flag & 2) == 0)
            missing = 1;
        else if ((flag & 4) == 0)
            missing = 2;
        else if ((flag & 8) == 0)
            missing = 3;
        const int orgF = tris[t].orgFaceNumber;
        const Vec dst = position(makeIndex(orgF, missing));
        for (int i = 0; i < 3; ++i) {
            if (veq(position(makeIndex(orgF, v[i])), dst)) {
                const int offs = tris[t].tSpacesOffs;
                spaces[offs + missing] = spaces[offs + v[i]];
                break;
            }
        }
    }
}

int Generator::run(float angularThreshold)
{
    const float thresholdCos =
        static_cast<float>(std::cos((angularThreshold * 3.1415927f) / 180.0f));
    const int nrFaces = cb->getNumFaces(ctx);

    int nrTris = 0;
    for (int f = 0; f < nrFaces; ++f) {
        const int verts = cb->getNumVerticesOfFace(ctx, f);
        if (verts == 3)
            ++nrTris;
        else if (verts == 4)
            nrTris += 2;
    }
    if (nrTris <= 0)
        return 0;

    try {
        reserveFor(ws, nrFaces, nrTris);
    } catch (const std::bad_alloc &) {
        // What could not be made ahead is made as the call goes, with its fallbacks.
    }
    cacheCorners(nrFaces);
    mx::KeptVector<int> &list = ws.list;
    assignFresh(list, static_cast<size_t>(nrTris) * 3, 0);
    mx::KeptVector<TriInfo> &tris = ws.tris;
    assignFresh(tris, static_cast<size_t>(nrTris), TriInfo());
    const int nrTSpaces = initialIndexList(tris, list, nrFaces);

    weld(list, nrTris);

    const int total = nrTris;
    // Each triangle marks only itself: blocks run in parallel.
    std::atomic<int> degenerate{0};
    parallelBlocks(total, kParallelCorners / 3, [&](int firstTri, int lastTri) {
        int found = 0;
        for (int t = firstTri; t < lastTri; ++t) {
            const Vec p0 = position(list[t * 3]), p1 = position(list[t * 3 + 1]),
                      p2 = position(list[t * 3 + 2]);
            if (veq(p0, p1) || veq(p0, p2) || veq(p1, p2)) {
                tris[t].flag |= kMarkDegenerate;
                ++found;
            }
        }
        degenerate += found;
    });
    const int nrGood = total - degenerate.load();
    degenPrologue(tris, list, nrGood, total);
    initTriInfo(tris, list, nrGood);

    mx::KeptVector<Group> &groups = ws.groups;
    assignFresh(groups, static_cast<size_t>(nrGood) * 3, Group());
    mx::KeptVector<int> &members = ws.members;
    assignFresh(members, static_cast<size_t>(nrGood) * 3, 0);
    const int nrGroups = buildGroups(tris, groups, members, list, nrGood);

    mx::KeptVector<TSpace> &spaces = ws.spaces;
    assignFresh(spaces, static_cast<size_t>(nrTSpaces), TSpace());
    for (TSpace &s : spaces) {
        s.os = {1.0f, 0.0f, 0.0f};
        s.magS = 1.0f;
        s.ot = {0.0f, 1.0f, 0.0f};
        s.magT = 1.0f;
    }
    generateTSpaces(spaces, tris, groups, nrGroups, members, list, thresholdCos,
                    nrTSpaces == nrTris * 3);

    if (ctx->ignoreDegenerates == 0)
        degenEpilogue(spaces, tris, list, nrGood, total);

    // Everything is computed before the first store callback, so a failure above reports nothing.
    int index = 0;
    for (int f = 0; f < nrFaces; ++f) {
        const int verts = cb->getNumVerticesOfFace(ctx, f);
        if (verts != 3 && verts != 4)
            continue;
        for (int i = 0; i < verts; ++i) {
            const TSpace &ts = spaces[index];
            const float tang[3] = {ts.os.x, ts.os.y, ts.os.z};
            const float bitang[3] = {ts.ot.x, ts.ot.y, ts.ot.z};
            if (cb->setTSpace)
                cb->setTSpace(ctx, tang, bitang, ts.magS, ts.magT, ts.orient ? 1 : 0, f, i);
            if (cb->setTSpaceBasic)
                cb->setTSpaceBasic(ctx, tang, ts.orient ? 1.0f : -1.0f, f, i);
            ++index;
        }
    }
    return 1;
}

} // namespace

int computeTangentSpaceWithThreshold(const TangentSpaceContext *context, float angularThreshold)
{
    if (!context || !context->m_interface)
        return 0;
    const TangentSpaceInterface *cb = context->m_interface;
    if (!cb->getNumFaces)
        return 0;
    if (!cb->getNumVerticesOfFace || !cb->getPosition || !cb->getNormal || !cb->getTexCoord) {
        cb->getNumFaces(context);
        return 0;
    }
    // One call at a time works in the kept memory; a call made meanwhile brings its own.
    std::unique_lock<std::mutex> lock(g_keptMutex, std::try_to_lock);
    Workspace own;
    Generator gen{context, cb, lock.owns_lock() ? g_kept : own};
    try {
        return gen.run(angularThreshold);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int computeTangentSpace(const TangentSpaceContext *context)
{
    return computeTangentSpaceWithThreshold(context, 180.0f);
}

void setTangentSpaceThreads(int count)
{
    g_threads.store(std::max(0, count));
}

int tangentSpaceThreads()
{
    const int wanted = g_threads.load();
    return wanted > 0 ? wanted
                      : static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
}

int tangentFrameThreads()
{
    const int wanted = g_threads.load();
    return wanted > 0 ? wanted
                      : static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 2)));
}

void prepareTangentSpace(int triangles)
{
    if (triangles <= 0)
        return;
    std::unique_lock<std::mutex> lock(g_keptMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    try {
        reserveFor(g_kept, triangles, triangles);
    } catch (const std::bad_alloc &) {
        // The call makes what it still needs, or reports that memory ran out.
    }
}

void releaseTangentSpaceMemory()
{
    Workspace empty;
    std::lock_guard<std::mutex> lock(g_keptMutex);
    std::swap(g_kept, empty);
}

void setTangentSpaceLowMemoryWelding(bool on)
{
    g_forceLowMemoryWelding.store(on);
}
