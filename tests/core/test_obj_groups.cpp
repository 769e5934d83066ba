// The grouped OBJ reader on layouts real exporters write: groups sharing one vertex pool, objects
// without groups, and concave polygons triangulated inside their outline.
#include "core/ObjMesh.h"
#include "core/ObjReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using Meshes = std::vector<std::unique_ptr<ObjMesh>>;

Meshes readGrouped(const std::string& text, const std::string& path = "mem.obj")
{
    std::vector<ObjMesh*> raw;
    objio::readGroupedObj(text, path, false, raw);
    Meshes out;
    for (ObjMesh* m : raw)
        out.emplace_back(m);
    return out;
}

double triangleArea(const ObjMesh& m, const ObjFace& f)
{
    const Vec3f a = m.m_vertices[size_t(f.vertex[0])], b = m.m_vertices[size_t(f.vertex[1])], c = m.m_vertices[size_t(f.vertex[2])];
    return 0.5 * double((b - a).cross(c - a).length());
}

} // namespace

// spider.obj writes all its vertices first, then 19 groups of faces, each with its own material:
// one mesh per group, each face with its group's material and only the vertices it uses.
TEST(ObjGroups, GroupsSharingOneVertexPoolBecomeOneMeshEach)
{
    const std::string path = "/usr/share/assimp/models/OBJ/spider.obj";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    // What the file says, read line by line here: group names, their material, their corner counts.
    std::vector<std::string> groups, groupMaterial;
    std::vector<size_t> triangles;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kw;
        ls >> kw;
        if (kw == "g") {
            groups.emplace_back();
            ls >> groups.back();
            groupMaterial.emplace_back();
            triangles.push_back(0);
        } else if (kw == "usemtl" && !groups.empty()) {
            ls >> groupMaterial.back();
        } else if (kw == "f" && !groups.empty()) {
            size_t corners = 0;
            std::string c;
            while (ls >> c)
                ++corners;
            triangles.back() += corners - 2;
        }
    }
    ASSERT_EQ(groups.size(), 19u);

    std::vector<ObjMesh*> raw;
    ASSERT_TRUE(objio::readGroupedObjFile(path, false, raw));
    Meshes meshes;
    for (ObjMesh* m : raw)
        meshes.emplace_back(m);
    ASSERT_EQ(meshes.size(), groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const ObjMesh& m = *meshes[g];
        EXPECT_EQ(m.getName(), groups[g]);
        EXPECT_EQ(m.m_faces.size(), triangles[g]) << groups[g];
        std::vector<bool> used(m.m_vertices.size(), false);
        for (const ObjFace& f : m.m_faces) {
            ASSERT_GE(f.material, 0) << groups[g];
            EXPECT_EQ(m.m_materials[size_t(f.material)].name, groupMaterial[g]) << groups[g];
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(f.vertex[k], 0);
                ASSERT_LT(size_t(f.vertex[k]), m.m_vertices.size());
                used[size_t(f.vertex[k])] = true;
            }
        }
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << groups[g] << " keeps only the vertices it uses";
    }
}

// Objects named by "o" lines in a file without "g" lines are meshes of their own; a "g" line
// before its vertices names the group that follows.
TEST(ObjGroups, ObjectsWithoutGroupsAndGroupsBeforeTheirVertices)
{
    const Meshes objects = readGrouped("o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                       "o second\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 4 5 6\nf 5 7 6\n");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->getName(), "first");
    EXPECT_EQ(objects[1]->getName(), "second");
    EXPECT_EQ(objects[1]->m_vertices.size(), 4u);
    EXPECT_FLOAT_EQ(objects[1]->m_vertices[0].z, 1.0f);
    EXPECT_EQ(objects[1]->m_faces.size(), 2u);

    const Meshes early = readGrouped("g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng b\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 4 5 6\n");
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[1]->getName(), "b");
    EXPECT_FLOAT_EQ(early[1]->m_vertices[0].x, 5.0f);
}

// A concave 10-gon (a comb with two teeth, area 14 by the shoelace formula) is cut into 8
// triangles that cover exactly its area; a fan from its first corner covers 42.
TEST(ObjGroups, ConcavePolygonsKeepTheirArea)
{
    // Outline: (0,0) (6,0) (6,5) (5,5) (5,1) (3,1) (3,5) (2,5) (2,1) (0,1): a strip of 6 x 1 and two
    // teeth of 1 x 4.
    const std::string text = "v 0 0 0\nv 6 0 0\nv 6 5 0\nv 5 5 0\nv 5 1 0\nv 3 1 0\nv 3 5 0\nv 2 5 0\nv 2 1 0\nv 0 1 0\n"
                             "f 1 2 3 4 5 6 7 8 9 10\n";
    const double expectedArea = 14.0;
    const Meshes m = readGrouped(text);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0]->m_faces.size(), 8u);
    double area = 0;
    for (const ObjFace& f : m[0]->m_faces) {
        const Vec3f a = m[0]->m_vertices[size_t(f.vertex[0])], b = m[0]->m_vertices[size_t(f.vertex[1])],
                    c = m[0]->m_vertices[size_t(f.vertex[2])];
        EXPECT_GE((b - a).cross(c - a).z, 0.0f) << "keeps the polygon's winding";
        area += triangleArea(*m[0], f);
    }
    EXPECT_NEAR(area, expectedArea, 1e-4);

    // A convex polygon stays a fan from its first corner.
    const Meshes quad = readGrouped("v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3 4\n");
    ASSERT_EQ(quad[0]->m_faces.size(), 2u);
    EXPECT_EQ(quad[0]->m_faces[1].vertex[0], 0);
    EXPECT_EQ(quad[0]->m_faces[1].vertex[2], 3);
}
