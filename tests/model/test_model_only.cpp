// The model on its own: a program linked against mx_core alone, run without a display, builds
// project data (a holder with items, an OBJ read and written, template parameters), and neither a
// graphics nor a widget library is ever loaded into it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/DrawHooks.h"
#include "core/GLNode.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"

namespace fs = std::filesystem;

namespace {

/// A scratch folder under the system's temporary folder, removed with its contents.
struct Scratch
{
    fs::path dir;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "mx_model_XXXXXX").string();
        dir = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string put(const std::string &name, const std::string &text) const
    {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

/// Lines of a text file that start with prefix (an independent count of an OBJ's records).
std::size_t countLines(const std::string &path, const std::string &prefix)
{
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// A unit cube: 8 corners, 6 square faces, one material.
const char *const kCubeObj = "mtllib cube.mtl\n"
                             "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                             "usemtl red\n"
                             "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
const char *const kCubeMtl = "newmtl red\nKd 1 0 0\n";

} // namespace

TEST(ModelOnly, NoGraphicsOrWidgetLibraryIsLoaded)
{
    // Every library the loader mapped into this process is listed in /proc/self/maps. (Debian's
    // OpenCV core brings the X11 client and GLX dispatch libraries itself; the GL library proper,
    // GLU and Qt's GUI modules must not come at all.)
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.good());
    std::stringstream text;
    text << maps.rdbuf();
    for (const char *lib : {"libGL.", "libOpenGL.", "libGLU.", "libEGL.", "libQt5Widgets", "libQt5OpenGL",
                            "libQt5Gui"})
        EXPECT_EQ(text.str().find(lib), std::string::npos) << lib << " is loaded";
    EXPECT_FALSE(drawHooks().hasCurrentContext());
}

TEST(ModelOnly, ObjIsReadWrittenAndReadBack)
{
    Scratch s;
    s.put("cube.mtl", kCubeMtl);
    const std::string in = s.put("cube.obj", kCubeObj);

    ObjMesh mesh;
    ASSERT_EQ(mesh.loadObj(in.c_str()), 1);
    EXPECT_EQ(mesh.vertexCount(), 8);
    EXPECT_EQ(mesh.faceCount(), 6);
    for (const ObjFace &f : mesh.m_faces)
        EXPECT_EQ(f.count, 4);
    ASSERT_EQ(mesh.m_materials.size(), 1u);
    EXPECT_EQ(mesh.m_materials[0].name, "red");
    EXPECT_FLOAT_EQ(mesh.m_materials[0].Kd.x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.m_materials[0].Kd.y, 0.0f);

    // Drawing the mesh and a node holding it is a no-op without the drawing library.
    GLNode node;
    node.addMesh(&mesh);
    node.draw(ObjMesh::kDrawFaces | ObjMesh::kDrawWire, 0);
    node.drawIdColours(1);

    const std::string out = (s.dir / "saved.obj").string();
    mesh.saveObj(out.c_str());
    EXPECT_EQ(countLines(out, "v "), 8u);
    EXPECT_EQ(countLines(out, "f "), 6u);
    ObjMesh again;
    ASSERT_EQ(again.loadObj(out.c_str()), 1);
    EXPECT_EQ(again.vertexCount(), 8);
    EXPECT_EQ(again.faceCount(), 6);
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(again.m_vertices[v], mesh.m_vertices[v]) << v;
}

TEST(ModelOnly, HolderWithItemsAndTemplateParameters)
{
    Scratch s;
    fs::create_directories(s.dir / "data");
    fs::copy(std::string(MX_SOURCE_DIR) + "/data/ref", s.dir / "data/ref", fs::copy_options::recursive);
    MainDataHolder holder;
    ASSERT_TRUE(holder.init(s.dir.string()));
    // The reference head has as many vertices as its file has "v" records.
    EXPECT_EQ(holder.m_ref_head.m_vertices.size(), countLines(holder.m_refHeadObjPath, "v "));
    EXPECT_EQ(holder.m_2d_template.m_vertices.size(), 4u);

    Item *flat = holder.createItem(ItemType_2d);
    Item *ar = holder.createItem(ItemType_ar);
    Item *anim = holder.createItem(ItemType_anim);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(ar, nullptr);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(holder.m_lst_items.size(), 3u);
    EXPECT_EQ(flat->m_type, ItemType_2d);
    EXPECT_EQ(ar->m_type, ItemType_ar);
    EXPECT_TRUE(holder.deleteItem(ar));
    EXPECT_EQ(holder.m_lst_items.size(), 2u);

    // Texture uploads wait for a GL context; the cache still loads the picture.
    ResourceManager resources;
    resources.addTex(holder.m_defaultFrameTexPath);
    resources.uploadTextures(0);
    EXPECT_TRUE(resources.m_textures.at(holder.m_defaultFrameTexPath).image.isValid());
    EXPECT_EQ(resources.getTexid(holder.m_defaultFrameTexPath, 0), 0u);

    holder.m_templatePath = (s.dir / "template").string();
    holder.m_projectType = ProjectType_3D;
    s.put("template/3d_script.js", "/*\n"
                                   " * @gparam tex_albedo {\"type\":\"texture\",\"default_value\":\"a.png\"}\n"
                                   " * @mparam rough {\"type\":\"slider\",\"min\":0,\"max\":1,\"default_value\":0.25}\n"
                                   " */\n");
    ASSERT_TRUE(holder.parseTemplate());
    ASSERT_EQ(holder.m_globalParams.size(), 1u);
    ASSERT_EQ(holder.m_modelParams.size(), 1u);
    EXPECT_EQ(holder.m_globalParams[0].m_paramName, "tex_albedo");
    EXPECT_EQ(holder.m_globalParams[0].m_texPath, holder.m_templatePath + "/a.png");
    EXPECT_EQ(holder.m_modelParams[0].m_paramName, "rough");
    EXPECT_FLOAT_EQ(holder.m_modelParams[0].m_value, 0.25f);
}
