#pragma once

// How a bundle's meshes and animations are counted against the limits of BundleLimits.h: the
// preview's reader counts with these (the packer reads its zips with that reader, and checks an
// animation bundle's keys with animationKeyFloats). Header only.

#include "platform/tavo/BundleLimits.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavo {

/// An integer member of a descriptor as the reader takes it: a finite number below 1e9 in size,
/// else fallback.
inline int descriptorInt(const rapidjson::Value &o, const char *key, int fallback = 0)
{
    if (!o.IsObject() || !o.HasMember(key) || !o[key].IsNumber())
        return fallback;
    const double v = o[key].GetDouble();
    return v == v && v < 1e9 && v > -1e9 ? static_cast<int>(v) : fallback;
}

/// The section key of a mesh file's .bin that its .json lists as [offset, length]; an absent
/// section is empty. False when the entry is malformed or leaves the file.
template <typename T>
bool binSection(const std::string &bin, const rapidjson::Value &idx, const char *key, std::vector<T> &out)
{
    out.clear();
    if (!idx.HasMember(key))
        return true;
    const auto &v = idx[key];
    if (!v.IsArray() || v.Size() != 2 || !v[0].IsUint64() || !v[1].IsUint64())
        return false;
    const std::uint64_t ofs = v[0].GetUint64(), len = v[1].GetUint64();
    if (ofs > bin.size() || len > bin.size() - ofs)
        return false;
    out.resize(static_cast<std::size_t>(len / sizeof(T)));
    if (!out.empty())
        std::memcpy(out.data(), bin.data() + ofs, out.size() * sizeof(T));
    return true;
}

/// The vertices and triangles of one drawcall (0 for a drawcall that is skipped).
struct DrawcallSize
{
    long long vertices = 0, triangles = 0;
    int comps = 3;  ///< 6 with normals

    explicit DrawcallSize(const rapidjson::Value &d)
    {
        vertices = descriptorInt(d, "vert_count");
        triangles = static_cast<long long>(descriptorInt(d, "dyn_ebo_count")) + descriptorInt(d, "static_ebo_count");
        comps = descriptorInt(d, "isPN") ? 6 : 3;
        if (vertices <= 0 || triangles <= 0)
            vertices = triangles = 0;
    }
    bool skipped() const { return vertices == 0; }
    /// Positions, normals, texture coordinates and indices decoded.
    long long decodedBytes() const { return vertices * (comps == 6 ? 32LL : 20LL) + 12LL * triangles; }
};

/// The blend-shape runs of one dynamic drawcall. Shape k's runs are listed from entry first + k of
/// the per-drawcall list up to the next entry; each run is three numbers: the byte offset in the
/// dynamic vertex data where it applies, the byte offset of its deltas and the count of 16-bit
/// values. Runs that leave the drawcall or the delta table are skipped.
struct ShapeRuns
{
    const std::vector<std::int32_t> &add, &padd;
    std::int64_t deltaCount = 0;
    std::int64_t first = 0, count = 0, base = 0, values = 0;

    ShapeRuns(const rapidjson::Value &d, long long vertices, int comps, std::int64_t deltas,
              const std::vector<std::int32_t> &addRanges, const std::vector<std::int32_t> &paddRanges)
        : add(addRanges), padd(paddRanges), deltaCount(deltas)
    {
        first = descriptorInt(d, "p_bs_padd_ranges");
        count = descriptorInt(d, "bs_count");
        base = descriptorInt(d, "ofs_PN") / 2;
        values = static_cast<std::int64_t>(vertices) * comps;
    }
    bool none() const { return first < 0 || count <= 0; }
    /// The shapes that are listed (at most count).
    std::int64_t listed() const
    {
        return std::max<std::int64_t>(0, std::min<std::int64_t>(count, static_cast<std::int64_t>(padd.size()) - first));
    }
    /// The runs of shape k: [a, b) in steps of three.
    void runsOf(std::int64_t k, std::int64_t &a, std::int64_t &b) const
    {
        a = std::max<std::int64_t>(0, padd[static_cast<std::size_t>(first + k)]);
        b = first + k + 1 < static_cast<std::int64_t>(padd.size()) ? padd[static_cast<std::size_t>(first + k + 1)]
                                                                   : static_cast<std::int64_t>(add.size());
        b = std::min<std::int64_t>(b, static_cast<std::int64_t>(add.size()));
    }
    /// The values run r moves within the drawcall, where they go and where they come from; -1
    /// when the run leaves the delta table.
    std::int64_t spanOf(std::int64_t r, std::int64_t &at, std::int64_t &src) const
    {
        at = add[static_cast<std::size_t>(r)] / 2 - base;
        src = add[static_cast<std::size_t>(r + 1)] / 2;
        const std::int64_t n = add[static_cast<std::size_t>(r + 2)];
        if (n <= 0 || at < 0 || src < 0 || src + n > deltaCount)
            return -1;
        return std::max<std::int64_t>(0, std::min(n, values - at));
    }
    /// Adds what the shapes look at (every run and every value it moves) to looked; false as soon
    /// as it passes kMaxShapeValues. Runs may name the same deltas again and again: this is
    /// counted before any of them is copied.
    bool look(long long &looked) const
    {
        for (std::int64_t k = 0; k < listed(); ++k) {
            std::int64_t a = 0, b = 0, at = 0, src = 0;
            runsOf(k, a, b);
            for (std::int64_t r = a; r + 2 < b; r += 3) {
                looked += 1 + std::max<std::int64_t>(0, spanOf(r, at, src));
                if (looked > kMaxShapeValues)
                    return false;
            }
        }
        return true;
    }
    /// The non-zero values shape k moves (each decoded to 8 bytes).
    long long moved(std::int64_t k, const std::vector<std::int16_t> &deltas) const
    {
        std::int64_t a = 0, b = 0;
        runsOf(k, a, b);
        long long n = 0;
        for (std::int64_t r = a; r + 2 < b; r += 3) {
            std::int64_t at = 0, src = 0;
            const std::int64_t span = spanOf(r, at, src);
            for (std::int64_t i = 0; i < span; ++i)
                n += deltas[static_cast<std::size_t>(src + i)] != 0;
        }
        return n;
    }
};

/// The key values an animation of frames x bones holds (0 when it is skipped).
inline long long animationKeyFloats(int frames, int bones)
{
    return frames <= 0 || bones <= 0 ? 0 : static_cast<long long>(frames) * bones * 8;
}

} // namespace tavo
