// Golden checks: the bytes an FBX import, an animation export and a mesh conversion produce on
// small files must not change when the code under them is made faster or leaner. The expected
// hashes were taken from the output of the import as it stood before that work; any change of a
// single byte in the meshes, skin weights, keys or the converted mesh file fails here.
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "import/FBXLoader.h"
#include "support/TempRoot.h"
#include "LoaderKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using mxtest::MeshList;
using mxtest::ProjectKind;

namespace {

const std::string kModels = "/usr/share/assimp/models/FBX/";
const std::string kFixtures = std::string(MX_FIXTURES_DIR) + "/fbx/";

/// FNV-1a over everything fed to it.
struct Hash
{
    // The hash starts from the 64-bit FNV-1a offset basis, and h holds the running value. The same
    // bytes fed in the same order always end at the same value.
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            // Each byte is XORed in and then multiplied by the FNV prime. Unsigned arithmetic
            // wraps the product modulo 2^64.
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    template <typename T>
    void array(const std::vector<T>& v)
    {
        // The element count goes in before the data, so the same bytes split differently across
        // arrays hash differently. For example, {1,2} then {3} differs from {1} then {2,3}.
        const std::uint64_t n = v.size();
        bytes(&n, sizeof n);
        // For an empty vector only the count of zero enters the hash, and data() is never read.
        if (!v.empty())
            bytes(v.data(), v.size() * sizeof(T));
    }
    void text(const std::string& s)
    {
        const std::uint64_t n = s.size();
        bytes(&n, sizeof n);
        bytes(s.data(), s.size());
    }
    // value() widens its argument to int64, so every int, bool or count hashed through it adds
    // exactly eight bytes. A bool becomes 0 or 1.
    void value(std::int64_t v) { bytes(&v, sizeof v); }
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened yields an empty string, which text() hashes as length zero.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void hashMesh(Hash& h, const ObjMesh& m)
{
    h.text(m.getName());
    h.array(m.m_vertices);
    h.array(m.m_normals);
    h.array(m.m_texcoords);
    h.array(m.m_tangents);
    // The face count precedes the faces, so the same indices grouped into different faces hash
    // differently.
    h.value(std::int64_t(m.m_faces.size()));
    for (const ObjFace& f : m.m_faces) {
        h.value(f.count);
        // Only the first f.count slots of each index array are read, so slots past count never
        // affect the hash.
        for (int c = 0; c < f.count; ++c) {
            h.value(f.vertex[c]);
            h.value(f.normal[c]);
            h.value(f.texcoord[c]);
        }
        h.value(f.material);
    }
    for (const ObjMaterial& mat : m.m_materials) {
        h.text(mat.name);
        // Only the part after the last '/' is hashed, so the folder the texture was found in does
        // not matter. With no '/', npos + 1 wraps to 0 and the whole string is used.
        h.text(mat.texture.substr(mat.texture.find_last_of('/') + 1));
    }
}

/// Every output of one animation export and its packing, hashed.
std::uint64_t animationHash(const std::string& path, const std::vector<std::string>& names)
{
    FBXLoader loader(path);
    std::vector<std::string> takes;
    loader.getAnimStackNames(takes);
    int frames = -1, bones = -1, root = -1;
    std::vector<float> keys, binds, rotations, scales, locals, floats;
    std::vector<std::shared_ptr<BoneInfo>> records;
    std::vector<std::uint16_t> halves;
    // The first animation stack is the one exported, and front() requires getAnimStackNames to
    // have returned at least one name.
    const bool ok = loader.exportAnimation(takes.front(), frames, bones, "", names, keys, binds, root, rotations,
                                           scales, records, locals);
    // Packing runs on whatever export left in the vectors, even if export failed. Its output is
    // hashed either way.
    loader.packAnimation(keys, rotations, scales, bones, frames, halves, floats);
    // These checks do not stop the function, so a failed export shows both as a failed expectation
    // and as a changed hash.
    EXPECT_TRUE(ok) << path;
    EXPECT_GT(frames, 1) << path;
    EXPECT_GT(bones, 1) << path;
    Hash h;
    h.value(ok);
    h.value(frames);
    h.value(bones);
    h.value(root);
    h.array(keys);
    h.array(binds);
    h.array(rotations);
    h.array(scales);
    h.array(locals);
    h.array(halves);
    h.array(floats);
    // Bone records are hashed in the order export returned them, so a reordering alone changes the
    // hash.
    for (const auto& r : records) {
        h.value(r->index);
        h.text(r->name);
        h.text(r->parentIndex);
        h.array(r->bindTranslation);
        h.array(r->bindRotation);
        // bindScale is hashed as its raw bytes at its own size rather than through value().
        h.bytes(&r->bindScale, sizeof r->bindScale);
        h.array(r->inverseBind);
        for (const std::string& c : r->children)
            h.text(c);
    }
    return h.h;
}

/// The import of every mesh node (base, shape targets, skin weights) and the converted mesh file
/// of each node, hashed separately.
struct MeshHashes
{
    std::uint64_t imported = 0, converted = 0;
};

MeshHashes meshHashes(const std::string& path)
{
    FBXLoader loader(path);
    Hash imported, converted;
    mxtest::TempRoot root;
    for (FbxNodeRef node : loader.m_meshNodes) {
        MeshList made;
        // The returned count is hashed alongside the meshes, so a change in either fails the test.
        const int count = loader.convertMesh(node, made.meshes, true);
        imported.value(count);
        for (ObjMesh* m : made.meshes)
            hashMesh(imported, *m);
        std::vector<float> s0, s1, w0, w1;
        loader.getSkinWeights(node, s0, s1, w0, w1);
        imported.array(s0);
        imported.array(s1);
        imported.array(w0);
        imported.array(w1);
        std::vector<double> weights;
        loader.getBlendShapeWeights(node, weights);
        imported.array(weights);

        // The conversion of the base mesh with its targets as offsets from the base.
        Item_3d item;
        // The first mesh made is the base and the rest are shape targets. After the erase,
        // made.meshes holds only the targets, and front() requires convertMesh to have made at
        // least one mesh.
        ObjMesh* base = made.meshes.front();
        made.meshes.erase(made.meshes.begin());
        item.setMesh(base);
        const int shapes = int(made.meshes.size());
        item.m_blendShapes.assign(size_t(shapes), nullptr);
        const size_t n = base->m_vertices.size();
        std::vector<Vec3f> positions(base->m_vertices);
        // positions holds shapes + 1 blocks of n entries: block 0 is the base, and block k + 1
        // holds target k as offsets from the base. For n = 100 and shapes = 2 there are 300
        // entries, and target 1 starts at index 200.
        positions.resize(n * size_t(shapes + 1));
        for (int k = 0; k < shapes; ++k)
            for (size_t v = 0; v < n && v < made.meshes[size_t(k)]->m_vertices.size(); ++v)
                positions[size_t(k + 1) * n + v] = made.meshes[size_t(k)]->m_vertices[v] - base->m_vertices[v];
        ConvertSettings settings;
        settings.projectType = 2;
        settings.templateName = "default";
        CFinalFormat format;
        const bool ok = ConvertBlendshape(format, &item, shapes, positions, {}, 7, settings);
        // The files read back are this path with .bin and .json appended. A missing file hashes as
        // empty text, which still changes the hash.
        const std::string out = root.file(node->name());
        const bool saved = format.Save(out, shapes);
        converted.value(ok);
        converted.value(saved);
        converted.text(readAll(out + ".bin"));
        converted.text(readAll(out + ".json"));
    }
    return MeshHashes{imported.h, converted.h};
}

} // namespace

TEST(ImportGolden, AnimationExportBytes)
{
    ProjectKind kind(ProjectType_3D, 0);
    struct Row
    {
        const char* what;
        std::string path;
        std::vector<std::string> names;
        std::uint64_t expected;
    };
    const Row rows[] = {
        {"a twelve-bone chain with a moving root", kFixtures + "deep_chain.fbx", {}, 15349003625814162691ull},
        {"a skinned character", kModels + "animation_with_skeleton.fbx", {}, 13205867455207318010ull},
    };
    for (const Row& row : rows)
        EXPECT_EQ(animationHash(row.path, row.names), row.expected) << row.what;
}

TEST(ImportGolden, AvixAnimationExportBytes)
{
    ProjectKind kind(ProjectType_Avix, 0);
    // The name list is out of the file's order and includes one name absent from the file. The
    // expected hash therefore fixes the export's output for both cases.
    const std::vector<std::string> names = {"B0_11", "B0_00", "NotInTheFile", "B0_05", "B0_01"};
    EXPECT_EQ(animationHash(kFixtures + "deep_chain.fbx", names), 6441470419084699967ull);
}

TEST(ImportGolden, ImportedAndConvertedMeshBytes)
{
    struct Row
    {
        const char* what;
        std::string path;
        std::uint64_t imported, converted;
    };
    const Row rows[] = {
        {"a skinned tube with two shape keys", kFixtures + "deep_chain.fbx", 9359433908081678540ull, 7846642152088505377ull},
        {"shape keys written by Blender", kFixtures + "blender/shape_keys.fbx", 12451896044806000666ull, 8112224813788733778ull},
        {"shape keys with in-between targets", kFixtures + "blendshapes.fbx", 404005283089150969ull, 3266653841294600517ull},
        {"a skinned character", kModels + "animation_with_skeleton.fbx", 10174982943569863343ull, 2089112958228171325ull},
    };
    for (const Row& row : rows) {
        // The import and conversion hashes are compared separately, so a failure shows which stage
        // changed its bytes.
        const MeshHashes h = meshHashes(row.path);
        EXPECT_EQ(h.imported, row.imported) << row.what;
        EXPECT_EQ(h.converted, row.converted) << row.what;
    }
}
