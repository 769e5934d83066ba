/*
 * Re-quantizes a loaded avatar's dynamic drawcalls so each axis's 16-bit position range covers the
 * base plus twice every blend shape's displacement, rewriting base positions, position deltas and
 * per-axis scales. EnlargeQuantize reads avatar.json and avatar.bin from a folder.
 * enlargeQuantizeData parses and loads them into a working format. enlargeQuantizeLoaded runs
 * requantise on each drawcall of a copy and replaces the caller's format only when every drawcall
 * succeeds. requantise finds the vertex count from the largest index, checks the range and delta
 * sections through collectRuns, decodes all 47 expressions to floats, then re-encodes them with
 * new multipliers.
 */
#include "import/EnlargeQuantize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <rapidjson/document.h>

#include "core/Helpers.h"
#include "import/CFinalFormat.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"

namespace {

// A dynamic drawcall of an avatar: position and normal per vertex, 46 blend shapes.
constexpr int kValuesPerVertex = 6;
constexpr int kShapes = 46;
constexpr int kExpressions = kShapes + 1;

// Writes text to error when a destination is given and returns false, so callers can return its
// result directly.
bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

/// One run descriptor of a blend shape, checked against the sections.
struct Run
{
    long long first;  // value index within the drawcall's 6V values
    size_t delta;     // element index in bs_deltas
    size_t length;
};

/// The runs of blend shape r (1..46) of the drawcall whose first range entry is p.
bool collectRuns(const CFinalFormat &f, const FinalDrawcall &dc, size_t p, int r,
                 std::vector<Run> &runs, std::string *error)
{
    runs.clear();
    // Blend shape r's descriptors are the triples of bs_add_ranges between range entries p+r-1 and
    // p+r; for example, entries 30 and 39 give three runs, at t = 30, 33 and 36.
    const long long from = f.bs_padd_ranges[p + r - 1];
    const long long to = f.bs_padd_ranges[p + r];
    const long long total = static_cast<long long>(f.bs_add_ranges.size());
    if (from < 0 || from > total || to < 0 || to > total)
        return fail(error, stringFormat("drawcall %s: range entry %d lies outside bs_add_ranges",
                                        dc.name.c_str(), r));
    // Triples are read only while three whole entries remain before to; one or two trailing
    // entries are ignored.
    for (long long t = from; t <= to - 3; t += 3) {
        const long long runOfs = f.bs_add_ranges[static_cast<size_t>(t)];
        const long long deltaOfs = f.bs_add_ranges[static_cast<size_t>(t) + 1];
        const long long length = f.bs_add_ranges[static_cast<size_t>(t) + 2];
        // Offsets count bytes in 16-bit sections, hence the even checks and halving; runOfs =
        // ofs_PN + 24 gives first value 12, vertex 2's position x.
        const long long rel = runOfs - dc.ofs_PN;
        if (rel < 0 || rel % 2 || deltaOfs < 0 || deltaOfs % 2 || length < 0 ||
            static_cast<unsigned long long>(deltaOfs / 2 + length) > f.bs_deltas.size())
            return fail(error, stringFormat("drawcall %s: run %lld of blend shape %d lies outside "
                                            "its sections", dc.name.c_str(), t / 3, r));
        runs.push_back(Run{rel / 2, static_cast<size_t>(deltaOfs / 2), static_cast<size_t>(length)});
    }
    return true;
}

bool requantise(CFinalFormat &f, FinalDrawcall &dc, std::string *error)
{
    mxTrace(dc.is_ebo_32bit ? "ebo 32 bit\n" : "ebo 16 bit\n");
    // Vertex count from the largest index.
    const size_t per = dc.is_ebo_32bit ? 2 : 1;
    if (dc.ofs_ebo < 0 || dc.ofs_ebo % 2 || dc.count < 0)
        return fail(error, stringFormat("drawcall %s: bad index offset or count", dc.name.c_str()));
    const size_t first = static_cast<size_t>(dc.ofs_ebo) / 2;
    const size_t indices = static_cast<size_t>(dc.count) * 3;
    // first is checked before the subtraction, so the remaining-size test cannot wrap.
    if (first > f.ebo.size() || indices * per > f.ebo.size() - first)
        return fail(error, stringFormat("drawcall %s: %zu indices from element %zu pass the end of "
                                        "ebo (%zu elements)", dc.name.c_str(), indices, first,
                                        f.ebo.size()));
    // Starting at -1 makes a drawcall without triangles give V = 0.
    long long maxIndex = -1;
    for (size_t i = 0; i < indices; ++i) {
        std::uint32_t v = f.ebo[first + i * per];
        if (per == 2)
            v |= static_cast<std::uint32_t>(f.ebo[first + i * 2 + 1]) << 16;
        maxIndex = std::max<long long>(maxIndex, v);
    }
    const size_t V = static_cast<size_t>(maxIndex + 1);
    mxTrace("vertex num:%d\n", static_cast<int>(V));
    // Static drawcalls only have their indices checked; nothing of theirs is rewritten.
    if (!dc.is_dynamic)
        return true;

    const size_t p = dc.p_bs_padd_ranges;
    // Shape r reads entries p+r-1 and p+r, so entries up to p+46 must exist.
    if (p + kExpressions > f.bs_padd_ranges.size())
        return fail(error, stringFormat("drawcall %s: %d blend-shape range entries expected from "
                                        "entry %zu, bs_padd_ranges has %zu", dc.name.c_str(),
                                        kExpressions, p, f.bs_padd_ranges.size()));
    const size_t values = V * kValuesPerVertex;
    if (dc.ofs_PN < 0 || dc.ofs_PN % 2 ||
        static_cast<size_t>(dc.ofs_PN) / 2 > f.vbo_dyn.size() ||
        values > f.vbo_dyn.size() - static_cast<size_t>(dc.ofs_PN) / 2)
        return fail(error, stringFormat("drawcall %s: %zu vertex values from byte %d pass the end "
                                        "of vbo_dyn", dc.name.c_str(), values, dc.ofs_PN));
    // runs[0] stays empty: expression 0 is the base itself.
    std::vector<std::vector<Run>> runs(kExpressions);
    for (int r = 1; r < kExpressions; ++r)
        if (!collectRuns(f, dc, p, r, runs[r], error))
            return false;

    // Decode the 47 expressions.
    const size_t base = static_cast<size_t>(dc.ofs_PN) / 2;
    // Expression r occupies values r*values onward; each shape starts as a copy of the base and
    // adds its deltas, still in stored units.
    std::vector<float> table(kExpressions * values);
    for (size_t i = 0; i < values; ++i)
        table[i] = f.vbo_dyn[base + i];
    for (int r = 1; r < kExpressions; ++r) {
        // A drawcall without vertices has an empty table: no element to take the address of.
        float *e = table.data() + r * values;
        std::copy(table.begin(), table.begin() + static_cast<long>(values), e);
        for (const Run &run : runs[r])
            for (size_t s = 0; s < run.length; ++s) {
                const size_t i = static_cast<size_t>(run.first) + s;
                // Runs reaching past the vertex data are bounded only by bs_deltas, so their
                // excess entries are skipped here.
                if (i < values)
                    e[i] += f.bs_deltas[run.delta + s];
            }
    }
    // Only position components are turned into float units (stored / 32767 * scale); normals keep
    // their stored values.
    for (int r = 0; r < kExpressions; ++r)
        for (size_t v = 0; v < V; ++v)
            for (int c = 0; c < 3; ++c) {
                float &x = table[r * values + v * kValuesPerVertex + c];
                x = x / 32767.0f * dc.scales[c];
            }

    // Extents that hold the base plus twice every blend shape's displacement.
    float extent[3] = {0, 0, 0};
    // For example, base x 1.0 with shapes at 1.5 and 0.8 gives 1 + 2*0.5 + 2*0.2 = 2.4, so that
    // axis's extent is at least 2.4.
    for (size_t v = 0; v < V; ++v)
        for (int c = 0; c < 3; ++c) {
            const float p0 = table[v * kValuesPerVertex + c];
            float e = p0;
            for (int r = 1; r < kExpressions; ++r)
                e += 2.0f * std::fabs(table[r * values + v * kValuesPerVertex + c] - p0);
            extent[c] = std::max(extent[c], std::max(std::fabs(e), std::fabs(p0)));
        }
    float m[3];
    for (int c = 0; c < 3; ++c) {
        // A flat axis keeps a finite multiplier.
        if (!(extent[c] > 0.0f) || !std::isfinite(extent[c]))
            extent[c] = 1.0f;
        // The multiplier maps the extent onto 32767; an extent of 2.4 gives about 13653.
        m[c] = 32767.0f / extent[c];
    }

    // New base positions (normals untouched), then new position deltas.
    std::vector<std::int16_t> B(values);
    // B starts from the stored values so that normal entries keep them; only the position entries
    // are replaced below.
    for (size_t i = 0; i < values; ++i)
        B[i] = f.vbo_dyn[base + i];
    for (size_t v = 0; v < V; ++v)
        for (int c = 0; c < 3; ++c) {
            const size_t i = v * kValuesPerVertex + c;
            B[i] = quantizeInt16(table[i] * m[c]);
            f.vbo_dyn[base + i] = B[i];
        }
    for (int r = 1; r < kExpressions; ++r) {
        const float *e = table.data() + r * values;
        for (const Run &run : runs[r])
            for (size_t s = 0; s < run.length; ++s) {
                const size_t i = static_cast<size_t>(run.first) + s;
                // Deltas on normal components, and deltas of runs beyond the vertex data, keep
                // their stored values.
                if (i >= values || i % kValuesPerVertex >= 3)
                    continue;
                const int er = quantizeInt16(e[i] * m[i % kValuesPerVertex]);
                // The delta is the new shape value minus the new base, wrapped to 16 bits: 32000 -
                // (-32000) = 64000 is stored as -1536.
                f.bs_deltas[run.delta + s] = static_cast<std::int16_t>(
                    static_cast<std::uint16_t>(static_cast<unsigned>(er - B[i]) & 0xFFFFu));
            }
    }
    // The new scale equals the extent, so decoding stored / 32767 * scale gives back the float
    // value.
    for (int c = 0; c < 3; ++c)
        dc.scales[c] = 32767.0f / m[c];
    return true;
}

} // namespace

bool enlargeQuantizeLoaded(CFinalFormat &format, std::string *error)
{
    // Drawcalls are rewritten in a copy, so one failing drawcall leaves format as it was.
    CFinalFormat work = format;
    for (FinalDrawcall &dc : work.drawcalls)
        if (!requantise(work, dc, error))
            return false;
    format = std::move(work);
    return true;
}

bool enlargeQuantizeData(CFinalFormat &format, std::string_view json, std::string_view bin,
                         std::string *error)
{
    rapidjson::Document doc;
    // The JSON is parsed first so a syntax error is traced and reported with its parser text.
    const rapidjson::ParseResult parsed = mx::parseJson(json.data(), json.size(), doc);
    if (parsed.IsError()) {
        mxTrace("avatar.json: %s\n", mx::jsonErrorText(parsed).c_str());
        return fail(error, "avatar.json: " + mx::jsonErrorText(parsed));
    }
    CFinalFormat work;
    if (!work.load(json, bin, error))
        return false;
    if (!enlargeQuantizeLoaded(work, error))
        return false;
    // format keeps its old content whenever loading or requantising fails.
    format.clear();
    format = std::move(work);
    return true;
}

// The folder's avatar files are rewritten in place; blendShapeNum is only passed on to Save.
bool EnlargeQuantize(CFinalFormat &format, const std::string &folder, int blendShapeNum)
{
    mxTrace("EnlargeQuantize begin\n");
    const std::string jsonfn = joinPath(folder, "avatar.json");
    const std::string avatarfn = joinPath(folder, "avatar.bin");
    mxTrace("jsonfn:%s,avatarfn:%s\n", jsonfn.c_str(), avatarfn.c_str());

    std::vector<char> json, bin;
    if (!readFileBytes(jsonfn, json)) {
        mxTrace("EnlargeQuantize: can not read %s\n", jsonfn.c_str());
        return false;
    }
    // An avatar without any section data is an empty .bin; readFileBytes refuses empty files.
    if (!readFileBytes(avatarfn, bin) && !fileExists(avatarfn)) {
        mxTrace("EnlargeQuantize: can not read %s\n", avatarfn.c_str());
        return false;
    }
    std::string error;
    // When conversion fails, nothing is written and format is left unchanged.
    if (!enlargeQuantizeData(format, std::string_view(json.data(), json.size()),
                             std::string_view(bin.data(), bin.size()), &error)) {
        mxTrace("EnlargeQuantize: %s; the old files are kept\n", error.c_str());
        return false;
    }
    // Save writes each new file beside the old one and renames it over it.
    if (!format.Save(joinPath(folder, "avatar"), blendShapeNum)) {
        mxTrace("EnlargeQuantize: the new avatar could not be written\n");
        return false;
    }
    // Reached only when Save succeeded.
    mxTrace("old avatar replaced\n");
    return true;
}
