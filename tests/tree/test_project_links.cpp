// An OBJ import into a received project never makes folders or copies through a link planted at
// res/ or at one of the mesh folders it would use (res/<name>_<k>): the sibling "home" folder
// stays byte-identical and the refusal names the link.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/MainDataHolder.h"
#include "support/FolderSnapshot.h"
#include "support/HolderReset.h"
#include "support/TempRoot.h"
#include "tree/ProjectCopies.h"

namespace fs = std::filesystem;
using mxtest::TempRoot;

TEST(ProjectLinks, AnObjImportMakesNoFolderThroughALinkedRes)
{
    struct Row
    {
        const char* what;
        bool linkRes;   // res/ itself a link, else res/cube_2 a link with res/cube.obj taken
        bool copied;    // the import still gets a copy of its own
    };
    const Row rows[] = {{"res a link to home", true, false}, {"res/cube_2 a link to home", false, true}};
    // (A dangling res/ link is refused the same way: no folder is made in its place's target.)
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mxtest::HolderReset reset;
        TempRoot root;
        auto holder = MainDataHolder::getInstance();
        holder->m_rootPath = root.path();
        holder->m_projectsPath = root.file("Projects");
        holder->m_projectPath = root.file("Projects/p");
        root.write("home/notes.txt", "my notes");
        fs::create_directories(root.file("Projects/p"));
        const std::string obj = root.write("art/cube.obj", "mtllib cube.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        root.write("art/cube.mtl", "newmtl m\n");
        if (row.linkRes) {
            fs::create_directory_symlink("../../home", root.file("Projects/p/res"));
        } else {
            root.write("Projects/p/res/cube.obj", "another mesh of the same name");
            fs::create_directory_symlink("../../home", root.file("Projects/p/res/cube_2"));
        }
        const std::string before = mxtest::folderSnapshot(root.file("home"));

        ProjectCopies copies;
        copies.reset(root.file("Projects/p"));
        std::string error;
        const std::string used = copies.own(obj, ProjectCopies::Kind::Mesh, &error);

        EXPECT_EQ(mxtest::folderSnapshot(root.file("home")), before);
        if (row.copied) {
            EXPECT_NE(used, obj);
            EXPECT_EQ(fs::path(used).parent_path().filename(), "cube_3");
            EXPECT_EQ(TempRoot::read(used), TempRoot::read(obj));
        } else {
            EXPECT_EQ(used, obj);
            EXPECT_NE(error.find("res"), std::string::npos) << error;
            EXPECT_NE(error.find("link"), std::string::npos) << "[" << error << "]";
        }
    }
}
