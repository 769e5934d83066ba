// The Avix template bone list and the per-mesh bone weight files.
#include "PackFixture.h"

#include "core/gui/Prompt.h"
#include "core/ResourceManager.h"
#include "import/FBXLoader.h"
#include "support/FakePrompt.h"

#include <QApplication>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::string kModels = "/usr/share/assimp/models/FBX/";

std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xff);
    return s;
}

std::string floatsLe(const std::vector<float>& values)
{
    std::string s;
    for (float f : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        s += le32(bits);
    }
    return s;
}

class BoneTest : public PackFixture
{
protected:
    void SetUp() override
    {
        PackFixture::SetUp();
        prompt.answerWhenExhausted = 0;
        oldPrompt = Prompt::setInstance(&prompt);
        oldBody = holder->m_bodyType;
        oldBones = holder->m_boneNames;
    }
    void TearDown() override
    {
        Prompt::setInstance(oldPrompt);
        holder->m_bodyType = oldBody;
        holder->m_boneNames = oldBones;
        for (const std::string& key : cached)
            ResourceManager::getInstance()->removeLoader(key);
        PackFixture::TearDown();
    }

    // Caches the loader of an FBX file and returns its key.
    std::shared_ptr<FBXLoader> cache(const std::string& path)
    {
        auto loader = std::make_shared<FBXLoader>(path);
        ResourceManager::getInstance()->putLoader(loader->m_name, loader);
        cached.push_back(loader->m_name);
        return loader;
    }

    // A file row, one animation-bound sub-mesh row of it and the animation item bound to the file row.
    Item_3d* addBoundRow(const std::string& fileRow, const std::string& fbxKey, const std::string& anim)
    {
        auto* file = new Item_3d();
        file->setType(ItemType_3d);
        file->setName(fileRow);
        holder->m_lst_items.push_back(file);
        auto* row = new Item_3d();
        row->setType(ItemType_3d);
        row->setName(fileRow + "_sub");
        row->m_nodeType = Item3dNodeType_subMesh;
        row->m_fbxName = fbxKey;
        row->m_parent = file;
        holder->m_lst_items.push_back(row);
        auto* a = new Item_anim();
        a->setType(ItemType_anim);
        a->setName(anim);
        a->m_itemMesh = fileRow;
        holder->m_lst_items.push_back(a);
        return row;
    }

    std::string boneFile(const std::string& name) const { return root.file("Projects/demo/bone/" + name); }

    mxtest::FakePrompt prompt;
    Prompt* oldPrompt = nullptr;
    int oldBody = 0;
    std::vector<std::string> oldBones;
    std::vector<std::string> cached;
};

} // namespace

TEST_F(BoneTest, AvixBoneMapByBodyTypeInFileOrder)
{
    struct Row
    {
        int body;
        std::string folder;
    };
    const Row rows[] = {{1, "male/"}, {2, "female/"}, {4, "maleArt/"}, {8, "femaleArt/"}, {0, ""}, {3, ""}};
    for (const Row& r : rows) {
        root.write("data/tools/avix_template/" + r.folder + "boneMap.json",
                   "{\"zeta\": 1, \"alpha\": \"x\", \"" + r.folder + "b\": null, \"zeta\": [2]}");
    }
    for (const Row& r : rows) {
        holder->m_bodyType = r.body;
        holder->m_boneNames = {"stale"};
        PackController::loadAvixBoneMap();
        // File order, values ignored, duplicates kept.
        EXPECT_EQ(holder->m_boneNames, (std::vector<std::string>{"zeta", "alpha", r.folder + "b", "zeta"})) << r.body;
    }
    // A parse error, a root that is not an object and a missing file leave the list empty.
    holder->m_bodyType = 1;
    for (const std::string& text : {std::string("{\"a\": 1,"), std::string("[\"a\"]")}) {
        root.write("data/tools/avix_template/male/boneMap.json", text);
        holder->m_boneNames = {"stale"};
        PackController::loadAvixBoneMap();
        EXPECT_TRUE(holder->m_boneNames.empty()) << text;
    }
    fs::remove(root.file("data/tools/avix_template/male/boneMap.json"));
    holder->m_boneNames = {"stale"};
    PackController::loadAvixBoneMap();
    EXPECT_TRUE(holder->m_boneNames.empty());
}

TEST_F(BoneTest, WeightFileLayoutIsFixed)
{
    const std::vector<float> s0{0.5f, 1.5f, 2.5f, 3.5f}, s1{0, 0, 0, 0}, w0{0.75f, 0.25f, 0, 0}, w1{0, 0, 0, 0};
    const std::string bytes = PackController::boneWeightFileBytes(s0, s1, w0, w1);
    ASSERT_EQ(bytes.size(), 4u + 64u);
    EXPECT_EQ(bytes, le32(1) + floatsLe(s0) + floatsLe(s1) + floatsLe(w0) + floatsLe(w1));
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\x00\x00\x00\x00\x00\x00\x3f", 8));
    EXPECT_EQ(PackController::boneWeightFileBytes({}, {}, {}, {}), le32(0));
}

TEST_F(BoneTest, NothingBoundEmptiesTheFolder)
{
    root.write("Projects/demo/bone/old.bin", "x");
    root.write("Projects/demo/bone/sub/older.bin", "y");
    // Rows that do not qualify: a file row, an uncached FBX key, a row without a bound animation.
    auto* plain = new Item_3d();
    plain->setType(ItemType_3d);
    plain->setName("plain");
    holder->m_lst_items.push_back(plain);
    addBoundRow("fileA", "not_cached", "walk");
    cache(kModels + "animation_with_skeleton.fbx");
    Item_3d* unbound = addBoundRow("fileB", "animation_with_skeleton", "run");
    static_cast<Item_anim*>(holder->m_lst_items.back())->m_itemMesh = "someone else";
    (void)unbound;
    EXPECT_TRUE(PackController::exportBone());
    EXPECT_FALSE(fs::exists(boneFile("old.bin")));
    EXPECT_FALSE(fs::exists(boneFile("sub/older.bin")));
    EXPECT_TRUE(fs::is_directory(boneFile("sub")));
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(boneFile("")), fs::recursive_directory_iterator()), 1);

    fs::remove_all(boneFile(""));
    EXPECT_TRUE(PackController::exportBone());
    EXPECT_TRUE(fs::is_directory(boneFile("")));
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(BoneTest, WritesTheWeightsOfTheFirstRowPerAnimation)
{
    auto cachedLoader = cache(kModels + "animation_with_skeleton.fbx");
    ASSERT_TRUE(cachedLoader->isLoaded());
    cache(kModels + "huesitos.fbx");
    cachedLoader->getBoneNames(holder->m_boneNames);
    std::reverse(holder->m_boneNames.begin(), holder->m_boneNames.end());
    addBoundRow("fileA", "animation_with_skeleton", "walk");
    // A second row bound to an animation of the same name is not exported.
    addBoundRow("fileB", "huesitos", "walk");
    ASSERT_TRUE(PackController::exportBone());
    EXPECT_TRUE(prompt.asked.empty());

    // The file read by its layout: n, then SKEL0, SKEL1, WEIGHT0 and WEIGHT1 of 4n float32 each.
    const std::string bytes = mxtest::TempRoot::read(boneFile("Cube.bin"));
    ASSERT_GE(bytes.size(), 4u);
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | std::uint8_t(bytes[size_t(i)]);
    ASSERT_GT(n, 0u);
    ASSERT_EQ(bytes.size(), 4 + 64 * size_t(n));
    auto value = [&](int array, size_t vertex, int slot) {
        float f;
        std::memcpy(&f, bytes.data() + 4 + 16 * size_t(n) * size_t(array) + 16 * vertex + 4 * size_t(slot), 4);
        return f;
    };
    // A bone coordinate is (position in the project bone list + 0.5) / its length, an empty slot
    // has weight 0 and the first position; a vertex's influences come largest first, each weight
    // in [0, 1].
    const std::vector<std::string>& bones = holder->m_boneNames;
    const double length = double(bones.size());
    std::set<std::string> named;
    int badCoordinates = 0, unordered = 0;
    for (size_t v = 0; v < n; ++v) {
        double previous = 1.0;
        for (int k = 0; k < 8; ++k) {
            const double weight = value(2 + k / 4, v, k % 4);
            const double index = value(k / 4, v, k % 4) * length - 0.5;
            const long rounded = std::lround(index);
            unordered += weight > previous + 1e-6 || weight < 0 ? 1 : 0;
            previous = weight;
            if (std::fabs(index - double(rounded)) > 1e-3 || rounded < 0 || rounded >= long(bones.size()) ||
                (weight == 0 && rounded != 0)) {
                ++badCoordinates;
                continue;
            }
            if (weight > 0)
                named.insert(bones[size_t(rounded)]);
        }
    }
    EXPECT_EQ(badCoordinates, 0);
    EXPECT_EQ(unordered, 0);
    // The bones that move the mesh are those the file's skin gives it, as an independent reader
    // (the importer library, reading the weights itself) finds them.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(kModels + "animation_with_skeleton.fbx", 0);
    ASSERT_TRUE(scene && scene->mNumMeshes > 0) << importer.GetErrorString();
    std::set<std::string> skinned;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        for (unsigned b = 0; b < scene->mMeshes[m]->mNumBones; ++b) {
            const aiBone* bone = scene->mMeshes[m]->mBones[b];
            for (unsigned w = 0; w < bone->mNumWeights; ++w)
                if (bone->mWeights[w].mWeight > 0) {
                    skinned.insert(bone->mName.C_Str());
                    break;
                }
        }
    ASSERT_FALSE(skinned.empty());
    EXPECT_EQ(named, skinned);
    // Only the first group member's file exists.
    EXPECT_EQ(std::distance(fs::directory_iterator(boneFile("")), fs::directory_iterator()), 1);
}

TEST_F(BoneTest, MissingBoneWarnsAndStops)
{
    cache(kModels + "animation_with_skeleton.fbx")->getBoneNames(holder->m_boneNames);
    holder->m_boneNames.pop_back();
    addBoundRow("fileA", "animation_with_skeleton", "walk");
    EXPECT_FALSE(PackController::exportBone());
    EXPECT_FALSE(fs::exists(boneFile("Cube.bin")));
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ASSERT_EQ(prompt.asked.size(), 1);
        EXPECT_EQ(prompt.lines().front(), "Warning!|Load bone error!|Cancel");
    }
    // An empty bone list (no division by its length): the same failure.
    holder->m_boneNames.clear();
    EXPECT_FALSE(PackController::exportBone());
}
