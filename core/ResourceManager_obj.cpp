// The grouped OBJ reader of the resource manager: one triangulated mesh per group of the file.
#include "core/ResourceManager.h"

#include "core/ObjMesh.h"
#include "core/ObjReader.h"
#include "core/Log.h"
#include "platform/os/Cancel.h"

#include <cstdio>

// Forwards to objio::readGroupedObjFile, which fills why and unread. On failure the trace tells a
// cancelled read from a failed one by asking the cancel flag afterwards.
bool ResourceManager::loadObj(const std::string& path, bool recomputeNormals,
                              std::vector<ObjMesh*>& meshes, std::string* why,
                              std::vector<mx::LeftOutRead>* unread)
{
    if (!objio::readGroupedObjFile(path, recomputeNormals, meshes, why, unread)) {
        if (mx::cancelRequested())
            mxTrace("Reading cancelled: %s\n", path.c_str());
        else
            mxTrace("Error reading file: %s\n", path.c_str());
        return false;
    }
    return true;
}

// Returns loadMtlFile's result unchanged.
int ResourceManager::loadMtl(const std::string& path, std::vector<ObjMaterial>& materials)
{
    return objio::loadMtlFile(path, materials);
}
