// OFF reader on bytes held in memory.
#include "FuzzTarget.h"

#include "core/ObjMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ObjMesh mesh;
    mesh.loadOffFromMemory(reinterpret_cast<const char*>(data), size, "/nonexistent/fuzz/mesh.off", true);
    return 0;
}
