// The whole FBX import as the editor runs it: the loader reads a file, collects the mesh nodes
// and converts every mesh with its blend shapes.
#include "FuzzTarget.h"

#include "core/ObjMesh.h"
#include "import/FBXLoader.h"

#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = mxfuzz::scratchFile("input.fbx");
    mxfuzz::writeFile(path, data, size);
    FBXLoader loader(path);
    std::vector<ObjMesh*> meshes;
    loader.getMeshes(meshes, true);
    for (ObjMesh* m : meshes)
        delete m;
    std::vector<std::string> takes;
    loader.getAnimStackNames(takes);
    return 0;
}
