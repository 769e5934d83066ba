// The FBX node-tree reader against forged files: offsets that point into their own record,
// numbers no integer can hold, counts the bytes cannot back. Each file is refused with a reason
// naming what is wrong, before anything large is allocated.
#include "platform/os/Reason.h"
#include "platform/fbx/FbxDocument.h"
#include "platform/fbx/Scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace mxfbx;

namespace {

std::string u32(uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// The 27-byte binary header: magic, "\0\x1a\0", version.
std::string binaryHeader(uint32_t version = 7400)
{
    return std::string("Kaydara FBX Binary  \0\x1a\0", 23) + u32(version);
}

// A 32-bit record header: end offset, property count, property bytes, name.
std::string record(uint32_t end, uint32_t props, uint32_t propBytes, const std::string& name)
{
    return u32(end) + u32(props) + u32(propBytes) + char(name.size()) + name;
}

std::string asciiFile(const std::string& objects, const std::string& connections = std::string())
{
    return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n" + objects +
           "}\nConnections:  {\n" + connections + "}\n";
}

const char kTriangle[] = "\tGeometry: 100, \"Geometry::tri\", \"Mesh\" {\n"
                         "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n";

} // namespace

TEST(FbxNodeTreeHostile, ForgedFilesAreRefusedWithAReason)
{
    const struct
    {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        // 40 bytes: the end offset lies inside the record's own header, and the property count
        // (2^31 - 1) only looked plausible because "end - position" wrapped around.
        {"record ending inside its own header", binaryHeader() + record(28, 0x7fffffffu, 0xffffffffu, ""),
         "bad record end offset"},
        {"property count the property bytes cannot hold",
         binaryHeader() + record(27 + 13 + 7 + 6, 1000, 6, "Objects") + "C\x01" + "C\x01" + "C\x01",
         "bad property count"},
        {"record ending past the file", binaryHeader() + record(5000, 0, 0, "Objects") + std::string(20, '\0'),
         "bad record end offset"},
        {"vertex index beyond any integer",
         asciiFile(std::string(kTriangle) +
                   "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-99999999999999999999\n\t\t}\n\t}\n"),
         "out of range in 'PolygonVertexIndex'"},
        {"object id written as 1e300", asciiFile("\tModel: 1e300, \"Model::m\", \"Mesh\" {\n\t}\n"),
         "object id out of range in 'Model'"},
        {"connection to an id no integer holds",
         asciiFile("\tModel: 5, \"Model::m\", \"Mesh\" {\n\t}\n", "\tC: \"OO\", 5, -1e300\n"),
         "object id out of range in 'C'"},
        {"scalar beyond any integer", asciiFile("\tModel: 5, \"Model::m\", \"Mesh\" {\n\t\tVersion: 123456789012345678901234\n\t}\n"),
         "out of range in 'Version'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FbxDocument doc;
        std::string error;
        EXPECT_FALSE(doc.load(c.bytes, error));
        EXPECT_NE(mx::plainText(error).find(c.reason), std::string::npos) << error;

        // The scene loader passes the reason on before the importer ever sees the bytes.
        std::string sceneError;
        EXPECT_EQ(Scene::loadFromMemory(c.bytes, "hostile.fbx", sceneError), nullptr);
        EXPECT_NE(mx::plainText(sceneError).find(c.reason), std::string::npos) << sceneError;
    }
}

TEST(FbxNodeTreeHostile, RealsOutsideTheIntegerRangeReadAsMissing)
{
    // Reals are fine as reals; read as integers, an entry no int64 holds empties the array and a
    // scalar gives the fallback, instead of an undefined conversion.
    FbxDocument doc;
    std::string error;
    ASSERT_TRUE(doc.load(asciiFile(std::string(kTriangle) +
                                   "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1.5,-3\n\t\t}\n"
                                   "\t\tEdges: *2 {\n\t\t\ta: 1,1e300\n\t\t}\n"
                                   "\t\tScale: 1e300\n\t}\n"),
                         error))
        << error;
    const FbxObject* geometry = doc.object(100);
    ASSERT_NE(geometry, nullptr);
    const FbxElement* pvi = geometry->element->child("PolygonVertexIndex");
    ASSERT_NE(pvi, nullptr);
    EXPECT_EQ(pvi->intArray(), (std::vector<int64_t>{0, 1, -3}));
    const FbxElement* edges = geometry->element->child("Edges");
    ASSERT_NE(edges, nullptr);
    EXPECT_TRUE(edges->intArray().empty());
    EXPECT_EQ(edges->realArray(), (std::vector<double>{1, 1e300}));
    const FbxElement* scale = geometry->element->child("Scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->realAt(0), 1e300);
    EXPECT_EQ(scale->intAt(0, -1), 0);
    EXPECT_EQ(edges->values[0].intEntry(1), 0);
}
