// The project file: the written text, a round trip with every item kind, broken files, the kept
// previous file, and the template parameter cache.
#include <filesystem>
#include <fstream>

#include "TreeFixture.h"
#include "core/ResourceManager.h"
#include "core/gui/StatusBarController.h"
#include "platform/os/Reason.h"
#include "tree/ProjectFile.h"

using mxtest::TempRoot;
using mxtest::TreeFixture;
namespace fs = std::filesystem;

namespace {

TemplateParam slider(const std::string& kind, const std::string& name, float value)
{
    TemplateParam p;
    p.m_kind = kind;
    p.m_paramName = name;
    p.m_paramType = "slider";
    p.m_isStr = false;
    p.m_value = value;
    return p;
}

TemplateParam colour(const std::string& name, float r, float g, float b)
{
    TemplateParam p;
    p.m_paramName = name;
    p.m_paramType = "color";
    p.m_isStr = false;
    p.m_isColor = true;
    p.m_colorR = r;
    p.m_colorG = g;
    p.m_colorB = b;
    return p;
}

TemplateParam texture(const std::string& name, const std::string& value, const std::string& path)
{
    TemplateParam p;
    p.m_paramName = name;
    p.m_paramType = "texture";
    p.m_isStr = true;
    p.m_isTex = true;
    p.m_strValue = value;
    p.m_texPath = path;
    return p;
}

} // namespace

class ProjectFile : public TreeFixture
{
protected:
    std::string projectFile(const std::string& name) const
    {
        return root.path() + "/Projects/" + name + "/" + name + ".mxproj";
    }

    /// A fresh tree over the same holder, laid out like an opened project.
    void reopen()
    {
        tree->clearCurrentProject();
        tree = std::make_unique<TreeViewController>(&ui);
        tree->setupTreeGroups();
    }

    /// The "Global Params" row as the parameter board makes it.
    QTreeWidgetItem* addGlobalParams(const std::vector<TemplateParam>& params)
    {
        QTreeWidgetItem* row = add(TreeGroup_3D, "Global Params");
        auto* it = static_cast<Item_3d*>(item(row));
        it->setNodeType(Item3dNodeType_global);
        it->m_params = params;
        it->rebuildParamIndex();
        return row;
    }
};

TEST_F(ProjectFile, EmptyProjectGoldenText)
{
    ASSERT_TRUE(tree->createProject("p1"));
    ResourceManager::getInstance()->m_computerName = "host\"1";
    ASSERT_TRUE(tree->saveProject());
    EXPECT_EQ(TempRoot::read(projectFile("p1")),
              "{\"projectname\":\"p1\",\"projecttype\":19,\"bundletype\":4294967295,"
              "\"hostname\":\"host\\\"1\",\"template\":\".\\\\data\\\\tools\\\\templates\\\\default\","
              "\"body\":1,\"2D\":[],\"TexFormat\":0}");
}

TEST_F(ProjectFile, NumbersAndTexFormat)
{
    ASSERT_TRUE(tree->createProject("p2"));
    QTreeWidgetItem* row = add(TreeGroup_2D, "a");
    item2d(row)->setFPS(0.1f);
    holder->m_textureFormat = 1;
    holder->m_etcHighQuality = 1;
    ASSERT_TRUE(tree->saveProject());
    const std::string text = TempRoot::read(projectFile("p2"));
    EXPECT_NE(text.find("\"fps\":0.10000000149011612"), std::string::npos);
    EXPECT_NE(text.find("\"w\":60.0,\"h\":60.0"), std::string::npos);
    EXPECT_NE(text.find("\"bundletype\":999"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 14), "\"TexFormat\":2}");

    // Reading back: format 2 sets ETC with high quality; 0 keeps the quality flag.
    holder->m_textureFormat = 0;
    holder->m_etcHighQuality = 0;
    reopen();
    ASSERT_TRUE(tree->openProject(projectFile("p2")));
    EXPECT_EQ(holder->m_textureFormat, 1);
    EXPECT_EQ(holder->m_etcHighQuality, 1);
    EXPECT_FALSE(tree->isModified());
}

TEST_F(ProjectFile, RoundTripEveryItemKind)
{
    ASSERT_TRUE(tree->createProject("round"));
    const std::string tex = root.write("art/frame_00000.png", "x");

    // 2D: a group of two members and a plain item; AR, 3D (with parameters and "Global
    // Params"), animation, Sarvik.
    addSample2dAndArItems(tex);
    holder->m_modelParams = {slider("m", "gloss", 0.25f), colour("tint", 0.5f, 0.25f, 1.0f),
                             texture("tex_albedo", "albedo.png", tex)};
    addGlobalParams({slider("g", "gscale", 0.5f)});
    QTreeWidgetItem* mesh = add(TreeGroup_3D, "mesh");
    auto* m3 = static_cast<Item_3d*>(item(mesh));
    m3->m_params[0].m_value = 0.75f;
    m3->m_params[1].m_colorG = 0.125f;
    m3->setPosition(1.0f, 2.0f, 3.0f);
    m3->setScale(4.0f, 5.0f, 6.0f);
    m3->setWeightMapPath(tex);
    m3->setWeightMapName("w");
    QTreeWidgetItem* anim = add(TreeGroup_Anim, "walk");
    auto* a = static_cast<Item_anim*>(item(anim));
    a->m_itemMesh = "mesh";
    a->m_headNode = "Head";
    a->setPhysical(true);
    a->setLoopCnt(7);
    a->m_triggerNextNodes = {"face"};
    QTreeWidgetItem* sarv = add(TreeGroup_Sarvik, "Sarvik image");
    static_cast<Item_sarvik*>(item(sarv))->setTexPath(tex);
    ASSERT_TRUE(tree->saveProject());
    const std::string text = TempRoot::read(projectFile("round"));
    // The project keeps its own copies of the files it uses, and names them.
    EXPECT_EQ(text.find("\\\\art\\\\"), std::string::npos) << text;
    EXPECT_NE(text.find("\"texpath\":\".\\\\Projects\\\\round\\\\res\\\\frame_00000.png\""), std::string::npos) << text;
    const std::string own = root.path() + "/Projects/round/res/frame_00000.png";
    EXPECT_EQ(TempRoot::read(own), "x");
    EXPECT_TRUE(fs::exists(tex));
    EXPECT_NE(text.find("\"childcnt\":2"), std::string::npos);
    EXPECT_NE(text.find("\"ARMesh\":[{\"itemname\":\"face\""), std::string::npos);
    EXPECT_NE(text.find("\"Anim\":[{\"itemname\":\"walk\""), std::string::npos);
    EXPECT_NE(text.find("\"Sarvik\":[{\"itemname\":\"Sarvik image\""), std::string::npos);

    // Open it again in an empty tree, with the rows the main window makes first.
    reopen();
    add(TreeGroup_Sarvik, "Sarvik image");
    addGlobalParams({slider("g", "gscale", 0.0f)});
    ASSERT_TRUE(tree->openProject(projectFile("round")));
    EXPECT_FALSE(tree->isModified());
    EXPECT_TRUE(tree->openWarnings().isEmpty()) << tree->openWarnings().join("\n").toStdString();

    QTreeWidgetItem* g2 = tree->findItemByName("grp");
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(item2d(g2)->getNodeType(), Item2dNodeType_group);
    EXPECT_EQ(childTexts(g2), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(item2d(g2->child(0))->getNodeType(), Item2dNodeType_member);
    EXPECT_EQ(item2d(g2->child(1))->getNodeType(), Item2dNodeType_lastMember);
    EXPECT_EQ(childTexts(group(TreeGroup_2D)), (std::vector<std::string>{"grp", "plain", "+"}));
    Item_2d* q = item2d(tree->findItemByName("plain"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getTexPath(), own);
    EXPECT_TRUE(q->getFlipHorizontal());
    EXPECT_FLOAT_EQ(q->getX(), 12.5f);
    EXPECT_FLOAT_EQ(q->getY(), -3.0f);
    EXPECT_FLOAT_EQ(q->getWidth(), 90.0f);
    EXPECT_FLOAT_EQ(q->getHeight(), 45.0f);
    EXPECT_EQ(q->getLoopType(), LoopType_loop1stay);
    EXPECT_EQ(q->getLoopCnt(), 4);
    EXPECT_EQ(q->getStartAction(), "smile");
    EXPECT_EQ(q->m_triggerNextNodes, (std::vector<std::string>{"m1", "m2"}));

    auto* ar2 = dynamic_cast<Item_ar*>(item(tree->findItemByName("face")));
    ASSERT_NE(ar2, nullptr);
    EXPECT_EQ(ar2->getTexPath(), own);
    EXPECT_TRUE(ar2->getAdvBlend());
    EXPECT_TRUE(ar2->getWrapAR());

    auto* mesh2 = dynamic_cast<Item_3d*>(item(tree->findItemByName("mesh")));
    ASSERT_NE(mesh2, nullptr);
    ASSERT_EQ(mesh2->m_params.size(), 3u);
    EXPECT_FLOAT_EQ(mesh2->m_params[0].m_value, 0.75f);
    EXPECT_FLOAT_EQ(mesh2->m_params[1].m_colorG, 0.125f);
    EXPECT_EQ(mesh2->m_params[2].m_strValue, "albedo.png");
    EXPECT_EQ(mesh2->m_params[2].m_texPath, own);
    EXPECT_FLOAT_EQ(mesh2->getPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(mesh2->getScale().z, 6.0f);
    EXPECT_EQ(mesh2->getWeightMapPath(), own);
    auto* global = dynamic_cast<Item_3d*>(item(tree->findItemByName("Global Params")));
    ASSERT_NE(global, nullptr);
    EXPECT_FLOAT_EQ(global->m_params[0].m_value, 0.5f);

    auto* walk = dynamic_cast<Item_anim*>(item(tree->findItemByName("walk")));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->m_itemMesh, "mesh");
    EXPECT_EQ(walk->m_headNode, "Head");
    EXPECT_TRUE(walk->isPhysical());
    EXPECT_EQ(walk->getLoopCnt(), 7);
    EXPECT_EQ(walk->m_triggerNextNodes, (std::vector<std::string>{"face"}));
    auto* sarvik = dynamic_cast<Item_sarvik*>(item(tree->findItemByName("Sarvik image")));
    ASSERT_NE(sarvik, nullptr);
    EXPECT_EQ(sarvik->getTexPath(), own);

    // Saving again gives the same text.
    ASSERT_TRUE(tree->saveProject());
    EXPECT_EQ(TempRoot::read(projectFile("round")), text);
}

TEST_F(ProjectFile, BrokenFilesChangeNothing)
{
    ASSERT_TRUE(tree->createProject("bad"));
    add(TreeGroup_2D, "keep");
    tree->setModified(true);
    struct Case { const char* name; const char* text; };
    const Case cases[] = {
        {"not json", "{\"projectname\":\"bad\",\"2D\":["},
        {"not an object", "[1,2,3]"},
        {"name is a number", "{\"projectname\":5}"},
        {"no name", "{\"2D\":[]}"},
        {"other project", "{\"projectname\":\"other\",\"2D\":[]}"},
        {"empty", ""},
        {"host is a number", "{\"projectname\":\"bad\",\"hostname\":7}"},
        {"template is a list", "{\"projectname\":\"bad\",\"template\":[]}"},
        {"list is an object", "{\"projectname\":\"bad\",\"ARMesh\":{\"itemname\":\"x\"}}"},
        {"format is a text", "{\"projectname\":\"bad\",\"TexFormat\":\"x\"}"},
        {"type is a text", "{\"projectname\":\"bad\",\"projecttype\":\"3\"}"},
    };
    for (const Case& c : cases) {
        const std::string file = root.write("Projects/bad/bad.mxproj", c.text);
        const std::size_t asked = prompt.texts.size();
        EXPECT_FALSE(tree->openProject(file)) << c.name;
        EXPECT_EQ(prompt.texts.size(), asked + 1) << c.name;
        EXPECT_NE(tree->findItemByName("keep"), nullptr) << c.name;
        EXPECT_TRUE(tree->isModified()) << c.name;
    }
    EXPECT_FALSE(tree->openProject(root.path() + "/Projects/bad/missing.mxproj"));
}

// The project file is read through its folder's door: a file over the cap of project files is
// refused unread (a sparse one costs nothing to make), and a link out of the folder is not followed
// even to a valid project of the same name.
TEST_F(ProjectFile, AFileOverItsCapOrLinkedOutOfItsFolderIsRefused)
{
    const std::string big = root.write("Projects/big/big.mxproj", "{\"projectname\":\"big\"}");
    std::filesystem::resize_file(big, (std::uintmax_t(16) << 20) + 1);
    const std::string outside = root.write("home/linked.mxproj", "{\"projectname\":\"linked\"}");
    std::filesystem::create_directories(root.path() + "/Projects/linked");
    std::filesystem::create_symlink(outside, projectFile("linked"));
    struct Case { const char* name; std::string file; const char* why; };
    const Case cases[] = {
        {"over the cap", projectFile("big"), "more than 16 MB"},
        {"a link out of the folder", projectFile("linked"), "linked.mxproj"},
    };
    for (const Case& c : cases) {
        mxproj::Project p;
        mxproj::Refusal refusal;
        EXPECT_FALSE(mxproj::readFile(c.file, p, &refusal)) << c.name;
        const std::string why = mx::plainText(refusal.english());
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_TRUE(p.projectname.empty()) << c.name;
    }
    // The same file inside the folder is read.
    std::filesystem::remove(projectFile("linked"));
    std::filesystem::copy_file(outside, projectFile("linked"));
    mxproj::Project p;
    mxproj::Refusal refusal;
    EXPECT_TRUE(mxproj::readFile(projectFile("linked"), p, &refusal)) << refusal.english();
}

TEST_F(ProjectFile, WronglyTypedEntriesAreSkippedWithWarning)
{
    ASSERT_TRUE(tree->createProject("typed"));
    const std::string file = root.write(
        "Projects/typed/typed.mxproj",
        "{\"projectname\":\"typed\","
        "\"2D\":[5,{\"itemname\":3,\"texpath\":\"x\"},"
        "{\"itemname\":\"ok\",\"texpath\":\"\",\"x\":\"far\",\"w\":true,\"fps\":\"fast\","
        "\"childcnt\":9,\"triggerNextNodes\":[1,\"z\",null],\"loopType\":2.5}],"
        "\"ARMesh\":[{\"itemname\":\"x\"}],"
        "\"3D\":[{\"itemname\":\"m\",\"objpath\":\"nowhere\\\\gone.obj\",\"param\":[3,{\"name\":1},{\"name\":\"nope\",\"value\":2}],"
        "\"childs\":[{\"itemname\":\"sub\"}]}],"
        "\"Anim\":[[]]}");
    ASSERT_TRUE(tree->openProject(file));
    EXPECT_FALSE(tree->openWarnings().isEmpty());
    EXPECT_FALSE(prompt.texts.empty());
    Item_2d* ok = item2d(tree->findItemByName("ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->m_triggerNextNodes, (std::vector<std::string>{"z"}));
    EXPECT_EQ(ok->getNodeType(), Item2dNodeType_plain);  // nothing followed it to group
    auto* m = dynamic_cast<Item_3d*>(item(tree->findItemByName("m")));
    ASSERT_NE(m, nullptr);
    // The item keeps naming its missing mesh, so that a save keeps it.
    EXPECT_EQ(m->getObjName(), "gone");
    EXPECT_FALSE(tree->isModified());
}

TEST_F(ProjectFile, SaveKeepsPreviousFileAndFailsCleanly)
{
    ASSERT_TRUE(tree->createProject("keep"));
    add(TreeGroup_2D, "first");
    ASSERT_TRUE(tree->saveProject());
    const std::string first = TempRoot::read(projectFile("keep"));
    add(TreeGroup_2D, "second");
    ASSERT_TRUE(tree->saveProject());
    EXPECT_EQ(TempRoot::read(projectFile("keep") + ".bak"), first);
    EXPECT_NE(TempRoot::read(projectFile("keep")).find("second"), std::string::npos);
    EXPECT_FALSE(fs::exists(projectFile("keep") + ".tmp"));
    // A save leaves nothing to ask about at exit.
    EXPECT_FALSE(tree->isModified());

    // The project folder is gone: the save fails and says so.
    fs::remove_all(root.path() + "/Projects/keep");
    EXPECT_FALSE(tree->saveProject());
    EXPECT_FALSE(fs::exists(projectFile("keep")));
}

TEST_F(ProjectFile, SaveAsWritesTheNewProject)
{
    ASSERT_TRUE(tree->createProject("src"));
    add(TreeGroup_2D, "item");
    ASSERT_TRUE(tree->saveProject());
    const std::string before = TempRoot::read(projectFile("src"));
    prompt.answerOk = true;
    prompt.answerText = "copy";
    tree->onSaveAsProject();
    EXPECT_EQ(window.windowTitle(), "MxEditor - copy");
    EXPECT_NE(TempRoot::read(projectFile("copy")).find("\"item\""), std::string::npos);
    EXPECT_EQ(TempRoot::read(projectFile("src")), before);
    prompt.answerText = "";
    tree->onSaveAsProject();
    EXPECT_EQ(prompt.texts.back(), "failed to save!");
}

TEST_F(ProjectFile, SaveAsAsksInTheInterfaceLanguage)
{
    const int saved = holder->m_language;
    prompt.answerOk = false;
    const struct
    {
        int language;
        QStringList buttons;
    } cases[] = {{1, {QStringLiteral("确定"), QStringLiteral("取消")}},
                 {0, {QStringLiteral("OK"), QStringLiteral("Cancle")}}};
    for (const auto& c : cases) {
        holder->m_language = c.language;
        tree->onSaveAsProject();
        EXPECT_EQ(prompt.texts.back(), "Please enter new project name for save as");
        EXPECT_EQ(prompt.textButtons, c.buttons) << c.language;
    }
    holder->m_language = saved;
}

TEST_F(ProjectFile, TemplateCacheRewritesSliderDefaults)
{
    ASSERT_TRUE(tree->createProject("cache"));
    const std::string param = root.write(
        "data/tools/templates/default/3d_script.js",
        "// header line\n"
        "//@gparam gscale {\"type\": \"slider\", \"min\": 0, \"max\": 2, \"default_value\": 1}\n"
        "//@gparam gnum {\"type\": \"edit\",   \"default_value\": 3}\n"
        "//@gparam gbad {\"type\": \"slider\", \"default_value\": \n"
        "//@gparam gcol {\"type\": \"color\", \"default_value\": [1, 0, 0]}\n"
        "//@gparam gunset {\"type\": \"slider\", \"default_value\": 4}\n");
    holder->m_paramFile = param;
    addGlobalParams({slider("g", "gscale", 0.5f), slider("g", "gnum", 3.0f),
                     slider("g", "gbad", 9.0f), colour("gcol", 1, 0, 0),
                     slider("g", "gunset", -1.0f)});
    ASSERT_TRUE(tree->saveProject());
    const std::string cache = TempRoot::read(param + ".cache");
    EXPECT_EQ(cache,
              "// header line\n"
              "//@gparam gscale {\"type\":\"slider\",\"min\":0,\"max\":2,\"default_value\":0.5}\n"
              "//@gparam gnum {\"type\":\"edit\",\"default_value\":3}\n"
              "//@gparam gbad {\"type\": \"slider\", \"default_value\": \n"
              "//@gparam gcol {\"type\": \"color\", \"default_value\": [1, 0, 0]}\n"
              "//@gparam gunset {\"type\": \"slider\", \"default_value\": 4}\n");

    // A second save with another value: the cache (not the template) is rewritten.
    auto* global = dynamic_cast<Item_3d*>(item(tree->findItemByName("Global Params")));
    global->m_params[0].m_value = 2.0f;
    ASSERT_TRUE(tree->saveProject());
    EXPECT_NE(TempRoot::read(param + ".cache").find("\"default_value\":2.0}"), std::string::npos);
    EXPECT_NE(TempRoot::read(param).find("\"default_value\": 1}"), std::string::npos);

    // Animation templates get no cache.
    fs::remove(param + ".cache");
    holder->m_templateName = "animation_x";
    ASSERT_TRUE(tree->saveProject());
    EXPECT_FALSE(fs::exists(param + ".cache"));
}

TEST_F(ProjectFile, ReadingKeepsLinksNodeTypesAndNamesAsStored)
{
    ASSERT_TRUE(tree->createProject("links"));
    // Which placeholder name the next added row gets: "default_<k+1>".
    QTreeWidgetItem* probe = add(TreeGroup_AR);
    const std::string probeName = item(probe)->getName();
    const int k = std::stoi(probeName.substr(probeName.rfind('_') + 1));
    select(probe);
    tree->onTreeViewDeleteItem();
    const std::string first = "default_" + std::to_string(k + 1);
    // "a" triggers the item stored as default_<k+1>; while reading, the second entry passes
    // through that very name as its placeholder before it takes its stored name "b".
    const std::string file = root.write(
        "Projects/links/links.mxproj",
        "{\"projectname\":\"links\",\"2D\":["
        "{\"itemname\":\"a\",\"texpath\":\"\",\"childcnt\":0,\"triggerNextNodes\":[\"" + first + "\"]},"
        "{\"itemname\":\"b\",\"texpath\":\"\",\"childcnt\":0},"
        "{\"itemname\":\"" + first + "\",\"texpath\":\"\",\"childcnt\":0},"
        // A group as the file format describes it: both members node type 2; the last one read
        // closes the group all the same.
        "{\"itemname\":\"g\",\"texpath\":\"\",\"nodetype\":1,\"childcnt\":2},"
        "{\"itemname\":\"c1\",\"texpath\":\"\",\"nodetype\":2,\"childcnt\":0},"
        "{\"itemname\":\"c2\",\"texpath\":\"\",\"nodetype\":2,\"childcnt\":0}],"
        "\"3D\":[{\"itemname\":\"m\",\"objpath\":\"\",\"texpath\":\"\"}],"
        "\"Anim\":[{\"itemname\":\"x\",\"itemMesh\":\"ghost\"},{\"itemname\":\"y\",\"itemMesh\":\"m\"}]}");
    ASSERT_TRUE(tree->openProject(file));
    EXPECT_EQ(item(tree->findItemByName("a"))->m_triggerNextNodes, (std::vector<std::string>{first}));
    QTreeWidgetItem* g = tree->findItemByName("g");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->childCount(), 2);
    EXPECT_EQ(item2d(g->child(0))->getNodeType(), Item2dNodeType_member);
    EXPECT_EQ(item2d(g->child(1))->getNodeType(), Item2dNodeType_lastMember);
    // An animation is bound only to a 3D item that exists.
    EXPECT_EQ(static_cast<Item_anim*>(item(tree->findItemByName("x")))->m_itemMesh, "");
    EXPECT_EQ(static_cast<Item_anim*>(item(tree->findItemByName("y")))->m_itemMesh, "m");
    // A user rename still carries the links along.
    select(tree->findItemByName(first));
    tree->onItemUpdateName("renamed");
    EXPECT_EQ(item(tree->findItemByName("a"))->m_triggerNextNodes, (std::vector<std::string>{"renamed"}));
}

TEST_F(ProjectFile, MissingFilesAreReportedOnceInOneList)
{
    ASSERT_TRUE(tree->createProject("moved"));
    // An older file naming originals outside the project, which have been moved away since.
    const std::string file = root.write(
        "Projects/moved/moved.mxproj",
        "{\"projectname\":\"moved\",\"2D\":["
        "{\"itemname\":\"s1\",\"texpath\":\"..\\\\inputs\\\\sticker_00000.png\",\"childcnt\":0},"
        "{\"itemname\":\"s2\",\"texpath\":\"..\\\\inputs\\\\other_00000.png\",\"childcnt\":0}],"
        "\"3D\":[{\"itemname\":\"m\",\"objpath\":\"..\\\\inputs\\\\model.obj\",\"texpath\":\"\","
        "\"childs\":[{\"itemname\":\"a\"},{\"itemname\":\"b\"},{\"itemname\":\"c\"}]}]}");
    const std::size_t before = prompt.texts.size();
    ASSERT_TRUE(tree->openProject(file));
    ASSERT_EQ(prompt.texts.size(), before + 1);
    const QString list = prompt.texts.back();
    for (const char* name : {"sticker_00000.png", "other_00000.png", "model.obj"})
        EXPECT_TRUE(list.contains(QLatin1String(name))) << list.toStdString();
    // The items are there, ready for new files.
    EXPECT_NE(tree->findItemByName("s1"), nullptr);
    EXPECT_NE(tree->findItemByName("m"), nullptr);

    // A save keeps every entry as it was, sub-meshes too; the open named the missing files, the
    // save says they are missing in the status bar and repeats no box.
    const std::string before2 = TempRoot::read(file);
    ASSERT_TRUE(tree->saveProject());
    EXPECT_EQ(prompt.texts.size(), before + 1) << prompt.texts.back().toStdString();
    const QString status = StatusBarController::instance()->message();
    EXPECT_TRUE(status.contains(QLatin1String("3 file(s) the items use are missing"))) << status.toStdString();
    mxproj::Project saved;
    std::string reason;
    ASSERT_TRUE(mxproj::readFile(file, saved, &reason)) << reason;
    ASSERT_EQ(saved.list2d.size(), 2u);
    EXPECT_EQ(saved.list2d[0].texpath, "..\\inputs\\sticker_00000.png");
    std::vector<std::string> childs;
    std::string objpath;
    for (const mxproj::Entry3d& e : saved.list3d)
        if (e.itemname == "m") {
            objpath = e.objpath;
            for (const mxproj::EntryChild& c : e.childs)
                childs.push_back(c.itemname);
        }
    EXPECT_EQ(objpath, "..\\inputs\\model.obj") << before2;
    EXPECT_EQ(childs, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ProjectFile, SavedProjectsHoldTheirOwnFramesAndFullTextureNames)
{
    ASSERT_TRUE(tree->createProject("own"));
    const std::string first = root.write("inputs/sticker_00000.png", "0");
    root.write("inputs/sticker_00001.png", "1");
    root.write("inputs/sticker_00002.png", "2");
    root.write("inputs/unrelated_00000.png", "u");
    const std::string photo = root.write("inputs/photo2_roi.jpg", "j");
    QTreeWidgetItem* s = add(TreeGroup_2D, "s");
    static_cast<Item_2d*>(item(s))->setTexPath(first);
    QTreeWidgetItem* m = add(TreeGroup_3D, "m");
    static_cast<Item_3d*>(item(m))->setTexPath(photo);
    ASSERT_TRUE(tree->saveProject());
    const std::string res = root.path() + "/Projects/own/res/";
    for (const char* f : {"sticker_00000.png", "sticker_00001.png", "sticker_00002.png", "photo2_roi.jpg"})
        EXPECT_TRUE(fs::exists(res + f)) << f;
    EXPECT_FALSE(fs::exists(res + "unrelated_00000.png"));
    mxproj::Project p;
    std::string reason;
    ASSERT_TRUE(mxproj::readFile(projectFile("own"), p, &reason)) << reason;
    ASSERT_EQ(p.list2d.size(), 1u);
    EXPECT_EQ(p.list2d[0].texpath, ".\\Projects\\own\\res\\sticker_00000.png");
    ASSERT_EQ(p.list3d.size(), 1u);
    EXPECT_EQ(p.list3d[0].texname, "photo2_roi.jpg");
    // The sources can go now: the project does not need them.
    fs::remove_all(root.path() + "/inputs");
    reopen();
    const std::size_t asked = prompt.texts.size();
    ASSERT_TRUE(tree->openProject(projectFile("own")));
    EXPECT_EQ(prompt.texts.size(), asked);
}

TEST_F(ProjectFile, TemplateCacheCopesWithVeryLongLines)
{
    ASSERT_TRUE(tree->createProject("long"));
    const std::string description =
        "{\"type\":\"slider\",\"default_value\":1,\"note\":\"" + std::string(30000, 'x') + "\"}";
    const std::string param = root.write("data/tools/templates/default/3d_script.js",
                                         "//@gparam gscale " + description + "\n");
    holder->m_paramFile = param;
    addGlobalParams({slider("g", "gscale", 0.5f)});
    ASSERT_TRUE(tree->saveProject());
    const std::string cache = TempRoot::read(param + ".cache");
    EXPECT_NE(cache.find("\"default_value\":0.5"), std::string::npos);
    EXPECT_NE(cache.find(std::string(30000, 'x')), std::string::npos);
}

TEST(ProjectFileFormat, BytesRoundTripAndRefusals)
{
    // The format alone, without any widget: bytes -> record -> the same bytes.
    const std::string text =
        "{\"projectname\":\"p\",\"projecttype\":4,\"bundletype\":4294967295,\"hostname\":\"h\","
        "\"template\":\".\\\\data\\\\tools\\\\templates\\\\faceA\",\"body\":2,\"2D\":[],"
        "\"Anim\":[{\"itemname\":\"a\",\"fbxName\":\"f\",\"fbxPath\":\"\",\"animName\":\"n\","
        "\"itemMesh\":\"\",\"headNode\":\"\",\"fps\":0.10000000149011612,\"triggerstart\":1,"
        "\"startaction\":\"null\",\"betriggered\":true,\"isactiveonce\":false,"
        "\"needkeepfaceaction\":true,\"triggerend\":0,\"endaction\":\"null\",\"looptype\":2,"
        "\"loopcnt\":3,\"physical\":true,\"triggerNextNodes\":[\"b\"]}],\"TexFormat\":2}";
    mxproj::Project p;
    std::string reason;
    ASSERT_TRUE(mxproj::parse(text, p, &reason)) << reason;
    EXPECT_EQ(p.bundletype, -1);
    EXPECT_EQ(p.body, 2);
    ASSERT_EQ(p.listAnim.size(), 1u);
    EXPECT_FLOAT_EQ(p.listAnim[0].triggers.fps, 0.1f);
    EXPECT_EQ(mxproj::serialise(p), text);

    const struct { const char* name; std::string text; const char* reason; } bad[] = {
        {"truncated", text.substr(0, 40), "no valid JSON"},
        {"deep", std::string(100000, '[') + std::string(100000, ']'), "nesting deeper"},
        {"no object", "[]", "no JSON object"},
        {"name kind", "{\"projectname\":1}", "\"projectname\" is not a text"},
        {"body kind", "{\"projectname\":\"p\",\"body\":true}", "\"body\" is not a whole number"},
        {"list kind", "{\"projectname\":\"p\",\"3D\":7}", "\"3D\" is not a list"},
    };
    for (const auto& b : bad) {
        reason.clear();
        EXPECT_FALSE(mxproj::parse(b.text, p, &reason)) << b.name;
        EXPECT_NE(reason.find(b.reason), std::string::npos) << b.name << ": " << reason;
    }
}
