// Every read of a file a project names stops at the cap of the kind its reader reads it as, one
// byte past it, whatever the file's name and whatever its size said when it was opened; the
// refusal names the file and why (its size and the cap, a pipe, a folder).
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/ObjMesh.h"
#include "core/ProjectReads.h"
#include "core/ResourceManager.h"
#include "core/SafeWrite.h"
#include "platform/os/Reason.h"
#include "support/HolderReset.h"
#include "support/TempRoot.h"
#include "support/TestConsent.h"
#include "tavo/TavoMemory.h"

namespace fs = std::filesystem;
using mxtest::TempRoot;

namespace {

constexpr std::uintmax_t kMiB = 1u << 20;

/// The consent of the open project (OpenProject), while one is open.
mxtest::TestConsent* g_consent = nullptr;

void agreeToRead(const std::string& path)
{
    ASSERT_NE(g_consent, nullptr);
    g_consent->agree(path);
}

/// The holder as the editor sets it with project p of root open, reads of files outside it
/// agreed to one by one (a project from elsewhere).
struct OpenProject
{
    explicit OpenProject(const TempRoot& root)
    {
        auto holder = MainDataHolder::getInstance();
        holder->m_rootPath = root.path();
        holder->m_dataPath = root.file("data");
        holder->m_projectsPath = root.file("Projects");
        holder->m_projectPath = root.file("Projects/p");
        g_consent = &consent;
    }
    ~OpenProject()
    {
        g_consent = nullptr;
        mx::setReadStartHook(nullptr);
    }
    mxtest::HolderReset reset;
    mxtest::TestConsent consent{true};
};

/// Where a test file lies: in the open project, and outside it where the user agreed to it.
const char* const kFolders[] = {"Projects/p/res", "home"};

/// A file of size bytes that holds nothing written (a sparse one).
std::string sparse(const TempRoot& root, const std::string& name, std::uintmax_t size)
{
    const std::string path = root.write(name, "");
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    agreeToRead(path);
    return path;
}

// The file a read-start hook makes grow, and to what size.
std::string g_growing;
std::uintmax_t g_growTo = 0;

void growOnRead(const std::string& shown)
{
    if (shown == g_growing) {
        ASSERT_EQ(::truncate(g_growing.c_str(), static_cast<off_t>(g_growTo)), 0);
    }
}

} // namespace

// The reader of each kind reads a file up to its kind's cap and refuses one a byte larger,
// before anything of it is read; the reason names the file, its size and the cap. A material
// library named "m.bin" has the material libraries' cap, not that of any other file.
TEST(ReadCaps, EachKindReadsUpToItsCapAndRefusesOneByteMore)
{
    TempRoot root;
    OpenProject open(root);
    struct Row
    {
        mx::ReadKind kind;
        const char* name;
        std::uintmax_t cap;  // as the editor's readers take them
    };
    const Row rows[] = {
        {mx::ReadKind::Mesh, "m.obj", 256 * kMiB},       {mx::ReadKind::Fbx, "f.fbx", 512 * kMiB},
        {mx::ReadKind::VertexCache, "c.bin", 512 * kMiB}, {mx::ReadKind::Material, "m.bin", 4 * kMiB},
        {mx::ReadKind::Script, "s.js", 16 * kMiB},        {mx::ReadKind::Json, "d.json", 16 * kMiB},
        {mx::ReadKind::Project, "p.txt", 16 * kMiB},      {mx::ReadKind::Other, "x.mtl", 1024 * kMiB},
    };
    for (const char* folder : kFolders) {
        for (const Row& row : rows) {
            const std::string path = sparse(root, std::string(folder) + "/" + row.name, row.cap + 1);
            SCOPED_TRACE(path);
            ASSERT_EQ(mx::readCapOf(row.kind), row.cap);
            std::string bytes = "untouched", error;
            EXPECT_FALSE(mx::readProjectFile(path, &bytes, &error, mx::readCapOf(row.kind)));
            EXPECT_EQ(bytes, "untouched");
            const std::string said = mx::plainText(error);
            EXPECT_NE(said.find("'" + path + "'"), std::string::npos) << said;
            EXPECT_NE(said.find("more than " + std::to_string(row.cap / kMiB) + " MB"), std::string::npos) << said;
            EXPECT_EQ(said.find(" " + std::to_string(row.cap / kMiB) + " MB, "), std::string::npos)
                << "a size one byte over the cap is not shown as the cap: " << said;
            // At the cap the file is read whole (the caps a test can hold in memory).
            if (row.cap <= 16 * kMiB) {
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(row.cap)), 0);
                EXPECT_TRUE(mx::readProjectFile(path, &bytes, &error, mx::readCapOf(row.kind))) << error;
                EXPECT_EQ(bytes.size(), row.cap);
            }
            fs::remove(path);
        }
    }
}

// The cap of a file read without a kind is the one its name says; the kinds' names.
TEST(ReadCaps, ANameSaysTheKindOnlyWhereNoReaderSaysIt)
{
    const std::pair<const char*, mx::ReadKind> names[] = {
        {"a/m.obj", mx::ReadKind::Mesh},      {"M.OBJ", mx::ReadKind::Mesh},          {"f.FBX", mx::ReadKind::Fbx},
        {"c.pc2", mx::ReadKind::VertexCache}, {"c.mc", mx::ReadKind::VertexCache},    {"m.mtl", mx::ReadKind::Material},
        {"s.js", mx::ReadKind::Script},       {"s.lua", mx::ReadKind::Script},        {"d.json", mx::ReadKind::Json},
        {"p.mxproj", mx::ReadKind::Project},  {"m.bin", mx::ReadKind::Other},          {"noext", mx::ReadKind::Other},
        {"m.mtl.bin", mx::ReadKind::Other},   {"dir.obj/x", mx::ReadKind::Other},
    };
    for (const auto& [name, kind] : names) {
        EXPECT_EQ(mx::readKindOf(name), kind) << name;
        EXPECT_EQ(mx::readCapOf(name), mx::readCapOf(kind)) << name;
    }
}

// A read stops one byte past its cap whatever the size said at open: a file that grows to 2 GB
// after its size was looked at (the hook grows it) is refused after cap + 1 bytes, in memory of
// the cap's order, inside the project and outside; a file that grows within its cap is read.
TEST(ReadCaps, AFileThatGrowsWhileReadStopsOneBytePastItsCap)
{
    TempRoot root;
    OpenProject open(root);
    mx::setReadStartHook(&growOnRead);
    const std::uintmax_t cap = mx::readCapOf(mx::ReadKind::Material);
    for (const char* folder : kFolders) {
        SCOPED_TRACE(folder);
        g_growing = root.write(std::string(folder) + "/m.bin", "newmtl skin\nmap_Kd skin.png\n");
        agreeToRead(g_growing);

        g_growTo = 2048 * kMiB;
        std::string bytes = "untouched", error;
        tavotest::PeakMemory peak;
        EXPECT_FALSE(mx::readProjectFile(g_growing, &bytes, &error, cap));
        EXPECT_LT(peak.stop(), 64 * kMiB) << "the read went on past its cap";
        EXPECT_EQ(bytes, "untouched");
        const std::string said = mx::plainText(error);
        EXPECT_NE(said.find("'" + g_growing + "' is too large (more than 4 MB)"), std::string::npos) << said;

        ASSERT_EQ(::truncate(g_growing.c_str(), 10), 0);
        g_growTo = cap;
        EXPECT_TRUE(mx::readProjectFile(g_growing, &bytes, &error, cap)) << error;
        EXPECT_EQ(bytes.size(), cap);
        g_growing.clear();
    }
}

// What is no file is refused at once with what it is: a pipe (no writer holds the read) and a
// folder, named, inside the project and outside.
TEST(ReadCaps, APipeOrAFolderIsRefusedAsWhatItIs)
{
    TempRoot root;
    OpenProject open(root);
    for (const char* folder : kFolders) {
        const std::string pipe = root.file(std::string(folder) + "/pipe.obj");
        const std::string dir = root.file(std::string(folder) + "/dir.obj");
        fs::create_directories(dir);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        for (const auto& [path, what] : {std::pair{pipe, "is a pipe, not a file"}, std::pair{dir, "is a folder"}}) {
            SCOPED_TRACE(path);
            agreeToRead(path);
            std::string bytes, error;
            EXPECT_FALSE(mx::readProjectFile(path, &bytes, &error, mx::readCapOf(mx::ReadKind::Mesh)));
            EXPECT_EQ(mx::plainText(error), "'" + path + "' " + what);
        }
    }
}

// The OBJ reader reads the material library an OBJ names with the material libraries' cap,
// whatever its name: "mtllib m.bin" at 4 MB gives its material, one byte more is not read, and
// the import learns which file was left out and why; the mesh is read in both cases.
TEST(ReadCaps, AMaterialLibraryOfAnyNameHasTheMaterialCap)
{
    TempRoot root;
    OpenProject open(root);
    const std::uintmax_t cap = mx::readCapOf(mx::ReadKind::Material);
    const std::string material = "newmtl skin\nKd 1 0 0\n#";
    for (const char* folder : kFolders) {
        SCOPED_TRACE(folder);
        const std::string obj = root.write(std::string(folder) + "/m.obj",
                                           "mtllib m.bin\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                           "usemtl skin\nf 1/1 2/2 3/3\n");
        const std::string mtl = root.write(std::string(folder) + "/m.bin", material + std::string(cap - material.size(), ' '));
        agreeToRead(obj);
        agreeToRead(mtl);
        for (const std::uintmax_t size : {cap, cap + 1}) {
            ASSERT_EQ(::truncate(mtl.c_str(), static_cast<off_t>(size)), 0);
            std::vector<ObjMesh*> meshes;
            std::vector<mx::LeftOutRead> unread;
            std::string why;
            ASSERT_TRUE(ResourceManager::getInstance()->loadObj(obj, false, meshes, &why, &unread)) << why;
            ASSERT_EQ(meshes.size(), 1u);
            if (size == cap) {
                ASSERT_EQ(meshes[0]->m_materials.size(), 1u);
                EXPECT_EQ(meshes[0]->m_materials[0].name, "skin");
                EXPECT_TRUE(unread.empty());
            } else {
                EXPECT_TRUE(meshes[0]->m_materials.empty());
                ASSERT_EQ(unread.size(), 1u);
                EXPECT_EQ(unread[0].path, mtl);
                EXPECT_NE(mx::plainText(unread[0].line).find("'" + mtl + "' is too large ("), std::string::npos)
                    << mx::plainText(unread[0].line);
            }
            for (ObjMesh* m : meshes)
                delete m;
        }
        // The OBJ itself: its own cap, its own reason.
        const std::string big = sparse(root, std::string(folder) + "/big.obj", mx::readCapOf(mx::ReadKind::Mesh) + 1);
        std::vector<ObjMesh*> meshes;
        std::string why;
        EXPECT_FALSE(ResourceManager::getInstance()->loadObj(big, false, meshes, &why));
        EXPECT_TRUE(meshes.empty());
        EXPECT_NE(mx::plainText(why).find("'" + big + "' is too large ("), std::string::npos) << mx::plainText(why);
    }
}

// A text that shows why a file was not read names the file once: whether a reason names a file is
// read from the reason's values (the path as given, or as the door shows it), never from its
// words.
TEST(ReadCaps, AReasonNamesAFileOnlyAsOneOfItsValues)
{
    const std::string path = "/p/res/m.obj";
    const std::string framed = std::string("/p/a\x02") + "Permission denied\x03.obj";
    struct Row
    {
        const char* what;
        std::string why;
        std::string file;
        bool names;
    };
    const Row rows[] = {
        {"the door's reason", mx::Reason(mx::reasons::TooLarge).arg(path).arg(4), path, true},
        {"as the door shows it", mx::Reason(mx::reasons::TooLarge).arg(path).arg(4), "/p/res/../res/./m.obj", true},
        {"nested", mx::Reason(mx::reasons::Within).arg("x").argCarried(mx::Reason(mx::reasons::IsAPipe).arg(path)), path,
         true},
        {"a longer name", mx::Reason(mx::reasons::IsAPipe).arg(path + ".bak"), path, false},
        {"a part of a value", mx::Reason(mx::reasons::Within).arg("/p").arg("res"), "/p/res", false},
        {"the reader's own reason", mx::Reason(mx::reasons::FbxUnreadable).argCarried(mx::Reason(mx::reasons::FbxNotFbx)),
         path, false},
        {"plain text", "'" + path + "' is a folder", path, false},
        {"frame bytes in the name", mx::Reason(mx::reasons::IsAFolder).arg(framed), framed, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(mx::reasonNamesFile(row.why, row.file), row.names) << row.what;
}
