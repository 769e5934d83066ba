// Edits made on the attribute pages: the slots of the panel and the texture and face changes.
#include "tree/AttrController.h"

#include <cstdio>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ResourceManager.h"
#include "views/BaseMeshViewer.h"
#include "views/mxtavowidget.h"

// Slots called by an edit view around a drag; while Moving, onChkChanged and onSpinValueChanged
// return early, but the combo, loop-count and animation slots check only for Updating and still
// write into the item.
void AttrController::setMovingState() { m_state = AttrPanelState_Moving; }
// Sets Ready whatever the current state is, including Updating.
void AttrController::setReadyState() { m_state = AttrPanelState_Ready; }

// Routes every combo change: shared trigger, action and loop combos are found through
// pageOfSender, and the 2D-only combos (rotation type, display mode, hand action) are matched by
// pointer.
void AttrController::onCurrentIndexChanged(int idx)
{
    Item* item = m_current_Item;
    if (!item)
        return;
    // Animation items are edited even with an empty selection; every other kind needs one.
    if (selectionEmpty() && item->getType() != ItemType_anim)
        return;
    // A refill (updateUI, language switch) or a cleared combo never writes into the item.
    if (m_state == AttrPanelState_Updating || idx < 0)
        return;
    mxTrace("AttrController::onCurrentIndexChanged begin\n");
    QObject* src = sender();
    const int type = item->getType();
    TriggerPage page;
    if (pageOfSender(src, page)) {
        // A shared combo only writes when its page is the page of the current item's kind, so a
        // change on a hidden page (for instance the 3D page while a 2D item is current) leaves the
        // item alone.
        const bool pageMatches = (page.triggerStart == m_ui->p_combo_triggerstart && type == ItemType_2d) ||
                                 (page.triggerStart == m_ui->p_combo_triggerstart_3d && type == ItemType_3d) ||
                                 (page.triggerStart == m_ui->p_combo_triggerstart_anim && type == ItemType_anim);
        if (pageMatches) {
            if (src == page.triggerStart) {
                applyTriggerStart(page, idx);
            } else if (src == page.triggerEnd) {
                applyTriggerEnd(page, idx);
            } else if (src == page.loopType) {
                applyLoopType(page, idx);
            } else if (src == page.actionStart || src == page.actionEnd) {
                auto* combo = static_cast<QComboBox*>(src);
                const std::string text = combo->currentText().toLocal8Bit().toStdString();
                const bool start = src == page.actionStart;
                // Writes and marks the item only when the text differs, so re-selecting the shown
                // entry emits no itemModified; the action text is stored in the local 8-bit
                // encoding.
                if ((start ? item->getStartAction() : item->getEndAction()) != text) {
                    if (start)
                        item->setStartAction(text);
                    else
                        item->setEndAction(text);
                    markModified();
                }
                mxTrace("action event %d\n", idx);
            }
        }
    } else if (type == ItemType_2d) {
        auto* it = static_cast<Item_2d*>(item);
        if (src == m_ui->p_combo_rotation_type) {
            it->setRotationType(m_ui->p_combo_rotation_type->currentIndex());
            markModified();
            mxTrace("rotation type event %d\n", idx);
        } else if (src == m_ui->p_combo_item_ztype) {
            mxTrace("item ztype change event %d\n", idx);
            // Switching the display mode may change other fields of the item, so the depth order
            // is re-sorted and the page refilled, which re-runs the display-mode rules with the
            // new mode.
            it->switchDisplayMode(idx);
            markModified();
            BaseMeshViewer::setSortPending();
            updateUI();
        } else if (src == m_ui->p_combo_handaction) {
            it->setHandAct(idx);
            markModified();
        }
    }
    // Runs for every combo change while a sarvik item is current, including senders that no branch
    // above handled.
    if (type == ItemType_sarvik)
        updateUI();
    mxTrace("AttrController::onCurrentIndexChanged end\n");
}

// Holds Updating while writing so that refills started here (updateUI for landscape,
// updateArMeshVisibility) cannot make widget signals write back; the guard admits only Ready, so
// setting Ready at the end restores the previous state before markModified.
void AttrController::onChkChanged(bool)
{
    Item* item = m_current_Item;
    if (m_state != AttrPanelState_Ready || !item)
        return;
    QObject* src = sender();
    auto* box = qobject_cast<QCheckBox*>(src);
    if (!box)
        return;
    m_state = AttrPanelState_Updating;
    const bool on = box->isChecked();
    const int type = item->getType();
    // Starts true: only the advanced-blend branch compares the old and new value, and a sender
    // matched by no branch clears it.
    bool changed = true;
    TriggerPage page;
    // Unlike onCurrentIndexChanged, the keep-action, be-triggered and active-once boxes write into
    // the current item without checking that their page matches the item's kind.
    const bool onPage = pageOfSender(src, page);
    if (type == ItemType_2d && src == m_ui->p_chk_aspectratio) {
        mxTrace("chk ratio\n");
        static_cast<Item_2d*>(item)->setKeepRatio(on);
    } else if (type == ItemType_2d && src == m_ui->p_chk_flipHorizontal) {
        static_cast<Item_2d*>(item)->setFlipHorizontal(on);
    } else if (type == ItemType_2d && src == m_ui->p_chk_flipVertical) {
        static_cast<Item_2d*>(item)->setFlipVertical(on);
    } else if (type == ItemType_2d && src == m_ui->p_chk_islandscape) {
        static_cast<Item_2d*>(item)->setIsLandscape(on);
        updateUI();
    } else if (type == ItemType_2d && src == m_ui->p_chk_depth_test) {
        static_cast<Item_2d*>(item)->setEnableDepthTest(on);
    } else if (onPage && src == page.keepAction) {
        item->setNeedKeepFaceAction(on);
    } else if (onPage && src == page.beTriggered) {
        item->setBeTriggered(on);
    } else if (onPage && src == page.activeOnce) {
        item->setIsActiveOnce(on);
    } else if (type == ItemType_anim && src == m_ui->p_chk_physical) {
        static_cast<Item_anim*>(item)->setPhysical(on);
    } else if (type == ItemType_ar && src == m_ui->p_chk_advblend) {
        auto* ar = static_cast<Item_ar*>(item);
        bool value = on;
        // Advanced blending needs a face name, so the box is unchecked with its signals blocked
        // (no re-entry into this slot) and false is stored.
        if (ar->getFaceName().empty()) {
            // Advanced blending needs a face image.
            QSignalBlocker block(box);
            box->setChecked(false);
            value = false;
        }
        changed = ar->getAdvBlend() != value;
        ar->setAdvBlend(value);
    } else if (type == ItemType_ar && src == m_ui->p_chk_highres) {
        static_cast<Item_ar*>(item)->setHighRes(on);
        // The high-resolution choice is also stored in the resource manager, and the head shown is
        // then refreshed from the item's flag.
        ResourceManager::getInstance()->m_highRes = on;
        updateArMeshVisibility(item);
    } else if (type == ItemType_ar && src == m_ui->p_chk_wrap_armesh) {
        static_cast<Item_ar*>(item)->setWrapAR(on);
    } else {
        changed = false;
    }
    m_state = AttrPanelState_Ready;
    if (changed)
        markModified();
}

void AttrController::onSpinValueChanged(double d)
{
    Item* item = m_current_Item;
    if (m_state != AttrPanelState_Ready || !item)
        return;
    const int type = item->getType();
    // Same selection rule as onCurrentIndexChanged: animation items are edited without a
    // selection.
    if (type != ItemType_anim && selectionEmpty())
        return;
    QObject* src = sender();
    mxTrace("AttrController::onSpinValueChanged begin\n");
    m_state = AttrPanelState_Updating;
    const float v = float(d);
    bool changed = false;
    if (type == ItemType_2d) {
        auto* it = static_cast<Item_2d*>(item);
        if (src == m_ui->p_spin_width) {
            it->setWidth(v);
            // The aspect is height divided by width, as onItemChangeTexture sets it; with an
            // aspect of 0.5, a width of 300 gives a height of 150. The partner spin is updated
            // with its signals blocked so it does not re-enter this slot.
            if (it->getKeepRatio()) {
                const float h = v * it->getAspect();
                it->setHeight(h);
                QSignalBlocker block(m_ui->p_spin_height);
                m_ui->p_spin_height->setValue(h);
            }
            changed = true;
        } else if (src == m_ui->p_spin_height) {
            it->setHeight(v);
            // The zero-aspect check guards the division; with an aspect of 0.5, a height of 150
            // gives a width of 300.
            if (it->getKeepRatio() && it->getAspect() != 0.0f) {
                const float w = v / it->getAspect();
                it->setWidth(w);
                QSignalBlocker block(m_ui->p_spin_width);
                m_ui->p_spin_width->setValue(w);
            }
            changed = true;
        } else if (src == m_ui->p_spin_x || src == m_ui->p_spin_y || src == m_ui->p_spin_z ||
                   src == m_ui->p_spin_fps) {
            // All three position spins are re-read rather than only the sender, so any of them,
            // the fps spin included, rewrites the whole position.
            it->setX(float(m_ui->p_spin_x->value()));
            it->setY(float(m_ui->p_spin_y->value()));
            it->setZ(float(m_ui->p_spin_z->value()));
            // Only a depth change affects the draw order, so the re-sort is requested only for z.
            if (src == m_ui->p_spin_z)
                BaseMeshViewer::setSortPending();
            if (src == m_ui->p_spin_fps)
                it->setFPS(v);
            changed = true;
        }
    } else if (type == ItemType_3d) {
        auto* it = static_cast<Item_3d*>(item);
        if (src == m_ui->p_spin_3d_px || src == m_ui->p_spin_3d_py || src == m_ui->p_spin_3d_pz) {
            // Position and scale are applied only when the item has a mesh; otherwise changed
            // stays false and no itemModified is emitted. Rotation is applied with or without a
            // mesh.
            if (it->getMesh()) {
                it->setPosition(float(m_ui->p_spin_3d_px->value()), float(m_ui->p_spin_3d_py->value()),
                                float(m_ui->p_spin_3d_pz->value()));
                changed = true;
            }
        } else if (src == m_ui->p_spin_3d_rx || src == m_ui->p_spin_3d_ry || src == m_ui->p_spin_3d_rz) {
            it->setRotation(float(m_ui->p_spin_3d_rx->value()), float(m_ui->p_spin_3d_ry->value()),
                            float(m_ui->p_spin_3d_rz->value()));
            changed = true;
        } else if (src == m_ui->p_spin_3d_sx || src == m_ui->p_spin_3d_sy || src == m_ui->p_spin_3d_sz) {
            if (it->getMesh()) {
                it->setScale(float(m_ui->p_spin_3d_sx->value()), float(m_ui->p_spin_3d_sy->value()),
                             float(m_ui->p_spin_3d_sz->value()));
                changed = true;
            }
        } else if (src == m_ui->p_spin_fps_3d) {
            it->setFPS(v);
            changed = true;
        }
    } else if (type == ItemType_anim && src == m_ui->p_spin_fps_anim) {
        item->setFPS(v);
        changed = true;
    }
    mxTrace("AttrController::synchronize_attr 1\nupdate\n");
    m_state = AttrPanelState_Ready;
    if (changed)
        markModified();
}

void AttrController::onIntSpinValueChanged(int d)
{
    Item* item = m_current_Item;
    if (!item)
        return;
    if (item->getType() != ItemType_anim && selectionEmpty())
        return;
    QObject* src = sender();
    // Any of the three loop-count spins writes into the current item, whatever its kind, and only
    // when the count differs.
    if (src == m_ui->p_spin_loopcount || src == m_ui->p_spin_loopcount_3d || src == m_ui->p_spin_loopcount_anim) {
        if (m_state == AttrPanelState_Updating)
            return;
        if (item->getLoopCnt() != d) {
            item->setLoopCnt(d);
            markModified();
        }
        return;
    }
    // Any other integer sender is taken as a parameter-board slider, which exists only for 3D
    // items.
    if (item->getType() != ItemType_3d || !src || m_state == AttrPanelState_Updating)
        return;
    // A parameter slider of the board.
    auto* it = static_cast<Item_3d*>(item);
    // A slider is bound to its record through its object name, which must be a key of m_paramIndex
    // whose index lies inside m_params; anything else is ignored.
    const std::string name = src->objectName().toStdString();
    auto found = it->m_paramIndex.find(name);
    if (found == it->m_paramIndex.end() || found->second < 0 || size_t(found->second) >= it->m_params.size())
        return;
    TemplateParam& record = it->m_params[size_t(found->second)];
    record.m_sliderPos = float(d);
    // Maps the slider linearly over 0..1000000, the inverse of sliderPosition: with min 0, max 2
    // and position 250000, the value is 0.5.
    record.m_value = record.m_min + (record.m_max - record.m_min) * float(d) / 1000000.0f;
    sendParam(it, record);
    if (record.m_paramType == "slider") {
        // For records of type "slider", the line edit stored in the slider's "edit" property shows
        // the new value with two decimals.
        if (auto* edit = qvariant_cast<QObject*>(src->property("edit"))) {
            if (auto* line = qobject_cast<QLineEdit*>(edit))
                line->setText(QString::asprintf("%.2f", double(record.m_value)));
        }
    }
    mxTrace("update 3d\n");
    markModified();
}

// Links an animation item to a 3D item by name; the first 3D item in the data holder's list with
// that name is taken, and a name matching none is ignored.
void AttrController::onCurrentAnimChanged(QString str)
{
    Item* item = m_current_Item;
    if (!item || item->getType() != ItemType_anim || m_state == AttrPanelState_Updating)
        return;
    const std::string name = str.toLocal8Bit().toStdString();
    for (Item* cand : MainDataHolder::getInstance()->m_lst_items) {
        if (cand && cand->getType() == ItemType_3d && cand->getName() == name) {
            auto* anim = static_cast<Item_anim*>(item);
            if (anim->m_itemMesh != name) {
                anim->m_itemMesh = name;
                markModified();
            }
            return;
        }
    }
}

// 2D and AR items store the base name without the extension, while 3D and sarvik items store base
// plus extension; other kinds return false without marking anything.
bool AttrController::onItemChangeTexture(std::string path)
{
    Item* item = m_current_Item;
    if (!item) {
        mxTrace("AttrController::onItemChangeTexture failed, nullptr.\n");
        return false;
    }
    std::string dir, base, ext;
    splitPath(path, dir, base, ext);
    switch (item->getType()) {
    case ItemType_2d: {
        auto* it = static_cast<Item_2d*>(item);
        it->setTexName(base);
        it->setTexPath(path);
        ImageBuffer img;
        // The texture name and path stay set even when the image cannot be read; the size is left
        // unchanged in that case.
        if (!img.imread(path) || img.getWidth() <= 0 || img.getHeight() <= 0) {
            mxTrace("can not load img\n");
        } else if (!it->getIsFullScreen() && !it->getIsBackground3() && !it->getIsBackground2()) {
            it->setKeepRatio(true);
            it->setAspect(float(img.getHeight()) / float(img.getWidth()));
            it->setWidth(float(img.getWidth()));
            it->setHeight(float(img.getHeight()));
        }
        mxTrace("AttrController::onItemChangeTexture 2d success.\n");
        break;
    }
    case ItemType_ar: {
        auto* it = static_cast<Item_ar*>(item);
        it->setTexName(base);
        it->setTexPath(path);
        mxTrace("AttrController::onItemChangeTexture ar success.\n");
        break;
    }
    case ItemType_3d: {
        auto* it = static_cast<Item_3d*>(item);
        it->setTexName(base + ext);
        it->setTexPath(path);
        mxTrace("AttrController::onItemChangeTexture 3d success.\n");
        break;
    }
    case ItemType_sarvik: {
        auto* it = static_cast<Item_sarvik*>(item);
        it->setTexName(base + ext);
        it->setTexPath(path);
        mxTrace("AttrController::onItemChangeTexture sarv success.\n");
        break;
    }
    default:
        return false;
    }
    markModified();
    return true;
}

bool AttrController::onItemChangeFace(std::string path)
{
    Item* item = m_current_Item;
    if (!item || item->getType() != ItemType_ar)
        return false;
    std::string dir, base, ext;
    splitPath(path, dir, base, ext);
    auto* ar = static_cast<Item_ar*>(item);
    // The face name enables advanced blending, which onChkChanged refuses while this name is
    // empty.
    ar->setFaceName(base);
    ar->setFacePath(path);
    markModified();
    return true;
}

// Offered only for 3D sub-mesh items; the menu opens at the cursor rather than at the given point
// and lives only until exec returns, taking its actions and their connections with it.
void AttrController::OnCustomContextMenu(QPoint)
{
    Item* item = m_current_Item;
    if (!item || item->getType() != ItemType_3d ||
        static_cast<Item_3d*>(item)->getNodeType() != Item3dNodeType_subMesh) {
        mxTrace("m_current_Item == nullptr\n");
        return;
    }
    QMenu menu;
    QAction* copy = menu.addAction(tr("Copy Attributes"));
    QAction* paste = menu.addAction(tr("Paste Attributes"));
    connect(copy, &QAction::triggered, this, &AttrController::copyAttr);
    connect(paste, &QAction::triggered, this, &AttrController::pasteAttr);
    menu.exec(QCursor::pos());
}

void AttrController::copyAttr()
{
    Item* item = m_current_Item;
    if (!item) {
        mxTrace("m_current_Item == nullptr\n");
        return;
    }
    mxTrace("copy %s 's attributes\n", item->getName().c_str());
    // Cleared first, so copying from an item that is not 3D leaves the clipboard empty and a later
    // paste does nothing.
    m_copiedParams.clear();
    if (item->getType() == ItemType_3d)
        m_copiedParams = static_cast<Item_3d*>(item)->m_params;
    mxTrace("attributes copied\n");
}

void AttrController::pasteAttr()
{
    Item* item = m_current_Item;
    if (!item) {
        mxTrace("m_current_Item == nullptr\n");
        return;
    }
    if (m_copiedParams.empty()) {
        mxTrace("clipboard desn't contain any 3ditems attr, copy first\n");
        return;
    }
    // The whole record list is replaced only when the target is a 3D item with the same number of
    // records as were copied.
    if (item->getType() != ItemType_3d || static_cast<Item_3d*>(item)->m_params.size() != m_copiedParams.size()) {
        mxTrace("copied attributes not compare with current item\n");
        return;
    }
    static_cast<Item_3d*>(item)->m_params = m_copiedParams;
    // The clipboard is emptied after a paste, so each copy can be pasted once; updateUI then
    // refreshes the board from the new records.
    m_copiedParams.clear();
    markModified();
    updateUI();
}
