// OBJ reader on bytes held in memory (material libraries it names are looked up beside a path
// that does not exist).
#include "FuzzTarget.h"

#include "core/ObjMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ObjMesh mesh;
    mesh.loadObjFromMemory(reinterpret_cast<const char*>(data), size, "/nonexistent/fuzz/mesh.obj", true, true, true);
    return 0;
}
