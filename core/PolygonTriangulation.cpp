#include "core/PolygonTriangulation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace vrk {

namespace {

thread_local std::uint64_t t_steps = 0;

using Pt = PolygonPoint;

/// Twice the signed area of abc: positive when a, b, c turn counter-clockwise.
inline double orient(const Pt &a, const Pt &b, const Pt &c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

enum class Kind : char { Start, End, Split, Merge, Regular };

/// The polygon turned counter-clockwise: corner k of the work is corner id[k] of the caller.
class Triangulator
{
public:
    explicit Triangulator(std::vector<Pt> pts)
        : m_p(std::move(pts)), m_n(static_cast<int>(m_p.size()))
    {
    }

    bool run(std::vector<int> &tris)
    {
        rankCorners();
        std::vector<std::pair<int, int>> diagonals;
        if (!makeMonotone(diagonals))
            return false;
        std::vector<std::vector<int>> pieces;
        if (!splitPieces(diagonals, pieces))
            return false;
        tris.reserve(3 * static_cast<std::size_t>(m_n - 2));
        for (const std::vector<int> &piece : pieces)
            if (!cutMonotone(piece, tris))
                return false;
        return static_cast<int>(tris.size()) == 3 * (m_n - 2);
    }

private:
    int next(int v) const { return v + 1 == m_n ? 0 : v + 1; }
    int prev(int v) const { return v == 0 ? m_n - 1 : v - 1; }
    /// Sweep order: higher y first, then smaller x, then the corner number (a total order).
    bool above(int a, int b) const { return m_rank[a] < m_rank[b]; }

    void rankCorners()
    {
        std::vector<int> order(static_cast<std::size_t>(m_n));
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            ++t_steps;
            if (m_p[a].y != m_p[b].y)
                return m_p[a].y > m_p[b].y;
            if (m_p[a].x != m_p[b].x)
                return m_p[a].x < m_p[b].x;
            return a < b;
        });
        m_order = order;
        m_rank.assign(static_cast<std::size_t>(m_n), 0);
        for (int k = 0; k < m_n; ++k)
            m_rank[order[k]] = k;
    }

    /// The sweep's edges are those going down from their corner (edge v runs from v to v + 1):
    /// on them the inside lies to the right. Keys below zero are corners looked up among them.
    struct EdgeOrder
    {
        const Triangulator *t;
        bool operator()(int a, int b) const
        {
            ++t_steps;
            const std::vector<Pt> &p = t->m_p;
            if (a < 0) {
                const int v = -1 - a;   // corner v is left of edge b
                return orient(p[b], p[t->next(b)], p[v]) < 0;
            }
            if (b < 0) {
                const int v = -1 - b;   // edge a is left of corner v
                return orient(p[a], p[t->next(a)], p[v]) > 0;
            }
            if (a == b)
                return false;
            // The edge that came later is placed by where it starts (or, when it starts on the
            // other edge's line, by where it ends).
            const bool aLater = t->m_rank[a] > t->m_rank[b];
            const int early = aLater ? b : a;
            const int late = aLater ? a : b;
            double o = orient(p[early], p[t->next(early)], p[late]);
            if (o == 0)
                o = orient(p[early], p[t->next(early)], p[t->next(late)]);
            if (o == 0)
                return a < b;
            // o > 0: the later edge lies right of the earlier one.
            return aLater ? o < 0 : o > 0;
        }
    };
    using Status = std::set<int, EdgeOrder>;

    Kind kindOf(int v) const
    {
        const int p = prev(v), q = next(v);
        const bool pAbove = above(p, v), qAbove = above(q, v);
        const bool convex = orient(m_p[p], m_p[v], m_p[q]) > 0;
        if (!pAbove && !qAbove)
            return convex ? Kind::Start : Kind::Split;
        if (pAbove && qAbove)
            return convex ? Kind::End : Kind::Merge;
        return Kind::Regular;
    }

    bool makeMonotone(std::vector<std::pair<int, int>> &diagonals)
    {
        std::vector<Kind> kind(static_cast<std::size_t>(m_n));
        for (int v = 0; v < m_n; ++v)
            kind[v] = kindOf(v);
        Status status(EdgeOrder{this});
        std::vector<Status::iterator> where(static_cast<std::size_t>(m_n), status.end());
        std::vector<char> present(static_cast<std::size_t>(m_n), 0);
        std::vector<int> helper(static_cast<std::size_t>(m_n), -1);

        auto insert = [&](int e, int v) {
            auto [it, fresh] = status.insert(e);
            if (!fresh)
                return false;
            where[e] = it;
            present[e] = 1;
            helper[e] = v;
            return true;
        };
        // Ends edge e at corner v, joining v to a merge corner left as e's helper.
        auto finish = [&](int e, int v) {
            if (!present[e])
                return false;
            if (kind[helper[e]] == Kind::Merge)
                diagonals.emplace_back(v, helper[e]);
            status.erase(where[e]);
            present[e] = 0;
            return true;
        };
        // The edge directly left of corner v.
        auto leftOf = [&](int v) {
            auto it = status.lower_bound(-1 - v);
            if (it == status.begin())
                return -1;
            return *--it;
        };

        for (int v : m_order) {
            ++t_steps;
            switch (kind[v]) {
            case Kind::Start:
                if (!insert(v, v))
                    return false;
                break;
            case Kind::End:
                if (!finish(prev(v), v))
                    return false;
                break;
            case Kind::Split: {
                const int e = leftOf(v);
                if (e < 0)
                    return false;
                diagonals.emplace_back(v, helper[e]);
                helper[e] = v;
                if (!insert(v, v))
                    return false;
                break;
            }
            case Kind::Merge: {
                if (!finish(prev(v), v))
                    return false;
                const int e = leftOf(v);
                if (e < 0)
                    return false;
                if (kind[helper[e]] == Kind::Merge)
                    diagonals.emplace_back(v, helper[e]);
                helper[e] = v;
                break;
            }
            case Kind::Regular:
                if (above(prev(v), v)) {
                    // The boundary goes down through v: the inside is on its right.
                    if (!finish(prev(v), v) || !insert(v, v))
                        return false;
                } else {
                    const int e = leftOf(v);
                    if (e < 0)
                        return false;
                    if (kind[helper[e]] == Kind::Merge)
                        diagonals.emplace_back(v, helper[e]);
                    helper[e] = v;
                }
                break;
            }
        }
        return status.empty();
    }

    /// Walks the faces the boundary and the diagonals make, each counter-clockwise: from every
    /// corner the walk takes the first way out clockwise from the way it came in.
    bool splitPieces(const std::vector<std::pair<int, int>> &diagonals, std::vector<std::vector<int>> &pieces)
    {
        // Ways out of each corner: the boundary first, then the diagonals, by angle when several.
        std::vector<int> count(static_cast<std::size_t>(m_n) + 1, 1);
        for (const auto &[a, b] : diagonals) {
            if (a == b)
                return false;
            ++count[a];
            ++count[b];
        }
        std::vector<int> first(static_cast<std::size_t>(m_n) + 1, 0);
        for (int v = 0; v < m_n; ++v)
            first[v + 1] = first[v] + count[v];
        const int halfEdges = first[m_n];
        std::vector<int> to(static_cast<std::size_t>(halfEdges));
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (int v = 0; v < m_n; ++v)
            to[fill[v]++] = next(v);
        for (const auto &[a, b] : diagonals) {
            to[fill[a]++] = b;
            to[fill[b]++] = a;
        }
        std::vector<double> angle(static_cast<std::size_t>(halfEdges), 0.0);
        for (int v = 0; v < m_n; ++v) {
            if (count[v] == 1)
                continue;
            std::vector<std::pair<double, int>> ways;
            for (int h = first[v]; h < first[v + 1]; ++h)
                ways.emplace_back(std::atan2(m_p[to[h]].y - m_p[v].y, m_p[to[h]].x - m_p[v].x), to[h]);
            std::sort(ways.begin(), ways.end());
            t_steps += ways.size();
            for (std::size_t k = 0; k < ways.size(); ++k) {
                angle[first[v] + static_cast<int>(k)] = ways[k].first;
                to[first[v] + static_cast<int>(k)] = ways[k].second;
            }
        }
        // The way out of w after arriving from u.
        auto wayOut = [&](int u, int w) {
            if (count[w] == 1)
                return first[w];
            const double back = std::atan2(m_p[u].y - m_p[w].y, m_p[u].x - m_p[w].x);
            const auto b = angle.begin() + first[w];
            const auto e = angle.begin() + first[w + 1];
            auto it = std::lower_bound(b, e, back);   // first angle >= back
            t_steps += static_cast<std::uint64_t>(count[w]);
            if (it == b)
                it = e;
            return static_cast<int>(it - angle.begin()) - 1;
        };
        std::vector<int> from(static_cast<std::size_t>(halfEdges));
        for (int v = 0; v < m_n; ++v)
            for (int h = first[v]; h < first[v + 1]; ++h)
                from[h] = v;
        std::vector<char> walked(static_cast<std::size_t>(halfEdges), 0);
        for (int start = 0; start < halfEdges; ++start) {
            if (walked[start])
                continue;
            std::vector<int> piece;
            int h = start;
            while (!walked[h]) {
                ++t_steps;
                walked[h] = 1;
                piece.push_back(from[h]);
                if (static_cast<int>(piece.size()) > m_n)
                    return false;
                h = wayOut(from[h], to[h]);
            }
            if (h != start || piece.size() < 3)
                return false;
            pieces.push_back(std::move(piece));
        }
        return pieces.size() == diagonals.size() + 1;
    }

    /// Emits abc turned counter-clockwise.
    void emit(int a, int b, int c, std::vector<int> &tris) const
    {
        if (orient(m_p[a], m_p[b], m_p[c]) < 0)
            std::swap(b, c);
        tris.insert(tris.end(), {a, b, c});
    }

    /// Cuts a piece monotone in y (corners counter-clockwise) into triangles.
    bool cutMonotone(const std::vector<int> &piece, std::vector<int> &tris)
    {
        const int m = static_cast<int>(piece.size());
        int top = 0, bottom = 0;
        for (int k = 1; k < m; ++k) {
            if (above(piece[k], piece[top]))
                top = k;
            if (above(piece[bottom], piece[k]))
                bottom = k;
        }
        // Merge the two chains by sweep order: forward from the top runs down the left chain,
        // backward from the top down the right one.
        std::vector<std::pair<int, bool>> sorted;   // corner, on the left chain
        sorted.reserve(static_cast<std::size_t>(m));
        sorted.emplace_back(piece[top], true);
        int l = (top + 1) % m, r = (top + m - 1) % m;
        while (static_cast<int>(sorted.size()) < m) {
            ++t_steps;
            const bool takeLeft = l != bottom && (r == bottom || above(piece[l], piece[r]));
            if (l == bottom && r == bottom) {
                sorted.emplace_back(piece[bottom], true);
                break;
            }
            if (takeLeft) {
                if (!sorted.empty() && above(piece[l], sorted.back().first))
                    return false;   // not monotone
                sorted.emplace_back(piece[l], true);
                l = (l + 1) % m;
            } else {
                if (!sorted.empty() && above(piece[r], sorted.back().first))
                    return false;
                sorted.emplace_back(piece[r], false);
                r = (r + m - 1) % m;
            }
        }
        if (static_cast<int>(sorted.size()) != m)
            return false;
        if (m == 3) {
            emit(sorted[0].first, sorted[1].first, sorted[2].first, tris);
            return true;
        }
        std::vector<std::pair<int, bool>> stack{sorted[0], sorted[1]};
        for (int j = 2; j + 1 < m; ++j) {
            const auto [u, left] = sorted[j];
            if (left != stack.back().second) {
                for (std::size_t k = stack.size() - 1; k > 0; --k) {
                    ++t_steps;
                    emit(u, stack[k].first, stack[k - 1].first, tris);
                }
                const auto last = stack.back();
                stack.assign({last, sorted[j]});
            } else {
                auto last = stack.back();
                stack.pop_back();
                while (!stack.empty()) {
                    ++t_steps;
                    const double o = orient(m_p[stack.back().first], m_p[last.first], m_p[u]);
                    if (!(left ? o > 0 : o < 0))
                        break;
                    emit(u, last.first, stack.back().first, tris);
                    last = stack.back();
                    stack.pop_back();
                }
                stack.push_back(last);
                stack.push_back(sorted[j]);
            }
        }
        const int u = sorted[m - 1].first;
        for (std::size_t k = stack.size() - 1; k > 0; --k) {
            ++t_steps;
            emit(u, stack[k].first, stack[k - 1].first, tris);
        }
        return true;
    }

    std::vector<Pt> m_p;
    int m_n;
    std::vector<int> m_rank;
    std::vector<int> m_order;
};

} // namespace

bool triangulateSimplePolygon(const std::vector<PolygonPoint> &corners, std::vector<int> &tris)
{
    tris.clear();
    const int n = static_cast<int>(corners.size());
    if (n < 3)
        return false;
    double twiceArea = 0, scale = 0;
    for (int k = 0; k < n; ++k) {
        const Pt &a = corners[k];
        const Pt &b = corners[k + 1 == n ? 0 : k + 1];
        twiceArea += a.x * b.y - a.y * b.x;
        scale += std::fabs(a.x * b.y) + std::fabs(a.y * b.x);
    }
    if (!std::isfinite(twiceArea) || twiceArea == 0)
        return false;
    // Work counter-clockwise; id maps the work's corners back.
    const bool reversed = twiceArea < 0;
    std::vector<int> id(static_cast<std::size_t>(n));
    std::vector<Pt> pts(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        id[k] = reversed ? n - 1 - k : k;
        pts[k] = corners[id[k]];
    }
    Triangulator t(std::move(pts));
    std::vector<int> work;
    if (!t.run(work))
        return false;
    // The triangles must cover the polygon's area exactly once: one outside the outline or two
    // overlapping would add to the sum.
    double sum = 0;
    for (std::size_t k = 0; k + 2 < work.size(); k += 3)
        sum += orient(corners[id[work[k]]], corners[id[work[k + 1]]], corners[id[work[k + 2]]]);
    if (std::fabs(sum - std::fabs(twiceArea)) > 1e-9 * scale + 1e-12 * n * scale)
        return false;
    tris.resize(work.size());
    for (std::size_t k = 0; k + 2 < work.size(); k += 3) {
        // Reversed work triangles turn the caller's way once two corners are swapped.
        tris[k] = id[work[k]];
        tris[k + 1] = id[work[reversed ? k + 2 : k + 1]];
        tris[k + 2] = id[work[reversed ? k + 1 : k + 2]];
    }
    return true;
}

std::uint64_t polygonTriangulationSteps()
{
    return t_steps;
}

} // namespace vrk
