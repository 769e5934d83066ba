// Tree editing: unique names, add/delete/group/move/rename, links between items, group chains,
// AR depths and the modified flag.
#include <algorithm>
#include <functional>

#include "TreeFixture.h"
#include "core/ObjMesh.h"

using mxtest::TreeFixture;

namespace {

int suffix(const std::string& name)
{
    const auto at = name.rfind('_');
    return at == std::string::npos ? -1 : std::stoi(name.substr(at + 1));
}

} // namespace

TEST_F(TreeFixture, FreshControllerState)
{
    TreeViewController fresh(&ui);
    for (const char* seed : {"+", "default", "2D", "AR Mesh", "3D", "Animation", "Sarvik", "Anim"})
        EXPECT_TRUE(fresh.usedNames().count(seed)) << seed;
    EXPECT_EQ(fresh.projectName(), "default");
    EXPECT_TRUE(fresh.itemMap().empty());
    EXPECT_TRUE(fresh.animQueue().empty());
    EXPECT_FALSE(fresh.isModified());
    // Every offered group ends in a "+" row.
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(group(g)->child(group(g)->childCount() - 1)->text(0), "+");
}

TEST_F(TreeFixture, UniqueNamesAreNeverReused)
{
    QTreeWidgetItem* a = add(TreeGroup_2D);
    QTreeWidgetItem* b = add(TreeGroup_2D);
    QTreeWidgetItem* c = add(TreeGroup_2D);
    const int n = suffix(item(a)->getName());
    EXPECT_EQ(suffix(item(b)->getName()), n + 1);
    EXPECT_EQ(suffix(item(c)->getName()), n + 2);
    EXPECT_EQ(a->text(0).toStdString(), item(a)->getName());

    select(b);
    tree->onTreeViewDeleteItem();
    QTreeWidgetItem* d = add(TreeGroup_2D);
    EXPECT_EQ(suffix(item(d)->getName()), n + 3);
    EXPECT_EQ(childTexts(group(TreeGroup_2D)).back(), "+");

    // A taken name gets the next counter value.
    select(d);
    tree->onItemUpdateName("default");
    EXPECT_EQ(item(d)->getName(), "default_" + std::to_string(n + 4));
}

TEST_F(TreeFixture, AddGivesDefaultsAndUpdatesHolder)
{
    const std::size_t before = holder->m_lst_items.size();
    QTreeWidgetItem* row = add(TreeGroup_2D, "sticker");
    ASSERT_NE(row, nullptr);
    Item_2d* it = item2d(row);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(holder->m_lst_items.size(), before + 1);
    EXPECT_FLOAT_EQ(it->getWidth(), 60.0f);
    EXPECT_FLOAT_EQ(it->getHeight(), 60.0f);
    EXPECT_FLOAT_EQ(it->getZ(), 80.0f);
    EXPECT_EQ(holder->m_bundleType, BundleType_notAvix);
    // The mesh follows the item's name (it is the selected node when renamed).
    EXPECT_EQ(it->getQuad()->getName(), "sticker");
    EXPECT_TRUE(tree->isModified());

    // Adding without a selection does nothing.
    view()->clearSelection();
    EXPECT_EQ(tree->onTreeViewAddItem(-1), nullptr);
}

TEST_F(TreeFixture, RenameRules)
{
    QTreeWidgetItem* row = add(TreeGroup_2D);
    const std::string original = item(row)->getName();
    struct Case { const char* name; bool accepted; };
    const Case cases[] = {
        {"123", false}, {"a/b", false}, {"a\\b", false}, {"..", false}, {"x..y", false},
        {"bad:name", false}, {"tab\tname", false}, {"q?", false}, {"", false},
        // The bundle's own descriptor names: an item named so would replace the descriptor.
        {"materials", false}, {"globals", false}, {"2d_desc", false}, {"avatar", false}, {"a123", true},
    };
    std::string current = original;
    for (const Case& c : cases) {
        select(row);
        tree->onItemUpdateName(c.name);
        if (c.accepted)
            current = c.name;
        EXPECT_EQ(item(row)->getName(), current) << c.name;
        EXPECT_EQ(row->text(0).toStdString(), current) << c.name;
    }
    EXPECT_FALSE(tree->usedNames().count(original));
    EXPECT_TRUE(tree->usedNames().count("a123"));
}

TEST_F(TreeFixture, RenameAndDeleteKeepLinksConsistent)
{
    QTreeWidgetItem* a = add(TreeGroup_2D, "alpha");
    QTreeWidgetItem* b = add(TreeGroup_2D, "beta");
    item(a)->m_triggerNextNodes = {"beta", "other"};
    select(b);
    tree->onItemUpdateName("gamma");
    EXPECT_EQ(item(a)->m_triggerNextNodes, (std::vector<std::string>{"gamma", "other"}));

    select(b);
    tree->onTreeViewDeleteItem();
    EXPECT_EQ(item(a)->m_triggerNextNodes, (std::vector<std::string>{"other"}));
    EXPECT_FALSE(tree->usedNames().count("gamma"));
    EXPECT_EQ(tree->findItemByName("gamma"), nullptr);
}

TEST_F(TreeFixture, GroupsKeepNodeTypes)
{
    QTreeWidgetItem* a = add(TreeGroup_2D, "a");
    select(a);
    tree->onTreeViewInsertGroupItem();
    QTreeWidgetItem* g = group(TreeGroup_2D)->child(0);
    EXPECT_EQ(g->text(0).toStdString().rfind("group", 0), 0u);
    EXPECT_EQ(item2d(g)->getNodeType(), Item2dNodeType_group);
    ASSERT_EQ(g->childCount(), 1);
    EXPECT_EQ(g->child(0), a);
    EXPECT_EQ(item2d(a)->getNodeType(), Item2dNodeType_lastMember);

    // Adding while a member is selected appends to the group.
    select(a);
    QTreeWidgetItem* b = tree->onTreeViewAddItem(-1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parent(), g);
    EXPECT_EQ(item2d(a)->getNodeType(), Item2dNodeType_member);
    EXPECT_EQ(item2d(a)->getLoopType(), LoopType_loopcnt);
    EXPECT_EQ(item2d(b)->getNodeType(), Item2dNodeType_lastMember);
    EXPECT_EQ(item2d(b)->getTriggerStart(), 0);
    EXPECT_EQ(item2d(b)->getTriggerEnd(), 0);

    // Moving the second-to-last member down swaps the member types.
    select(a);
    tree->onTreeViewMoveDownItem();
    EXPECT_EQ(g->child(1), a);
    EXPECT_EQ(item2d(a)->getNodeType(), Item2dNodeType_lastMember);
    EXPECT_EQ(item2d(b)->getNodeType(), Item2dNodeType_member);

    // The chain: group -> b -> a -> group, each member with the group as parent.
    tree->reCalRelationship();
    EXPECT_EQ(item2d(g)->m_children, (std::vector<Item*>{item(b)}));
    EXPECT_EQ(item2d(b)->m_children, (std::vector<Item*>{item(a)}));
    EXPECT_EQ(item2d(a)->m_children, (std::vector<Item*>{item(g)}));
    EXPECT_EQ(item2d(a)->m_parent, item(g));

    // Deleting the last member makes the other one last; deleting it removes the group.
    Item* groupItem = item(g);
    Item* bItem = item(b);
    select(a);
    tree->onTreeViewDeleteItem();
    EXPECT_EQ(item2d(b)->getNodeType(), Item2dNodeType_lastMember);
    // No list keeps the deleted member.
    EXPECT_EQ(std::count(item2d(b)->m_children.begin(), item2d(b)->m_children.end(), nullptr), 0);
    for (Item* it : holder->m_lst_items) {
        if (auto* i2 = dynamic_cast<Item_2d*>(it)) {
            EXPECT_EQ(static_cast<std::ptrdiff_t>(i2->m_children.size()), std::count_if(i2->m_children.begin(), i2->m_children.end(),
                      [&](Item* x) { return std::find(holder->m_lst_items.begin(), holder->m_lst_items.end(), x) != holder->m_lst_items.end(); }));
        }
    }
    select(b);
    tree->onTreeViewDeleteItem();
    EXPECT_EQ(childTexts(group(TreeGroup_2D)), (std::vector<std::string>{"+"}));
    EXPECT_EQ(std::find(holder->m_lst_items.begin(), holder->m_lst_items.end(), groupItem),
              holder->m_lst_items.end());
    EXPECT_EQ(std::find(holder->m_lst_items.begin(), holder->m_lst_items.end(), bItem),
              holder->m_lst_items.end());
}

TEST_F(TreeFixture, MoveAndPlusRowLimits)
{
    QTreeWidgetItem* a = add(TreeGroup_2D, "a");
    QTreeWidgetItem* b = add(TreeGroup_2D, "b");
    select(b);
    tree->onTreeViewMoveDownItem();  // just above "+": nothing
    EXPECT_EQ(childTexts(group(TreeGroup_2D)), (std::vector<std::string>{"a", "b", "+"}));
    select(b);
    tree->onTreeViewMoveUpItem();
    EXPECT_EQ(childTexts(group(TreeGroup_2D)), (std::vector<std::string>{"b", "a", "+"}));
    select(b);
    tree->onTreeViewMoveUpItem();  // first row: nothing
    EXPECT_EQ(childTexts(group(TreeGroup_2D)), (std::vector<std::string>{"b", "a", "+"}));
    // The "+" row and group rows are never deleted.
    select(group(TreeGroup_2D)->child(2));
    tree->onTreeViewDeleteItem();
    select(group(TreeGroup_2D));
    tree->onTreeViewDeleteItem();
    EXPECT_EQ(childTexts(group(TreeGroup_2D)), (std::vector<std::string>{"b", "a", "+"}));
    (void)a;
}

TEST_F(TreeFixture, ArDepthsFollowRowOrder)
{
    QTreeWidgetItem* r0 = add(TreeGroup_AR, "ar0");
    QTreeWidgetItem* r1 = add(TreeGroup_AR, "ar1");
    QTreeWidgetItem* r2 = add(TreeGroup_AR, "ar2");
    auto z = [&](QTreeWidgetItem* r) { return static_cast<Item_ar*>(item(r))->getZ(); };
    EXPECT_FLOAT_EQ(z(r0), 2.0f);
    EXPECT_FLOAT_EQ(z(r1), 4.0f);
    EXPECT_FLOAT_EQ(z(r2), 6.0f);
    select(r2);
    tree->onTreeViewMoveUpItem();
    EXPECT_FLOAT_EQ(z(r0), 2.0f);
    EXPECT_FLOAT_EQ(z(r2), 4.0f);
    EXPECT_FLOAT_EQ(z(r1), 6.0f);
}

TEST_F(TreeFixture, GroupChainEdgeCases)
{
    // A group with one member: a two-item ring.
    QTreeWidgetItem* a = add(TreeGroup_2D, "solo");
    select(a);
    tree->onTreeViewInsertGroupItem();
    QTreeWidgetItem* g = a->parent();
    ASSERT_NE(g, nullptr);
    tree->reCalRelationship();
    EXPECT_EQ(item2d(g)->m_children, (std::vector<Item*>{item(a)}));
    EXPECT_EQ(item2d(a)->m_children, (std::vector<Item*>{item(g)}));
    // A group row that lost its members (a drop) gets an empty list and no stale links.
    g->removeChild(a);
    group(TreeGroup_2D)->insertChild(1, a);
    tree->reCalRelationship();
    EXPECT_TRUE(item2d(g)->m_children.empty());
    // The drop clean-up removes the empty group.
    const std::string groupName = g->text(0).toStdString();
    tree->OnWorkspaceDropEvent();
    EXPECT_EQ(tree->findItemByName(groupName), nullptr);
}

TEST_F(TreeFixture, ModifiedFlagFollowsEdits)
{
    EXPECT_FALSE(tree->isModified());
    QTreeWidgetItem* a = add(TreeGroup_2D, "a");
    EXPECT_TRUE(tree->isModified());
    QTreeWidgetItem* b = add(TreeGroup_2D, "b");
    using Edit = std::function<void()>;
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"rename", [&] { select(a); tree->onItemUpdateName("renamed"); }},
        {"add", [&] { add(TreeGroup_3D); }},
        {"move", [&] { select(b); tree->onTreeViewMoveUpItem(); }},
        {"group", [&] { select(a); tree->onTreeViewInsertGroupItem(); }},
        {"delete", [&] { select(a); tree->onTreeViewDeleteItem(); }},
    };
    for (const auto& e : edits) {
        tree->setModified(false);
        e.second();
        EXPECT_TRUE(tree->isModified()) << e.first;
    }
}

TEST_F(TreeFixture, CreateProjectMakesFoldersOnce)
{
    ASSERT_TRUE(tree->createProject("p1"));
    const std::string p = root.path() + "/Projects/p1";
    for (const char* sub : {"release", "zip", "out", "fcopy", "build", "face", "res", "build/iOS",
                            "build/Android"})
        EXPECT_TRUE(std::filesystem::is_directory(p + "/" + sub)) << sub;
    EXPECT_EQ(window.windowTitle(), "MxEditor - p1");
    EXPECT_EQ(holder->m_projectName, "p1");
    EXPECT_FALSE(tree->createProject("p1"));
    for (const char* bad : {"../escape", "a/b", "a\\b", "x:y", ""})
        EXPECT_FALSE(tree->createProject(bad)) << bad;
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/escape"));
}

TEST_F(TreeFixture, NewProjectStopsWhenFolderCannotBeMade)
{
    ASSERT_TRUE(tree->createProject("old"));
    add(TreeGroup_2D, "keep");
    ASSERT_TRUE(tree->saveProject());
    const std::string oldFile = root.path() + "/Projects/old/old.mxproj";
    const std::string before = mxtest::TempRoot::read(oldFile);

    // An existing name: a warning, nothing else.
    prompt.answerOk = true;
    prompt.answerText = "old";
    tree->onNewProject();
    EXPECT_TRUE(prompt.texts.back().contains("already exist"));
    EXPECT_NE(tree->findItemByName("keep"), nullptr);

    // A name that cannot be a folder: refused, the old project stays as it was.
    prompt.answerText = "a/b";
    tree->onNewProject();
    EXPECT_NE(tree->findItemByName("keep"), nullptr);
    EXPECT_EQ(mxtest::TempRoot::read(oldFile), before);
    EXPECT_EQ(holder->m_projectName, "old");

    // A new name: empty tree, new file.
    prompt.answerText = "fresh";
    tree->onNewProject();
    EXPECT_EQ(tree->findItemByName("keep"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/Projects/fresh/fresh.mxproj"));
    EXPECT_EQ(mxtest::TempRoot::read(oldFile), before);
}

TEST_F(TreeFixture, GlobalParamsAndSarvikRows)
{
    TemplateParam g;
    g.m_paramName = "gscale";
    g.m_isStr = false;
    holder->m_globalParams = {g};
    tree->setup3dParam();
    QTreeWidgetItem* row = tree->findItemByName("Global Params");
    ASSERT_NE(row, nullptr);
    auto* it = dynamic_cast<Item_3d*>(item(row));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->getNodeType(), Item3dNodeType_global);
    ASSERT_EQ(it->m_params.size(), 1u);
    EXPECT_EQ(it->m_paramIndex.count("gscale"), 1u);
    // A second call reuses the row; the user cannot delete it.
    tree->setup3dParam();
    EXPECT_EQ(tree->findItemByName("Global Params"), row);
    select(row);
    tree->onTreeViewDeleteItem();
    EXPECT_EQ(tree->findItemByName("Global Params"), row);

    tree->setupSarvParam();
    EXPECT_NE(dynamic_cast<Item_sarvik*>(item(tree->findItemByName("Sarvik image"))), nullptr);
    EXPECT_FALSE(group(TreeGroup_Sarvik)->isDisabled());
    EXPECT_TRUE(group(TreeGroup_2D)->isDisabled());

    // Clearing the project removes every row, also those of the groups this layout disabled;
    // a row left behind would keep its mesh in the shared scene after the item is gone.
    tree->clearCurrentProject();
    EXPECT_EQ(tree->findItemByName("Global Params"), nullptr);
    EXPECT_EQ(tree->findItemByName("Sarvik image"), nullptr);
}

TEST_F(TreeFixture, AvixGlobalParamsRowIsMadeOnceWithoutAskingForACategory)
{
    // The "Global Params" row is added to the 3D group; in an Avix project that add must not
    // turn into a category choice that lays out the board again (it used to recurse forever).
    holder->m_projectType = ProjectType_Avix;
    tree->setupTreeGroups();
    tree->setup3dParam();
    int globals = 0;
    for (Item* it : holder->m_lst_items)
        globals += it->getName() == "Global Params";
    EXPECT_EQ(globals, 1);
    tree->setup3dParam(); // a second layout reuses the row
    globals = 0;
    for (Item* it : holder->m_lst_items)
        globals += it->getName() == "Global Params";
    EXPECT_EQ(globals, 1);
}

TEST_F(TreeFixture, AvixAddsKeepTheProjectsCategory)
{
    // Projects that are not Avix mark every add.
    QTreeWidgetItem* s = add(TreeGroup_2D, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(holder->m_bundleType, BundleType_notAvix);
    select(s);
    tree->onTreeViewDeleteItem();

    holder->m_projectType = ProjectType_Avix;
    holder->m_bundleType = BundleType_glass;
    tree->setupTreeGroups();
    tree->setup3dParam();  // the "Global Params" row
    EXPECT_EQ(holder->m_bundleType, BundleType_glass);
    ASSERT_NE(add(TreeGroup_Anim, "wave"), nullptr);
    EXPECT_EQ(holder->m_bundleType, BundleType_glass);
}

TEST_F(TreeFixture, DropsKeepTheTreesStructureAndEveryItemInTheFile)
{
    ASSERT_TRUE(tree->createProject("drops"));
    tree->setup3dParam();
    enum Row { Plain, Group, Member, Other, ArItem, Global, Plus, Top };
    enum Target { OnRoot, On2D, InGroup, OnAR, On3D, OnItem };
    struct Case
    {
        Row row;
        Target target;
        bool accepted;
    };
    const Case cases[] = {
        {Plain, On2D, true},    {Plain, InGroup, true},  {Member, On2D, true},
        {Member, InGroup, true}, {Group, On2D, true},    {Group, InGroup, false},
        {Plain, OnRoot, false},  {Plain, OnAR, false},   {Plain, On3D, false},
        {Plain, OnItem, false},  {Member, OnAR, false},  {ArItem, On2D, false},
        {ArItem, OnAR, false},   {Global, On2D, false},  {Global, On3D, false},
        {Plus, On2D, false},     {Plus, InGroup, false}, {Top, OnRoot, false},
        {Top, On2D, false},      {Other, On2D, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " target " << c.target);
        // A plain item, a group with two members, another plain item, an AR and a 3D item.
        tree->clearCurrentProject();
        tree->setupTreeGroups();
        tree->setup3dParam();
        QTreeWidgetItem* plain = add(TreeGroup_2D, "plain");
        QTreeWidgetItem* m1 = add(TreeGroup_2D, "m1");
        select(m1);
        tree->onTreeViewInsertGroupItem();
        QTreeWidgetItem* grp = m1->parent();
        select(m1);
        QTreeWidgetItem* m2 = tree->onTreeViewAddItem(-1);
        QTreeWidgetItem* other = add(TreeGroup_2D, "other");
        QTreeWidgetItem* ar = add(TreeGroup_AR, "ar");
        QTreeWidgetItem* model = add(TreeGroup_3D, "model");
        (void)other;
        ASSERT_TRUE(plain && grp && m2 && ar && model);
        QTreeWidgetItem* rows[] = {plain, grp, m2, model, ar, tree->findItemByName("Global Params"),
                                   group(TreeGroup_2D)->child(group(TreeGroup_2D)->childCount() - 1),
                                   group(TreeGroup_AR)};
        QTreeWidgetItem* parents[] = {nullptr, group(TreeGroup_2D), grp, group(TreeGroup_AR),
                                      group(TreeGroup_3D), plain};
        const int indexes[] = {0, 0, 0, 0, 0, 0};
        const std::size_t itemsBefore = tree->itemMap().size();

        EXPECT_EQ(tree->dropRows({rows[c.row]}, parents[c.target], indexes[c.target]), c.accepted);
        EXPECT_EQ(tree->itemMap().size(), itemsBefore);
        // The group rows and their "+" rows stay in place.
        for (int g = 0; g < 5; ++g)
            EXPECT_EQ(view()->topLevelItem(g)->text(0).toStdString(),
                      std::string(std::vector<const char*>{"2D", "AR Mesh", "3D", "Anim", "Sarvik"}[g]));
        for (int g : {TreeGroup_2D, TreeGroup_AR, TreeGroup_3D}) {
            QTreeWidgetItem* row = group(g);
            EXPECT_EQ(row->child(row->childCount() - 1)->text(0), QStringLiteral("+"));
        }
        // Node types follow the places: every group closes with node type 3, members before it 2.
        QTreeWidgetItem* g2 = group(TreeGroup_2D);
        for (int i = 0; i < g2->childCount() - 1; ++i) {
            Item_2d* it = item2d(g2->child(i));
            ASSERT_NE(it, nullptr);
            const int n = g2->child(i)->childCount();
            EXPECT_EQ(it->getNodeType(), n ? Item2dNodeType_group : Item2dNodeType_plain);
            for (int j = 0; j < n; ++j)
                EXPECT_EQ(item2d(g2->child(i)->child(j))->getNodeType(),
                          j == n - 1 ? Item2dNodeType_lastMember : Item2dNodeType_member);
        }
        // Every item still reaches the saved file.
        ASSERT_TRUE(tree->saveProject());
        const std::string text =
            mxtest::TempRoot::read(root.path() + "/Projects/drops/drops.mxproj");
        for (const auto& entry : tree->itemMap())
            EXPECT_NE(text.find("\"itemname\":\"" + entry.second->getName() + "\""), std::string::npos)
                << entry.second->getName();
    }
}
