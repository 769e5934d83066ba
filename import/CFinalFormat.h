#pragma once

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "core/ObjMesh.h"

// The SDK's binary mesh file: a pair <path>.bin (raw sections, one after the other, little-endian,
// no header) and <path>.json (where each section lies and one "drawcall" record per mesh).
// Mesh conversions append to a format object; Save writes both files.

/// The file's quantisation of a scaled value: floor(x + 0.5) clamped to -32767..32767 (never
/// -32768); NaN becomes 0.
inline std::int16_t quantizeInt16(float scaled)
{
    const double r = static_cast<double>(scaled) + 0.5;
    if (!(r == r))
        return 0;
    // floor(r) clamped: every r from 32767 up floors to at least 32767, every r below -32766 to
    // at most -32767.
    if (r >= 32767.0)
        return 32767;
    if (r < -32766.0)
        return -32767;
    // In between, truncation is the floor but for negative non-integers, one above it.
    int t = static_cast<int>(r);
    if (static_cast<double>(t) > r)
        --t;
    return static_cast<std::int16_t>(t);
}

/// One extra per-vertex stream stored in vbo_static: `channels` floats per vertex.
struct AltStream
{
    std::string name;
    /// Byte offset of the stream in vbo_static.
    std::int32_t ofs = 0;
    /// Floats per vertex.
    std::int32_t channels = 0;
};

/// The record of one converted mesh: where its data lies in each section and how to decode it.
/// Copies are deep.
struct FinalDrawcall
{
    /// Byte offset of the first position value: in vbo_dyn when dynamic, else in vbo_static.
    std::int32_t ofs_PN = 0;
    /// Byte offset in vbo_static of the texture coordinates.
    std::int32_t ofs_st = 0;
    /// Byte offset in ebo of the first index.
    std::int32_t ofs_ebo = 0;
    /// Triangles in the dynamic index list.
    std::int32_t dyn_ebo_count = 0;
    /// Triangles in the static index list (stored after the dynamic one).
    std::int32_t static_ebo_count = 0;
    /// Triangles of the mesh.
    std::int32_t count = 0;
    /// Face-puppet layout: index (int32 elements) of the first entry in bs_ranges; 0 otherwise.
    std::int32_t facepup_range_start = 0;
    /// Vertices of the mesh.
    std::int32_t vert_count = 0;
    // The flag word: bits 0-28 p_bs_padd_ranges, bit 29 is_ebo_32bit, bit 30 is_eye, bit 31
    // is_dynamic. Read and written as one word through flagWord()/setFlagWord().
    /// Index (int32 elements) of the mesh's first entry in bs_padd_ranges.
    std::uint32_t p_bs_padd_ranges = 0;
    bool is_ebo_32bit = false;
    bool is_eye = false;
    bool is_dynamic = false;
    /// Mesh centre.
    float P_center[3] = {0.0f, 0.0f, 0.0f};
    /// Per-axis extents: position = int16 * scale / 32767 (1.0 in the face-puppet layout).
    float scales[3] = {0.0f, 0.0f, 0.0f};
    std::vector<AltStream> alt_streams;
    /// 3 values or empty.
    std::vector<float> translate;
    /// 9 values or empty.
    std::vector<float> rotate;
    /// 16 values or empty.
    std::vector<float> transform;
    /// 3 values or empty.
    std::vector<float> scale;
    /// Minimum corner then maximum corner, or empty.
    std::vector<float> bounding;
    /// Per blend-shape slot, (channel, weight x 10) pairs.
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> coefmap;
    /// Blend-shape count given to the conversion.
    std::int32_t bs_count = 0;
    /// 1 when each vertex holds a normal after its position (6 values), 0 for positions only.
    std::int32_t isPN = 0;
    /// Only Kd, Ka[0], Ks[0], Ns and the texture file name reach the file.
    ObjMaterial mat;
    std::string name;

    static constexpr std::uint32_t kPaddRangesMask = 0x1FFFFFFFu;

    /// The packed flag word.
    std::uint32_t flagWord() const;
    void setFlagWord(std::uint32_t word);

    /// The drawcall's text in the index; blendShapeNum plus the number of coefficient pairs
    /// becomes "blendshapenum".
    std::string toJson(int blendShapeNum) const;
};

/// Index-text entry of one section, its raw bytes appended to bin; offset is the running byte
/// offset (in and out). Returns false when the running offset would pass 2^31 - 1.
bool writeSectionI16(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<std::int16_t> &section);
bool writeSectionU16(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<std::uint16_t> &section);
bool writeSectionI32(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<std::int32_t> &section);
bool writeSectionF32(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<float> &section);

/// Reads the section named key of a parsed index out of the bytes of the .bin file. A missing key
/// leaves the section unchanged and succeeds. A value that is not [offset, byte length] with
/// non-negative integers, or a range outside the bytes, fails with a message in error (the
/// section is then unchanged).
bool readSectionI16(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<std::int16_t> &section, std::string *error = nullptr);
bool readSectionU16(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<std::uint16_t> &section, std::string *error = nullptr);
bool readSectionI32(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<std::int32_t> &section, std::string *error = nullptr);
bool readSectionF32(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<float> &section, std::string *error = nullptr);

/// Reads one entry of "drawcalls" as the re-quantisation needs it: name, offsets, counts, the
/// flag bits, P_center, scales, alt_streams and the material's Kd, Ka, Ks, Ns and tex. Other keys
/// are not read. False with a message when a required key is missing or of the wrong type.
bool readDrawcall(const rapidjson::Value &value, FinalDrawcall &dc, std::string *error = nullptr);

/// Writes bytes to path through a temporary file beside it, renamed over path once complete.
/// False (path untouched) when any step fails.
bool writeFileReplacing(const std::string &path, std::string_view bytes);

/// The normal layout: 16-bit quantised vertices with blend-shape delta runs.
class CFinalFormat
{
public:
    CFinalFormat();

    /// Empties the six sections and the drawcalls.
    void clear();

    /// Pads vbo_dyn and bs_deltas with zeros to multiples of 8 elements (kept in the object).
    void padDynamicSections();
    /// Pads, then composes the .bin bytes and the index text in memory. False when the sections
    /// pass 2 GiB (the index offsets are 32-bit).
    bool serialize(std::string &bin, std::string &json, int blendShapeNum);
    /// Writes <path>.bin (replaced, never appended to) and <path>.json, each through a temporary
    /// file renamed over the old one. Returns false, with a console line, when a file could not
    /// be written.
    bool Save(const std::string &path, int blendShapeNum);

    /// Reads a saved file back from its index text and .bin bytes (the sections and, for each
    /// drawcall, the keys readDrawcall reads). On failure the object is unchanged and error
    /// holds the reason.
    bool load(std::string_view json, std::string_view bin, std::string *error = nullptr);

    std::vector<std::int16_t> vbo_dyn;
    std::vector<std::int16_t> bs_deltas;
    /// Three int32 per run: byte offset in vbo_dyn, byte offset in bs_deltas, value count.
    std::vector<std::int32_t> bs_add_ranges;
    /// Per blend shape the index of its first run descriptor, plus a closing entry per mesh.
    std::vector<std::int32_t> bs_padd_ranges;
    std::vector<float> vbo_static;
    /// Triangle indices; a 32-bit index is two uint16, low half first.
    std::vector<std::uint16_t> ebo;
    std::string path = ".";
    std::vector<FinalDrawcall> drawcalls;
};

/// The face-puppet layout: float vertices with per-vertex blend-shape offsets.
class CFinalFormatFacepup
{
public:
    CFinalFormatFacepup();

    void clear();
    /// Composes the .bin bytes and the index text (each drawcall with its own bs_count).
    bool serialize(std::string &bin, std::string &json) const;
    /// Writes <path>.bin and <path>.json as CFinalFormat::Save does.
    bool Save(const std::string &path);

    /// Positions, 3 floats per vertex.
    std::vector<float> vbo_dyn;
    /// 3 floats per moved vertex.
    std::vector<float> bs_deltas;
    /// Vertex number of each moved vertex.
    std::vector<std::uint16_t> bs_idx;
    /// Per expression (first index in bs_idx, moved vertex count).
    std::vector<std::int32_t> bs_ranges;
    std::vector<float> vbo_static;
    std::vector<std::uint16_t> ebo;
    std::string path = ".";
    std::vector<FinalDrawcall> drawcalls;
};
