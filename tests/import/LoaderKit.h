#pragma once
// Helpers shared by the FBX loader tests: meshes owned for one test, and the data holder's
// project kind set for one test.

#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"

#include <vector>

namespace mxtest {

/// Meshes a loader made, deleted with the list.
struct MeshList
{
    std::vector<ObjMesh*> meshes;
    MeshList() = default;
    MeshList(const MeshList&) = delete;
    MeshList& operator=(const MeshList&) = delete;
    ~MeshList()
    {
        for (ObjMesh* m : meshes)
            delete m;
    }
};

/// Sets the data holder's project and bundle type for one test and restores them after.
struct ProjectKind
{
    int oldType, oldBundle;
    ProjectKind(int type, int bundle)
    {
        auto h = MainDataHolder::getInstance();
        oldType = h->m_projectType;
        oldBundle = h->m_bundleType;
        h->m_projectType = type;
        h->m_bundleType = bundle;
    }
    ~ProjectKind()
    {
        auto h = MainDataHolder::getInstance();
        h->m_projectType = oldType;
        h->m_bundleType = oldBundle;
    }
};

} // namespace mxtest
