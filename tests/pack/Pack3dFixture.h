#pragma once

// A "demo" project (PackFixture) with the helpers of the 3D and Avix packer tests: rows built in
// code or imported from a real FBX file through the loader cache, and the SDK mesh files read
// back through the mesh file's own reader.

#include "PackFixture.h"

#include "core/Helpers.h"
#include "core/gui/Prompt.h"
#include "core/ResourceManager.h"
#include "import/BoneInfo.h"
#include "import/CFinalFormat.h"
#include "import/FBXLoader.h"
#include "support/FakePrompt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pack3dtest {

const std::string kSkeletonFbx = "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";
const std::string kBlendShapeFbx = std::string(MX_FIXTURES_DIR) + "/fbx/blendshapes.fbx";

inline ObjFace triangle(int a, int b, int c)
{
    ObjFace f;
    f.count = 3;
    f.vertex[0] = a, f.vertex[1] = b, f.vertex[2] = c;
    f.texcoord[0] = a, f.texcoord[1] = b, f.texcoord[2] = c;
    f.normal[0] = a, f.normal[1] = b, f.normal[2] = c;
    f.material = 0;
    return f;
}

/// A strip of n vertices (n - 2 triangles); vertex i has its own normal and texture coordinate.
inline ObjMesh *makeStrip(int n, float z = 0.0f)
{
    auto *m = new ObjMesh;
    m->setName("strip");
    for (int i = 0; i < n; ++i) {
        m->m_vertices.push_back(Vec3f(0.5f * i, float(i % 2), z));
        m->m_normals.push_back(Vec3f(0, 0, 1));
        m->m_texcoords.push_back(Vec2f(0.1f * i, float(i % 2)));
    }
    for (int i = 0; i + 2 < n; ++i)
        m->m_faces.push_back(triangle(i, i + 1, i + 2));
    m->m_materials.push_back(ObjMaterial());
    m->updateBoundingBox();
    return m;
}

} // namespace pack3dtest

class Pack3dFixture : public PackFixture
{
protected:
    void SetUp() override
    {
        PackFixture::SetUp();
        holder->m_boneNames.clear();
        holder->m_bodyType = BodyType_Male;
        holder->m_dataPath = root.path() + "/data";
        ResourceManager::getInstance()->clearLoaders();
        PackController::clearProblems();
        prompt.answerWhenExhausted = 0;
        previousPrompt = Prompt::setInstance(&prompt);
        // The packer's own warnings land in the same prompt, without needing a display.
        PackController::setWarningHandler(
            [this](const QString &title, const QString &text) { prompt.warn(nullptr, title, text); });
    }

    void TearDown() override
    {
        PackFixture::TearDown();
        for (ObjMesh *m : spareMeshes)
            delete m;
        spareMeshes.clear();
        ResourceManager::getInstance()->clearLoaders();
        holder->m_boneNames.clear();
        holder->m_template = "default";
        holder->m_projectType = ProjectType_2D3D;
        holder->m_bundleType = BundleType_notAvix;
        Prompt::setInstance(previousPrompt);
        PackController::setWarningHandler(nullptr);
    }

    /// Makes a copy of the shipped runtime data folder the data folder of the root (the packers
    /// read the shipped templates; nothing the runtime ships is written) and gives the project
    /// a template folder of its own with two files of one name.
    void useShippedData()
    {
        std::filesystem::remove_all(root.file("data"));
        std::filesystem::copy(std::string(MX_RUNTIME_DIR) + "/data", root.file("data"),
                              std::filesystem::copy_options::recursive);
        root.write("mytemplate/a.txt", "top");
        root.write("mytemplate/sub/a.txt", "sub");
        holder->m_templatePath = root.file("mytemplate");
    }

    /// The warnings shown, as "title|text", in order.
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (const mxtest::FakePrompt::Asked &a : prompt.asked)
            out.push_back((a.title + "|" + a.text).toStdString());
        return out;
    }

    /// A file of the shipped runtime data folder.
    static std::string shipped(const std::string &relative)
    {
        return mxtest::TempRoot::read(std::string(MX_RUNTIME_DIR) + "/data/" + relative);
    }

    /// A scene node of its own for a mesh, with the given scale.
    GLNode *newNode(const Vec3f &scale = Vec3f(1, 1, 1))
    {
        nodes.emplace_back();
        nodes.back().setScale(scale);
        return &nodes.back();
    }

    Item_3d *addFileRow(const std::string &name, const std::string &fbxName,
                        const Vec3f &scale = Vec3f(1, 1, 1))
    {
        auto *row = new Item_3d();
        row->setType(ItemType_3d);
        row->setName(name);
        row->setNodeType(Item3dNodeType_file);
        row->m_fbxName = fbxName;
        auto *mesh = new ObjMesh();
        mesh->setNode(newNode(scale));
        row->setMesh(mesh);
        holder->m_lst_items.push_back(row);
        return row;
    }

    Item_3d *addSubMesh(const std::string &name, Item_3d *parent, ObjMesh *mesh,
                        const std::string &nodeName = std::string())
    {
        auto *row = new Item_3d();
        row->setType(ItemType_3d);
        row->setName(name);
        row->setNodeType(Item3dNodeType_subMesh);
        row->m_parent = parent;
        row->m_fbxName = parent ? parent->m_fbxName : std::string();
        row->m_nodeName = nodeName.empty() ? name : nodeName;
        if (mesh) {
            if (!mesh->getNode())
                mesh->setNode(newNode());
            row->setMesh(mesh);
        }
        if (parent)
            parent->m_children.push_back(row);
        holder->m_lst_items.push_back(row);
        return row;
    }

    Item_anim *addAnim(const std::string &name, const std::string &boundMesh,
                       const std::string &fbxName = std::string())
    {
        auto *anim = new Item_anim();
        anim->setType(ItemType_anim);
        anim->setName(name);
        anim->m_itemMesh = boundMesh;
        anim->m_fbxName = fbxName;
        holder->m_lst_items.push_back(anim);
        return anim;
    }

    /// Loads the real skinned FBX file into the loader cache and returns its "Cube" mesh (owned
    /// by the caller or a row).
    ObjMesh *importSkeletonCube(std::shared_ptr<FBXLoader> *loaderOut = nullptr)
    {
        auto loader = std::make_shared<FBXLoader>(pack3dtest::kSkeletonFbx);
        EXPECT_TRUE(loader->isLoaded()) << loader->error();
        std::vector<ObjMesh *> meshes;
        loader->getMeshes(meshes, true);
        EXPECT_EQ(meshes.size(), 1u);
        for (size_t i = 1; i < meshes.size(); ++i)
            spareMeshes.push_back(meshes[i]);
        ResourceManager::getInstance()->putLoader("animation_with_skeleton", loader);
        if (loaderOut)
            *loaderOut = loader;
        return meshes.empty() ? nullptr : meshes.front();
    }

    std::string outPath(const std::string &file) const
    {
        return root.file("Projects/demo/out/" + file);
    }

    bool outExists(const std::string &file) const
    {
        return std::filesystem::exists(outPath(file));
    }

    /// Reads out/<base>.json and out/<base>.bin back; fails the test when they do not parse.
    CFinalFormat readMeshFile(const std::string &base) const
    {
        CFinalFormat format;
        std::string error;
        const std::string json = out(base + ".json");
        const std::string bin = out(base + ".bin");
        EXPECT_TRUE(format.load(json, bin, &error)) << base << ": " << error;
        return format;
    }

    static std::vector<std::string> streamNames(const FinalDrawcall &dc)
    {
        std::vector<std::string> names;
        for (const AltStream &s : dc.alt_streams)
            names.push_back(s.name);
        return names;
    }

    /// A BGRA image whose green byte is 10 * column + 100 * row.
    std::string writeWeightMap(const std::string &relative, int w, int h)
    {
        ImageBuffer img;
        img.create(w, h, 4, nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char *p = &img.data[size_t((y * w + x) * 4)];
                p[1] = static_cast<unsigned char>(10 * x + 100 * y);
                p[3] = 255;
            }
        const std::string path = root.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(img.imwrite(path));
        return path;
    }

    mxtest::FakePrompt prompt;
    Prompt *previousPrompt = nullptr;
    std::vector<ObjMesh *> spareMeshes;
};
