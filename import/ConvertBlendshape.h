#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/Helpers.h"
#include "core/MathTypes.h"
#include "platform/os/KeptPool.h"

class CFinalFormat;
class CFinalFormatFacepup;
class Item_3d;

// Conversion of a 3D item's mesh and blend shapes into the SDK binary mesh file.

/// Scale positions from the blend-shape envelope (callers always set it).
constexpr int FLAG_HEADROOM = 1;
/// Add the tangent streams "dPds" and "dPdt".
constexpr int FLAG_NEED_NORMAL_MAP = 2;
/// Set by callers; no effect.
constexpr int FLAG_RESERVED_4 = 4;
/// Vertices carry positions only (3 values) instead of position and normal (6).
constexpr int flag_no_normal = 8;

/// The project settings the conversion reads (from MainDataHolder in the editor).
/// One block of a conversion's positions: entry j is at[j] - minus[j], or at[j] without minus;
/// every entry is (0, 0, 0) without at.
struct PositionBlock
{
    const Vec3f *at = nullptr;
    const Vec3f *minus = nullptr;

    Vec3f operator[](std::size_t j) const { return !at ? Vec3f() : minus ? at[j] - minus[j] : at[j]; }
    bool zero() const { return !at; }
};

/// The positions a conversion reads, as blocks of one entry per mesh vertex: the base, then one
/// block per blend shape. Either a view of a vector holding the blocks one after another, or a
/// list of blocks read in place (a pack's, from the row's meshes: a face's shapes are tens of
/// megabytes once written out, most of it fresh memory).
class PositionSpan
{
public:
    PositionSpan() = default;
    PositionSpan(const std::vector<Vec3f> &v) : m_data(v.data()), m_size(v.size()) {}
    PositionSpan(const mx::KeptVector<Vec3f> &v) : m_data(v.data()), m_size(v.size()) {}
    /// Blocks of blockSize entries each, read where they are (the list is not copied).
    PositionSpan(const std::vector<PositionBlock> &blocks, std::size_t blockSize)
        : m_blocks(&blocks), m_size(blocks.size() * blockSize), m_blockSize(blockSize)
    {
    }

    /// Entries in all blocks.
    std::size_t size() const { return m_size; }
    /// Whether the span holds `blocks` blocks of n entries each, the first of them (the base)
    /// stored as it is.
    bool holds(std::size_t n, std::size_t blocks) const
    {
        if (!m_blocks)
            return m_size >= n * blocks;
        return m_blockSize == n && m_blocks->size() >= blocks &&
               (m_blocks->empty() || n == 0 || ((*m_blocks)[0].at && !(*m_blocks)[0].minus));
    }
    /// Block k of n entries (n: the mesh's vertex count, which holds() has checked).
    PositionBlock block(std::size_t k, std::size_t n) const
    {
        return m_blocks ? (*m_blocks)[k] : PositionBlock{m_data + k * n, nullptr};
    }
    /// Entry i counted over the blocks one after another.
    Vec3f operator[](std::size_t i) const
    {
        if (!m_blocks)
            return m_data[i];
        return (*m_blocks)[i / m_blockSize][i % m_blockSize];
    }

private:
    const Vec3f *m_data = nullptr;
    const std::vector<PositionBlock> *m_blocks = nullptr;
    std::size_t m_size = 0;
    std::size_t m_blockSize = 0;
};

/// A 3D row's positions for its conversion: blocks read in place from the row's meshes where a
/// block is one shape (less its reference), written out into memory of their own otherwise.
class PositionBlocks
{
public:
    PositionBlocks() = default;
    /// Blocks of blockSize entries each.
    explicit PositionBlocks(std::size_t blockSize) : m_blockSize(blockSize) {}
    PositionBlocks(PositionBlocks &&) = default;
    PositionBlocks &operator=(PositionBlocks &&) = default;
    PositionBlocks(const PositionBlocks &) = delete;
    PositionBlocks &operator=(const PositionBlocks &) = delete;

    /// A block read in place.
    void add(const PositionBlock &block) { m_blocks.push_back(block); }
    /// A block written out: n entries to fill, zero to start with, valid while this lives.
    Vec3f *addWritten(std::size_t n)
    {
        m_written.emplace_back(n, Vec3f());
        m_blocks.push_back({m_written.back().data(), nullptr});
        return m_written.back().data();
    }

    std::size_t size() const { return m_blocks.size() * m_blockSize; }
    bool empty() const { return size() == 0; }
    Vec3f operator[](std::size_t i) const { return PositionSpan(*this)[i]; }
    operator PositionSpan() const { return PositionSpan(m_blocks, m_blockSize); }

private:
    std::vector<PositionBlock> m_blocks;
    std::vector<mx::KeptVector<Vec3f>> m_written;  // moving the list keeps each block's storage
    std::size_t m_blockSize = 0;
};

struct ConvertSettings
{
    /// ProjectType; 4 (Avix) takes the mesh's stored normals.
    int projectType = 0;
    /// Only printed.
    std::string templateName;
    /// 1: textures become ".ktx"; otherwise ".webp".
    int textureFormat = 0;
};

/// How many threads a conversion may use for blend shapes and tangent frames (0, the default: the
/// tangent frames on half the cores, at most four, the blend shapes meanwhile on the other cores,
/// at most eight in all). Process-wide; the bytes converted do not depend on it.
void setConvertThreads(int count);

/// The settings of the open project in MainDataHolder.
ConvertSettings currentConvertSettings();

/// A converted vertex: one distinct (vertex, texture coordinate, normal) index triple.
struct SplitVertex
{
    int v = 0;
    int vt = 0;
    int vn = 0;
};

/// The triple's number in list; a new triple is appended to list and entered in keyMap under
/// "_v_vt_vn_" (stored as number + 1).
int getSplitVertex(std::map<std::string, int> &keyMap, std::vector<SplitVertex> &list,
                   const SplitVertex &triple);

/// The point through m with the perspective divide (w below 1e-6 in magnitude counts as 1).
Vec3f transformPoint(const Mat4f &m, const Vec3f &p);

/// Appends the item's mesh to format as one drawcall. positions holds M x n entries (n mesh
/// vertices, M = blend shapes + 1): the base positions, then per blend shape the offsets from the
/// base. namedArrays are extra streams indexed by texture-coordinate index. flags: FLAG_HEADROOM,
/// FLAG_NEED_NORMAL_MAP, flag_no_normal. A null item or mesh does nothing; a mesh the conversion
/// cannot take (indices out of range, corners without normal or texture coordinate, too few
/// positions) prints why and appends nothing. Returns true when a drawcall was appended.
bool ConvertBlendshape(CFinalFormat &format, Item_3d *item, int bsCount,
                       PositionSpan positions,
                       const std::vector<NamedArray> &namedArrays, int flags,
                       const ConvertSettings &settings);
/// The same with the settings of the open project.
bool ConvertBlendshape(CFinalFormat &format, Item_3d *item, int bsCount,
                       PositionSpan positions,
                       const std::vector<NamedArray> &namedArrays, int flags);

/// The face-puppet variant: positions holds absolute shape positions; the expression count
/// (blend shapes + 1) must be 47 per face puppet; meshes of more than 65536 vertices are refused
/// (their vertex numbers do not fit the 16-bit offset lists). Returns true when a drawcall was
/// appended.
bool ConvertBlendshapeFacepup(CFinalFormatFacepup &format, Item_3d *item, int bsCount,
                              PositionSpan positions,
                              const std::vector<NamedArray> &namedArrays, int flags,
                              const ConvertSettings &settings);
bool ConvertBlendshapeFacepup(CFinalFormatFacepup &format, Item_3d *item, int bsCount,
                              PositionSpan positions,
                              const std::vector<NamedArray> &namedArrays, int flags);
