// MTL reader on text held in memory.
#include "FuzzTarget.h"

#include "core/ObjMesh.h"
#include "core/ObjReader.h"

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<ObjMaterial> materials;
    // The text comes from memory; the path given as the library's location lies under a folder
    // that does not exist.
    objio::parseMtl(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent/fuzz/mesh.mtl",
                    materials);
    return 0;
}
