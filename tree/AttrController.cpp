/*
 * Keeps the item attribute panels in step with the current item: one page each for 2D, AR, 3D,
 * animation and sarvik items. showUI and updateUI record the current item and fill its page. The
 * apply methods carry out the trigger, action and loop rules, writing changes back to the item and
 * emitting itemModified through markModified. The 2D, 3D and animation pages share one set of
 * rules through TriggerPage, a bundle of the matching widgets from each page. While a fill runs,
 * m_state is set to AttrPanelState_Updating and restored afterwards; beginExternalUpdate and
 * endExternalUpdate do the same for fills started from outside.
 */
#include "tree/AttrController.h"

#include <cstdio>
#include <utility>
#include <initializer_list>

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>

#include "core/GLNode.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "import/FBXLoader.h"
#include "views/BaseMeshViewer.h"
#include "views/mxtavowidget.h"

namespace {

// Item and action names are kept in std::string in the local 8-bit encoding. The panel methods
// convert them back the same way with toLocal8Bit.
QString fromLocal(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

/// Sets a widget value without its change signal reaching the panel.
template <class W, class V>
void setQuiet(W* widget, void (W::*setter)(V), V value)
{
    // A null widget is ignored, so pages that lack one of the TriggerPage widgets can still go
    // through the shared code.
    if (!widget)
        return;
    // The blocker holds the widget's signals until the end of the function. Setting a value from
    // the item therefore does not run the panel's change slots, which would write the value
    // straight back and mark the item modified.
    QSignalBlocker block(widget);
    (widget->*setter)(value);
}

void setText(QLineEdit* edit, const std::string& text)
{
    // Unlike the setters below, this one does not block signals, so anything connected to the
    // edit's change signals still runs.
    if (edit)
        edit->setText(fromLocal(text));
}

void setChecked(QCheckBox* box, bool on)
{
    if (!box)
        return;
    QSignalBlocker block(box);
    box->setChecked(on);
}
// All three helpers route through setQuiet, so they ignore null widgets and do not emit change
// signals.
void setIndex(QComboBox* combo, int idx) { setQuiet(combo, &QComboBox::setCurrentIndex, idx); }
void setValue(QDoubleSpinBox* spin, double v) { setQuiet(spin, &QDoubleSpinBox::setValue, v); }
void setIntValue(QSpinBox* spin, int v) { setQuiet(spin, &QSpinBox::setValue, v); }

void enable(QWidget* w, bool on)
{
    // Null widgets are skipped, so rows that a page does not have are simply passed over.
    if (w)
        w->setEnabled(on);
}

} // namespace

// m_ui gives access to every widget of the main window's attribute forms. It is used unchecked in
// most methods, so it must be valid for the controller's whole lifetime.
AttrController::AttrController(AttrWidgetsRef widgets, QObject* parent)
    : QObject(parent), m_ui(std::move(widgets))
{
    // The object name lets this controller be looked up with findChild.
    setObjectName(QStringLiteral("AttrController"));
}

AttrController::~AttrController() = default;

// ---------------------------------------------------------------------------------------------
// Pages

AttrController::TriggerPage AttrController::page2d() const
{
    // Gathers the 2D page's trigger, action and loop widgets so the shared rule methods can work
    // on them. page3d and pageAnim do the same for the _3d and _anim widgets.
    TriggerPage p;
    p.fps = m_ui->p_spin_fps;
    p.triggerStart = m_ui->p_combo_triggerstart;
    p.triggerEnd = m_ui->p_combo_triggerend;
    p.loopType = m_ui->p_combo_looptype;
    p.actionStart = m_ui->p_combo_faceaction_start;
    p.actionEnd = m_ui->p_combo_faceaction_end;
    p.loopCount = m_ui->p_spin_loopcount;
    p.rowStartAction = m_ui->p_g_startaction;
    p.rowEndAction = m_ui->p_g_endaction;
    p.rowLoopCount = m_ui->p_g_loopcount;
    p.rowTriggerNext = m_ui->p_g_triggernext;
    p.keepAction = m_ui->p_chk_needkeepfaceaction;
    p.beTriggered = m_ui->p_chk_betriggered;
    p.activeOnce = m_ui->p_chk_isactiveonce;
    p.triggerNext = m_ui->p_text_triggernext;
    return p;
}

AttrController::TriggerPage AttrController::page3d() const
{
    TriggerPage p;
    p.fps = m_ui->p_spin_fps_3d;
    p.triggerStart = m_ui->p_combo_triggerstart_3d;
    p.triggerEnd = m_ui->p_combo_triggerend_3d;
    p.loopType = m_ui->p_combo_looptype_3d;
    p.actionStart = m_ui->p_combo_faceaction_start_3d;
    p.actionEnd = m_ui->p_combo_faceaction_end_3d;
    p.loopCount = m_ui->p_spin_loopcount_3d;
    p.rowStartAction = m_ui->p_g_startaction_3d;
    p.rowEndAction = m_ui->p_g_endaction_3d;
    p.rowLoopCount = m_ui->p_g_loopcount_3d;
    p.rowTriggerNext = m_ui->p_g_triggernext_3d;
    p.keepAction = m_ui->p_chk_needkeepfaceaction_3d;
    p.beTriggered = m_ui->p_chk_betriggered_3d;
    p.activeOnce = m_ui->p_chk_isactiveonce_3d;
    p.triggerNext = m_ui->p_text_triggernext_3d;
    return p;
}

AttrController::TriggerPage AttrController::pageAnim() const
{
    TriggerPage p;
    p.fps = m_ui->p_spin_fps_anim;
    p.triggerStart = m_ui->p_combo_triggerstart_anim;
    p.triggerEnd = m_ui->p_combo_triggerend_anim;
    p.loopType = m_ui->p_combo_looptype_anim;
    p.actionStart = m_ui->p_combo_faceaction_start_anim;
    p.actionEnd = m_ui->p_combo_faceaction_end_anim;
    p.loopCount = m_ui->p_spin_loopcount_anim;
    p.rowStartAction = m_ui->p_g_startaction_anim;
    p.rowEndAction = m_ui->p_g_endaction_anim;
    p.rowLoopCount = m_ui->p_g_loopcount_anim;
    p.rowTriggerNext = m_ui->p_g_triggernext_anim;
    p.keepAction = m_ui->p_chk_needkeepfaceaction_anim;
    p.beTriggered = m_ui->p_chk_betriggered_anim;
    p.activeOnce = m_ui->p_chk_isactiveonce_anim;
    p.triggerNext = m_ui->p_text_triggernext_anim;
    return p;
}

// Reports which of the three pages a slot's sending widget belongs to. It rebuilds all three pages
// on every call and checks them in the order 2D, 3D, animation.
bool AttrController::pageOfSender(QObject* sender, TriggerPage& page) const
{
    if (!sender)
        return false;
    for (const TriggerPage& p : {page2d(), page3d(), pageAnim()}) {
        // Only these ten widgets are matched. The row containers and the trigger-next edit are
        // not, so a signal from one of them returns false.
        const QObject* members[] = {p.fps, p.triggerStart, p.triggerEnd, p.loopType, p.actionStart,
                                    p.actionEnd, p.loopCount, p.keepAction, p.beTriggered, p.activeOnce};
        for (const QObject* m : members) {
            if (m == sender) {
                page = p;
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Combo entries

void AttrController::setComboItemEnabled(QComboBox* combo, int index, bool disabled)
{
    // Works only when the combo uses a QStandardItemModel, which is a plain QComboBox's default
    // model. With a null combo, another model type, or an out-of-range index, it logs a trace and
    // leaves everything unchanged.
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    QStandardItem* entry = model ? model->item(index) : nullptr;
    if (!entry) {
        mxTrace("disable Combo Item nullptr\n");
        return;
    }
    // When the third argument is true, the entry can no longer be picked and is drawn in the
    // palette's disabled text colour. When it is false, the entry can be picked again. Callers in
    // this file pass false to open an entry.
    if (disabled) {
        entry->setFlags(entry->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        entry->setData(combo->palette().color(QPalette::Disabled, QPalette::Text), Qt::ForegroundRole);
    } else {
        // Setting the flags to exactly Selectable and Enabled drops any other flags the entry
        // carried before.
        entry->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Clearing the foreground role returns the entry to the combo's normal text colour.
        entry->setData(QVariant(), Qt::ForegroundRole);
    }
}

bool AttrController::isComboItemEnabled(QComboBox* combo, int index)
{
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    QStandardItem* entry = model ? model->item(index) : nullptr;
    // Returns false for a null combo, for a model that is not a QStandardItemModel, and for an
    // index with no entry, as well as for a disabled entry.
    return entry && (entry->flags() & Qt::ItemIsEnabled);
}

namespace {

/// Shows every widget of the form below parent. Windows of their own (the popup lists of combo
/// boxes, dialogs) are left alone with everything inside them, and so are the widgets a Qt
/// control makes for itself (scroll bars, a spin box's line edit), which it shows as it needs.
void showPageWidgets(QWidget* parent)
{
    // Walks the child tree depth-first. Every named child that passes the checks is shown before
    // its own children are visited.
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        const QString name = w->objectName();
        // Unnamed widgets are also skipped, together with everything inside them.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        w->setVisible(true);
        showPageWidgets(w);
    }
}

} // namespace

void AttrController::showAll2dRows()
{
    showPageWidgets(m_ui->p_2dAttrTab);
    showPageWidgets(m_ui->p_2dAniTab);
}

void AttrController::enableAll2dControls()
{
    // Enables every row of the 2D page. This is the starting point of each updateUI; the
    // display-mode and node-type rules then disable what an item does not allow.
    QWidget* rows[] = {m_ui->p_g_texture, m_ui->p_g_texturefliphorizontal, m_ui->p_g_textureflipvertical,
                       m_ui->p_g_item_ztype, m_ui->p_g_rotation_type, m_ui->p_g_islandscape,
                       m_ui->p_g_position, m_ui->p_g_keepaspect, m_ui->p_g_rect, m_ui->p_g_depth_test,
                       m_ui->p_g_fps, m_ui->p_g_triggerstart, m_ui->p_g_startaction, m_ui->p_g_looptype,
                       m_ui->p_g_loopcount, m_ui->p_g_triggerend, m_ui->p_g_endaction, m_ui->p_g_triggernext,
                       m_ui->p_g_isactiveonce};
    for (QWidget* w : rows)
        enable(w, true);
    // The 3D and animation trigger-start combos have one entry fewer: the fifth call logs there.
    for (const TriggerPage& p : {page2d(), page3d(), pageAnim()}) {
        // Opens the first five trigger-start entries, the first three loop-type entries and the
        // first four trigger-end entries on every page. The page fills then close single entries
        // again.
        for (int i = 0; i < 5; ++i)
            setComboItemEnabled(p.triggerStart, i, false);
        for (int i = 0; i < 3; ++i)
            setComboItemEnabled(p.loopType, i, false);
        for (int i = 0; i < 4; ++i)
            setComboItemEnabled(p.triggerEnd, i, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Trigger rules

void AttrController::applyTriggerEndRule(const TriggerPage& page)
{
    if (!page.triggerEnd)
        return;
    // Every trigger-end entry is opened first. This way, a choice closed for an earlier trigger
    // start does not stay closed after the start changes.
    const int count = page.triggerEnd->count();
    for (int i = 0; i < count; ++i)
        setComboItemEnabled(page.triggerEnd, i, false);
    // With no start combo, the start is read as 0, which closes no end entries.
    const int start = page.triggerStart ? page.triggerStart->currentIndex() : 0;
    std::vector<int> disabled;
    // A new-face or face-action start closes the new-face and always-render ends. An always-render
    // start closes only the always-render end. Any other start leaves every end open.
    if (start == TriggerType_newface || start == TriggerType_faceaction)
        disabled = {TriggerType_newface, TriggerType_alwaysrender};
    else if (start == TriggerType_alwaysrender)
        disabled = {TriggerType_alwaysrender};
    for (int d : disabled)
        setComboItemEnabled(page.triggerEnd, d, true);
    const int end = page.triggerEnd->currentIndex();
    // If the current end is one that was just closed, the end falls back to entry 0.
    // applyTriggerEnd then writes the change into the item. For example, with start = face action
    // and end = always render, the combo shows 0, the item's trigger end becomes 0 and its end
    // action becomes "null".
    for (int d : disabled) {
        if (end == d) {
            setIndex(page.triggerEnd, 0);
            applyTriggerEnd(page, 0);
            break;
        }
    }
}

void AttrController::updateTriggerEndChoices2d() { applyTriggerEndRule(page2d()); }
void AttrController::updateTriggerEndChoices3d() { applyTriggerEndRule(page3d()); }
void AttrController::updateTriggerEndChoicesAnim() { applyTriggerEndRule(pageAnim()); }

void AttrController::showAction(QComboBox* combo, const std::string& action)
{
    if (!combo)
        return;
    // Index 0 holds the "null" entry added by fillFaceActionCombos. A "null" action, or an action
    // the combo does not list, is shown as index 0.
    int idx = 0;
    if (action != "null") {
        idx = combo->findText(fromLocal(action));
        if (idx < 0)
            idx = 0;
    }
    setIndex(combo, idx);
}

void AttrController::applyTriggerStart(const TriggerPage& page, int idx)
{
    Item* item = m_current_Item;
    // The item is changed, and itemModified emitted, only when the value actually differs. The
    // other apply methods follow the same pattern.
    if (item && item->getTriggerStart() != idx) {
        item->setTriggerStart(idx);
        markModified();
    }
    if (idx != TriggerType_faceaction) {
        // A start other than face action clears and disables the start-action row, and resets the
        // item's start action to "null".
        setIndex(page.actionStart, 0);
        enable(page.rowStartAction, false);
        if (item && page.actionStart && item->getStartAction() != "null") {
            // The start action only means something with a face-action trigger start.
            item->setStartAction("null");
            markModified();
        }
    } else {
        enable(page.rowStartAction, true);
        // The third argument true closes the "null" entry, so with a face-action start the user
        // must pick a real action.
        setComboItemEnabled(page.actionStart, 0, true);
        if (page.actionStart && item) {
            if (item->getStartAction() == "null") {
                // An item that has no action yet gets the first real action, at index 1. If the
                // combo holds only the "null" entry, the index stays 0 and the item keeps "null".
                setIndex(page.actionStart, page.actionStart->count() > 1 ? 1 : 0);
            } else {
                showAction(page.actionStart, item->getStartAction());
            }
            // The shown action is the item's start action ("null" picks the first real one).
            const std::string shown = page.actionStart->currentText().toLocal8Bit().toStdString();
            // Writes back only a real action (index above 0). This covers the case where a stored
            // action was not found and showAction fell back to 0: the item keeps its stored name
            // instead of "null" being written.
            if (page.actionStart->currentIndex() > 0 && shown != item->getStartAction()) {
                item->setStartAction(shown);
                markModified();
            }
        }
    }
    // The hand-action row exists only on the 2D page, so this check is limited to the 2D start
    // combo.
    if (page.triggerStart == m_ui->p_combo_triggerstart)
        enable(m_ui->p_g_handaction, idx == TriggerType_handaction);
    mxTrace("triggerstart %d\n", idx);
    // Runs last because the allowed trigger ends depend on the start just applied.
    applyTriggerEndRule(page);
}

// Mirrors applyTriggerStart for the end trigger and end action. It does not re-run the end rule,
// because applyTriggerEndRule itself calls this method.
void AttrController::applyTriggerEnd(const TriggerPage& page, int idx)
{
    Item* item = m_current_Item;
    if (item && item->getTriggerEnd() != idx) {
        item->setTriggerEnd(idx);
        markModified();
    }
    // An end other than face action disables the end-action row and resets the item's end action
    // to "null".
    if (idx != TriggerType_faceaction) {
        setIndex(page.actionEnd, 0);
        enable(page.rowEndAction, false);
        if (item && page.actionEnd && item->getEndAction() != "null") {
            // The end action only means something with a face-action trigger end.
            item->setEndAction("null");
            markModified();
        }
    } else {
        enable(page.rowEndAction, true);
        // Closes the "null" entry so that a face-action end must name a real action.
        setComboItemEnabled(page.actionEnd, 0, true);
        if (page.actionEnd && item) {
            // An item without an end action gets the first real one, or stays at "null" when no
            // actions are listed.
            if (item->getEndAction() == "null")
                setIndex(page.actionEnd, page.actionEnd->count() > 1 ? 1 : 0);
            else
                showAction(page.actionEnd, item->getEndAction());
            const std::string shown = page.actionEnd->currentText().toLocal8Bit().toStdString();
            // Writes back only a real action (index above 0). When an unknown stored action was
            // shown as index 0, the item keeps its stored name.
            if (page.actionEnd->currentIndex() > 0 && shown != item->getEndAction()) {
                item->setEndAction(shown);
                markModified();
            }
        }
    }
    mxTrace("triggerend %d\n", idx);
}

void AttrController::applyLoopType(const TriggerPage& page, int idx)
{
    Item* item = m_current_Item;
    if (item && item->getLoopType() != idx) {
        item->setLoopType(idx);
        markModified();
    }
    // The loop count row depends on the loop type, so its rule is re-applied after every loop type
    // change.
    applyLoopCountRule(page);
    mxTrace("looptype %d\n", idx);
}

void AttrController::applyLoopCountRule(const TriggerPage& page)
{
    Item* item = m_current_Item;
    // With no current item, the loop type is read as infinite, so the spin box is reset to 1 and
    // disabled.
    const int type = item ? item->getLoopType() : LoopType_infinite;
    // Only the count-based loop type leaves the count editable. For any other type, both the spin
    // box and the item's loop count are forced to 1.
    if (type == LoopType_loopcnt) {
        enable(page.rowLoopCount, true);
        return;
    }
    setIntValue(page.loopCount, 1);
    enable(page.rowLoopCount, false);
    if (item && item->getLoopCnt() != 1) {
        item->setLoopCnt(1);
        markModified();
    }
}

// ---------------------------------------------------------------------------------------------
// showUI / updateUI

void AttrController::hideAllPanels()
{
    // The sarvik page is not hidden here; updateUI sets its visibility directly.
    m_ui->p_Attr2ds->hide();
    m_ui->p_Attr3ds->hide();
    m_ui->p_AttrAnims->hide();
    m_ui->p_AttrArs->hide();
    // Clearing the current item makes updateUI a no-op until showUI is given an item again.
    m_current_Item = nullptr;
}

void AttrController::showUI(Item* item)
{
    if (!item) {
        hideAllPanels();
        return;
    }
    // The previous state is saved so that showUI can be called while another fill is already
    // running. The outer fill's state is restored at the end.
    const int saved = m_state;
    m_state = AttrPanelState_Updating;
    m_current_Item = item;
    // Puts a quick first set of values on the panel. updateUI fills the complete page later; the
    // 3D case writes nothing to the panel.
    switch (item->getType()) {
    case ItemType_2d: {
        auto* it = static_cast<Item_2d*>(item);
        mxTrace("showUI 2d\n%s\n", it->getName().c_str());
        setText(m_ui->p_text_texture, it->getTexName());
        setChecked(m_ui->p_chk_aspectratio, it->getKeepRatio());
        setChecked(m_ui->p_chk_flipHorizontal, it->getFlipHorizontal());
        setChecked(m_ui->p_chk_flipVertical, it->getFlipVertical());
        setValue(m_ui->p_spin_x, it->getX());
        setValue(m_ui->p_spin_y, it->getY());
        setValue(m_ui->p_spin_z, it->getZ());
        setValue(m_ui->p_spin_height, it->getHeight());
        setValue(m_ui->p_spin_width, it->getWidth());
        setValue(m_ui->p_spin_fps, it->getFPS());
        setText(m_ui->p_text_name, it->getName());
        break;
    }
    case ItemType_ar:
        mxTrace("showUI ar\n%s\n", item->getName().c_str());
        setText(m_ui->p_text_name_ar, item->getName());
        break;
    case ItemType_sarvik:
        mxTrace("showUI sarvik\n%s\n", item->getName().c_str());
        setText(m_ui->p_text_texture_sarv, static_cast<Item_sarvik*>(item)->getTexName());
        break;
    case ItemType_3d:
        mxTrace("showUI 3d\n%s\n", item->getName().c_str());
        break;
    default:
        break;
    }
    m_state = saved;
}

// The selection is static data shared by all mesh views, not something the controller owns.
bool AttrController::selectionEmpty() const { return BaseMeshViewer::m_selectedSet.empty(); }

void AttrController::updateUI()
{
    Item* item = m_current_Item;
    if (!item) {
        mxTrace("m_current_Item == nullptr\n");
        return;
    }
    const int type = item->getType();
    // Without a selected node, only AR, animation and sarvik items are shown. The 2D and 3D pages
    // need a selected node; fill2dPage, for example, reads its scale and translation.
    if (selectionEmpty() && type != ItemType_ar && type != ItemType_anim && type != ItemType_sarvik)
        return;
    const int saved = m_state;
    m_state = AttrPanelState_Updating;

    // Re-enables all 2D rows and combo entries before filling the page, so limits set for the
    // previous item are cleared.
    enableAll2dControls();
    QWidget* pages[] = {m_ui->p_Attr2ds, m_ui->p_AttrArs, m_ui->p_Attr3ds, m_ui->p_AttrAnims, m_ui->p_AttrSarv};
    // Pages are chosen by position: the page at index i is shown only when the item type equals i
    // + 1. The array order must therefore match the ItemType numbering.
    for (int i = 0; i < 5; ++i)
        pages[i]->setVisible(i + 1 == type);

    switch (type) {
    case ItemType_2d:
        showAll2dRows();
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_spin_x, m_ui->p_spin_y, m_ui->p_spin_z,
                                                          m_ui->p_label_z, m_ui->p_spin_width,
                                                          m_ui->p_spin_height, m_ui->p_chk_aspectratio})
            w->setEnabled(true);
        fill2dPage();
        break;
    case ItemType_ar:
        fillArPage();
        break;
    case ItemType_3d:
        fill3dPage();
        break;
    case ItemType_anim:
        fillAnimPage();
        break;
    case ItemType_sarvik:
        fillSarvikPage();
        break;
    default:
        break;
    }
    m_state = saved;
}

void AttrController::fillTriggerWidgets(const TriggerPage& page)
{
    // Needs a current item, which is dereferenced without a check. Rows are enabled only for
    // face-action triggers; everything else is copied straight from the item.
    Item* item = m_current_Item;
    setValue(page.fps, item->getFPS());
    setIndex(page.triggerStart, item->getTriggerStart());
    showAction(page.actionStart, item->getStartAction());
    setChecked(page.keepAction, item->getNeedKeepFaceAction());
    setChecked(page.beTriggered, item->getBeTriggered());
    setChecked(page.activeOnce, item->getIsActiveOnce());
    setIndex(page.loopType, item->getLoopType());
    setIntValue(page.loopCount, item->getLoopCnt());
    setIndex(page.triggerEnd, item->getTriggerEnd());
    showAction(page.actionEnd, item->getEndAction());
    setText(page.triggerNext, item->getTriggerNextNodesString());
    enable(page.rowStartAction, item->getTriggerStart() == TriggerType_faceaction);
    enable(page.rowEndAction, item->getTriggerEnd() == TriggerType_faceaction);
}

void AttrController::fill2dPage()
{
    auto* it = static_cast<Item_2d*>(m_current_Item);
    const TriggerPage page = page2d();

    // 1-2: fields of the item, position and size from the first selected node.
    setText(m_ui->p_text_texture, it->getTexName());
    setChecked(m_ui->p_chk_flipHorizontal, it->getFlipHorizontal());
    setChecked(m_ui->p_chk_flipVertical, it->getFlipVertical());
    setIndex(m_ui->p_combo_item_ztype, it->getDisplayMode());
    setChecked(m_ui->p_chk_islandscape, it->getIsLandscape());
    setChecked(m_ui->p_chk_aspectratio, it->getKeepRatio());
    setChecked(m_ui->p_chk_depth_test, it->getEnableDepthTest());
    // Only the first entry of the selection is read. Width and height come from the node's x and y
    // scale, and position from its translation.
    GLNode* node = BaseMeshViewer::m_selectedSet.empty() ? nullptr : BaseMeshViewer::m_selectedSet.begin()->first;
    if (node) {
        const Vec3f s = node->getScale();
        const Vec3f t = node->getTranslation();
        setValue(m_ui->p_spin_width, s.x);
        setValue(m_ui->p_spin_height, s.y);
        setValue(m_ui->p_spin_x, t.x);
        setValue(m_ui->p_spin_y, t.y);
        setValue(m_ui->p_spin_z, t.z);
    }
    // 3: trigger, action, loop widgets.
    fillTriggerWidgets(page);
    enable(m_ui->p_g_triggernext, true);

    // 4: display-mode rules.
    apply2dDisplayModeRules(it, page);

    // 5-7
    setIndex(m_ui->p_combo_rotation_type, it->getRotationType());
    setIndex(m_ui->p_combo_handaction, it->getHandAct());
    enable(m_ui->p_g_handaction, it->getTriggerStart() == TriggerType_handaction);
    applyLoopCountRule(page);

    // 8
    setComboItemEnabled(m_ui->p_combo_triggerstart, 0, true);
    setComboItemEnabled(m_ui->p_combo_item_ztype, DisplayMode_Background, false);
    applyTriggerEndRule(page);

    // 9: by node type.
    apply2dNodeTypeRules(it);
}

void AttrController::apply2dDisplayModeRules(Item_2d* it, const TriggerPage& page)
{
    // The rotation is written only when it changes, so markModified fires only for a real change.
    auto setRotation = [&](int r) {
        if (it->getRotationType() != r) {
            it->setRotationType(r);
            markModified();
        }
    };
    // Each display-mode flag is checked separately. Several may apply together, and later checks
    // override earlier enables; for example, a tracked hand forces rotation 1 after fullscreen set
    // it to 0.
    if (it->getIsBackground()) {
        enable(m_ui->p_spin_z, false);
        enable(m_ui->p_label_z, false);
        setRotation(0);
        enable(m_ui->p_g_rotation_type, false);
        enable(m_ui->p_g_depth_test, false);
    }
    if (it->getIsBackground2()) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_g_position, m_ui->p_g_rect, m_ui->p_g_keepaspect, m_ui->p_g_islandscape,
                           m_ui->p_g_rotation_type, m_ui->p_g_texturefliphorizontal,
                           m_ui->p_g_textureflipvertical, m_ui->p_g_depth_test})
            enable(w, false);
        setRotation(0);
        // A Background2 item always loops forever and is never flipped. Any other stored value is
        // corrected in both the item and the widgets.
        if (it->getLoopType() != LoopType_infinite) {
            it->setLoopType(LoopType_infinite);
            setIndex(page.loopType, LoopType_infinite);
            markModified();
        }
        if (it->getFlipHorizontal()) {
            it->setFlipHorizontal(false);
            setChecked(m_ui->p_chk_flipHorizontal, false);
            markModified();
        }
        if (it->getFlipVertical()) {
            it->setFlipVertical(false);
            setChecked(m_ui->p_chk_flipVertical, false);
            markModified();
        }
    }
    if (it->getIsFullScreen() || it->getIsBackground3()) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_g_position, m_ui->p_g_rect, m_ui->p_g_keepaspect})
            enable(w, false);
        // The landscape row is open only for fullscreen and Background3 items. The check at the
        // end of this method disables it in all other cases.
        enable(m_ui->p_g_islandscape, true);
        setRotation(0);
        enable(m_ui->p_g_rotation_type, false);
        enable(m_ui->p_g_depth_test, false);
    }
    if (it->getIsTrackHand()) {
        setRotation(1);
        enable(m_ui->p_g_rotation_type, false);
    }
    if (!it->getIsFullScreen() && !it->getIsBackground3())
        enable(m_ui->p_g_islandscape, false);
}

void AttrController::apply2dNodeTypeRules(Item_2d* it)
{
    const int nodeType = it->getNodeType();
    // A group item keeps only its trigger and loop settings; its texture, placement and display
    // rows are disabled.
    if (nodeType == Item2dNodeType_group) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_g_fps, m_ui->p_g_keepaspect, m_ui->p_g_position, m_ui->p_g_rect,
                           m_ui->p_g_texture, m_ui->p_g_texturefliphorizontal, m_ui->p_g_textureflipvertical,
                           m_ui->p_g_item_ztype, m_ui->p_g_rotation_type, m_ui->p_g_depth_test})
            enable(w, false);
    } else if (nodeType == Item2dNodeType_member || nodeType == Item2dNodeType_lastMember) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_ui->p_g_triggernext, m_ui->p_g_triggerstart, m_ui->p_g_triggerend,
                           m_ui->p_g_startaction, m_ui->p_g_endaction})
            enable(w, false);
        // Members may not use the stay-on-last loop type. Members other than the last one also may
        // not loop forever. The combo still shows the item's stored loop type.
        setComboItemEnabled(m_ui->p_combo_looptype, LoopType_loop1stay, true);
        if (nodeType == Item2dNodeType_member)
            setComboItemEnabled(m_ui->p_combo_looptype, LoopType_infinite, true);
        setIndex(m_ui->p_combo_looptype, it->getLoopType());
        // Members play as their group says: no own trigger or face action.
        setIndex(m_ui->p_combo_faceaction_start, 0);
        setIndex(m_ui->p_combo_faceaction_end, 0);
        setIndex(m_ui->p_combo_triggerstart, 0);
        setIndex(m_ui->p_combo_triggerend, 0);
        if (it->getTriggerStart() != 0 || it->getTriggerEnd() != 0 || it->getStartAction() != "null" ||
            it->getEndAction() != "null") {
            it->setTriggerStart(0);
            it->setTriggerEnd(0);
            it->setStartAction("null");
            it->setEndAction("null");
            markModified();
        }
        // A Background2 member is moved to the follow-face display mode. Its combo is set to entry
        // 0, and markModified is called with no before/after check.
        if (it->getIsBackground2()) {
            it->switchDisplayMode(DisplayMode_FollowFace);
            setIndex(m_ui->p_combo_item_ztype, 0);
            markModified();
        }
        // Closes the Background display mode for members, reversing the reopen done earlier in
        // fill2dPage.
        setComboItemEnabled(m_ui->p_combo_item_ztype, DisplayMode_Background, true);
    }
}

void AttrController::fillArPage()
{
    auto* it = static_cast<Item_ar*>(m_current_Item);
    setText(m_ui->p_text_name_ar, it->getName());
    setText(m_ui->p_text_texture_ar, it->getTexName());
    setText(m_ui->p_text_changeface, it->getFaceName());
    setChecked(m_ui->p_chk_advblend, it->getAdvBlend());
    setChecked(m_ui->p_chk_highres, it->getHighRes());
    setChecked(m_ui->p_chk_wrap_armesh, it->getWrapAR());
    // The advanced-blend row is usable only when the AR item has a face image name.
    enable(m_ui->p_g_advblend, !it->getFaceName().empty());
}

void AttrController::fillSarvikPage()
{
    auto* it = static_cast<Item_sarvik*>(m_current_Item);
    mxTrace("texture name: %s\n", it->getTexName().c_str());
    setText(m_ui->p_text_name_sarv, it->getName());
    setText(m_ui->p_text_texture_sarv, it->getTexName());
}

void AttrController::fillAnimPage()
{
    auto* it = static_cast<Item_anim*>(m_current_Item);
    const TriggerPage page = pageAnim();
    mxTrace("fbx name: %s\n", it->m_fbxName.c_str());
    setText(m_ui->p_text_name_anim, it->getName());
    setText(m_ui->p_text_mesh_anim, it->m_fbxName);

    // The combo is rebuilt with signals blocked, so clearing and re-adding entries does not reach
    // the mesh-choice slot.
    QComboBox* combo = m_ui->p_combo_item_anim;
    {
        QSignalBlocker block(combo);
        combo->clear();
        combo->setCurrentIndex(-1);
        // The item's FBX loader is looked up by file name. Without a loader no child can match, so
        // only 3D items with no children are listed.
        std::shared_ptr<FBXLoader> loader = ResourceManager::getInstance()->getLoader(it->m_fbxName);
        for (Item* cand : MainDataHolder::getInstance()->m_lst_items) {
            if (!cand || cand->getType() != ItemType_3d)
                continue;
            auto* c3 = static_cast<Item_3d*>(cand);
            // Global nodes and sub-meshes are never offered as the animated mesh.
            if (c3->getNodeType() == Item3dNodeType_global || c3->getNodeType() == Item3dNodeType_subMesh)
                continue;
            int same = 0;
            if (loader) {
                for (Item* child : c3->m_children) {
                    auto* ch = child && child->getType() == ItemType_3d ? static_cast<Item_3d*>(child) : nullptr;
                    if (ch && !ch->m_blendShapes.empty() && loader->getMeshNode(ch->getName()))
                        ++same;
                }
            }
            mxTrace("same count:%d\nchildren size:%d\n", same, int(c3->m_children.size()));
            // A candidate is listed only when every child is a 3D item with blend shapes and a
            // mesh node of the same name in the FBX. For example, three children with two matches
            // gives same = 2, which is not 3, so the candidate is skipped.
            if (same != int(c3->m_children.size()))
                continue;
            combo->addItem(fromLocal(c3->getName()));
            if (!it->m_itemMesh.empty() && c3->getName() == it->m_itemMesh) {
                combo->setCurrentIndex(combo->count() - 1);
                mxTrace("now select: %d\n", combo->count() - 1);
            }
        }
        // With no mesh chosen, the combo is left without a current entry instead of showing the
        // first candidate.
        if (it->m_itemMesh.empty())
            combo->setCurrentIndex(-1);
    }
    // The mesh row is editable only while no FBX file is set.
    enable(m_ui->p_g_mesh_anim, it->m_fbxName.empty());

    fillTriggerWidgets(page);
    setChecked(m_ui->p_chk_physical, it->isPhysical());
    // Closes entry 0 of the trigger-start combo and re-applies the end and loop rules to the
    // values just shown.
    setComboItemEnabled(page.triggerStart, 0, true);
    applyTriggerEndRule(page);
    applyLoopCountRule(page);
}

void AttrController::fill3dPage()
{
    auto* it = static_cast<Item_3d*>(m_current_Item);
    const TriggerPage page = page3d();
    setText(m_ui->p_text_name_3d, it->getName());
    setText(m_ui->p_text_mesh_3d, it->getObjName());
    // Each fill starts on the first transform tab.
    m_ui->p_transform->setCurrentIndex(0);

    // Without a mesh, position and scale are shown as zero; rotation is still read from the item.
    const Vec3f pos = it->getMesh() ? it->getPosition() : Vec3f(0, 0, 0);
    const Vec3f rot = it->getRotation();
    const Vec3f scl = it->getMesh() ? it->getScale() : Vec3f(0, 0, 0);
    setValue(m_ui->p_spin_3d_px, pos.x);
    setValue(m_ui->p_spin_3d_py, pos.y);
    setValue(m_ui->p_spin_3d_pz, pos.z);
    setValue(m_ui->p_spin_3d_rx, rot.x);
    setValue(m_ui->p_spin_3d_ry, rot.y);
    setValue(m_ui->p_spin_3d_rz, rot.z);
    setValue(m_ui->p_spin_3d_sx, scl.x);
    setValue(m_ui->p_spin_3d_sy, scl.y);
    setValue(m_ui->p_spin_3d_sz, scl.z);
    setText(m_ui->p_text_weight_3d, it->getWeightMapName());

    fillTriggerWidgets(page);
    enable(m_ui->p_3dAniTab, true);
    // Closes entry 0 and the always-render entry of the 3D trigger-start combo before the end rule
    // is applied.
    setComboItemEnabled(page.triggerStart, 0, true);
    setComboItemEnabled(page.triggerStart, TriggerType_alwaysrender, true);
    applyTriggerEndRule(page);
    applyLoopCountRule(page);

    const int nodeType = it->getNodeType();
    // A global node cannot be moved or animated, so its transform and animation tabs are disabled.
    if (nodeType == Item3dNodeType_global) {
        enable(m_ui->p_transform, false);
        enable(m_ui->p_3dAniTab, false);
        mxTrace("disable 3d global node\n");
    } else {
        enable(m_ui->p_transform, true);
    }
    // The weight map applies only to sub-meshes. For other nodes the text is cleared and the row
    // disabled.
    if (nodeType != Item3dNodeType_subMesh) {
        m_ui->p_text_weight_3d->clear();
        enable(m_ui->p_g_weight_3d, false);
    } else {
        enable(m_ui->p_g_weight_3d, true);
    }
    // The parameter board is looked up by object name and may be absent; each use checks for null.
    QWidget* board = m_ui->centralWidget->findChild<QWidget*>(QStringLiteral("paramboard"));
    if (nodeType == Item3dNodeType_file) {
        if (board)
            board->hide();
        // A file node may pick a mesh only while it has none; the animation tab stays disabled for
        // it.
        enable(m_ui->p_g_mesh_3d, it->getObjName().empty());
        enable(m_ui->p_3dAniTab, false);
    } else {
        enable(m_ui->p_g_mesh_3d, false);
        m_ui->p_text_mesh_3d->clear();
        if (board)
            board->show();
    }
    if (nodeType == Item3dNodeType_global || nodeType == Item3dNodeType_subMesh)
        refreshParamBoard(it);
}

void AttrController::updateArMeshVisibility(Item* item)
{
    // Only AR items have the two meshes. Any other item, or null, is ignored.
    if (!item || item->getType() != ItemType_ar)
        return;
    auto* ar = static_cast<Item_ar*>(item);
    // Exactly one of the two meshes is visible, chosen by the high-res flag; either may be
    // missing.
    const bool high = ar->getHighRes();
    if (ar->m_highresMesh)
        ar->m_highresMesh->setVisible(high);
    if (ar->m_lowresMesh)
        ar->m_lowresMesh->setVisible(!high);
}

void AttrController::markModified()
{
    // Every item change made in this file reports through here.
    emit itemModified();
}

void AttrController::beginExternalUpdate()
{
    // Calls may nest. The state is saved only on the outermost begin.
    if (m_externalDepth++ == 0) {
        m_stateBeforeExternal = m_state;
        m_state = AttrPanelState_Updating;
    }
}

void AttrController::endExternalUpdate()
{
    // The saved state comes back only when the outermost call ends. An end with no matching begin
    // does nothing.
    if (m_externalDepth > 0 && --m_externalDepth == 0)
        m_state = m_stateBeforeExternal;
}

void AttrController::fillFaceActionCombos(const QStringList& names)
{
    beginExternalUpdate();
    // All six action combos on the three pages are rebuilt with "null" at index 0, followed by the
    // given names.
    QComboBox* combos[] = {m_ui->p_combo_faceaction_start, m_ui->p_combo_faceaction_end,
                           m_ui->p_combo_faceaction_start_3d, m_ui->p_combo_faceaction_end_3d,
                           m_ui->p_combo_faceaction_start_anim, m_ui->p_combo_faceaction_end_anim};
    for (QComboBox* c : combos) {
        // The blocker stops the clear and add calls from reaching the action slots.
        QSignalBlocker block(c);
        c->clear();
        c->addItem(QWidget::tr("null"));
        c->addItems(names);
    }
    if (Item* item = m_current_Item) {
        TriggerPage page;
        const int type = item->getType();
        if (type == ItemType_2d || type == ItemType_3d || type == ItemType_anim) {
            page = type == ItemType_2d ? page2d() : type == ItemType_3d ? page3d() : pageAnim();
            // The rebuild lost the current selection, so the current item's actions are shown
            // again. An action no longer in the list shows as "null", while the item keeps its
            // stored name.
            showAction(page.actionStart, item->getStartAction());
            showAction(page.actionEnd, item->getEndAction());
            // The rebuilt entries all start open, so the "null" entry is closed again where a
            // face-action trigger requires a real action.
            if (item->getTriggerStart() == TriggerType_faceaction)
                setComboItemEnabled(page.actionStart, 0, true);
            if (item->getTriggerEnd() == TriggerType_faceaction)
                setComboItemEnabled(page.actionEnd, 0, true);
        }
    }
    endExternalUpdate();
}
