// The parameter board side of the panel: refreshing the editors from a 3D row's records and
// writing their edits back (and on to the live preview).
#include "tree/AttrController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QLineEdit>
#include <QSignalBlocker>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "views/BaseMeshViewer.h"
#include "views/mxtavowidget.h"

// Builds the JSON text that names a parameter to the preview. "thing" is the item's name,
// "<global>" for a 3D item of the global node type, or empty for a null item, and both values go
// through jsonEscape. An item named hat with parameter scale gives
// {"thing":"hat","param":"scale"}.
std::string AttrController::paramMessage(const Item* item, const std::string& paramName)
{
    std::string thing;
    if (item) {
        const bool global = item->getType() == ItemType_3d &&
                            static_cast<const Item_3d*>(item)->getNodeType() == Item3dNodeType_global;
        thing = global ? std::string("<global>") : item->getName();
    }
    return "{\"thing\":\"" + jsonEscape(thing) + "\",\"param\":\"" + jsonEscape(paramName) + "\"}";
}

// Each channel is scaled by 255 and truncated by the int conversion, not rounded: 0.5 gives 127
// and 1.0 gives 255. Channels outside 0..1 pass through unclamped.
QString AttrController::colorText(float r, float g, float b)
{
    auto channel = [](float c) { return int(c * 255.0f); };
    return QStringLiteral("%1,%2,%3").arg(channel(r)).arg(channel(g)).arg(channel(b));
}

namespace {

// True only for a record not flagged as colour whose string value is a colour name QColor accepts,
// such as "#ff8000" or "red". For such a record the text wins over its float channels.
bool holdsColourText(const TemplateParam& record)
{
    return !record.m_isColor && record.m_isStr && QColor::isValidColor(QString::fromStdString(record.m_strValue));
}

} // namespace

QColor AttrController::colorOf(const TemplateParam& record)
{
    if (holdsColourText(record))
        return QColor(QString::fromStdString(record.m_strValue));
    // The same truncating scale as colorText, so both report the same numbers for a float colour.
    return QColor(int(record.m_colorR * 255.0f), int(record.m_colorG * 255.0f), int(record.m_colorB * 255.0f));
}

// Text colours are reported through the parsed QColor, so a record holding "#ff8000" shows as
// 255,128,0; other records fall back to the float channels.
QString AttrController::colorText(const TemplateParam& record)
{
    if (!holdsColourText(record))
        return colorText(record.m_colorR, record.m_colorG, record.m_colorB);
    const QColor c = colorOf(record);
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Maps value linearly from m_min..m_max onto 0..1000000 and clamps at both ends. With min 0, max 2
// and value 0.5, the position is 0.25 × 1000000 = 250000; a value of 3 gives 1000000.
int AttrController::sliderPosition(const TemplateParam& record, float value)
{
    const float range = record.m_max - record.m_min;
    // A zero-width range would divide by zero, and a NaN or infinite value has no position, so
    // both cases give 0.
    if (range == 0.0f || !std::isfinite(value))
        return 0;
    const double pos = double(value - record.m_min) / double(range) * 1000000.0;
    // The clamps also keep the int conversion in range for values far outside m_min..m_max.
    if (pos <= 0.0)
        return 0;
    if (pos >= 1000000.0)
        return 1000000;
    return int(pos);
}

// When a hook is set it takes every preview call, so the widget's setup is checked only without
// one.
bool AttrController::previewReady() const
{
    return m_previewHook || (m_ui->p_tavoView && m_ui->p_tavoView->m_setupState != 0);
}

// When the hook is set it gets the call as built and the widget is not touched. Otherwise the
// method string picks the widget call; a method name not listed here does nothing.
void AttrController::sendPreview(const PreviewCall& call)
{
    if (m_previewHook) {
        m_previewHook(call);
        return;
    }
    mxtavowidget* preview = m_ui->p_tavoView;
    if (!preview)
        return;
    // Calls with no values send 0 to the float setters.
    const float v = call.values.empty() ? 0.0f : float(call.values.front());
    if (call.method == "setParam_f")
        preview->setParam_f(call.name, v, -1);
    else if (call.method == "setParam_s")
        preview->setParam_s(call.name, call.text, -1);
    else if (call.method == "setParam_fv")
        preview->setParam_fv(call.name, call.values.data(), int(call.values.size()), -1);
    else if (call.method == "setControllerParam_f")
        preview->setControllerParam_f(call.name, v);
    else if (call.method == "setControllerParam_s")
        preview->setControllerParam_s(call.name, call.text);
    else if (call.method == "setCurrentParam_f")
        preview->setCurrentParam_f(call.name, v);
    else if (call.method == "setCurrentParam_s")
        preview->setCurrentParam_s(call.name, call.text);
}

// Sends the stored m_value, not the value the slider position would give back, and sends nothing
// until previewReady holds.
void AttrController::sendParam(Item_3d* item, const TemplateParam& record)
{
    if (!previewReady())
        return;
    const std::string& name = record.m_paramName;
    const double value = record.m_value;
    // Avix projects address the parameter twice, controller then current. Each float call follows
    // a res_tpye call that carries the item's name.
    if (MainDataHolder::getInstance()->m_projectType == ProjectType_Avix) {
        sendPreview({"setControllerParam_s", "res_tpye", item->getName(), {}});
        sendPreview({"setControllerParam_f", name, std::string(), {value}});
        sendPreview({"setCurrentParam_s", "res_tpye", item->getName(), {}});
        sendPreview({"setCurrentParam_f", name, std::string(), {value}});
    } else {
        // Other projects send a single call, named by the JSON message from paramMessage.
        sendPreview({"setParam_f", paramMessage(item, name), std::string(), {value}});
    }
}

// Copies a 3D row's records into the board's editors, which it finds by object name. Without a
// "paramboard" child nothing happens, and the board hides for file nodes. When both "g_param" and
// "m_param" exist, only the one that matches the row is shown. Records with no widget are skipped,
// as are widgets other than sliders and line edits.
void AttrController::refreshParamBoard(Item_3d* item)
{
    QWidget* central = m_ui->centralWidget;
    QWidget* board = central->findChild<QWidget*>(QStringLiteral("paramboard"));
    QWidget* gParam = central->findChild<QWidget*>(QStringLiteral("g_param"));
    QWidget* mParam = central->findChild<QWidget*>(QStringLiteral("m_param"));
    if (!board)
        return;
    const int nodeType = item->getNodeType();
    board->setVisible(nodeType != Item3dNodeType_file);
    QWidget* shown = nullptr;
    if (gParam && mParam) {
        const bool global = nodeType == Item3dNodeType_global;
        gParam->setVisible(global);
        mParam->setVisible(!global);
        shown = global ? gParam : mParam;
    }
    // findChild searches all descendants and returns one match. Searching only the shown page
    // keeps a name present on both pages from hitting the hidden page's widget.
    QWidget* scope = shown ? shown : board;
    for (const TemplateParam& record : item->m_params) {
        const QString name = QString::fromStdString(record.m_paramName);
        // A colour record shows in a line edit named after the parameter plus "_color", e.g.
        // tint_color for tint.
        if (record.m_paramType == "color") {
            if (auto* edit = scope->findChild<QLineEdit*>(name + QStringLiteral("_color")))
                edit->setText(colorText(record));
            continue;
        }
        QWidget* w = scope->findChild<QWidget*>(name);
        if (!w)
            continue;
        if (auto* slider = qobject_cast<QSlider*>(w)) {
            const int position = sliderPosition(record, record.m_value);
            // Taken before setValue, because afterwards the slider already holds the new position.
            // A stored value that maps to the current position sends nothing: on 0..1, both
            // 0.5000001 and 0.5 give 500000.
            const bool moved = slider->value() != position;
            {
                // Showing a row must not write a quantised value back into it.
                QSignalBlocker block(slider);
                slider->setValue(position);
                if (auto* edit = qobject_cast<QLineEdit*>(qvariant_cast<QObject*>(slider->property("edit"))))
                    edit->setText(QString::asprintf("%.2f", double(record.m_value)));
            }
            // A slider that moves tells the preview, as a drag would; it gets the stored value
            // itself, so values read from a project reach the preview before any edit.
            if (moved)
                sendParam(item, record);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // Local 8-bit decoding matches how onItemUpdateParamEdit stores the text.
            edit->setText(QString::fromLocal8Bit(record.m_strValue.c_str()));
        }
    }
}

// Slot for a line edit beside a slider: it writes the typed number into the record and moves the
// linked slider. It does nothing while the panel is updating, or for a missing or non-3D item, an
// unknown parameter or empty text.
void AttrController::onSpinEditValueChanged()
{
    Item* item = m_current_Item;
    if (!item || item->getType() != ItemType_3d || m_state == AttrPanelState_Updating)
        return;
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    auto* it = static_cast<Item_3d*>(item);
    std::string name = edit->objectName().toStdString();
    // The first "_edit" is cut wherever it stands, so scale_edit becomes scale.
    const size_t cut = name.find("_edit");
    if (cut != std::string::npos)
        name.erase(cut, 5);
    auto found = it->m_paramIndex.find(name);
    // An index outside m_params is refused in the same way as a missing name.
    if (found == it->m_paramIndex.end() || found->second < 0 || size_t(found->second) >= it->m_params.size())
        return;
    const QString text = edit->text();
    if (text.isEmpty())
        return;
    TemplateParam& record = it->m_params[size_t(found->second)];
    // atof yields 0 for text that is not a number, so such text stores 0.
    const float value = float(std::atof(text.toLocal8Bit().constData()));
    // markModified runs only on a real change; the slider is moved either way.
    if (record.m_value != value) {
        record.m_value = value;
        markModified();
    }
    // QSlider emits valueChanged only when its position changes. A new value that lands on the
    // current position is therefore stored but not sent again.
    if (record.m_paramType == "slider") {
        // Moving the slider runs the slider slot: it derives, stores and sends the value again.
        if (auto* slider = qobject_cast<QSlider*>(qvariant_cast<QObject*>(edit->property("slider"))))
            slider->setValue(sliderPosition(record, value));
    }
}

// The string argument is unused, so this overload passes an empty one.
void AttrController::onItemUpdateParamEdit() { onItemUpdateParamEdit(std::string()); }

// Slot for a text parameter, whose line edit is named exactly after the parameter. It also needs a
// non-empty selection. The text is stored as local 8-bit bytes and marks the project modified only
// on change, but it goes to the preview as setParam_s whenever the preview is ready, changed or
// not.
void AttrController::onItemUpdateParamEdit(std::string)
{
    Item* item = m_current_Item;
    if (!item || item->getType() != ItemType_3d || selectionEmpty() || m_state == AttrPanelState_Updating)
        return;
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    mxTrace("AttrController::onItemUpdateParamEdit begin\n");
    auto* it = static_cast<Item_3d*>(item);
    const std::string name = edit->objectName().toStdString();
    auto found = it->m_paramIndex.find(name);
    if (found != it->m_paramIndex.end() && found->second >= 0 && size_t(found->second) < it->m_params.size()) {
        TemplateParam& record = it->m_params[size_t(found->second)];
        const std::string value = edit->text().toLocal8Bit().toStdString();
        if (record.m_strValue != value) {
            record.m_strValue = value;
            markModified();
        }
        if (previewReady())
            sendPreview({"setParam_s", paramMessage(it, name), value, {}});
        mxTrace("update 3d param\n");
    }
    mxTrace("AttrController::onItemUpdateParamEdit end\n");
}
