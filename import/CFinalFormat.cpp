/*
 * Turns mesh data into a pair of files and reads the pair back: a .bin of raw sections laid end to
 * end, and a .json index that gives each section's byte offset and byte length plus one record per
 * drawcall. serializeInto pads the dynamic sections, then passes each section through
 * writeSection, which appends the index entry and moves a running offset forward, and then appends
 * each drawcall's toJson text. CFinalFormat::Save collects the bytes as views into the member
 * vectors, and serialize copies them into one string. savePair writes both files under temporary
 * names and then renames them into place. load parses the index into a scratch object with
 * readSection and readDrawcall, and replaces the members only once every part has succeeded.
 */
#include "import/CFinalFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"

// readSection and writeSection copy float sections byte for byte, so a float must be exactly the
// 4-byte value the file stores.
static_assert(sizeof(float) == 4, "the file stores IEEE single floats");

namespace {

/// "%f" of a float in the C locale. A non-finite value (which JSON cannot hold) is written as 0.
std::string fmtF(double value)
{
    // JSON has no literal for NaN or infinity, so such a value becomes 0 and the index stays
    // parseable.
    if (!std::isfinite(value))
        value = 0.0;
    return doubleToString(value);
}

std::string fmtD(std::int32_t value) { return std::to_string(value); }

/// The texture's file name without its folder, or "white.png" without texture.
std::string textureFileName(const std::string &texture)
{
    // Only the last path part is kept. For "a/b\\c.png" the '/' is found first and "b\\c.png" is
    // returned; a backslash is searched for only when there is no slash.
    if (texture.empty())
        return "white.png";
    std::size_t p = texture.find_last_of('/');
    if (p == std::string::npos)
        p = texture.find_last_of('\\');
    return p == std::string::npos ? texture : texture.substr(p + 1);
}

// Writes ",\n\"key\":[...]" after the text built so far. An empty vector writes no key at all. n
// is the fixed length of the list, and 0 means use the vector's own length.
void appendList(std::string &s, const char *key, const std::vector<float> &values, size_t n)
{
    if (values.empty())
        return;
    s += ",\n\"";
    s += key;
    s += "\":[";
    // A fixed-size list shorter than its size is padded with zeros rather than read past its end.
    const size_t count = n ? n : values.size();
    for (size_t i = 0; i < count; ++i) {
        if (i)
            s += ",";
        // Values past n are dropped, so a 10-value rotate still writes 9. A 4-value rotate writes
        // its 4 values and then 5 zeros.
        s += fmtF(i < values.size() ? values[i] : 0.0f);
    }
    s += "]";
}

/// The bytes of a file as pieces written one after the other.
using Pieces = std::vector<std::string_view>;

// The string overload copies the bytes now. The Pieces overload below only records a view, so the
// source vector must stay alive and unchanged until the pieces are written out.
void appendBytes(std::string &bin, const char *bytes, size_t count) { bin.append(bytes, count); }
void appendBytes(Pieces &bin, const char *bytes, size_t count) { bin.emplace_back(bytes, count); }

// The index entry is appended before the overflow check, so on failure index already holds the
// entry; callers then drop the whole index. The byte count is computed in 64 bits so size *
// sizeof(T) cannot wrap. Example: offset 0 and 16 int16 values give "ofs_vbo_dyn":[0,32], and
// offset becomes 32.
template <typename T, typename Sink>
bool writeSection(Sink &bin, std::string &index, std::int32_t &offset, const std::string &key,
                  const std::vector<T> &section)
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(section.size()) * sizeof(T);
    index += "\"" + key + "\":[" + fmtD(offset) + "," + std::to_string(bytes) + "],\n";
    const std::uint64_t next = static_cast<std::uint64_t>(offset) + bytes;
    if (next > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    offset = static_cast<std::int32_t>(next);
    // The host is little-endian, as the file is: the elements go out as they lie in memory.
    if (bytes)
        appendBytes(bin, reinterpret_cast<const char *>(section.data()), static_cast<size_t>(bytes));
    return true;
}

// A missing key, or an index that is not an object, leaves section as it was. The trailing bytes
// of a length that is not a multiple of sizeof(T) are dropped: 7 bytes for int16 give 3 elements.
template <typename T>
bool readSection(std::string_view bin, const rapidjson::Value &index, const char *key,
                 std::vector<T> &section, std::string *error)
{
    if (!index.IsObject() || !index.HasMember(key))
        return true;
    const rapidjson::Value &v = index[key];
    if (!v.IsArray() || v.Size() != 2 || !v[0].IsInt64() || !v[1].IsUint64() ||
        v[0].GetInt64() < 0) {
        if (error)
            *error = std::string("bad section entry \"") + key + "\"";
        return false;
    }
    const std::uint64_t ofs = static_cast<std::uint64_t>(v[0].GetInt64());
    const std::uint64_t len = v[1].GetUint64();
    // ofs is tested first, so bin.size() - ofs cannot underflow. Comparing len to that difference,
    // rather than computing ofs + len, avoids a sum that could overflow.
    if (ofs > bin.size() || len > bin.size() - ofs) {
        if (error)
            *error = stringFormat("section \"%s\" [%llu, %llu] lies outside the %zu-byte file", key,
                                  static_cast<unsigned long long>(ofs),
                                  static_cast<unsigned long long>(len), bin.size());
        return false;
    }
    // memcpy rather than a cast, because the section's bytes in bin need not be aligned for T. A
    // length of 0 leaves the section empty.
    section.resize(static_cast<size_t>(len / sizeof(T)));
    if (!section.empty())
        std::memcpy(section.data(), bin.data() + ofs, section.size() * sizeof(T));
    return true;
}

// IsInt accepts only values that fit in 32 bits signed, so a larger number reports the key as
// missing or wrong.
bool getInt(const rapidjson::Value &obj, const char *key, std::int32_t &out, std::string *error)
{
    if (obj.HasMember(key) && obj[key].IsInt()) {
        out = obj[key].GetInt();
        return true;
    }
    if (error)
        *error = std::string("drawcall key \"") + key + "\" missing or not an integer";
    return false;
}

// Needs exactly three numeric elements. On failure out is left as it was and the message names the
// key.
bool getFloat3(const rapidjson::Value &obj, const char *key, float out[3], std::string *error)
{
    if (obj.HasMember(key) && obj[key].IsArray() && obj[key].Size() == 3) {
        const rapidjson::Value &a = obj[key];
        if (a[0].IsNumber() && a[1].IsNumber() && a[2].IsNumber()) {
            for (rapidjson::SizeType i = 0; i < 3; ++i)
                out[i] = static_cast<float>(a[i].GetDouble());
            return true;
        }
    }
    if (error)
        *error = std::string("drawcall key \"") + key + "\" missing or not three numbers";
    return false;
}

/// Writes <path>.bin and <path>.json as one pair: both are written in full to temporary files
/// beside them first (a link planted at either name, or at a temporary name, is never written
/// through), and only then renamed over the old pair. A name taken by a folder, or a write that
/// fails, leaves the old pair as it was; when the second rename fails the old .bin is put back.
bool savePair(const std::string &path, const Pieces &bin, const std::string &json)
{
    namespace fs = std::filesystem;
    const std::string binFile = toSlashPath(path + ".bin"), jsonFile = toSlashPath(path + ".json");
    std::error_code ec;
    // symlink_status does not follow a link, so a link at either name passes this test. A folder
    // or other non-file there stops the save before any byte is written.
    for (const std::string *target : {&binFile, &jsonFile}) {
        const auto st = fs::symlink_status(*target, ec);
        if (fs::exists(st) && !fs::is_regular_file(st) && !fs::is_symlink(st)) {
            mxTrace("CFinalFormat::Save: %s is not a file\n", target->c_str());
            return false;
        }
    }
    const std::string binNew = binFile + ".pair-new", jsonNew = jsonFile + ".pair-new",
                      binOld = binFile + ".pair-old";
    auto discard = [&] {
        mx::removeFileSafely(binNew);
        mx::removeFileSafely(jsonNew);
    };
    std::string why;
    // The .json is written only if the .bin write succeeded. Either failure removes both temporary
    // files, and the message is in why.
    if (!mx::writePiecesQuickly(binNew, bin, &why) || !mx::writeFileQuickly(jsonNew, json, &why)) {
        mxTrace("CFinalFormat::Save: can not write %s: %s\n", path.c_str(), why.c_str());
        discard();
        return false;
    }
    // The old .bin is kept aside until the new .json is in place.
    mx::removeFileSafely(binOld);
    // symlink_status again, so even a dangling link at the .bin name counts as an old file to move
    // aside.
    const bool hadBin = fs::exists(fs::symlink_status(binFile, ec));
    if (hadBin) {
        fs::rename(binFile, binOld, ec);
        if (ec) {
            mxTrace("CFinalFormat::Save: can not replace %s: %s\n", binFile.c_str(), ec.message().c_str());
            discard();
            return false;
        }
    }
    // The .bin goes into place first. If its rename fails, the .json rename is skipped because ec
    // is already set.
    fs::rename(binNew, binFile, ec);
    if (!ec)
        fs::rename(jsonNew, jsonFile, ec);
    if (ec) {
        mxTrace("CFinalFormat::Save: can not replace %s: %s\n", path.c_str(), ec.message().c_str());
        std::error_code back;
        // The error from the restore rename is not checked. When there was no old .bin, the new
        // one just renamed in is removed so that no .bin is left without its .json.
        if (hadBin)
            fs::rename(binOld, binFile, back);
        else
            mx::removeFileSafely(binFile);
        discard();
        return false;
    }
    if (hadBin)
        mx::removeFileSafely(binOld);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::uint32_t FinalDrawcall::flagWord() const
{
    // Example: p_bs_padd_ranges 5, is_eye true and the other flags false give 5 | 1<<30 =
    // 0x40000005. Bits of p_bs_padd_ranges above bit 28 are masked away.
    return (p_bs_padd_ranges & kPaddRangesMask) | (is_ebo_32bit ? 1u << 29 : 0u) |
           (is_eye ? 1u << 30 : 0u) | (is_dynamic ? 1u << 31 : 0u);
}

void FinalDrawcall::setFlagWord(std::uint32_t word)
{
    // Reverses flagWord, so setFlagWord(flagWord()) gives back the same fields once
    // p_bs_padd_ranges fits in 29 bits.
    p_bs_padd_ranges = word & kPaddRangesMask;
    is_ebo_32bit = (word >> 29) & 1u;
    is_eye = (word >> 30) & 1u;
    is_dynamic = (word >> 31) & 1u;
}

// Builds the index record key by key as text. Strings go through jsonEscape, numbers through fmtD
// and fmtF.
std::string FinalDrawcall::toJson(int blendShapeNum) const
{
    std::string s;
    s.reserve(1024);
    s += "{\"name\":\"" + jsonEscape(name) + "\",\n";
    s += "\"facepup_range_start\":" + fmtD(facepup_range_start);
    s += ",\n\"ofs_PN\":" + fmtD(ofs_PN);
    s += ",\n\"ofs_st\":" + fmtD(ofs_st);
    s += ",\n\"ofs_ebo\":" + fmtD(ofs_ebo);
    s += ",\n\"dyn_ebo_count\":" + fmtD(dyn_ebo_count);
    s += ",\n\"static_ebo_count\":" + fmtD(static_ebo_count);
    s += ",\n\"count\":" + fmtD(count);
    s += ",\n\"vert_count\":" + fmtD(vert_count);
    s += ",\n\"bs_count\":" + fmtD(bs_count);
    s += ",\n\"isPN\":" + fmtD(isPN);
    s += ",\n\"is_dynamic\":" + fmtD(is_dynamic ? 1 : 0);
    s += ", \n\"is_eye\":" + fmtD(is_eye ? 1 : 0);
    s += ",\n\"is_ebo_32bit\":" + fmtD(is_ebo_32bit ? 1 : 0);
    // Masked again, so a value set directly above 29 bits reaches the file truncated, as flagWord
    // would store it.
    s += ",\n\"p_bs_padd_ranges\":" + std::to_string(p_bs_padd_ranges & kPaddRangesMask);
    s += ",\n\"P_center\":[" + fmtF(P_center[0]) + "," + fmtF(P_center[1]) + "," +
         fmtF(P_center[2]) + "],\n";
    s += "\"scales\":[" + fmtF(scales[0]) + "," + fmtF(scales[1]) + "," + fmtF(scales[2]) +
         "],\n";
    s += "\"alt_streams\":[\n";
    for (size_t i = 0; i < alt_streams.size(); ++i) {
        const AltStream &a = alt_streams[i];
        s += "{\"name\":\"" + jsonEscape(a.name) + "\",\"ofs\":" + fmtD(a.ofs) +
             ",\"channels\":" + fmtD(a.channels) + "}";
        s += i + 1 < alt_streams.size() ? ",\n" : "\n";
    }
    s += "],\n";

    // Counts every coefficient pair and finds the last non-empty slot. lastNonEmpty stays equal to
    // coefmap.size() when every slot is empty, and then no "coefmap" key is written.
    long long pairs = 0;
    size_t lastNonEmpty = coefmap.size();
    for (size_t c = 0; c < coefmap.size(); ++c) {
        pairs += static_cast<long long>(coefmap[c].size());
        if (!coefmap[c].empty())
            lastNonEmpty = c;
    }
    // Example: slot sizes {0,2,0,1} and blendShapeNum 46 give "blendshapenum":49. Entries are
    // written for c=1 and c=3, with a comma after c=1 only.
    s += "\"blendshapenum\":" + std::to_string(blendShapeNum + pairs) + ",\n";
    if (lastNonEmpty < coefmap.size()) {
        s += "\"coefmap\":[\n";
        for (size_t c = 0; c < coefmap.size(); ++c) {
            if (coefmap[c].empty())
                continue;
            s += "{\n\"c\":" + std::to_string(c) + ",\n\"ch\":[";
            for (const auto &p : coefmap[c])
                s += fmtD(p.first) + "," + fmtF(p.second / 10.0) + ",";
            // Each "ch" list ends with the pair 0, 1.0. This also takes up the comma left after
            // the last real pair.
            s += fmtD(0) + "," + fmtF(1.0) + "]}";
            if (c != lastNonEmpty)
                s += ",";
            s += "\n";
        }
        s += "],\n";
    }

    // Only the x components of Ka and Ks and the texture's bare file name are written; the rest of
    // the material is not.
    s += "\"mat\":{\n";
    s += "\"Kd\":[" + fmtF(mat.Kd.x) + "," + fmtF(mat.Kd.y) + "," + fmtF(mat.Kd.z) + "],\n";
    s += "\"Ka\":" + fmtF(mat.Ka.x) + ",\n";
    s += "\"Ks\":" + fmtF(mat.Ks.x) + ",\n";
    s += "\"Ns\":" + fmtF(mat.Ns) + ",\n";
    s += "\"tex\":\"" + jsonEscape(textureFileName(mat.texture)) + "\"\n";
    s += "}";

    // The optional lists follow "mat", each with its own leading comma. The record's closing brace
    // comes after them.
    appendList(s, "translate", translate, 3);
    appendList(s, "rotate", rotate, 9);
    appendList(s, "transform", transform, 16);
    appendList(s, "scale", scale, 3);
    appendList(s, "bounding", bounding, 0);
    s += "}";
    return s;
}

// ---------------------------------------------------------------------------------------------

bool writeSectionI16(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<std::int16_t> &section)
{
    // These non-template entry points each instantiate the shared template for one element type,
    // with a single string as the byte sink.
    return writeSection(bin, index, offset, key, section);
}

bool writeSectionU16(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<std::uint16_t> &section)
{
    return writeSection(bin, index, offset, key, section);
}

bool writeSectionI32(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<std::int32_t> &section)
{
    return writeSection(bin, index, offset, key, section);
}

bool writeSectionF32(std::string &bin, std::string &index, std::int32_t &offset,
                     const std::string &key, const std::vector<float> &section)
{
    return writeSection(bin, index, offset, key, section);
}

// Non-template read entry points, one per element type, sharing the bounds-checked readSection.
bool readSectionI16(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<std::int16_t> &section, std::string *error)
{
    return readSection(bin, index, key, section, error);
}

bool readSectionU16(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<std::uint16_t> &section, std::string *error)
{
    return readSection(bin, index, key, section, error);
}

bool readSectionI32(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<std::int32_t> &section, std::string *error)
{
    return readSection(bin, index, key, section, error);
}

bool readSectionF32(std::string_view bin, const rapidjson::Value &index, const char *key,
                    std::vector<float> &section, std::string *error)
{
    return readSection(bin, index, key, section, error);
}

// Fills a local record, so dc changes only on success. Keys are checked in order, and error names
// the first one that fails.
bool readDrawcall(const rapidjson::Value &v, FinalDrawcall &dc, std::string *error)
{
    if (!v.IsObject()) {
        if (error)
            *error = "drawcall is not an object";
        return false;
    }
    FinalDrawcall d;
    if (!v.HasMember("name") || !v["name"].IsString()) {
        if (error)
            *error = "drawcall key \"name\" missing or not a string";
        return false;
    }
    d.name = v["name"].GetString();
    // The three flags are read as integers; any non-zero value means true.
    std::int32_t padd = 0, dyn = 0, eye = 0, e32 = 0;
    if (!getInt(v, "ofs_PN", d.ofs_PN, error) || !getInt(v, "ofs_st", d.ofs_st, error) ||
        !getInt(v, "ofs_ebo", d.ofs_ebo, error) ||
        !getInt(v, "dyn_ebo_count", d.dyn_ebo_count, error) ||
        !getInt(v, "static_ebo_count", d.static_ebo_count, error) ||
        !getInt(v, "count", d.count, error) || !getInt(v, "vert_count", d.vert_count, error) ||
        !getInt(v, "is_dynamic", dyn, error) || !getInt(v, "is_eye", eye, error) ||
        !getInt(v, "is_ebo_32bit", e32, error))
        return false;
    if (!v.HasMember("p_bs_padd_ranges") || !v["p_bs_padd_ranges"].IsUint()) {
        if (error)
            *error = "drawcall key \"p_bs_padd_ranges\" missing or not an unsigned integer";
        return false;
    }
    // Bits above 28 are masked off on read, so 0x20000001 loads as 1.
    padd = static_cast<std::int32_t>(v["p_bs_padd_ranges"].GetUint() & FinalDrawcall::kPaddRangesMask);
    d.p_bs_padd_ranges = static_cast<std::uint32_t>(padd);
    d.is_dynamic = dyn != 0;
    d.is_eye = eye != 0;
    d.is_ebo_32bit = e32 != 0;
    if (!getFloat3(v, "P_center", d.P_center, error) || !getFloat3(v, "scales", d.scales, error))
        return false;
    // "alt_streams" is required but may be an empty list. Each entry needs a string name and
    // integer ofs and channels.
    if (!v.HasMember("alt_streams") || !v["alt_streams"].IsArray()) {
        if (error)
            *error = "drawcall key \"alt_streams\" missing or not a list";
        return false;
    }
    for (const rapidjson::Value &a : v["alt_streams"].GetArray()) {
        if (!a.IsObject() || !a.HasMember("name") || !a["name"].IsString()) {
            if (error)
                *error = "alt_streams entry without a name";
            return false;
        }
        AltStream s;
        s.name = a["name"].GetString();
        if (!getInt(a, "ofs", s.ofs, error) || !getInt(a, "channels", s.channels, error))
            return false;
        d.alt_streams.push_back(s);
    }
    if (!v.HasMember("mat") || !v["mat"].IsObject()) {
        if (error)
            *error = "drawcall key \"mat\" missing or not an object";
        return false;
    }
    const rapidjson::Value &m = v["mat"];
    // "Kd" is optional, but once present it must be three numbers or the whole drawcall fails.
    if (m.HasMember("Kd")) {
        float kd[3];
        if (!getFloat3(m, "Kd", kd, error))
            return false;
        d.mat.Kd = Vec3f(kd[0], kd[1], kd[2]);
    }
    // Wrong types in the optional material keys count as absent.
    if (m.HasMember("Ka") && m["Ka"].IsNumber())
        d.mat.Ka.x = static_cast<float>(m["Ka"].GetDouble());
    if (m.HasMember("Ks") && m["Ks"].IsNumber())
        d.mat.Ks.x = static_cast<float>(m["Ks"].GetDouble());
    if (m.HasMember("Ns") && m["Ns"].IsNumber())
        d.mat.Ns = static_cast<float>(m["Ns"].GetDouble());
    if (m.HasMember("tex") && m["tex"].IsString())
        d.mat.texture = m["tex"].GetString();
    dc = std::move(d);
    return true;
}

bool writeFileReplacing(const std::string &path, std::string_view bytes)
{
    // Converts the path to forward slashes as savePair does, and copies the view into a string for
    // writeFileQuickly.
    return mx::writeFileQuickly(toSlashPath(path), std::string(bytes));
}

// ---------------------------------------------------------------------------------------------

CFinalFormat::CFinalFormat() = default;

void CFinalFormat::clear()
{
    // path is not reset.
    mxTrace("CFinalFormat clear\n");
    vbo_dyn.clear();
    bs_deltas.clear();
    bs_add_ranges.clear();
    bs_padd_ranges.clear();
    vbo_static.clear();
    ebo.clear();
    drawcalls.clear();
}

void CFinalFormat::padDynamicSections()
{
    // Rounds each size up to a multiple of 8 with zeros: 13 becomes 16, while 16 and 0 stay as
    // they are. The padding stays in the object, so a second serialize adds none.
    vbo_dyn.resize((vbo_dyn.size() + 7) / 8 * 8, 0);
    bs_deltas.resize((bs_deltas.size() + 7) / 8 * 8, 0);
}

namespace {

/// The sections of format into bin, the index text into json.
template <typename Sink>
bool serializeInto(CFinalFormat &format, Sink &out, std::string &json, int blendShapeNum)
{
    // Padding comes first so that the recorded lengths and the later offsets include it. This call
    // order fixes where each section lies: ofs_vbo_dyn always starts at 0.
    format.padDynamicSections();
    std::string index = "{\n";
    std::int32_t offset = 0;
    bool ok = writeSection(out, index, offset, "ofs_vbo_dyn", format.vbo_dyn);
    ok = ok && writeSection(out, index, offset, "ofs_bs_deltas", format.bs_deltas);
    ok = ok && writeSection(out, index, offset, "ofs_bs_add_ranges", format.bs_add_ranges);
    ok = ok && writeSection(out, index, offset, "ofs_bs_padd_ranges", format.bs_padd_ranges);
    ok = ok && writeSection(out, index, offset, "ofs_vbo_static", format.vbo_static);
    ok = ok && writeSection(out, index, offset, "ofs_ebo", format.ebo);
    // On overflow json is left untouched; whatever was already appended to out is left for the
    // caller to drop.
    if (!ok)
        return false;
    index += "\"drawcalls\":[\n";
    for (size_t i = 0; i < format.drawcalls.size(); ++i) {
        // Every drawcall gets the same blendShapeNum, to which toJson adds its own pair count.
        index += format.drawcalls[i].toJson(blendShapeNum);
        if (i + 1 < format.drawcalls.size())
            index += ",\n";
        index += "\n";
    }
    index += "]}";
    json = std::move(index);
    return true;
}

} // namespace

bool CFinalFormat::serialize(std::string &bin, std::string &json, int blendShapeNum)
{
    // The sections go into one buffer of the final size, copied once each.
    std::string out;
    // The reserve counts 2-byte sections times 2 and 4-byte sections times 4. The +8 covers up to
    // 7 padding elements per padded section.
    out.reserve((vbo_dyn.size() + 8 + bs_deltas.size() + 8 + ebo.size()) * 2 +
                (bs_add_ranges.size() + bs_padd_ranges.size() + vbo_static.size()) * 4);
    if (!serializeInto(*this, out, json, blendShapeNum))
        return false;
    // bin is replaced only when every section fitted.
    bin = std::move(out);
    return true;
}

// The pieces are views into this object's vectors, so nothing may change them until savePair has
// returned.
bool CFinalFormat::Save(const std::string &path, int blendShapeNum)
{
    mxTrace("CFinalFormat::Save\n");
    // The sections are written from where they lie, without a copy of the whole file.
    Pieces bin;
    std::string json;
    if (!serializeInto(*this, bin, json, blendShapeNum)) {
        mxTrace("CFinalFormat::Save: the sections are too large for the index\n");
        return false;
    }
    return savePair(path, bin, json);
}

bool CFinalFormat::load(std::string_view json, std::string_view bin, std::string *error)
{
    rapidjson::Document doc;
    const rapidjson::ParseResult parsed = mx::parseJson(json.data(), json.size(), doc);
    if (parsed.IsError()) {
        if (error)
            *error = "index: " + mx::jsonErrorText(parsed);
        return false;
    }
    if (!doc.IsObject()) {
        if (error)
            *error = "index is not an object";
        return false;
    }
    // Sections whose keys are absent stay empty in this fresh object, so after a successful load
    // they are empty here too.
    CFinalFormat f;
    if (!readSectionI16(bin, doc, "ofs_vbo_dyn", f.vbo_dyn, error) ||
        !readSectionI16(bin, doc, "ofs_bs_deltas", f.bs_deltas, error) ||
        !readSectionI32(bin, doc, "ofs_bs_add_ranges", f.bs_add_ranges, error) ||
        !readSectionI32(bin, doc, "ofs_bs_padd_ranges", f.bs_padd_ranges, error) ||
        !readSectionF32(bin, doc, "ofs_vbo_static", f.vbo_static, error) ||
        !readSectionU16(bin, doc, "ofs_ebo", f.ebo, error))
        return false;
    // "drawcalls" is optional, but when present it must be a list; any bad entry fails the whole
    // load.
    if (doc.HasMember("drawcalls")) {
        if (!doc["drawcalls"].IsArray()) {
            if (error)
                *error = "\"drawcalls\" is not a list";
            return false;
        }
        for (const rapidjson::Value &v : doc["drawcalls"].GetArray()) {
            FinalDrawcall dc;
            if (!readDrawcall(v, dc, error))
                return false;
            f.drawcalls.push_back(std::move(dc));
        }
    }
    // The clear and moves run only after every read succeeded, so a failure leaves the object as
    // it was. path is kept.
    clear();
    vbo_dyn = std::move(f.vbo_dyn);
    bs_deltas = std::move(f.bs_deltas);
    bs_add_ranges = std::move(f.bs_add_ranges);
    bs_padd_ranges = std::move(f.bs_padd_ranges);
    vbo_static = std::move(f.vbo_static);
    ebo = std::move(f.ebo);
    drawcalls = std::move(f.drawcalls);
    return true;
}

// ---------------------------------------------------------------------------------------------

CFinalFormatFacepup::CFinalFormatFacepup() = default;

void CFinalFormatFacepup::clear()
{
    mxTrace("CFinalFormat clear\n");
    vbo_dyn.clear();
    bs_deltas.clear();
    bs_idx.clear();
    bs_ranges.clear();
    vbo_static.clear();
    ebo.clear();
    drawcalls.clear();
}

// Unlike CFinalFormat, nothing is padded, and vbo_dyn and bs_deltas are written as floats in the
// same key order.
bool CFinalFormatFacepup::serialize(std::string &bin, std::string &json) const
{
    std::string out;
    // The reserve equals the exact total: float and int32 sections at 4 bytes per element, uint16
    // at 2.
    out.reserve((vbo_dyn.size() + bs_deltas.size() + vbo_static.size()) * 4 +
                (bs_idx.size() + ebo.size()) * 2 + bs_ranges.size() * 4);
    std::string index = "{\n";
    std::int32_t offset = 0;
    bool ok = writeSectionF32(out, index, offset, "ofs_vbo_dyn", vbo_dyn);
    ok = ok && writeSectionF32(out, index, offset, "ofs_bs_deltas", bs_deltas);
    ok = ok && writeSectionU16(out, index, offset, "ofs_bs_idx", bs_idx);
    ok = ok && writeSectionI32(out, index, offset, "ofs_bs_ranges", bs_ranges);
    ok = ok && writeSectionF32(out, index, offset, "ofs_vbo_static", vbo_static);
    ok = ok && writeSectionU16(out, index, offset, "ofs_ebo", ebo);
    if (!ok)
        return false;
    index += "\"drawcalls\":[\n";
    for (size_t i = 0; i < drawcalls.size(); ++i) {
        // Each record gets its own bs_count as the base of "blendshapenum".
        index += drawcalls[i].toJson(drawcalls[i].bs_count);
        if (i + 1 < drawcalls.size())
            index += ",\n";
        index += "\n";
    }
    index += "]}";
    // Both outputs are assigned only on success.
    bin = std::move(out);
    json = std::move(index);
    return true;
}

bool CFinalFormatFacepup::Save(const std::string &path)
{
    mxTrace("CFinalFormat::Save\n");
    std::string bin, json;
    if (!serialize(bin, json)) {
        mxTrace("CFinalFormat::Save: the sections are too large for the index\n");
        return false;
    }
    // The single piece is a view into the local bin, which lives until savePair returns.
    return savePair(path, Pieces{bin}, json);
}
