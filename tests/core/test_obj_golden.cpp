// What the OBJ readers produce must not change when their storage does: every mesh read from the
// fixtures (single-mesh reader with its options, grouped reader with and without recomputed
// normals) is saved as OBJ and turned into drawing arrays, and the bytes are compared with the
// recorded ones (tests/fixtures/obj/golden.txt: one line per output with its size and FNV-1a hash).
// Set MX_OBJ_GOLDEN_WRITE to a file name to record the current output there instead.
#include "core/ObjMesh.h"
#include "core/ObjReader.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kObjDir = std::string(MX_FIXTURES_DIR) + "/obj/";
const std::string kRefDir = std::string(MX_SOURCE_DIR) + "/data/ref/";

std::uint64_t fnv1a(const void *data, std::size_t size, std::uint64_t h = 1469598103934665603ull)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

/// name -> "size hash" of every output.
using Outputs = std::map<std::string, std::string>;

void record(Outputs &out, const std::string &name, const std::string &bytes)
{
    char line[64];
    std::snprintf(line, sizeof line, "%zu %016llx", bytes.size(),
                  static_cast<unsigned long long>(fnv1a(bytes.data(), bytes.size())));
    out[name] = line;
}

template <class T>
void append(std::string &bytes, const std::vector<std::vector<T>> &slots)
{
    for (const auto &s : slots) {
        const std::uint64_t n = s.size();
        bytes.append(reinterpret_cast<const char *>(&n), sizeof n);
        bytes.append(reinterpret_cast<const char *>(s.data()), s.size() * sizeof(T));
    }
}

/// The saved OBJ file and the drawing arrays of two draw modes.
void recordMesh(Outputs &out, const std::string &name, ObjMesh &mesh, const mxtest::TempRoot &tmp)
{
    const std::string saved = tmp.file("saved.obj");
    mesh.saveObj(saved.c_str());
    record(out, name + ".obj", mxtest::TempRoot::read(saved));
    for (int flags : {ObjMesh::kDrawFaces, ObjMesh::kDrawFaces | ObjMesh::kDrawSmooth | ObjMesh::kDrawTexture}) {
        mesh.buildVertexArrays(flags);
        std::string bytes;
        append(bytes, mesh.m_vaPositions);
        append(bytes, mesh.m_vaNormals);
        append(bytes, mesh.m_vaTexcoords);
        append(bytes, mesh.m_vaColors);
        record(out, name + ".draw" + std::to_string(flags), bytes);
    }
}

Outputs currentOutputs()
{
    mxtest::TempRoot tmp;
    Outputs out;
    const struct
    {
        const char *name;
        std::string path;
    } files[] = {{"mixed", kObjDir + "mixed.obj"},
                 {"head", kRefDir + "ar_demo3.obj"},
                 {"headex", kRefDir + "ar_demo3_ex.obj"},
                 {"quad", kRefDir + "reference_quad.obj"}};
    for (const auto &f : files) {
        for (int opts = 0; opts < 3; ++opts) {
            ObjMesh mesh;
            // 0: as read; 1: recomputed normals and flipped u; 2: normalised.
            EXPECT_EQ(mesh.loadObj(f.path.c_str(), opts == 1, opts == 2, opts == 1), 1) << f.path;
            recordMesh(out, std::string(f.name) + ".single" + std::to_string(opts), mesh, tmp);
        }
        for (bool recompute : {false, true}) {
            std::vector<ObjMesh *> raw;
            EXPECT_TRUE(objio::readGroupedObjFile(f.path, recompute, raw)) << f.path;
            std::vector<std::unique_ptr<ObjMesh>> meshes(raw.begin(), raw.end());
            for (std::size_t i = 0; i < meshes.size(); ++i)
                recordMesh(out, std::string(f.name) + ".grouped" + (recompute ? "N" : "") + "." +
                                    std::to_string(i) + "." + meshes[i]->getName(),
                           *meshes[i], tmp);
        }
    }
    return out;
}

TEST(ObjGolden, SavedFilesAndDrawingArraysKeepTheirBytes)
{
    const Outputs now = currentOutputs();
    if (const char *w = std::getenv("MX_OBJ_GOLDEN_WRITE")) {
        std::ofstream f(w, std::ios::binary);
        for (const auto &[name, value] : now)
            f << name << ' ' << value << '\n';
        GTEST_SKIP() << "recorded " << now.size() << " outputs in " << w;
    }
    std::ifstream f(kObjDir + "golden.txt");
    ASSERT_TRUE(f) << "missing golden.txt";
    Outputs recorded;
    std::string line;
    while (std::getline(f, line)) {
        const auto sp = line.find(' ');
        if (sp != std::string::npos)
            recorded[line.substr(0, sp)] = line.substr(sp + 1);
    }
    ASSERT_GT(recorded.size(), 40u);
    for (const auto &[name, value] : recorded) {
        const auto it = now.find(name);
        ASSERT_NE(it, now.end()) << name << " is no longer produced";
        EXPECT_EQ(it->second, value) << name;
    }
    EXPECT_EQ(now.size(), recorded.size());
}

} // namespace
