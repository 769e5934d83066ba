// Shortcuts in reading a scene give the results of the long way: the stored subclass strings of
// deformers are found exactly, a scene whose importer reads only the node tree is the scene whose
// importer reads everything, and curves give the same values whatever order times come in.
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

// The same entries, bit for bit (so -0 and 0 differ, as they would in written bytes).
template <typename T, typename A>
bool sameBits(const std::vector<T, A>& a, const std::vector<T, A>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void expectSameMesh(const Mesh& a, const Mesh& b, const std::string& what)
{
    ASSERT_EQ(a.controlPoints.size(), b.controlPoints.size()) << what;
    EXPECT_TRUE(sameBits(a.controlPoints, b.controlPoints)) << what;
    EXPECT_EQ(a.cornerControlPoint, b.cornerControlPoint) << what;
    ASSERT_EQ(a.cornerNormal.size(), b.cornerNormal.size()) << what;
    EXPECT_TRUE(sameBits(a.cornerNormal, b.cornerNormal)) << what;
    EXPECT_EQ(a.tangentElementCount, b.tangentElementCount) << what;
    ASSERT_EQ(a.cornerTangent.size(), b.cornerTangent.size()) << what;
    EXPECT_TRUE(sameBits(a.cornerTangent, b.cornerTangent)) << what;
    ASSERT_EQ(a.cornerUV.size(), b.cornerUV.size()) << what;
    EXPECT_TRUE(sameBits(a.cornerUV, b.cornerUV)) << what;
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
                EXPECT_TRUE(sameBits(ta[t].movedPoints, tb[t].movedPoints)) << what;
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

TEST(FbxScene, LeanImporterReadingChangesNoMesh)
{
    // The importer reading the whole file is the reference: it triangulates and reads every
    // layer. The lean reading leaves curves, deformers, shapes and (triangles and quads only)
    // meshes out of what the importer sees and reads them here. Both must give the same nodes,
    // meshes, skins and targets, to the bit.
    const std::string models = "/usr/share/assimp/models/FBX/";
    const std::string files[] = {
        kFixtures + "deep_chain.fbx",
        kFixtures + "blendshapes_binary.fbx",
        kFixtures + "blender/shape_keys.fbx",
        kFixtures + "blender/two_materials.fbx",
        kFixtures + "blender/skin_helper.fbx",
        kFixtures + "blender/axes_zup_m.fbx",
        kFixtures + "blender/camera_path.fbx",
        kFixtures + "blendshapes.fbx",   // ASCII: read in full either way
        models + "animation_with_skeleton.fbx",
        models + "huesitos.fbx",
        models + "spider.fbx",
        models + "global_settings.fbx",
        models + "boxWithUncompressedCTypeArray.FBX",
        models + "boxWithCompressedCTypeArray.FBX",
        models + "phong_cube.fbx",
        models + "box.fbx",
    };
    for (const std::string& file : files) {
        const std::string bytes = readAll(file);
        ASSERT_FALSE(bytes.empty()) << file;
        std::string error;
        auto hidden = Scene::loadFromMemory(bytes, file, error);
        ASSERT_TRUE(hidden) << file << ": " << error;
        auto plain = Scene::loadFromMemory(bytes, file, error, Scene::ImporterReads::Full);
        ASSERT_TRUE(plain) << file << ": " << error;
        ASSERT_EQ(hidden->nodes().size(), plain->nodes().size()) << file;
        ASSERT_EQ(hidden->stacks().size(), plain->stacks().size()) << file;
        if (!hidden->stacks().empty()) {
            hidden->setCurrentStack(0);
            plain->setCurrentStack(0);
        }
        size_t meshes = 0;   // meshes and cameras compared
        for (size_t i = 0; i < hidden->nodes().size(); ++i) {
            const Node* a = hidden->nodes()[i];
            const Node* b = plain->nodes()[i];
            EXPECT_EQ(a->name(), b->name()) << file;
            EXPECT_EQ(a->kind(), b->kind()) << file << " " << a->name();
            EXPECT_EQ(a->materials().size(), b->materials().size()) << file << " " << a->name();
            EXPECT_EQ(a->camera() != nullptr, b->camera() != nullptr) << file << " " << a->name();
            if (a->camera() && b->camera()) {
                EXPECT_EQ(a->camera()->fieldOfViewY, b->camera()->fieldOfViewY) << file;
                EXPECT_EQ(a->camera()->aspect, b->camera()->aspect) << file;
            }
            for (Time t : {Time(0), kTicksPerSecond / 3, kTicksPerSecond})
                for (int m = 0; m < 16; ++m)
                    EXPECT_EQ(hidden->globalTransform(a, t).m[m], plain->globalTransform(b, t).m[m]) << file << " " << a->name();
            ASSERT_EQ(a->mesh() != nullptr, b->mesh() != nullptr) << file << " " << a->name();
            if (a->camera())
                ++meshes;   // counts as content too
            if (a->mesh()) {
                ++meshes;
                EXPECT_GT(a->mesh()->triangleCount(), 0) << file;
                expectSameMesh(*a->mesh(), *b->mesh(), file + " " + a->name());
            }
        }
        EXPECT_GT(meshes, 0u) << file;
    }
}

TEST(FbxCurve, AnyOrderOfTimesGivesTheSameValues)
{
    // Keys every second from 0 to 9 with value 10 * k * k, linear between them, two keys sharing
    // a time at 5 s (the later one counts from there on), held from 8 s to 9 s.
    Curve c;
    for (int k = 0; k < 10; ++k) {
        c.times.push_back(k * kTicksPerSecond);
        c.values.push_back(10.0 * k * k);
    }
    c.times.insert(c.times.begin() + 6, 5 * kTicksPerSecond);
    c.values.insert(c.values.begin() + 6, 300.0);
    c.interpolation.assign(c.times.size(), Curve::Linear);
    c.interpolation[9] = Curve::Constant;   // the key at 8 s
    c.rightSlope.assign(c.times.size(), 0.0);
    c.nextLeftSlope.assign(c.times.size(), 0.0);
    const Time half = kTicksPerSecond / 2;
    struct Sample
    {
        Time t;
        double value;
    };
    // Values worked out by hand from the keys above.
    const Sample samples[] = {
        {half, 5.0},                       // between 0 and 10
        {kTicksPerSecond, 10.0},           // on a key
        {3 * kTicksPerSecond + half, 125.0},   // between 90 and 160
        {5 * kTicksPerSecond, 300.0},      // the later of two keys at one time
        {5 * kTicksPerSecond + half, 330.0},   // between 300 and 360
        {8 * kTicksPerSecond + half, 640.0},   // held
        {9 * kTicksPerSecond, 810.0},      // the last key
        {12 * kTicksPerSecond, 810.0},     // after it
        {-kTicksPerSecond, 0.0},           // before the first
    };
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8},   // forward, as an export samples
        {8, 7, 6, 5, 4, 3, 2, 1, 0},   // backward
        {5, 0, 6, 2, 4, 1, 3, 8, 7},   // jumps both ways
        {2, 2, 4, 4, 0, 0, 5, 5, 3},   // repeats
    };
    for (size_t o = 0; o < orders.size(); ++o)
        for (int i : orders[o])
            EXPECT_DOUBLE_EQ(c.evaluate(samples[i].t), samples[i].value) << "order " << o << ", sample " << i;
    // Every frame of 30 per second in order, then in reverse: the same values both ways.
    std::vector<double> forward;
    const Time frame = kTicksPerSecond / 30;
    for (Time t = 0; t <= 9 * kTicksPerSecond; t += frame)
        forward.push_back(c.evaluate(t));
    size_t n = forward.size();
    for (Time t = Time(n - 1) * frame; t >= 0; t -= frame)
        EXPECT_DOUBLE_EQ(c.evaluate(t), forward[--n]) << t;
    // A copy evaluates alone, from its own start.
    const Curve copy = c;
    EXPECT_DOUBLE_EQ(copy.evaluate(3 * kTicksPerSecond + half), 125.0);
}
