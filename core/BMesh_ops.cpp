// Selection, shortest paths, deletion and ear-clipping triangulation of the half-edge mesh.
#include "core/BMesh.h"
#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

namespace vrk {

namespace {

// Squared lengths at or below this count as zero, both for unit vectors and for the face normal.
constexpr float kTinySq = 1e-35f;
// Distance of a vertex not reached yet. shortest_paths stops once the nearest vertex left in the
// heap is above 1e14, since every vertex left then still holds this value.
constexpr float kFar = 1e15f;

// Copies every element that the given first_* iterator walks into a vector. Callers can then index
// the elements, or kill them from the list without walking the pool they free them from.
template <typename T>
std::vector<T *> collect(const BMesh &m, T *(BMesh::*first)(BMeshIter *) const)
{
    std::vector<T *> out;
    BMeshIter it;
    for (T *x = (m.*first)(&it); x; x = static_cast<T *>(m.iter_next(&it)))
        out.push_back(x);
    return out;
}

// Face selection is derived from vertex selection: set_vert_select selects a face only when this
// holds.
bool allCornersSelected(const BMeshFace *f)
{
    const BMeshLoop *l = f->l_first;
    for (int i = 0; i < f->len; ++i, l = l->next)
        if (!l->v->head.select)
            return false;
    return true;
}

// Vectors with a squared length at or below kTinySq give the zero vector instead of dividing by
// almost nothing.
Vec3f unitOrZero(const Vec3f &d)
{
    const float sq = d.lengthSquared();
    return sq > kTinySq ? d / std::sqrt(sq) : Vec3f(0, 0, 0);
}

// Binary min-heap of vertex numbers keyed by their distance, with each vertex's heap position.
class DistanceHeap
{
public:
    // Holds a reference to dist, so the caller lowers dist[v] itself and then calls update(v).
    // Every index from 0 to n-1 starts in the heap, and the bottom-up sifts build it in linear
    // time; for n = 5 it sifts slots 1 and 0.
    DistanceHeap(std::vector<float> &dist) : m_dist(dist)
    {
        const int n = static_cast<int>(dist.size());
        m_heap.resize(n);
        m_pos.resize(n);
        for (int i = 0; i < n; ++i)
            m_heap[i] = m_pos[i] = i;
        for (int i = n / 2 - 1; i >= 0; --i)
            siftDown(i);
    }
    bool empty() const { return m_heap.empty(); }
    int top() const { return m_heap.front(); }
    // m_pos is -1 once a vertex is popped. With non-negative weights a popped vertex is final and
    // is not updated again.
    bool contains(int v) const { return m_pos[v] >= 0; }
    // Callers must check empty() first. The last entry moves to the root and sinks, and the popped
    // vertex's position becomes -1.
    int pop()
    {
        const int top = m_heap.front();
        m_pos[top] = -1;
        const int last = m_heap.back();
        m_heap.pop_back();
        if (!m_heap.empty()) {
            m_heap[0] = last;
            m_pos[last] = 0;
            siftDown(0);
        }
        return top;
    }
    // The key moved in only one direction, so only one of the two sifts moves the entry; calling
    // both lets update serve a raised or a lowered distance.
    void update(int v)
    {
        siftUp(m_pos[v]);
        siftDown(m_pos[v]);
    }

private:
    void place(int i, int v)
    {
        m_heap[i] = v;
        m_pos[v] = i;
    }
    // Stops only when the smaller child's distance is strictly greater than the parent's, so an
    // equal child is swapped up.
    void siftDown(int i)
    {
        const int n = static_cast<int>(m_heap.size());
        for (;;) {
            const int left = 2 * i + 1;
            if (left >= n)
                return;
            int c = left;
            if (left + 1 < n && m_dist[m_heap[left + 1]] < m_dist[m_heap[left]])
                c = left + 1;
            if (m_dist[m_heap[c]] > m_dist[m_heap[i]])
                return;
            const int vi = m_heap[i];
            place(i, m_heap[c]);
            place(c, vi);
            i = c;
        }
    }
    void siftUp(int i)
    {
        while (i > 0) {
            const int parent = (i - 1) / 2;
            if (!(m_dist[m_heap[parent]] > m_dist[m_heap[i]]))
                return;
            const int vi = m_heap[i];
            place(i, m_heap[parent]);
            place(parent, vi);
            i = parent;
        }
    }

    // Read by the heap, never written by it. m_heap maps slot to vertex number, and m_pos maps
    // vertex number to slot, or to -1 once popped.
    std::vector<float> &m_dist;
    std::vector<int> m_heap;
    std::vector<int> m_pos;
};

struct P2
{
    float x;
    float y;
};

// z of the 2D cross product, positive when w turns counter-clockwise from u: (1,0) × (0,1) = 1.
float cross2(const P2 &u, const P2 &w)
{
    return u.x * w.y - u.y * w.x;
}

P2 sub(const P2 &a, const P2 &b)
{
    return P2{a.x - b.x, a.y - b.y};
}

} // namespace

// Sets v's flag, then derives the flags of what touches v: each face through v is selected only
// when all its corners are, and each edge of v only when both ends are. Faces are reached through
// the radial loops of every edge in v's disk, so one face may be judged more than once, with the
// same result each time.
void BMesh::set_vert_select(BMeshVert *v, int value)
{
    if (!v)
        return;
    v->head.select = static_cast<std::int8_t>(value);
    BMeshEdge *e = v->e;
    // A vertex with no edge only gets its own flag.
    if (!e)
        return;
    do {
        if (BMeshLoop *first = e->l) {
            BMeshLoop *l = first;
            do {
                if (l->v == v)
                    l->f->head.select = allCornersSelected(l->f) ? 1 : 0;
                l = l->radial_next;
            } while (l != first);
        }
        e = disk_next(e, v);
    } while (e != v->e);
    e = v->e;
    do {
        e->head.select = (e->v1->head.select && e->v2->head.select) ? 1 : 0;
        e = disk_next(e, v);
    } while (e != v->e);
}

// set_vert_select also rewrites the flags of each vertex's edges and faces; the edge and face
// passes that follow, when asked for, then overwrite those with value.
void BMesh::select_all(int flags, int value)
{
    BMeshIter it;
    if (flags & NumberVerts)
        for (BMeshVert *v = first_vert(&it); v; v = static_cast<BMeshVert *>(iter_next(&it)))
            set_vert_select(v, value);
    if (flags & NumberEdges)
        for (BMeshEdge *e = first_edge(&it); e; e = static_cast<BMeshEdge *>(iter_next(&it)))
            e->head.select = static_cast<std::int8_t>(value);
    if (flags & NumberFaces)
        for (BMeshFace *f = first_face(&it); f; f = static_cast<BMeshFace *>(iter_next(&it)))
            f->head.select = static_cast<std::int8_t>(value);
}

// The vertex pass re-derives edge and face flags from the flipped vertices, so a later edge or
// face pass flips those derived flags, not the ones held before the call.
void BMesh::select_inverse(int flags)
{
    BMeshIter it;
    if (flags & NumberVerts)
        for (BMeshVert *v = first_vert(&it); v; v = static_cast<BMeshVert *>(iter_next(&it)))
            set_vert_select(v, v->head.select ? 0 : 1);
    if (flags & NumberEdges)
        for (BMeshEdge *e = first_edge(&it); e; e = static_cast<BMeshEdge *>(iter_next(&it)))
            e->head.select = e->head.select ? 0 : 1;
    if (flags & NumberFaces)
        for (BMeshFace *f = first_face(&it); f; f = static_cast<BMeshFace *>(iter_next(&it)))
            f->head.select = f->head.select ? 0 : 1;
}

// Breadth-first walk over edges from start. It collects start and every reachable vertex whose
// select flag differs from value, and it never enters a vertex with mask[i] == 0. Relies on
// head.index numbering vertices 0 to m_totvert-1. Returns false only for a null start, which is
// itself collected even when masked or already at value.
bool BMesh::walk_linked(BMeshVert *start, std::vector<BMeshVert *> &out, int value,
                        const int *mask)
{
    out.clear();
    if (!start)
        return false;
    const int n = m_totvert;
    auto valid = [n](const BMeshVert *v) { return v->head.index >= 0 && v->head.index < n; };
    std::vector<int> visited(static_cast<std::size_t>(std::max(n, 0)), 0);
    if (mask)
        for (int i = 0; i < n; ++i)
            if (mask[i] == 0)
                visited[i] = 1;
    if (valid(start))
        visited[start->head.index] = 1;
    std::deque<BMeshVert *> queue{start};
    while (!queue.empty()) {
        BMeshVert *u = queue.front();
        queue.pop_front();
        out.push_back(u);
        BMeshEdge *e = u->e;
        if (!e)
            continue;
        do {
            BMeshVert *w = other_vert(e, u);
            // Indices come from the last numbering; a vertex outside it is never walked into.
            if (valid(w) && !visited[w->head.index] && w->head.select != value) {
                visited[w->head.index] = 1;
                queue.push_back(w);
            }
            e = disk_next(e, u);
        } while (e != u->e);
    }
    return true;
}

// Every vertex found, start included, is set to value through set_vert_select, which also updates
// their edges and faces.
void BMesh::select_linked(BMeshVert *start, int value, const int *mask)
{
    if (!start)
        return;
    std::vector<BMeshVert *> found;
    walk_linked(start, found, value, mask);
    for (BMeshVert *u : found)
        set_vert_select(u, value);
}

// Gathers the ring of neighbours first and sets them afterwards; v's own flag is left as it is.
void BMesh::select_neighbours(BMeshVert *v, int value)
{
    if (!v || !v->e)
        return;
    std::vector<BMeshVert *> around;
    BMeshEdge *e = v->e;
    do {
        around.push_back(other_vert(e, v));
        e = disk_next(e, v);
    } while (e != v->e);
    for (BMeshVert *w : around)
        set_vert_select(w, value);
}

// Runs Dijkstra from source over the edge graph, with edge lengths as weights, or 1 per edge with
// unitWeights, then reads each target's path back through pred. It renumbers every vertex's
// head.index to its slot in table. With avoidSelected it never relaxes into selected vertices. out
// holds one path per target, listed from the target back to the source; a null target gives an
// empty path.
bool BMesh::shortest_paths(BMeshVert *source, BMeshVert **targets, int count,
                           std::vector<std::vector<BMeshVert *>> &out, bool avoidSelected,
                           bool unitWeights)
{
    if (!source || !targets)
        return false;
    std::vector<BMeshVert *> table = collect(*this, &BMesh::first_vert);
    const int n = static_cast<int>(table.size());
    for (int i = 0; i < n; ++i)
        table[i]->head.index = i;
    std::vector<float> dist(static_cast<std::size_t>(n), kFar);
    std::vector<int> pred(static_cast<std::size_t>(n), -1);
    // Set before the heap is built, so source starts at the root.
    dist[source->head.index] = 0.0f;

    DistanceHeap heap(dist);
    // The heap holds every vertex, and unreachable ones keep kFar. Stopping here avoids relaxing
    // from vertices that were never reached.
    while (!heap.empty() && !(dist[heap.top()] > 1e14f)) {
        const int ui = heap.pop();
        BMeshVert *u = table[ui];
        BMeshEdge *e = u->e;
        if (!e)
            continue;
        do {
            BMeshVert *w = other_vert(e, u);
            if (!w->head.select || !avoidSelected) {
                const int wi = w->head.index;
                // An edge from (0,0,0) to (3,4,0) weighs 5, or 1 with unitWeights.
                const float weight = unitWeights ? 1.0f : (u->co - w->co).length();
                if (dist[ui] + weight < dist[wi]) {
                    dist[wi] = dist[ui] + weight;
                    pred[wi] = ui;
                    // An already popped vertex is not in the heap and keeps its place.
                    if (heap.contains(wi))
                        heap.update(wi);
                }
            }
            e = disk_next(e, u);
        } while (e != u->e);
    }

    out.clear();
    for (int k = 0; k < count; ++k) {
        BMeshVert *t = targets[k];
        std::vector<BMeshVert *> path;
        if (!t) {
            out.push_back(path);
            continue;
        }
        const int ti = t->head.index;
        if (avoidSelected && t->e) {
            // A selected target was never relaxed into; join it to its closest neighbour.
            float best = kFar;
            BMeshEdge *e = t->e;
            do {
                BMeshVert *w = other_vert(e, t);
                // Neighbours at distance 2 across an edge of length 1, and at 2.5 across one of
                // length 0.2, give 3 and 2.7, so the second becomes the predecessor.
                const float d = dist[w->head.index] + (t->co - w->co).length();
                if (d < best) {
                    best = d;
                    pred[ti] = w->head.index;
                }
                e = disk_next(e, t);
            } while (e != t->e);
        }
        // The recomputed predecessor may close a cycle; a path never has more than n vertices.
        for (int i = ti, steps = 0; i != -1 && steps < n; i = pred[i], ++steps)
            path.push_back(table[i]);
        out.push_back(path);
    }
    return true;
}

// Selects every vertex of the path from to back to from. Vertices that were already selected stay
// selected, and no vertex is deselected.
void BMesh::select_shortest_path(BMeshVert *from, BMeshVert *to, bool avoidSelected,
                                 bool unitWeights)
{
    if (!from || !to)
        return;
    std::vector<std::vector<BMeshVert *>> paths;
    BMeshVert *targets[1] = {to};
    if (!shortest_paths(from, targets, 1, paths, avoidSelected, unitWeights))
        return;
    for (BMeshVert *v : paths.front())
        set_vert_select(v, 1);
}

// Each pass works on a snapshot from collect. The vertex pass kills selected faces with
// kill_face_and_loose, then frees selected vertices, after killing all their edges, only when no
// face is left in the mesh. The edge and face passes kill the selected elements directly.
void BMesh::delete_selected(int flags)
{
    if (flags & NumberVerts) {
        for (BMeshFace *f : collect(*this, &BMesh::first_face))
            if (f->head.select)
                kill_face_and_loose(f);
        if (m_totface == 0) {
            for (BMeshVert *v : collect(*this, &BMesh::first_vert)) {
                if (!v->head.select)
                    continue;
                while (v->e)
                    kill_edge(v->e);
                BLI_mempool_put(m_vpool, v);
                m_totvert--;
            }
        }
    }
    if (flags & NumberEdges)
        for (BMeshEdge *e : collect(*this, &BMesh::first_edge))
            if (e->head.select)
                kill_edge(e);
    if (flags & NumberFaces)
        for (BMeshFace *f : collect(*this, &BMesh::first_face))
            if (f->head.select)
                kill_face(f);
}

// Cuts f into triangles by ear clipping in the plane of its Newell normal, splitting off one ear
// at a time with split_face. If no ear is found or a split fails, the rest is cut as a fan.
// Overwrites head.index of f's vertices and sets f->no. When list is given, each face split_face
// returns is appended and a null ends the batch; f itself is not appended.
void BMesh::triangulate_face(BMeshFace *f, std::vector<BMeshFace *> *list)
{
    if (!f)
        return;
    // Gather the corners; their vertex indices become the corner numbers used to look up P.
    std::vector<Vec3f> coords;
    BMeshLoop *l = f->l_first;
    for (int k = 0; k < f->len; ++k, l = l->next) {
        l->v->head.index = k;
        coords.push_back(l->v->co);
    }
    const int n = static_cast<int>(coords.size());

    // Newell's method sums twice the area vector over the edges. The unit square (0,0,0), (1,0,0),
    // (1,1,0), (0,1,0) gives (0,0,2), which normalises to (0,0,1); a degenerate face falls back to
    // +z.
    Vec3f nrm(0, 0, 0);
    for (int i = 0; i < n; ++i) {
        const Vec3f &a = coords[i];
        const Vec3f &b = coords[(i + 1) % n];
        nrm.x += (a.y - b.y) * (a.z + b.z);
        nrm.y += (a.z - b.z) * (a.x + b.x);
        nrm.z += (a.x - b.x) * (a.y + b.y);
    }
    const float nsq = nrm.lengthSquared();
    const float nlen = std::sqrt(nsq);
    nrm = (nsq > kTinySq && nlen > 0.0f) ? nrm / nlen : Vec3f(0, 0, 1);
    f->no = nrm;

    // Turn the face's plane onto z = 0.
    const Vec3f axis(nrm.y, -nrm.x, 0.0f);
    // Angle between the normal and +z, clamped so acos stays in range. Rotating by it about n × z
    // brings n onto +z; when n is -z the axis is zero and the quaternion stays the identity.
    const float angle = nrm.z <= -1.0f ? 3.1415927f : (nrm.z >= 1.0f ? 0.0f : std::acos(nrm.z));
    if (angle != 0.0f) {
        double qw = 1, qx = 0, qy = 0, qz = 0;
        const float asq = axis.lengthSquared();
        if (asq > kTinySq) {
            const double s = std::sin(angle / 2.0) / std::sqrt(double(asq));
            qw = std::cos(angle / 2.0);
            qx = s * axis.x;
            qy = s * axis.y;
            qz = s * axis.z;
        }
        // Row-major rotation matrix of the unit quaternion, applied to every corner.
        const float m[9] = {
            float(1 - 2 * (qy * qy + qz * qz)), float(2 * (qx * qy - qw * qz)), float(2 * (qx * qz + qw * qy)),
            float(2 * (qx * qy + qw * qz)), float(1 - 2 * (qx * qx + qz * qz)), float(2 * (qy * qz - qw * qx)),
            float(2 * (qx * qz - qw * qy)), float(2 * (qy * qz + qw * qx)), float(1 - 2 * (qx * qx + qy * qy))};
        for (Vec3f &c : coords)
            c = Vec3f(m[0] * c.x + m[1] * c.y + m[2] * c.z, m[3] * c.x + m[4] * c.y + m[5] * c.z,
                      m[6] * c.x + m[7] * c.y + m[8] * c.z);
    }
    std::vector<P2> P(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        P[k] = P2{coords[k].x, coords[k].y};
    // Twice the signed area by the shoelace formula, positive for counter-clockwise corners: the
    // unit square in order gives 2.
    auto signedArea = [&P, n]() {
        float a = 0.0f;
        for (int k = 0; k < n; ++k)
            a += P[k].x * P[(k + 1) % n].y - P[k].y * P[(k + 1) % n].x;
        return a;
    };
    float A = signedArea();
    if (A < 0.0f) {
        // A face facing -z is not turned and projects clockwise; mirror it so the convexity
        // test below keeps rejecting reflex corners.
        for (P2 &p : P)
            p.x = -p.x;
        A = signedArea();
    }

    // What a corner is as an ear of the rest of the face. Clipping the ear at b (between a and c)
    // changes the triangles of a and c only and takes b away, so a corner keeps its verdict
    // unless it is a or c, or b was the corner found inside its triangle: each clip looks at a
    // few corners again instead of at all of them (quadratic in the corner count, not cubic).
    // A face that passes one vertex twice has no one verdict per vertex: it looks at every
    // corner every time.
    enum : char { Unknown, Ear, NotEar, Blocked };
    // All three are indexed by corner number. scores holds each ear's cosine, and blocks[o] lists
    // the corners whose triangle corner o was found inside.
    std::vector<char> state(static_cast<std::size_t>(n), Unknown);
    std::vector<float> scores(static_cast<std::size_t>(n), 0.0f);
    std::vector<std::vector<int>> blocks(static_cast<std::size_t>(n));
    bool keepVerdicts = true;
    {
        // A vertex met a second time finds its count already set, which turns keepVerdicts off.
        std::vector<char> seen(static_cast<std::size_t>(n), 0);
        BMeshLoop *c = f->l_first;
        for (int k = 0; k < n; ++k, c = c->next)
            keepVerdicts = keepVerdicts && !seen[c->v->head.index]++;
    }

    // Sets state for cand's corner b. It is NotEar when a and c already share an edge, since the
    // split would add a second one, or when b is reflex. It is Blocked, and recorded under the
    // blocking corner, when another corner lies inside triangle abc or on its border. Otherwise it
    // is an Ear with a score.
    auto judge = [&](BMeshFace *face, BMeshLoop *cand) {
        BMeshVert *a = cand->prev->v;
        BMeshVert *b = cand->v;
        BMeshVert *c = cand->next->v;
        const int bi = b->head.index;
        bool joined = false;
        if (BMeshEdge *e = a->e) {
            do {
                joined = joined || e->v1 == c || e->v2 == c;
                e = disk_next(e, a);
            } while (e != a->e);
        }
        if (joined) {
            state[bi] = NotEar;
            return;
        }
        const P2 &pa = P[a->head.index];
        const P2 &pb = P[bi];
        const P2 &pc = P[c->head.index];
        // s is minus the cross product of b - a and c - a, so s < 0 means a, b, c turn
        // counter-clockwise, a convex corner once P runs counter-clockwise. For a = (0,0), b =
        // (1,0), c = (1,1), s = -1.
        const float s = (pb.x - pa.x) * (pa.y - pc.y) + (pa.x - pc.x) * (pa.y - pb.y);
        bool convex = s < 0.0f;
        if (!convex && s == 0.0f &&
            ((pc.x == pa.x && pc.y == pa.y) || (pc.x == pb.x && pc.y == pb.y)))
            convex = true;
        // With a zero projected area, reflex corners are not rejected here.
        if (!convex && A > 0.0f) {
            state[bi] = NotEar;
            return;
        }
        BMeshLoop *o = face->l_first;
        for (int k = 0; k < face->len; ++k, o = o->next) {
            const int oi = o->v->head.index;
            if (oi == a->head.index || oi == bi || oi == c->head.index)
                continue;
            const P2 &q = P[oi];
            const float c1 = cross2(sub(pa, q), sub(pb, q));
            const float c2 = cross2(sub(pb, q), sub(pc, q));
            const float c3 = cross2(sub(pc, q), sub(pa, q));
            // The same sign for all three, zeros included, puts q inside abc or on its border;
            // either one blocks the ear.
            if ((c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0)) {
                state[bi] = Blocked;
                blocks[oi].push_back(bi);
                return;
            }
        }
        state[bi] = Ear;
        // Cosine of the angle at b, so the sharpest ear scores highest: 60 degrees scores 0.5, a
        // right angle 0.
        scores[bi] = dot(unitOrZero(b->co - a->co), unitOrZero(b->co - c->co));
    };

    // Returns the ear with the highest score, or null when no corner is an ear. Only Unknown
    // corners are judged again, unless keepVerdicts is off.
    auto findEar = [&](BMeshFace *face) -> BMeshLoop * {
        BMeshLoop *best = nullptr;
        float bestScore = -kFar;
        BMeshLoop *cand = face->l_first;
        for (int i = 0; i < face->len; ++i, cand = cand->next) {
            const int bi = cand->v->head.index;
            if (!keepVerdicts || state[bi] == Unknown)
                judge(face, cand);
            if (state[bi] == Ear && scores[bi] > bestScore) {
                bestScore = scores[bi];
                best = cand;
            }
        }
        return best;
    };

    BMeshFace *face = f;
    bool fan = false;
    while (face->len > 3) {
        BMeshLoop *ear = findEar(face);
        if (!ear) {
            fan = true;
            break;
        }
        BMeshVert *before = ear->prev->v;
        BMeshVert *clipped = ear->v;
        BMeshVert *after = ear->next->v;
        // The loop goes on with the face split_face returns, which takes the normal of the face
        // being cut.
        BMeshFace *rest = split_face(face, before, after, nullptr);
        if (!rest) {
            std::fprintf(stderr, "%s: triangulator failed to split face! (bmesh internal error)\n",
                         "vrk::BMesh::triangulate_face");
            fan = true;
            break;
        }
        rest->no = face->no;
        if (list)
            list->push_back(rest);
        face = rest;
        // As the verdict rule above says, a and c get new triangles, and corners that only the
        // clipped corner blocked may now be ears.
        state[before->head.index] = Unknown;
        state[after->head.index] = Unknown;
        std::vector<int> &freed = blocks[clipped->head.index];
        for (int k : freed)
            state[k] = Unknown;
        freed.clear();
    }
    if (fan) {
        // Fan fallback: each step cuts from lf's vertex to the vertex two corners on, then carries
        // on from there, until the face lf is on has three corners.
        BMeshLoop *lf = face->l_first;
        while (lf->f->len > 3) {
            BMeshLoop *m = lf->next->next;
            BMeshFace *g = split_face(lf->f, lf->v, m->v, nullptr);
            if (!g) {
                mxTrace("triangle fan step of triangulator failed.\n");
                break;
            }
            if (list)
                list->push_back(g);
            lf = m;
        }
    }
    if (list)
        list->push_back(nullptr);
}

// Triangulates every face in place and renumbers all elements. It then appends x, y, z of each
// vertex to positions, and three vertex numbers per triangle to indices. Vertex numbers count from
// 0, however much positions already held. Does nothing when the face pool does not exist.
void BMesh::triangulate_all(std::vector<float> &positions, std::vector<int> &indices)
{
    if (!m_fpool)
        return;
    BMeshIter it;
    for (BMeshFace *f = first_face(&it); f; f = static_cast<BMeshFace *>(iter_next(&it)))
        triangulate_face(f, nullptr);
    number_elements(NumberVerts | NumberEdges | NumberFaces);
    positions.reserve(positions.size() + 3 * static_cast<std::size_t>(m_totvert));
    for (BMeshVert *v = first_vert(&it); v; v = static_cast<BMeshVert *>(iter_next(&it))) {
        positions.push_back(v->co.x);
        positions.push_back(v->co.y);
        positions.push_back(v->co.z);
    }
    indices.reserve(indices.size() + 3 * static_cast<std::size_t>(m_totface));
    for (BMeshFace *f = first_face(&it); f; f = static_cast<BMeshFace *>(iter_next(&it))) {
        // A face the fan could not cut further is exported as a fan, so that every three indices
        // stay one triangle.
        const BMeshLoop *l0 = f->l_first;
        const BMeshLoop *l = l0->next;
        // A quad l0..l3 gives (0,1,2) and (0,2,3); a triangle gives one triple.
        for (int k = 1; k + 1 < f->len; ++k, l = l->next) {
            indices.push_back(l0->v->head.index);
            indices.push_back(l->v->head.index);
            indices.push_back(l->next->v->head.index);
        }
    }
}

} // namespace vrk
