/*
 * Builds the parameter board in the scroll area and handles its colour rows. rebuild() clears the
 * old rows and makes a board holding two overlapping pages, global and model. It fills each page
 * through addParamRow, which picks editors by the record's type string and wires them to the
 * AttrController or the colour receiver. Each row's widgets carry dynamic properties (parameter
 * name, global flag, partner edit, dialog), so the colour slots can find the template record by
 * name from the sender alone. showColour and changeColour work only while the provider reports a
 * selected item.
 */
#include "tree/ParamBoard.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <fstream>
#include <sstream>

#include <QColor>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "tree/AttrController.h"

namespace {

// Returns null when owner is null or the property is missing, because qvariant_cast of an invalid
// variant yields a null pointer.
QObject* objectProperty(const QObject* owner, const char* name)
{
    return owner ? qvariant_cast<QObject*>(owner->property(name)) : nullptr;
}

} // namespace

ParamBoard::ParamBoard(AttrWidgetsRef widgets, AttrController* attr, QObject* parent)
    : QObject(parent), m_ui(std::move(widgets)), m_attr(attr)
{
}

ParamBoard::~ParamBoard() = default;

QString ParamBoard::readStyle(const std::string& path)
{
    // A missing or unreadable file yields an empty string, so the widget gets an empty stylesheet
    // rather than an error.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return QString();
    std::ostringstream text;
    text << in.rdbuf();
    // fromUtf8 on a C string stops at the first NUL byte, so any bytes after one are not part of
    // the style.
    return QString::fromUtf8(text.str().c_str());
}

QWidget* ParamBoard::board() const
{
    QWidget* w = m_ui->p_scrollArea->widget();
    // Only a board made by rebuild counts; whatever else the scroll area holds gives null.
    return w && w->objectName() == QLatin1String("paramboard") ? w : nullptr;
}

QWidget* ParamBoard::rebuild()
{
    auto holder = MainDataHolder::getInstance();
    // The height fits the longer list plus five spare rows: 12 global and 7 model records give (12
    // + 5) * 30 = 510 pixels.
    const int n = int(std::max(holder->m_globalParams.size(), holder->m_modelParams.size()));
    const QSize size(kBoardWidth, (n + 5) * kRowHeight);

    QWidget* central = m_ui->centralWidget;
    // Repaints stay off while the old rows are deleted and the new board is built, and are
    // switched back on just before returning.
    central->setUpdatesEnabled(false);
    const QList<QWidget*> children = central->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        // Only unnamed direct children go; widgets that carry an object name are kept.
        if (w->objectName().isEmpty())
            delete w;
    }

    // The board has no parent, so setWidget hands its ownership to the scroll area.
    auto* paramBoard = new QWidget();
    paramBoard->setObjectName(QStringLiteral("paramboard"));
    paramBoard->setFixedSize(size);
    auto* gParam = new QWidget(paramBoard);
    gParam->setObjectName(QStringLiteral("g_param"));
    gParam->setFixedSize(size);
    // Both pages share the board's size and sit at its origin, so they overlap; g_param is hidden
    // once installed, leaving the model page visible.
    auto* mParam = new QWidget(paramBoard);
    mParam->setObjectName(QStringLiteral("m_param"));
    mParam->setFixedSize(size);

    const std::string qtDir = joinPath(joinPath(holder->m_rootPath, "data"), "qt");
    const QString sliderStyle = readStyle(joinPath(qtDir, "slider.qss"));
    const QString imageButtonStyle = readStyle(joinPath(qtDir, "imagebtn.qss"));

    // Each page numbers its rows from zero; addParamRow advances the counter it is given.
    int gRow = 0;
    for (const TemplateParam& record : holder->m_globalParams)
        addParamRow(gRow, &record, gParam, imageButtonStyle, sliderStyle, true);
    int mRow = 0;
    for (const TemplateParam& record : holder->m_modelParams)
        addParamRow(mRow, &record, mParam, imageButtonStyle, sliderStyle, false);

    QScrollArea* area = m_ui->p_scrollArea;
    area->setObjectName(QStringLiteral("scrollarea"));
    area->setStyleSheet(QStringLiteral("#scrollarea{border-color: #DDDDDD;border-width: 1px;border-style: solid;}"));
    // The scroll area deletes the board it held, and with it the colour dialogs of its rows.
    area->setWidget(paramBoard);
    const std::string scrollQss = joinPath(qtDir, "scrollbar.qss");
    mxTrace("qsspath:%s\n", scrollQss.c_str());
    area->verticalScrollBar()->setStyleSheet(readStyle(scrollQss));
    area->show();
    gParam->hide();
    central->setUpdatesEnabled(true);
    return paramBoard;
}

namespace {

/// Stores a picked colour in a record: the components, and a text value in the same "#rrggbb"
/// form so the bundle carries what the panel shows.
void storeColour(TemplateParam& p, const QColor& c)
{
    // Components are scaled to 0..1: 255 gives 1.0 and 128 gives about 0.502.
    p.m_colorR = float(c.red()) / 255.0f;
    p.m_colorG = float(c.green()) / 255.0f;
    p.m_colorB = float(c.blue()) / 255.0f;
    // Text is replaced only for text records that are not colour records and whose current text
    // already parses as a colour; QColor::name() supplies the "#rrggbb" form.
    if (!p.m_isColor && p.m_isStr && QColor::isValidColor(QString::fromStdString(p.m_strValue)))
        p.m_strValue = c.name().toStdString();
}

} // namespace

void ParamBoard::addParamRow(int& rowCounter, const TemplateParam* record, QWidget* parent,
                             const QString& imageButtonStyle, const QString& sliderStyle, bool global)
{
    // With a null record or parent no row is made and the counter is not advanced.
    if (!record || !parent)
        return;
    // Rows sit 30 pixels apart: row 3 starts at y = 90, and the editors are offset by 3 to centre
    // them on the 24-pixel label.
    const int y = kRowHeight * rowCounter;
    const QString name = QString::fromStdString(record->m_paramName);
    auto* label = new QLabel(name + QLatin1Char(':'), parent);
    label->setGeometry(4, y, 80, 24);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const std::string& type = record->m_paramType;
    // A type other than the four handled here gets only its label, yet the row still takes up a
    // slot.
    if (type == "edit") {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(name);
        edit->setGeometry(90, y + 3, 122, 18);
        edit->setText(QString::fromLocal8Bit(record->m_strValue.c_str()));
        // Pressing Enter emits both returnPressed and editingFinished, so the slot must cope with
        // running twice for one edit.
        connect(edit, SIGNAL(returnPressed()), m_attr, SLOT(onItemUpdateParamEdit()));
        connect(edit, SIGNAL(editingFinished()), m_attr, SLOT(onItemUpdateParamEdit()));
    } else if (type == "texture") {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(name);
        edit->setGeometry(90, y + 3, 98, 18);
        edit->setReadOnly(true);
        edit->setText(QString::fromLocal8Bit(record->m_strValue.c_str()));
        auto* button = new QPushButton(parent);
        // The "_" prefix keeps the button's name distinct from the line edit, which uses the bare
        // parameter name.
        button->setObjectName(QLatin1Char('_') + name);
        button->setGeometry(194, y, 18, 24);
        button->setStyleSheet(imageButtonStyle);
        // textureRequested is always emitted; the string-based slot is wired as well only if a
        // receiver was set before this row was made.
        connect(button, &QPushButton::clicked, this, &ParamBoard::textureRequested);
        if (m_textureReceiver && m_textureSlot)
            connect(button, SIGNAL(clicked()), m_textureReceiver, m_textureSlot);
    } else if (type == "slider") {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setObjectName(name);
        slider->setGeometry(90, y + 3, 80, 20);
        // A range of 0..1,000,000 gives fine steps; sliderPosition maps the record's value onto
        // it.
        slider->setRange(0, 1000000);
        slider->setSingleStep(1);
        slider->setStyleSheet(sliderStyle);
        slider->setValue(AttrController::sliderPosition(*record, record->m_value));
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(name + QStringLiteral("_edit"));
        edit->setGeometry(175, y + 3, 40, 18);
        edit->setText(QString::asprintf("%.2f", double(record->m_value)));
        // The slider and its edit point to each other, so either slot can update its partner
        // without a name lookup.
        slider->setProperty("edit", QVariant::fromValue<QObject*>(edit));
        edit->setProperty("slider", QVariant::fromValue<QObject*>(slider));
        connect(slider, SIGNAL(valueChanged(int)), m_attr, SLOT(onIntSpinValueChanged(int)));
        connect(edit, SIGNAL(editingFinished()), m_attr, SLOT(onSpinEditValueChanged()));
    } else if (type == "color") {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(name + QStringLiteral("_color"));
        edit->setGeometry(90, y + 3, 98, 18);
        edit->setReadOnly(true);
        edit->setText(AttrController::colorText(*record));
        auto* button = new QPushButton(parent);
        button->setObjectName(name);
        button->setGeometry(194, y, 18, 24);
        button->setStyleSheet(imageButtonStyle);
        // Parented to the board: a rebuild deletes (and so closes) it with the old rows.
        auto* dialog = new QColorDialog(parent);
        dialog->setWindowFlags(Qt::Dialog);
        dialog->setOption(QColorDialog::DontUseNativeDialog, true);
        dialog->setCurrentColor(AttrController::colorOf(*record));
        dialog->hide();
        // Both objects get the same properties because showColour receives the button as sender
        // and changeColour receives the dialog, and templateRecord reads "param" and "paramGlobal"
        // from either.
        for (QObject* o : std::initializer_list<QObject*>{button, dialog}) {
            o->setProperty("param", name);
            o->setProperty("paramGlobal", global);
            o->setProperty("edit", QVariant::fromValue<QObject*>(edit));
        }
        button->setProperty("colorDialog", QVariant::fromValue<QObject*>(dialog));
        // The receiver is fixed when the row is made; setting another later affects only rows
        // built afterwards.
        QObject* colourTo = m_colourReceiver ? m_colourReceiver : this;
        connect(button, SIGNAL(clicked()), colourTo, SLOT(onColorShow()));
        connect(dialog, SIGNAL(colorSelected(QColor)), colourTo, SLOT(onChangeColor(QColor)));
    }
    ++rowCounter;
}

// Searches by name in the list chosen by "paramGlobal" (false when absent, so the model list). The
// pointer refers into the holder's vector and is valid only until that list changes.
TemplateParam* ParamBoard::templateRecord(QObject* widget) const
{
    if (!widget)
        return nullptr;
    const QVariant name = widget->property("param");
    if (!name.isValid())
        return nullptr;
    const std::string key = name.toString().toStdString();
    auto holder = MainDataHolder::getInstance();
    std::vector<TemplateParam>& list =
        widget->property("paramGlobal").toBool() ? holder->m_globalParams : holder->m_modelParams;
    for (TemplateParam& record : list) {
        if (record.m_paramName == key)
            return &record;
    }
    return nullptr;
}

void ParamBoard::showColour(QObject* src)
{
    // Without a provider or a selected item the attribute panel is cleared and no dialog opens.
    Item* item = m_selectedItem ? m_selectedItem() : nullptr;
    if (!item) {
        if (m_attr)
            m_attr->showUI(nullptr);
        return;
    }
    auto* dialog = qobject_cast<QColorDialog*>(objectProperty(src, "colorDialog"));
    TemplateParam* record = templateRecord(src);
    if (!dialog || !record)
        return;
    // The dialog opens for any item type; only a 3D item's own record replaces the preset that was
    // set when the row was built.
    dialog->show();
    dialog->raise();
    if (item->getType() != ItemType_3d)
        return;
    for (const TemplateParam& own : static_cast<Item_3d*>(item)->m_params) {
        if (own.m_paramName != record->m_paramName)
            continue;
        dialog->setCurrentColor(AttrController::colorOf(own));
        if (auto* edit = qobject_cast<QLineEdit*>(objectProperty(src, "edit")))
            edit->setText(AttrController::colorText(own));
        break;
    }
}

void ParamBoard::changeColour(QObject* src, const QColor& color)
{
    Item* item = m_selectedItem ? m_selectedItem() : nullptr;
    if (!item) {
        if (m_attr)
            m_attr->showUI(nullptr);
        return;
    }
    const float r = float(color.red()) / 255.0f;
    const float g = float(color.green()) / 255.0f;
    const float b = float(color.blue()) / 255.0f;
    // The template record is updated even when the selected item has no record of that name.
    TemplateParam* record = templateRecord(src);
    if (record) {
        // Rows created later copy this colour as their default.
        storeColour(*record, color);
    }
    // A null source gives an empty name, which skips the item update.
    const std::string name = src ? src->property("param").toString().toStdString() : std::string();
    if (item->getType() == ItemType_3d && !name.empty()) {
        auto* it = static_cast<Item_3d*>(item);
        // Only the first own record with the name is changed and sent; itemModified is emitted
        // only when such a record exists.
        for (TemplateParam& own : it->m_params) {
            if (own.m_paramName != name)
                continue;
            storeColour(own, color);
            // The message names the row itself, also on the "Global Params" row.
            const std::string message =
                "{\"thing\":\"" + jsonEscape(it->getName()) + "\",\"param\":\"" + jsonEscape(name) + "\"}";
            if (m_attr)
                m_attr->sendPreview({"setParam_fv", message, std::string(), {r, g, b}});
            mxTrace("color will be %f,%f,%f\n", double(r), double(g), double(b));
            emit itemModified();
            break;
        }
    }
    // Shown as decimal components, e.g. "255,128,0". This runs whether or not the item held a
    // matching record.
    if (auto* edit = qobject_cast<QLineEdit*>(objectProperty(src, "edit")))
        edit->setText(QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue()));
}
