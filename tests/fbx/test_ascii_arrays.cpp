// Large ASCII FBX arrays: read exactly, in memory proportional to the numbers they hold (a
// text of numbers once took about a hundred bytes of memory per byte of file), and a broken
// file names the line of its first fault.
#include "platform/os/Reason.h"
#include "platform/fbx/FbxDocument.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

using namespace mxfbx;

namespace {

std::string asciiFile(const std::string& objects)
{
    return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n" + objects + "}\n";
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const FbxValue* arrayOf(const FbxDocument& doc, const char* name)
{
    const FbxElement* objects = doc.root().child("Objects");
    const FbxElement* geometry = objects ? objects->child("Geometry") : nullptr;
    const FbxElement* element = geometry ? geometry->child(name) : nullptr;
    return element && !element->values.empty() ? &element->values[0] : nullptr;
}

} // namespace

TEST(FbxAsciiArrays, MillionEntriesInBoundedMemory)
{
    constexpr int kCount = 1000000;
    // Indices (integers) and vertices whose reals start half-way: the integers before the first
    // real become reals too.
    std::string indices, vertices;
    indices.reserve(kCount * 3);
    vertices.reserve(kCount * 4);
    for (int i = 0; i < kCount; ++i) {
        indices += std::to_string(i % 97) + ',';
        vertices += i < kCount / 2 ? std::to_string(i % 10) + ',' : std::to_string(i % 10) + ".5,";
    }
    indices.pop_back();
    vertices.pop_back();
    const std::string text = asciiFile("\tGeometry: 100, \"Geometry::big\", \"Mesh\" {\n\t\tVertices: *" +
                                       std::to_string(kCount) + " {\n\t\t\ta: " + vertices +
                                       "\n\t\t}\n\t\tPolygonVertexIndex: *" + std::to_string(kCount) +
                                       " {\n\t\t\ta: " + indices + "\n\t\t}\n\t}\n");
    std::string().swap(indices);
    std::string().swap(vertices);

    const long before = peakKilobytes();
    FbxDocument doc;
    std::string error;
    ASSERT_TRUE(doc.load(text, error)) << error;
    const long grown = peakKilobytes() - before;

    const FbxValue* v = arrayOf(doc, "Vertices");
    const FbxValue* p = arrayOf(doc, "PolygonVertexIndex");
    ASSERT_TRUE(v && p);
    ASSERT_EQ(v->kind, FbxValue::Kind::RealArray);
    ASSERT_EQ(p->kind, FbxValue::Kind::IntArray);
    ASSERT_EQ(v->reals().size(), std::size_t(kCount));
    ASSERT_EQ(p->ints().size(), std::size_t(kCount));
    for (int i = 0; i < kCount; i += 4999) {
        ASSERT_DOUBLE_EQ(v->reals()[i], (i % 10) + (i < kCount / 2 ? 0.0 : 0.5)) << i;
        ASSERT_EQ(p->ints()[i], i % 97) << i;
    }
    // The two arrays hold 16 MB of numbers, the file about 6 MB of text (kept by the document).
    // A list of every token would need 200 MB and more.
    EXPECT_LT(grown, 100 * 1024) << "peak grew by " << grown << " KB";
}

TEST(FbxAsciiArrays, BrokenFilesNameTheirFirstFault)
{
    const struct
    {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"bad entry on its own line",
         asciiFile("\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n\t\tVertices: *3 {\n\t\t\ta: 0,\n1,\nx2\n,3\n\t\t}\n\t}\n"),
         "bad array entry 'x2' in 'Vertices' at line 10"},
        {"bad entry before an unterminated string",
         asciiFile("\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n\t\tVertices: *2 {\n\t\t\ta: 0,?\n\t\t}\n\t\tName: \"open\n\t}\n"),
         "bad array entry '?' in 'Vertices' at line 8"},
        {"unterminated string", asciiFile("\tModel: 1, \"Model::m\n\t}\n"), "unterminated string at line 9"},
        {"array never closed",
         asciiFile("").substr(0, asciiFile("").size() - 2) +
             "\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n\t\tVertices: *2 {\n\t\t\ta: 0,1\n",
         "unterminated array at line 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FbxDocument doc;
        std::string error;
        EXPECT_FALSE(doc.load(c.text, error));
        EXPECT_NE(mx::plainText(error).find(c.reason), std::string::npos) << error;
    }
}
