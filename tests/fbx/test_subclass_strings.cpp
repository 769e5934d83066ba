// Locating the stored subclass strings of deformer objects in a binary file, and a scene read with
// those deformers hidden from the importer being the same scene as one read without hiding.
#include "platform/fbx/FbxDocument.h"
#include "platform/fbx/Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace mxfbx;

namespace {

const std::string kFixtures = std::string(MX_FIXTURES_DIR) + "/fbx/";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The record of a string value in a binary file: 'S', 32-bit little-endian length, the bytes.
std::string stringRecord(const std::string& s)
{
    std::string r = "S";
    const uint32_t n = uint32_t(s.size());
    r.append(reinterpret_cast<const char*>(&n), 4);
    return r + s;
}

void expectSameMesh(const Mesh& a, const Mesh& b, const std::string& what)
{
    ASSERT_EQ(a.controlPoints.size(), b.controlPoints.size()) << what;
    EXPECT_EQ(0, std::memcmp(a.controlPoints.data(), b.controlPoints.data(), a.controlPoints.size() * sizeof(Vec3d))) << what;
    EXPECT_EQ(a.cornerControlPoint, b.cornerControlPoint) << what;
    ASSERT_EQ(a.cornerNormal.size(), b.cornerNormal.size()) << what;
    EXPECT_EQ(0, std::memcmp(a.cornerNormal.data(), b.cornerNormal.data(), a.cornerNormal.size() * sizeof(Vec3d))) << what;
    ASSERT_EQ(a.cornerUV.size(), b.cornerUV.size()) << what;
    EXPECT_EQ(0, std::memcmp(a.cornerUV.data(), b.cornerUV.data(), a.cornerUV.size() * sizeof(Vec2d))) << what;
    EXPECT_EQ(a.triangleMaterial, b.triangleMaterial) << what;
    ASSERT_EQ(a.skins.size(), b.skins.size()) << what;
    for (size_t s = 0; s < a.skins.size(); ++s) {
        ASSERT_EQ(a.skins[s].clusters.size(), b.skins[s].clusters.size()) << what;
        for (size_t c = 0; c < a.skins[s].clusters.size(); ++c) {
            EXPECT_EQ(a.skins[s].clusters[c].indices, b.skins[s].clusters[c].indices) << what;
            EXPECT_EQ(a.skins[s].clusters[c].weights, b.skins[s].clusters[c].weights) << what;
        }
    }
    ASSERT_EQ(a.blendShapes.size(), b.blendShapes.size()) << what;
    for (size_t s = 0; s < a.blendShapes.size(); ++s) {
        ASSERT_EQ(a.blendShapes[s].channels.size(), b.blendShapes[s].channels.size()) << what;
        for (size_t c = 0; c < a.blendShapes[s].channels.size(); ++c) {
            const auto& ta = a.blendShapes[s].channels[c].targets;
            const auto& tb = b.blendShapes[s].channels[c].targets;
            ASSERT_EQ(ta.size(), tb.size()) << what;
            for (size_t t = 0; t < ta.size(); ++t) {
                EXPECT_EQ(ta[t].movedIndices, tb[t].movedIndices) << what;
                ASSERT_EQ(ta[t].movedPoints.size(), tb[t].movedPoints.size()) << what;
                EXPECT_EQ(0, std::memcmp(ta[t].movedPoints.data(), tb[t].movedPoints.data(),
                                         ta[t].movedPoints.size() * sizeof(Point3f)))
                    << what;
            }
        }
    }
}

} // namespace

TEST(FbxDocument, SubclassStringsOfDeformersAreFoundOnlyWhenUnambiguous)
{
    struct Row
    {
        const char* what;
        std::string file;
        std::string subClass;
        size_t count;   // objects of that subclass the file holds
    };
    const Row rows[] = {
        {"two blend shapes", "blendshapes_binary.fbx", "BlendShape", 2},
        {"a skin beside a blend shape", "deep_chain.fbx", "Skin", 1},
        {"a blend shape beside a skin", "deep_chain.fbx", "BlendShape", 1},
        {"a subclass the file does not hold", "blendshapes_binary.fbx", "Skin", 0},
        {"an ASCII file", "blendshapes.fbx", "BlendShape", 0},
    };
    for (const Row& row : rows) {
        FbxDocument doc;
        std::string error;
        ASSERT_TRUE(doc.load(readAll(kFixtures + row.file), error)) << row.what << ": " << error;
        std::vector<size_t> offsets;
        EXPECT_EQ(doc.subClassOffsets("Deformer", row.subClass, offsets), row.count > 0) << row.what;
        ASSERT_EQ(offsets.size(), row.count) << row.what;
        const std::string record = stringRecord(row.subClass);
        for (size_t at : offsets) {
            // Each offset is the last byte of a string record holding exactly the subclass.
            ASSERT_GE(at + 1, record.size()) << row.what;
            EXPECT_EQ(doc.bytes().compare(at + 1 - record.size(), record.size(), record), 0) << row.what;
        }
    }
    // The same bytes once more after the last record (where a reader stops): the strings no longer
    // match the objects one to one, so none is given.
    std::string bytes = readAll(kFixtures + "blendshapes_binary.fbx");
    bytes += std::string("\0\x01" "Deformer", 10) + stringRecord("BlendShape");
    FbxDocument doc;
    std::string error;
    ASSERT_TRUE(doc.load(bytes, error)) << error;
    std::vector<size_t> offsets;
    EXPECT_FALSE(doc.subClassOffsets("Deformer", "BlendShape", offsets));
    EXPECT_TRUE(offsets.empty());
}

TEST(FbxScene, HidingDeformersFromTheImporterChangesNoMesh)
{
    // A file with an extra copy of the deformer strings after its last record is read without
    // hiding anything; the plain file is read with its skins and blend shapes hidden. Both must
    // give the same meshes, skins and targets, to the byte.
    for (const char* file : {"deep_chain.fbx", "blendshapes_binary.fbx", "blender/shape_keys.fbx"}) {
        const std::string bytes = readAll(kFixtures + file);
        const std::string tail = std::string("\0\x01" "Deformer", 10) + stringRecord("BlendShape") +
                                 std::string("\0\x01" "Deformer", 10) + stringRecord("Skin");
        std::string error;
        auto hidden = Scene::loadFromMemory(bytes, file, error);
        ASSERT_TRUE(hidden) << file << ": " << error;
        auto plain = Scene::loadFromMemory(bytes + tail, file, error);
        ASSERT_TRUE(plain) << file << ": " << error;
        ASSERT_EQ(hidden->nodes().size(), plain->nodes().size()) << file;
        size_t meshes = 0;
        for (size_t i = 0; i < hidden->nodes().size(); ++i) {
            const Node* a = hidden->nodes()[i];
            const Node* b = plain->nodes()[i];
            EXPECT_EQ(a->name(), b->name()) << file;
            ASSERT_EQ(a->mesh() != nullptr, b->mesh() != nullptr) << file << " " << a->name();
            if (a->mesh()) {
                ++meshes;
                EXPECT_GT(a->mesh()->triangleCount(), 0) << file;
                expectSameMesh(*a->mesh(), *b->mesh(), std::string(file) + " " + a->name());
            }
        }
        EXPECT_GT(meshes, 0u) << file;
    }
}
