// The bundle list: rows in step with the preview's items, the synced slot, bindings, reordering,
// enabling, deletion and the reset when a project closes.
#include "views/TavoViewController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/gui/StatusBarController.h"
#include "app/MxEditorForm.h"
#include "core/ProjectReads.h"
#include "views/PreviewFixture.h"

namespace {

using mxtest::callsStartingWith;
namespace fs = std::filesystem;

class BundleList : public mxtest::PreviewTest
{
protected:
    void SetUp() override
    {
        mxtest::PreviewTest::SetUp();
        if (IsSkipped())
            return;
        // The two widgets of the main window's form that the list works on, as the form makes
        // them: the list with its single top-level row, and the preview.
        m_host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_host.get());
        m_ui.p_tree_bundle = new QTreeWidget(m_host.get());
        m_ui.p_tree_bundle->setColumnCount(2);
        new QTreeWidgetItem(m_ui.p_tree_bundle, QStringList{"Bundles", "itemidx"});
        m_ui.p_tavoView = new mxtavowidget(m_host.get());
        layout->addWidget(m_ui.p_tree_bundle);
        layout->addWidget(m_ui.p_tavoView);
        m_ui.p_tavoView->m_camera->setSourceType(1);
        m_ui.p_tavoView->m_camera->m_videoPath = m_video;
        m_ui.p_tavoView->m_camera->m_width = 160;
        m_ui.p_tavoView->m_camera->m_height = 120;
        m_host->resize(300, 700);
        m_host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_host.get()));
        m_list = std::make_unique<TavoViewController>(&m_ui);
        m_holder->m_projectType = ProjectType_2D;
        m_holder->m_bundleType = BundleType_none;
    }
    void TearDown() override
    {
        m_list.reset();
        m_host.reset();
        mxtest::PreviewTest::TearDown();
    }

    QTreeWidgetItem* top() const { return m_ui.p_tree_bundle->topLevelItem(0); }
    mxtavowidget* preview() const { return m_ui.p_tavoView; }
    /// The texts of the rows under the top-level row.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < top()->childCount(); ++i)
            out.push_back(top()->child(i)->text(0).toStdString());
        return out;
    }
    /// The rows the preview's items should show, given the expected names per position.
    std::vector<std::string> expectRows(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < names.size(); ++i)
            out.push_back("[" + std::to_string(preview()->m_items.at(i)) + "] " + names[i] + "_debug.bundle");
        return out;
    }
    void select(int row) { m_ui.p_tree_bundle->setCurrentItem(row < 0 ? top() : top()->child(row)); }
    int load(const std::string& name) { return m_list->onLoadBundle(bundle(name + ".bundle"), 0); }
    /// Writes the packed bundle of project demo.
    void pack() { bundle("Projects/demo/build/iOS/demo_debug.bundle"); }

    Ui_MxEditorClass m_ui{};
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<TavoViewController> m_list;
    QStringList& m_chosen = m_prompt.fileListAnswer;
};

TEST_F(BundleList, LoadingAddsARowPerItem)
{
    const int h = load("glasses");
    ASSERT_GT(h, 0);
    EXPECT_EQ(rows(), std::vector<std::string>{"[" + std::to_string(h) + "] glasses_debug.bundle"});
    EXPECT_EQ(m_list->m_bundleRows.at(h), top()->child(0));
    EXPECT_EQ(StatusBarController::instance()->message(), "bundle loaded");
    EXPECT_TRUE(m_list->isTavoInit());
    EXPECT_TRUE(top()->isExpanded());

    EXPECT_EQ(m_list->onLoadBundle(bundle("broken.bundle", "junk"), 0), 0);
    EXPECT_EQ(top()->childCount(), 1);

    // Several files from the dialog, in order.
    m_chosen = QStringList{QString::fromStdString(bundle("x.bundle")), QString::fromStdString(bundle("y.png"))};
    m_list->OnAddBundle();
    EXPECT_EQ(rows(), expectRows({"glasses", "x", "y"}));
}

TEST_F(BundleList, SyncTakesTheSlotAfterTheRowsThenReplacesIt)
{
    load("a");
    load("b");
    load("c");
    // Not packed yet: nothing changes.
    m_list->onSyncTavo();
    EXPECT_FALSE(m_list->m_is_cur_bundle_loaded);
    EXPECT_EQ(top()->childCount(), 3);

    pack();
    m_list->onSyncTavo();
    ASSERT_TRUE(m_list->m_is_cur_bundle_loaded);
    EXPECT_EQ(m_list->m_curIdx, 3);
    EXPECT_EQ(preview()->m_curIdx, 3);
    EXPECT_EQ(rows(), expectRows({"a", "b", "c", "demo"}));
    const int first = preview()->m_items[3];

    mxTestRecordCalls(1);
    m_list->onSyncTavo();
    EXPECT_EQ(m_list->m_curIdx, 3);
    EXPECT_EQ(preview()->m_items.size(), 4u);
    EXPECT_NE(preview()->m_items[3], first);
    EXPECT_EQ(rows(), expectRows({"a", "b", "c", "demo"}));
    EXPECT_EQ(callsStartingWith("mxDestroyItem("), std::vector<std::string>{"mxDestroyItem(" + std::to_string(first) + ")"});

    // A failed repack changes nothing.
    bundle("Projects/demo/build/iOS/demo_debug.bundle", "junk");
    const std::vector<int> before = preview()->m_items;
    m_list->onSyncTavo();
    EXPECT_EQ(preview()->m_items, before);
    EXPECT_EQ(rows(), expectRows({"a", "b", "c", "demo"}));
}

// A bundle loaded while Sync reads the project's (a drop, Add Bundle) keeps its item and its
// row: Sync takes its slot when its own load ends, first and later syncs alike.
TEST_F(BundleList, ABundleLoadedWhileSyncReadsKeepsItsRow)
{
    load("a");
    pack();
    for (const char* name : {"dropped", "added"}) {
        SCOPED_TRACE(name);
        std::atomic<bool> queued{false};
        int meanwhile = 0;
        mxtavowidget::setLoadHook([&] {
            if (queued.exchange(true))
                return;
            // On the window's thread, while Sync's read is still under way.
            QMetaObject::invokeMethod(m_host.get(), [&] { meanwhile = load(name); }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        mxTestRecordCalls(1);
        m_list->onSyncTavo();
        mxtavowidget::setLoadHook(nullptr);
        ASSERT_GT(meanwhile, 0);
        EXPECT_EQ(callsStartingWith("mxDestroyItem(" + std::to_string(meanwhile) + ")"), std::vector<std::string>{});
        ASSERT_NE(std::find(preview()->m_items.begin(), preview()->m_items.end(), meanwhile), preview()->m_items.end());
        const int synced = preview()->m_items.at(static_cast<std::size_t>(m_list->m_curIdx));
        EXPECT_NE(synced, meanwhile);
        EXPECT_EQ(m_list->m_bundleRows.at(meanwhile)->text(0).toStdString(),
                  "[" + std::to_string(meanwhile) + "] " + name + "_debug.bundle");
        EXPECT_EQ(m_list->m_bundleRows.at(synced)->text(0).toStdString(),
                  "[" + std::to_string(synced) + "] demo_debug.bundle");
        EXPECT_EQ(static_cast<std::size_t>(top()->childCount()), preview()->m_items.size());
    }
    EXPECT_EQ(rows(), expectRows({"a", "dropped", "demo", "added"}));
}

// Sync reads the project's bundle as a file of the project: a link there to a bundle elsewhere
// and a file over the cap are not loaded, and nothing changes.
TEST_F(BundleList, SyncLoadsNoBundleFromOutsideTheProject)
{
    load("a");
    const std::string packed = m_root.file("Projects/demo/build/iOS/demo_debug.bundle");
    const std::string elsewhere = bundle("elsewhere/secret.bundle");
    for (const char* what : {"link", "over the cap"}) {
        SCOPED_TRACE(what);
        fs::create_directories(fs::path(packed).parent_path());
        fs::remove(packed);
        if (std::string(what) == "link") {
            fs::create_symlink(elsewhere, packed);
        } else {
            bundle("Projects/demo/build/iOS/demo_debug.bundle");
            ASSERT_EQ(::truncate(packed.c_str(), static_cast<off_t>(mx::readCapOf(packed) + 1)), 0);
        }
        const std::vector<int> before = preview()->m_items;
        m_list->onSyncTavo();
        EXPECT_EQ(preview()->m_items, before);
        EXPECT_EQ(rows(), expectRows({"a"}));
    }
}

TEST_F(BundleList, MovingRowsKeepsTheSlotOnTheSyncedItem)
{
    load("a");
    load("b");
    pack();
    m_list->onSyncTavo();
    ASSERT_EQ(m_list->m_curIdx, 2);
    const int synced = preview()->m_items[2];

    const struct { void (TavoViewController::*move)(); int row; int slot; } steps[] = {
        {&TavoViewController::OnMoveDownBundle, 1, 1},  // the row just above the slot moves down
        {&TavoViewController::OnMoveUpBundle, 1, 0},    // the synced row itself moves up
        {&TavoViewController::OnMoveDownBundle, 0, 1},  // and down again
        {&TavoViewController::OnMoveUpBundle, 2, 2},    // the row below it moves up
        {&TavoViewController::OnMoveDownBundle, 2, 2},  // the last row cannot move down
        {&TavoViewController::OnMoveUpBundle, 0, 2},    // the first row cannot move up
    };
    for (const auto& step : steps) {
        select(step.row);
        (m_list.get()->*step.move)();
        EXPECT_EQ(m_list->m_curIdx, step.slot) << step.row;
        EXPECT_EQ(preview()->m_curIdx, step.slot) << step.row;
        EXPECT_EQ(preview()->m_items[static_cast<size_t>(step.slot)], synced) << step.row;
        for (int i = 0; i < top()->childCount(); ++i) {
            const std::string prefix = "[" + std::to_string(preview()->m_items[static_cast<size_t>(i)]) + "]";
            EXPECT_EQ(top()->child(i)->text(0).toStdString().rfind(prefix, 0), 0u) << i;
        }
    }
    // The top-level row or no selection: nothing moves.
    const std::vector<int> items = preview()->m_items;
    select(-1);
    m_list->OnMoveDownBundle();
    m_ui.p_tree_bundle->clearSelection();
    m_list->OnMoveUpBundle();
    EXPECT_EQ(preview()->m_items, items);
}

TEST_F(BundleList, DisableKeepsTheRowAndRendersZero)
{
    const int a = load("a");
    load("b");
    select(0);
    m_list->OnDisableBundle();
    EXPECT_EQ(preview()->m_renderItems[0], 0);
    EXPECT_EQ(preview()->m_items[0], a);
    EXPECT_EQ(top()->child(0)->foreground(0).color(), QColor(127, 127, 127));
    EXPECT_EQ(top()->childCount(), 2);
    m_list->OnEnableBundle();
    EXPECT_EQ(preview()->m_renderItems[0], a);
    EXPECT_EQ(top()->child(0)->foreground(0).color(), QColor(0, 0, 0));
}

TEST_F(BundleList, DeletingRowsMovesOrFreesTheSlot)
{
    load("a");
    load("b");
    pack();
    m_list->onSyncTavo();
    ASSERT_EQ(m_list->m_curIdx, 2);

    StatusBarController::instance()->clearMsg();
    select(0);
    m_list->OnDeleteBundle();
    EXPECT_EQ(m_list->m_curIdx, 1);
    EXPECT_EQ(preview()->m_curIdx, 1);
    EXPECT_EQ(rows(), expectRows({"b", "demo"}));
    EXPECT_EQ(StatusBarController::instance()->message(), "bundle removed");

    // Deleting the synced row frees the slot; the parameters address nothing any more.
    select(1);
    m_list->OnDeleteBundle();
    EXPECT_FALSE(m_list->m_is_cur_bundle_loaded);
    EXPECT_EQ(m_list->m_curIdx, -1);
    EXPECT_EQ(preview()->m_curIdx, -1);
    EXPECT_EQ(rows(), expectRows({"b"}));
    mxTestRecordCalls(1);
    m_list->setParam_f(0, "alpha", 1.0f);
    EXPECT_TRUE(callsStartingWith("mxItemSetParamd(").empty());

    // The next sync appends again.
    m_list->onSyncTavo();
    EXPECT_EQ(m_list->m_curIdx, 1);
    EXPECT_EQ(rows(), expectRows({"b", "demo"}));
    mxTestRecordCalls(1);
    m_list->setParam_f(0, "alpha", 1.0f);
    EXPECT_EQ(callsStartingWith("mxItemSetParamd(").size(), 2u);
}

TEST_F(BundleList, ClosingAProjectResetsEverything)
{
    load("a");
    pack();
    m_list->onSyncTavo();
    load("b");
    ASSERT_EQ(m_list->m_curIdx, 1);
    select(0);
    m_chosen = QStringList{QString::fromStdString(bundle("walk.bundle"))};
    m_list->OnBindAnimBundle();
    ASSERT_FALSE(m_list->m_boundItems.empty());

    m_list->closeProject();
    EXPECT_EQ(top()->childCount(), 0);
    EXPECT_TRUE(preview()->m_items.empty());
    EXPECT_TRUE(preview()->m_renderItems.empty());
    EXPECT_EQ(preview()->m_boundController, -1);
    EXPECT_FALSE(m_list->m_is_cur_bundle_loaded);
    EXPECT_EQ(m_list->m_curIdx, 0);
    EXPECT_EQ(m_list->m_curBound, -1);
    EXPECT_FALSE(m_list->m_controllerLoaded);
    EXPECT_EQ(m_list->m_controller, -1);
    EXPECT_TRUE(m_list->m_boundItems.empty());
    EXPECT_TRUE(m_list->m_animBindings.empty());
    EXPECT_TRUE(m_list->m_bundleRows.empty());

    // The next project's first sync takes row 0: the old slot (1) is not swapped out of range.
    m_list->onSyncTavo();
    EXPECT_EQ(m_list->m_curIdx, 0);
    EXPECT_EQ(rows(), expectRows({"demo"}));
    EXPECT_EQ(preview()->m_items.size(), 1u);
}

TEST_F(BundleList, AnimationBindingAndTheBoundControllerWhenItsItemGoes)
{
    const int item = load("hat");
    const int other = load("other");
    const int more = load("more");
    select(0);
    m_chosen = QStringList{QString::fromStdString(bundle("walk.bundle"))};
    m_list->OnBindAnimBundle();
    ASSERT_EQ(preview()->m_items.size(), 4u);
    const int anim = preview()->m_items[3];
    EXPECT_EQ(m_list->m_animBindings.at(item), anim);
    EXPECT_EQ(mxTestIsBound(item, anim), 1);
    EXPECT_EQ(preview()->m_boundController, item);

    // Unbinding from the animation's own row removes it.
    select(3);
    m_list->OnUnbindAnimBundle();
    EXPECT_EQ(m_list->m_animBindings.at(item), -1);
    EXPECT_EQ(mxTestIsBound(item, anim), 0);
    EXPECT_EQ(preview()->m_items, (std::vector<int>{item, other, more}));
    EXPECT_EQ(rows(), expectRows({"hat", "other", "more"}));
    EXPECT_EQ(m_list->m_bundleRows.count(anim), 0u);

    // Deleting the controller's item lets every item render again.
    select(0);
    m_list->OnDeleteBundle();
    EXPECT_EQ(preview()->m_boundController, -1);
    mxTestRecordCalls(1);
    preview()->nextFrame();
    const std::vector<std::string> renders = callsStartingWith("mxRenderItemsEx(68,120,");
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].substr(renders[0].rfind(',')), ",2)");
}

TEST_F(BundleList, AvatarProjectLoadsAndBindsTheStockParts)
{
    m_holder->m_projectType = ProjectType_Avix;
    m_holder->m_bodyType = BodyType_Female;
    m_holder->m_bundleType = BundleType_body;
    for (const char* part : {"Ozel/controller.bundle", "Ozel/female_head_basic.bundle",
                             "Ozel/female_body_basic.bundle"})
        bundle(part);
    m_list->onPlayTavo();
    ASSERT_TRUE(m_list->m_controllerLoaded);
    EXPECT_GT(m_list->m_controller, 0);
    EXPECT_GT(m_list->m_head, 0);
    EXPECT_EQ(m_list->m_body, 0);
    EXPECT_EQ(m_list->m_anim, 0);
    EXPECT_EQ(top()->childCount(), 2);
    EXPECT_EQ(mxTestIsBound(m_list->m_controller, m_list->m_head), 1);
    EXPECT_EQ(preview()->m_boundController, m_list->m_controller);

    // Playing again loads nothing more; binding the head again calls the layer once only.
    m_list->onPlayTavo();
    EXPECT_EQ(top()->childCount(), 2);
    mxTestRecordCalls(1);
    m_list->OnBindBundle(m_list->m_controller, m_list->m_head);
    EXPECT_TRUE(callsStartingWith("mxBindItems(").empty());

    // The synced bundle is bound to the controller; the controller's row cannot be deleted.
    pack();
    m_list->onSyncTavo();
    EXPECT_EQ(m_list->m_curBound, preview()->m_items[2]);
    EXPECT_EQ(mxTestIsBound(m_list->m_controller, m_list->m_curBound), 1);
    select(0);
    m_list->OnDeleteBundle();
    EXPECT_EQ(top()->childCount(), 3);

    // Closing unbinds everything and lets the next project load its parts again.
    m_list->closeProject();
    EXPECT_FALSE(m_list->m_controllerLoaded);
    m_list->onPlayTavo();
    EXPECT_TRUE(m_list->m_controllerLoaded);
    EXPECT_EQ(top()->childCount(), 2);
    m_holder->m_projectType = ProjectType_2D;
}

TEST_F(BundleList, ContextMenuOffersBundleEntriesOnBundleRows)
{
    auto texts = [this] {
        QMenu menu;
        m_list->fillContextMenu(menu);
        QStringList out;
        for (QAction* action : menu.actions())
            out << action->text();
        return out;
    };
    EXPECT_EQ(texts(), QStringList{"Add Bundle"});
    load("a");
    select(0);
    EXPECT_EQ(texts(), (QStringList{"Add Bundle", "Delete", "Enable", "Disable", "Move up", "Move down",
                                    "Bind Anim", "Unbind Anim"}));
    select(-1);
    EXPECT_EQ(texts(), QStringList{"Add Bundle"});
}

} // namespace
