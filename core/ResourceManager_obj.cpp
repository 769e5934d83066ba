// The grouped OBJ reader of the resource manager: one triangulated mesh per group of the file.
#include "core/ResourceManager.h"

#include "core/ObjMesh.h"
#include "core/ObjReader.h"

#include <cstdio>

bool ResourceManager::loadObj(const std::string& path, bool recomputeNormals,
                              std::vector<ObjMesh*>& meshes)
{
    std::string text;
    if (!objio::readWholeFile(path, text)) {
        std::printf("Error reading file: %s\n", path.c_str());
        return false;
    }
    objio::readGroupedObj(text, path, recomputeNormals, meshes);
    return true;
}

int ResourceManager::loadMtl(const std::string& path, std::vector<ObjMaterial>& materials)
{
    return objio::loadMtlFile(path, materials);
}
