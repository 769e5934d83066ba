#pragma once

// The generator of the bundles that test the preview's work against a bundle's size: each maker
// writes, at test time, a bundle of the packer's layout whose parts grow with its arguments (a
// hostile row with large ones, its benign twin with small ones), stored or deflated as the
// packer's archiver writes them.

#include "TavoFixture.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tavotest {

using Files = std::vector<std::pair<std::string, std::string>>;

/// A bundle's bytes and the bytes its pictures take decoded (4 a pixel).
struct MadeBundle
{
    std::string bytes;
    long long pictureBytes = 0;
};

inline MadeBundle archive(const Files& files, bool compress, long long pictureBytes = 0)
{
    return MadeBundle{mxtest::zipArchive(files, compress), pictureBytes};
}

/// A PNG of side x side pixels of one colour (written once per size and colour).
inline const std::string& plainPng(int side, int shade = 200)
{
    static std::map<std::pair<int, int>, std::string> made;
    auto& png = made[{side, shade}];
    if (png.empty())
        png = solidPng(side, side, static_cast<unsigned char>(shade), 40, 200);
    return png;
}

/// One 2D node on the nose with a single frame of atlas `atlas`, as 2d_desc.json lists it; its
/// corners vary a little from node to node, as a designer's do.
inline std::string chainNode(const std::string& name, const std::vector<std::string>& next, int atlas = 0,
                             const std::string& loop = "loopcnt", double half = 6)
{
    static std::mt19937 random(11);
    std::uniform_real_distribution<double> wobble(-0.5, 0.5);
    auto corner = [&](double at) { return std::to_string(at + wobble(random)); };
    std::string s = "{\"name\":\"" + name + "\",\"type\":\"billboard_ex2\",\"fps\":1000,\"looptype\":\"" + loop
                    + "\",\"loopcnt\":1,\"triggerstart\":\"alwaysrender\",\"base_vertex\":81,\"triggerNextNodes\":[";
    for (std::size_t i = 0; i < next.size(); ++i)
        s += (i ? ",\"" : "\"") + next[i] + "\"";
    s += "],\"texture_frames\":[{\"v\":[" + corner(-half) + "," + corner(half) + ",0," + corner(half) + "," + corner(half)
         + ",0," + corner(half) + "," + corner(-half) + ",0," + corner(-half) + "," + corner(-half)
         + ",0],\"vt\":[0,1,1,1,1,0,0,0],\"bigtexidx\":" + std::to_string(atlas) + "}]}";
    return s;
}

/// 2D descriptors of the given nodes over `atlases` plain atlases of side pixels.
inline Files nodeFiles(const std::vector<std::string>& nodes, int atlases, int side, long long& pictureBytes)
{
    std::string desc = "[";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        desc += (i ? "," : "") + nodes[i];
    desc += "]";
    std::string names = "{\"bigtexs\":[";
    Files files = {{"2d_desc.json", desc}};
    for (int a = 0; a < atlases; ++a) {
        const std::string file = "2d_bigtex_" + std::to_string(a) + ".png";
        names += (a ? ",\"" : "\"") + file + "\"";
        files.push_back({file, plainPng(side, 150 + a)});
        pictureBytes += 4LL * side * side;
    }
    files.push_back({"2d_bigtex_desc.json", names + "]}"});
    return files;
}

/// Trigger chains: `nodes` nodes that all answer to one name and each name it `names` times when
/// they end (every frame, at 1000 frames a second), so that every node ends and starts them all.
inline MadeBundle triggerChains(int nodes, int names, bool compress = true)
{
    const std::vector<std::string> next(static_cast<std::size_t>(names), "chain");
    std::vector<std::string> list;
    for (int i = 0; i < nodes; ++i)
        list.push_back(chainNode(i % 2 ? "chain" : "chain_fg", next, 0, names ? "loopcnt" : "infinite"));
    long long pictures = 0;
    const Files files = nodeFiles(list, 1, 8, pictures);
    return archive(files, compress, pictures);
}

/// The smallest trigger chains: `nodes` nodes of one name that each name it once.
inline MadeBundle bareChains(int nodes)
{
    std::string desc = "[";
    for (int i = 0; i < nodes; ++i)
        desc += std::string(i ? "," : "") + "{\"name\":\"c\",\"triggerNextNodes\":[\"c\"]}";
    desc += "]";
    return archive({{"2d_desc.json", desc}, {"2d_bigtex_desc.json", "{\"bigtexs\":[]}"}}, true);
}

/// `nodes` empty entries of 2d_desc.json.
inline MadeBundle emptyNodes(int nodes)
{
    std::string desc = "[";
    desc.reserve(static_cast<std::size_t>(nodes) * 3 + 2);
    for (int i = 0; i < nodes; ++i)
        desc += i ? ",{}" : "{}";
    desc += "]";
    return archive({{"2d_desc.json", desc}, {"2d_bigtex_desc.json", "{\"bigtexs\":[]}"}}, true);
}

/// `count` atlases of side x side pixels, each drawn by a node of its own.
inline MadeBundle pictures(int count, int side)
{
    std::vector<std::string> list;
    for (int a = 0; a < count; ++a)
        list.push_back(chainNode("p" + std::to_string(a), {}, a, "infinite", 30));
    long long bytes = 0;
    const Files files = nodeFiles(list, count, side, bytes);
    return archive(files, true, bytes);
}

/// `count` script texts of `bytes` bytes each (a comment: nothing to run).
inline MadeBundle scripts(int count, std::size_t bytes)
{
    std::vector<std::string> list = {chainNode("face", {}, 0, "infinite", 30)};
    long long pictures = 0;
    Files files = nodeFiles(list, 1, 8, pictures);
    for (int i = 0; i < count; ++i)
        files.push_back({"s" + std::to_string(i) + ".js", "//" + std::string(bytes > 2 ? bytes - 2 : 0, 'x')});
    return archive(files, true, pictures);
}

/// What a mesh file of one-triangle (or one-stream) drawcalls is made of.
struct MeshSpec
{
    int drawcalls = 1;
    int vertices = 3;           // of each drawcall (the first three make its triangle)
    int streamNames = 0;        // names listing one skeleton stream of each drawcall
    std::size_t shaderPad = 0;  // bytes of comment added to each of the two template shaders
    bool noise = true;          // positions and texture coordinates vary (the bytes do not compress)
    bool compress = true;
    std::string name = "m";     // of every drawcall
};

/// The files of a 3D bundle of one mesh file after spec, with the shipped template shaders.
inline Files meshFiles(const MeshSpec& spec)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-300, 300);
    std::string stat, ebo, calls;
    auto put = [](std::string& to, const void* p, std::size_t n) { to.append(static_cast<const char*>(p), n); };
    for (int d = 0; d < spec.drawcalls; ++d) {
        const std::size_t pnAt = stat.size();
        for (int v = 0; v < spec.vertices; ++v) {
            // A triangle in front of the face, around (0, 0, 120) head units.
            const int corner = v % 3;
            const float x = corner == 0 ? -0.5f : (corner == 1 ? 0.5f : 0.f), y = corner == 2 ? 0.5f : -0.3f;
            const std::int16_t pn[6] = {static_cast<std::int16_t>(x * 32767 + (spec.noise ? jitter(random) : 0)),
                                        static_cast<std::int16_t>(y * 32767 + (spec.noise ? jitter(random) : 0)),
                                        static_cast<std::int16_t>(0.6f * 32767), 0, 0, 16383};
            put(stat, pn, sizeof pn);
        }
        const std::size_t stAt = stat.size();
        for (int v = 0; v < spec.vertices; ++v) {
            const float st[2] = {spec.noise ? static_cast<float>(jitter(random)) / 600.f + 0.5f : 0.5f, 0.5f};
            put(stat, st, sizeof st);
        }
        const std::size_t streamAt = stat.size();
        if (spec.streamNames > 0)
            stat.append(static_cast<std::size_t>(spec.vertices) * 16, '\0');
        const std::size_t eboAt = ebo.size();
        const std::uint16_t tri[3] = {0, 1, 2};
        put(ebo, tri, sizeof tri);
        std::string streams;
        for (int k = 0; k < spec.streamNames; ++k)
            streams += std::string(k ? "," : "") + "{\"name\":\"" + (k == 0 ? std::string("SKEL0") : k == 1 ? "WEIGHT0" : "S" + std::to_string(k))
                       + "\",\"channels\":4,\"ofs\":" + std::to_string(streamAt) + "}";
        calls += std::string(d ? "," : "") + "{\"name\":\"" + spec.name + "\",\"ofs_PN\":" + std::to_string(pnAt)
                 + ",\"ofs_st\":" + std::to_string(stAt) + ",\"ofs_ebo\":" + std::to_string(eboAt)
                 + ",\"dyn_ebo_count\":0,\"static_ebo_count\":1,\"vert_count\":" + std::to_string(spec.vertices)
                 + ",\"isPN\":1,\"is_dynamic\":0,\"is_ebo_32bit\":0,\"scales\":[40,40,200],\"alt_streams\":["
                 + streams + "],\"mat\":{\"Kd\":[1.0,0.0,1.0],\"Ks\":0.0,\"Ns\":10.0}}";
    }
    const std::string json = "{\"ofs_vbo_static\":[0," + std::to_string(stat.size()) + "],\"ofs_ebo\":["
                             + std::to_string(stat.size()) + "," + std::to_string(ebo.size()) + "],\"drawcalls\":["
                             + calls + "]}";
    const std::string pad = spec.shaderPad ? "\n/*" + std::string(spec.shaderPad, '*') + "*/\n" : std::string();
    return {{"meshes.json", "{\"meshes\":[\"m\"]}"},
            {"m.json", json},
            {"m.bin", stat + ebo},
            {"3d_vert.glsl", readShipped("3d_vert.glsl") + pad},
            {"3d_frag.glsl", readShipped("3d_frag.glsl") + pad}};
}

inline MadeBundle meshBundle(const MeshSpec& spec)
{
    return archive(meshFiles(spec), spec.compress);
}

/// One skinned triangle mesh with an animation bound to it that holds one pose over frames
/// frames of bones bones (every key the same: the keys zip to almost nothing).
inline MadeBundle heldPoseBundle(int bones, int frames)
{
    MeshSpec spec;
    spec.streamNames = 2;  // SKEL0 and WEIGHT0 (zero weights: the triangle stays where it is)
    Files files = meshFiles(spec);
    const std::size_t keys = static_cast<std::size_t>(bones) * static_cast<std::size_t>(frames);
    std::string dq;
    dq.reserve(keys * 16);
    const unsigned char key[16] = {0, 0, 0, 0, 0, 0, 0x00, 0x3C, 0, 0, 0, 0, 0, 0, 0x00, 0x3C};  // w = 1, scale = 1
    for (std::size_t k = 0; k < keys; ++k)
        dq.append(reinterpret_cast<const char*>(key), sizeof key);
    files.push_back({"binding.json", "{\"pose\":\"m\"}"});
    files.push_back({"pose.json", "{\"frame_num\":" + std::to_string(frames) + ",\"cluster_num\":" +
                                      std::to_string(bones) + ",\"fps\":30,\"looptype\":\"infinite\"}"});
    files.push_back({"pose_dq.bin", dq});
    return archive(files, true);
}

} // namespace tavotest
