// The attribute panel: pages filled from items, edits written back, refreshes that never write.
#include <functional>

#include <QImage>

#include "AttrFixture.h"
#include "core/GLNode.h"
#include "support/TempRoot.h"

namespace {

using Attr = AttrFixture;

// Every 2D field gets a distinctive value before show(), so each widget traces back to one setter.
// Spins are compared through QString::number, so 25.0 reads "25" and 150.0 reads "150".
TEST_F(Attr, Showing2dItemFillsPageFromItem)
{
    Item_2d* it = add2d("sticker");
    it->setTexName("cat");
    it->setFPS(25.0f);
    it->setTriggerStart(TriggerType_faceaction);
    it->setStartAction("smile");
    it->setTriggerEnd(TriggerType_faceaction);
    it->setEndAction("blink");
    it->setLoopType(LoopType_loopcnt);
    it->setLoopCnt(4);
    it->setHandAct(3);
    it->setBeTriggered(true);
    // Two next-node names are set. The panel ends each name with a ';', which gives "a;b;" rather
    // than "a;b".
    it->m_triggerNextNodes = {"a", "b"};
    it->setX(12.0f);
    it->setWidth(150.0f);
    show(it);

    // isVisibleTo asks whether the page would be visible when the window is shown. It holds
    // whether or not the test window is actually mapped.
    EXPECT_TRUE(m_ui.p_Attr2ds->isVisibleTo(m_window.get()));
    EXPECT_FALSE(m_ui.p_Attr3ds->isVisibleTo(m_window.get()));
    struct Row { const char* what; QString shown; QString expected; };
    // Each row pairs the widget's current text with the expected text. Combo rows compare indexes,
    // except the two action combos, which compare their shown text. The loop type index of 1 and
    // the hand action index of 3 come from the setters above.
    const Row rows[] = {
        {"name", m_ui.p_text_name->text(), "sticker"},
        {"texture", m_ui.p_text_texture->text(), "cat"},
        {"fps", QString::number(m_ui.p_spin_fps->value()), "25"},
        {"x", QString::number(m_ui.p_spin_x->value()), "12"},
        {"width", QString::number(m_ui.p_spin_width->value()), "150"},
        {"trigger start", QString::number(m_ui.p_combo_triggerstart->currentIndex()), "3"},
        {"start action", m_ui.p_combo_faceaction_start->currentText(), "smile"},
        {"trigger end", QString::number(m_ui.p_combo_triggerend->currentIndex()), "3"},
        {"end action", m_ui.p_combo_faceaction_end->currentText(), "blink"},
        {"loop type", QString::number(m_ui.p_combo_looptype->currentIndex()), "1"},
        {"loop count", QString::number(m_ui.p_spin_loopcount->value()), "4"},
        {"hand action", QString::number(m_ui.p_combo_handaction->currentIndex()), "3"},
        {"be triggered", m_ui.p_chk_betriggered->isChecked() ? "1" : "0", "1"},
        {"trigger next", m_ui.p_text_triggernext->text(), "a;b;"},
    };
    // Each row is a separate check, so one wrong widget does not hide the others. Streaming r.what
    // names the failing field, since a single loop covers all fourteen rows.
    for (const Row& r : rows)
        EXPECT_EQ(r.shown, r.expected) << r.what;
    // With face-action triggers on both ends, both action groups are enabled. The loop-count group
    // is enabled because the loop type counts loops.
    EXPECT_TRUE(m_ui.p_g_startaction->isEnabled());
    EXPECT_TRUE(m_ui.p_g_endaction->isEnabled());
    EXPECT_TRUE(m_ui.p_g_loopcount->isEnabled());
    // NewFace and AlwaysRender cannot end a face-action start.
    EXPECT_FALSE(AttrController::isComboItemEnabled(m_ui.p_combo_triggerend, TriggerType_newface));
    // Refreshing a consistent item changes nothing in it.
    EXPECT_EQ(m_modified, 0);
    // These values are read after the counter check to show that the refresh also left the item's
    // fields untouched.
    EXPECT_EQ(it->getStartAction(), "smile");
    EXPECT_EQ(it->getLoopCnt(), 4);
}

// One test shows three item kinds in turn. Each show() must switch to that kind's page and fill it
// from the item.
TEST_F(Attr, ShowingOtherKindsPicksTheirPages)
{
    auto* ar = addItem<Item_ar>(ItemType_ar, "mask");
    ar->setFaceName("me");
    ar->setHighRes(true);
    show(ar);
    EXPECT_TRUE(m_ui.p_AttrArs->isVisibleTo(m_window.get()));
    EXPECT_EQ(m_ui.p_text_changeface->text(), "me");
    EXPECT_TRUE(m_ui.p_chk_highres->isChecked());
    // The advanced blend group is enabled for an AR item as soon as it is shown.
    EXPECT_TRUE(m_ui.p_g_advblend->isEnabled());

    auto* sarv = addItem<Item_sarvik>(ItemType_sarvik, "Sarvik image");
    sarv->setTexName("bg.png");
    show(sarv);
    EXPECT_TRUE(m_ui.p_AttrSarv->isVisibleTo(m_window.get()));
    EXPECT_EQ(m_ui.p_text_texture_sarv->text(), "bg.png");

    // The node translation of (1, 2, 3) is set before show(), so the y position spin must read 2.
    Item_3d* file = add3d("head", Item3dNodeType_file, true);
    file->getMesh()->getNode()->setTranslation(Vec3f(1, 2, 3));
    show(file);
    EXPECT_TRUE(m_ui.p_Attr3ds->isVisibleTo(m_window.get()));
    EXPECT_DOUBLE_EQ(m_ui.p_spin_3d_py->value(), 2.0);
    // For a 3D file node, the animation tab and the weight group are disabled.
    EXPECT_FALSE(m_ui.p_3dAniTab->isEnabled());
    EXPECT_FALSE(m_ui.p_g_weight_3d->isEnabled());


    // hideAllPanels also drops the current item. Neither showing three kinds nor hiding them
    // counted as a modification.
    m_attr->hideAllPanels();
    EXPECT_EQ(m_attr->currentItem(), nullptr);
    EXPECT_EQ(m_modified, 0);
}

// Each edit sets one widget, then checks both the item field and the modification counter. The
// baseline is re-read before every edit, so each edit must raise the counter on its own.
TEST_F(Attr, EditsWriteIntoTheItemAndReportModification)
{
    Item_2d* it = add2d("sticker");
    it->setLoopType(LoopType_loopcnt);
    show(it);
    // act and check are lambdas that capture the item by reference. This lets the whole table be
    // declared before any edit runs.
    struct Edit { const char* what; std::function<void()> act; std::function<bool()> check; };
    // The loop type edit comes last and checks more than one field. Picking index 2 stores loop
    // type 2, resets the loop count to 1 and disables the loop-count group.
    const Edit edits[] = {
        {"fps", [&] { m_ui.p_spin_fps->setValue(30.0); }, [&] { return it->getFPS() == 30.0f; }},
        {"x", [&] { m_ui.p_spin_x->setValue(-7.0); }, [&] { return it->getX() == -7.0f; }},
        {"flip", [&] { m_ui.p_chk_flipHorizontal->setChecked(true); }, [&] { return it->getFlipHorizontal(); }},
        {"depth", [&] { m_ui.p_chk_depth_test->setChecked(true); }, [&] { return it->getEnableDepthTest(); }},
        {"loop count", [&] { m_ui.p_spin_loopcount->setValue(5); }, [&] { return it->getLoopCnt() == 5; }},
        {"hand action", [&] { m_ui.p_combo_handaction->setCurrentIndex(4); }, [&] { return it->getHandAct() == 4; }},
        {"rotation", [&] { m_ui.p_combo_rotation_type->setCurrentIndex(1); }, [&] { return it->getRotationType() == 1; }},
        {"active once", [&] { m_ui.p_chk_isactiveonce->setChecked(true); }, [&] { return it->getIsActiveOnce(); }},
        {"loop type", [&] { m_ui.p_combo_looptype->setCurrentIndex(2); },
         [&] { return it->getLoopType() == 2 && it->getLoopCnt() == 1 && !m_ui.p_g_loopcount->isEnabled(); }},
    };
    for (const Edit& e : edits) {
        const int before = m_modified;
        e.act();
        EXPECT_TRUE(e.check()) << e.what;
        EXPECT_GT(m_modified, before) << e.what;
    }
}

// Keep-ratio with aspect 1.5 means height = width × 1.5. Setting width 200 gives height 300. The
// height spin's own change signal must not apply the ratio back onto width.
TEST_F(Attr, WidthKeepsTheRatioOnce)
{
    Item_2d* it = add2d("sticker");
    it->setKeepRatio(true);
    it->setAspect(1.5f);
    show(it);
    // The baseline is taken after show(), so the refresh it triggers does not count toward the
    // expected differences.
    const int before = m_modified;
    m_ui.p_spin_width->setValue(200.0);
    EXPECT_FLOAT_EQ(it->getWidth(), 200.0f);
    EXPECT_FLOAT_EQ(it->getHeight(), 300.0f);
    EXPECT_DOUBLE_EQ(m_ui.p_spin_height->value(), 300.0);
    EXPECT_FLOAT_EQ(it->getWidth(), 200.0f);  // the height spin's change was not applied again
    // One edit, one modification: the height that follows is part of it.
    EXPECT_EQ(m_modified - before, 1);
    // A height edit goes the other way: 600 / 1.5 = 400 for width. It counts as the second
    // modification since the baseline.
    m_ui.p_spin_height->setValue(600.0);
    EXPECT_FLOAT_EQ(it->getWidth(), 400.0f);
    EXPECT_EQ(m_modified - before, 2);
}

TEST_F(Attr, RefreshAndDragNeverWriteBack)
{
    Item_2d* it = add2d("sticker");
    show(it);
    // While an edit view drags the item, spin and check changes are ignored.
    m_attr->setMovingState();
    // Both edits are made during the moving state, so the item keeps its defaults: x 0 and no
    // vertical flip.
    m_ui.p_spin_x->setValue(99.0);
    m_ui.p_chk_flipVertical->setChecked(true);
    EXPECT_EQ(it->getX(), 0.0f);
    EXPECT_FALSE(it->getFlipVertical());
    // setReadyState ends the moving state, and later widget edits write to the item again.
    m_attr->setReadyState();
    // The drag moved the node; the refresh shows it without writing anything back.
    it->getQuad()->getNode()->setTranslation(Vec3f(5, 6, 7));
    const int before = m_modified;
    m_attr->updateUI();
    EXPECT_DOUBLE_EQ(m_ui.p_spin_x->value(), 5.0);
    EXPECT_EQ(m_modified, before);
    // The refresh leaves the panel in the Ready state.
    EXPECT_EQ(m_attr->state(), AttrPanelState_Ready);
}

// After clearSelection, the 2D page neither refreshes nor writes. updateUI keeps showing fps 30
// although the item holds 10, and a spin edit to 12 never reaches the item.
TEST_F(Attr, NothingSelectedMeans2dPageIsLeftAlone)
{
    Item_2d* it = add2d("sticker");
    it->setFPS(30.0f);
    show(it);
    BaseMeshViewer::clearSelection();
    it->setFPS(10.0f);
    m_attr->updateUI();
    EXPECT_DOUBLE_EQ(m_ui.p_spin_fps->value(), 30.0);
    m_ui.p_spin_fps->setValue(12.0);
    EXPECT_FLOAT_EQ(it->getFPS(), 10.0f);
}

TEST_F(Attr, TriggerChoicesStayConsistent)
{
    // The test starts from a NewFace start and an end of 0, the value the panel later shows at
    // combo index 0.
    Item_2d* it = add2d("sticker");
    it->setTriggerStart(TriggerType_newface);
    it->setTriggerEnd(0);
    show(it);
    // FaceAction with a "null" start action picks the first real action.
    m_ui.p_combo_triggerstart->setCurrentIndex(TriggerType_faceaction);
    EXPECT_EQ(it->getTriggerStart(), TriggerType_faceaction);
    // The start action changes from "null" to "blink", and the action group becomes enabled.
    EXPECT_EQ(it->getStartAction(), "blink");
    EXPECT_TRUE(m_ui.p_g_startaction->isEnabled());
    // Index 0 of the start-action combo is the "null" entry. It is disabled while FaceAction is
    // the start.
    EXPECT_FALSE(AttrController::isComboItemEnabled(m_ui.p_combo_faceaction_start, 0));
    // Another trigger start resets the action.
    m_ui.p_combo_triggerstart->setCurrentIndex(TriggerType_alwaysrender);
    // Leaving FaceAction puts the action back to "null" in both the item and the combo.
    EXPECT_EQ(it->getStartAction(), "null");
    EXPECT_EQ(m_ui.p_combo_faceaction_start->currentIndex(), 0);
    // AlwaysRender at the end falls back to Default when the start becomes NewFace.
    m_ui.p_combo_triggerstart->setCurrentIndex(TriggerType_newface);
    // Under a NewFace start, FaceAction is an allowed end and is written to the item.
    m_ui.p_combo_triggerend->setCurrentIndex(TriggerType_faceaction);
    EXPECT_EQ(it->getTriggerEnd(), TriggerType_faceaction);
    // AlwaysRender is set on the item directly, bypassing the combo's disabled entries. The next
    // refresh must correct it to 0 and select index 0.
    it->setTriggerEnd(TriggerType_alwaysrender);
    m_attr->updateUI();
    EXPECT_EQ(it->getTriggerEnd(), 0);
    EXPECT_EQ(m_ui.p_combo_triggerend->currentIndex(), 0);
    // Under a NewFace start, the end combo disables NewFace and AlwaysRender but keeps FaceAction
    // enabled.
    EXPECT_FALSE(AttrController::isComboItemEnabled(m_ui.p_combo_triggerend, TriggerType_newface));
    EXPECT_FALSE(AttrController::isComboItemEnabled(m_ui.p_combo_triggerend, TriggerType_alwaysrender));
    EXPECT_TRUE(AttrController::isComboItemEnabled(m_ui.p_combo_triggerend, TriggerType_faceaction));
    // The hand-action row follows the HandAction trigger start.
    m_ui.p_combo_triggerstart->setCurrentIndex(TriggerType_handaction);
    EXPECT_TRUE(m_ui.p_g_handaction->isEnabled());
}

TEST_F(Attr, DisplayModeRulesAndGroupMembers)
{
    Item_2d* it = add2d("sticker");
    it->setFlipHorizontal(true);
    it->setLoopType(LoopType_loopcnt);
    show(it);
    // Choosing Background sets the background flag and forces an infinite loop. It also clears the
    // horizontal flip and disables the position group.
    m_ui.p_combo_item_ztype->setCurrentIndex(DisplayMode_Background);
    EXPECT_TRUE(it->getIsBackground2());
    EXPECT_EQ(it->getLoopType(), LoopType_infinite);
    EXPECT_FALSE(it->getFlipHorizontal());
    EXPECT_FALSE(m_ui.p_g_position->isEnabled());

    // A member node is shown with face-action triggers and actions. show() clears both triggers to
    // 0 and both actions to "null", disables the trigger-start group and disables the infinite
    // loop entry.
    Item_2d* member = add2d("member");
    member->setNodeType(Item2dNodeType_member);
    member->setTriggerStart(TriggerType_faceaction);
    member->setStartAction("smile");
    member->setTriggerEnd(TriggerType_faceaction);
    member->setEndAction("blink");
    show(member);
    EXPECT_EQ(member->getTriggerStart(), 0);
    EXPECT_EQ(member->getTriggerEnd(), 0);
    EXPECT_EQ(member->getStartAction(), "null");
    EXPECT_EQ(member->getEndAction(), "null");
    EXPECT_FALSE(m_ui.p_g_triggerstart->isEnabled());
    EXPECT_FALSE(AttrController::isComboItemEnabled(m_ui.p_combo_looptype, LoopType_infinite));

    Item_2d* hand = add2d("hand");
    // After switching to TrackHand and showing, the rotation type is 1 and the rotation-type group
    // is disabled.
    hand->switchDisplayMode(DisplayMode_TrackHand);
    show(hand);
    EXPECT_EQ(hand->getRotationType(), 1);
    EXPECT_FALSE(m_ui.p_g_rotation_type->isEnabled());
}

// The combos are cleared and refilled with unrelated lists, which fires their index-change
// signals.
TEST_F(Attr, RefillsInsideAnExternalUpdateNeverReachTheItem)
{
    Item_2d* it = add2d("sticker");
    it->setTriggerStart(TriggerType_faceaction);
    it->setStartAction("smile");
    it->setTriggerEnd(TriggerType_faceaction);
    it->setEndAction("blink");
    show(it);
    const int before = m_modified;
    // Between beginExternalUpdate and endExternalUpdate, those signals must not write. The item
    // keeps FaceAction as its start and "blink" as its end action, though the new lists mean
    // neither.
    m_attr->beginExternalUpdate();
    m_ui.p_combo_triggerstart->clear();
    m_ui.p_combo_triggerstart->addItems({"a", "b", "c", "d", "e"});
    m_ui.p_combo_faceaction_end->clear();
    m_ui.p_combo_faceaction_end->addItems({"null", "x"});
    m_attr->endExternalUpdate();
    EXPECT_EQ(it->getTriggerStart(), TriggerType_faceaction);
    EXPECT_EQ(it->getEndAction(), "blink");
    // A cleared combo (index -1) is ignored even outside such an update.
    m_ui.p_combo_looptype->clear();
    // Infinite is the loop type a new 2D item already has, so the value is unchanged.
    EXPECT_EQ(it->getLoopType(), LoopType_infinite);
    // Neither the refills nor the cleared combo counted as a modification.
    EXPECT_EQ(m_modified, before);
}

TEST_F(Attr, ArChecks)
{
    auto* ar = addItem<Item_ar>(ItemType_ar, "mask");
    show(ar);
    // Right after show(), checking advanced blend is refused. The box snaps back and the item
    // keeps false. After a face is set and the page is refreshed, the same check is accepted.
    m_ui.p_chk_advblend->setChecked(true);
    EXPECT_FALSE(ar->getAdvBlend());
    EXPECT_FALSE(m_ui.p_chk_advblend->isChecked());
    // The wrap flag has no such condition and is stored at once.
    m_ui.p_chk_wrap_armesh->setChecked(true);
    EXPECT_TRUE(ar->getWrapAR());
    // The high-resolution flag switches which head is shown.
    ObjMesh high;
    // setOwnMesh gives the item a mesh that is read back as m_lowresMesh. high lives on the stack,
    // so the item's pointer to it is cleared before the face change.
    ar->setOwnMesh(new ObjMesh());
    ar->m_highresMesh = &high;
    m_ui.p_chk_highres->setChecked(true);
    EXPECT_TRUE(ar->getHighRes());
    EXPECT_TRUE(high.isVisible());
    EXPECT_FALSE(ar->m_lowresMesh->isVisible());
    m_ui.p_chk_highres->setChecked(false);
    EXPECT_FALSE(high.isVisible());
    EXPECT_TRUE(ar->m_lowresMesh->isVisible());
    ar->m_highresMesh = nullptr;
    // onItemChangeFace returns true. It stores the file name without its extension as the face
    // name and keeps the full path.
    EXPECT_TRUE(m_attr->onItemChangeFace("/photos/me.jpg"));
    EXPECT_EQ(ar->getFaceName(), "me");
    EXPECT_EQ(ar->getFacePath(), "/photos/me.jpg");
    m_attr->updateUI();
    m_ui.p_chk_advblend->setChecked(true);
    EXPECT_TRUE(ar->getAdvBlend());
}

TEST_F(Attr, AnimationEditsWithoutSelectionAndBindList)
{
    // The anim combo offers only "plain". "body" has a child, and "kid" is a sub-mesh.
    add3d("plain", Item3dNodeType_file, false);
    Item_3d* withKids = add3d("body", Item3dNodeType_file, false);
    Item_3d* kid = add3d("kid", Item3dNodeType_subMesh, false);
    withKids->m_children.push_back(kid);
    auto* anim = addItem<Item_anim>(ItemType_anim, "Anim");
    anim->m_fbxName = "not-cached";
    anim->setTriggerStart(TriggerType_newface);
    BaseMeshViewer::clearSelection();
    show(anim);
    ASSERT_EQ(m_ui.p_combo_item_anim->count(), 1);
    EXPECT_EQ(m_ui.p_combo_item_anim->itemText(0), "plain");
    // With nothing selected, no entry is current. onCurrentAnimChanged then stores the chosen mesh
    // name in the anim item.
    EXPECT_EQ(m_ui.p_combo_item_anim->currentIndex(), -1);
    m_attr->onCurrentAnimChanged(QStringLiteral("plain"));
    EXPECT_EQ(anim->m_itemMesh, "plain");
    // Unlike the 2D page, anim edits reach the item even with nothing selected.
    m_ui.p_spin_fps_anim->setValue(40.0);
    EXPECT_FLOAT_EQ(anim->getFPS(), 40.0f);
    m_ui.p_chk_physical->setChecked(true);
    EXPECT_TRUE(anim->isPhysical());
}

TEST_F(Attr, CopyAndPasteParameters)
{
    Item_3d* a = add3d("a", Item3dNodeType_subMesh, true);
    Item_3d* b = add3d("b", Item3dNodeType_subMesh, false);
    TemplateParam p;
    p.m_paramName = "gloss";
    p.m_value = 0.7f;
    // Each item holds two "gloss" records: 0.7 on a and 0.1 on b. The paste is checked on the
    // second record.
    a->m_params = {p, p};
    p.m_value = 0.1f;
    b->m_params = {p, p};
    show(a);
    // copyAttr takes the shown item's records. Pasting onto b overwrites its values and empties
    // the copy buffer.
    m_attr->copyAttr();
    m_attr->showUI(b);
    m_attr->pasteAttr();
    EXPECT_FLOAT_EQ(b->m_params[1].m_value, 0.7f);
    EXPECT_TRUE(m_attr->copiedParams().empty());
    b->m_params[1].m_value = 0.2f;
    m_attr->pasteAttr();  // one copy serves one paste
    EXPECT_FLOAT_EQ(b->m_params[1].m_value, 0.2f);
    m_attr->showUI(a);
    // a is copied again, then b is cut to one record. The paste is refused, b keeps its single
    // record and the buffer stays full.
    m_attr->copyAttr();
    b->m_params.pop_back();
    m_attr->showUI(b);
    m_attr->pasteAttr();  // different record counts are refused
    EXPECT_EQ(b->m_params.size(), 1u);
    EXPECT_FALSE(m_attr->copiedParams().empty());
}

TEST_F(Attr, TextureChangeSizesA2dItemFromItsImage)
{
    mxtest::TempRoot root;
    // A 40 × 80 image gives aspect 80 / 40 = 2.0, and the item takes the image's width and height.
    QImage img(40, 80, QImage::Format_RGB32);
    img.fill(Qt::red);
    const std::string png = root.file("pic.png");
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    // broken.png holds text, not an image.
    const std::string broken = root.write("broken.png", "not an image");

    Item_2d* it = add2d("sticker");
    show(it);
    EXPECT_TRUE(m_attr->onItemChangeTexture(png));
    // For a 2D item, the texture name drops the extension.
    EXPECT_EQ(it->getTexName(), "pic");
    EXPECT_FLOAT_EQ(it->getAspect(), 2.0f);
    EXPECT_FLOAT_EQ(it->getWidth(), 40.0f);
    EXPECT_FLOAT_EQ(it->getHeight(), 80.0f);
    // The unreadable file is still accepted and its path stored. The size stays at the 40 taken
    // from the earlier image.
    EXPECT_TRUE(m_attr->onItemChangeTexture(broken));
    EXPECT_EQ(it->getTexPath(), broken);
    EXPECT_FLOAT_EQ(it->getWidth(), 40.0f);

    Item_3d* three = add3d("m", Item3dNodeType_subMesh, true);
    m_attr->showUI(three);
    EXPECT_TRUE(m_attr->onItemChangeTexture("/x/skin.jpg"));
    // For a 3D item, the texture name keeps its extension.
    EXPECT_EQ(three->getTexName(), "skin.jpg");
    auto* anim = addItem<Item_anim>(ItemType_anim, "Anim");
    m_attr->showUI(anim);
    // An anim item, or no item at all, refuses a texture change and returns false.
    EXPECT_FALSE(m_attr->onItemChangeTexture("/x/skin.jpg"));
    m_attr->showUI(nullptr);
    EXPECT_FALSE(m_attr->onItemChangeTexture("/x/skin.jpg"));
}

TEST_F(Attr, ThreeDTransformSpins)
{
    Item_3d* it = add3d("m", Item3dNodeType_subMesh, true);
    show(it);
    // Each spin writes one transform component: x position, y scale and z rotation. Rotation is
    // compared within 1e-3.
    m_ui.p_spin_3d_px->setValue(4.0);
    m_ui.p_spin_3d_sy->setValue(2.0);
    m_ui.p_spin_3d_rz->setValue(30.0);
    EXPECT_FLOAT_EQ(it->getPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(it->getScale().y, 2.0f);
    EXPECT_NEAR(it->getRotation().z, 30.0f, 1e-3f);
    // The check is "at least" three, one per spin.
    EXPECT_GE(m_modified, 3);
}

} // namespace
