#pragma once

// Shared helpers of the edit-view tests: flat quads and a fixture that leaves the views' static
// scene empty before and after every test.
#include "core/ObjMesh.h"
#include "views/BaseMeshViewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mxtest {

/// A textured quad from (x0, y0) to (x1, y1) in the plane z, facing +z, with normals and box.
inline std::unique_ptr<ObjMesh> makeQuad(const std::string &name, float x0, float y0, float x1,
                                         float y1, float z = 0.0f)
{
    auto mesh = std::make_unique<ObjMesh>();
    mesh->setName(name);
    mesh->m_vertices = {Vec3f(x0, y0, z), Vec3f(x1, y0, z), Vec3f(x1, y1, z), Vec3f(x0, y1, z)};
    mesh->m_texcoords = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
    ObjFace face;
    face.count = 4;
    for (int k = 0; k < 4; ++k) {
        face.vertex[k] = k;
        face.texcoord[k] = k;
        face.normal[k] = k;
    }
    mesh->m_faces.push_back(face);
    mesh->computeNormals();
    mesh->updateBoundingBox();
    return mesh;
}

/// Empties the shared scene and its flags around each test.
class SharedSceneTest : public ::testing::Test
{
protected:
    static void resetScene()
    {
        BaseMeshViewer::clearSelection();
        BaseMeshViewer::detachAll();
        BaseMeshViewer::m_sortPending = false;
    }
    void SetUp() override { resetScene(); }
    void TearDown() override { resetScene(); }

    /// A quad owned by the fixture, so it outlives the scene's nodes until TearDown detached them.
    ObjMesh *quad(const std::string &name, float x0, float y0, float x1, float y1, float z = 0.0f)
    {
        m_meshes.push_back(makeQuad(name, x0, y0, x1, y1, z));
        return m_meshes.back().get();
    }

    std::vector<std::unique_ptr<ObjMesh>> m_meshes;
};

} // namespace mxtest
