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
/// The positions a conversion reads (a pack's come from the kept pool): a view of a vector's
/// entries.
class PositionSpan
{
public:
    PositionSpan() = default;
    PositionSpan(const std::vector<Vec3f> &v) : m_data(v.data()), m_size(v.size()) {}
    PositionSpan(const mx::KeptVector<Vec3f> &v) : m_data(v.data()), m_size(v.size()) {}
    const Vec3f *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const Vec3f *begin() const { return m_data; }
    const Vec3f *end() const { return m_data + m_size; }
    const Vec3f &operator[](std::size_t i) const { return m_data[i]; }

private:
    const Vec3f *m_data = nullptr;
    std::size_t m_size = 0;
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
