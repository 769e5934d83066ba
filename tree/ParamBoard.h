#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "core/TemplateParam.h"
#include "tree/AttrWidgets.h"

class AttrController;
class Item;
class QColor;
class QWidget;

/// The parameter board of the 3D page: one row per template parameter with an editor that suits
/// its type, in the scroll area p_scrollArea. The board is rebuilt from the template lists (never
/// from an item); AttrController refreshes its editors for the current row and writes their
/// edits back. Colour rows are handled here.
///
/// Each row's editors carry dynamic properties: a slider "edit" (its line edit), a slider's line
/// edit "slider"; a colour button "colorDialog", "edit" and "param"; a colour dialog "edit" and
/// "param". "param" holds the parameter's name and "paramGlobal" whether it is a global one: the
/// template record is looked up by name, so a reparsed template never leaves a dangling pointer.
class ParamBoard : public QObject
{
    Q_OBJECT

public:
    /// Row height and the board's width.
    static constexpr int kRowHeight = 30;
    static constexpr int kBoardWidth = 220;

    /// The widgets and attr are not owned; attr receives the editors' edits.
    ParamBoard(AttrWidgetsRef widgets, AttrController* attr, QObject* parent = nullptr);
    /// Takes the board's widgets from the main window's form.
    template <class Form>
    ParamBoard(Form* form, AttrController* attr, QObject* parent = nullptr)
        : ParamBoard(AttrWidgetsRef(static_cast<const Form*>(form)), attr, parent)
    {
    }
    ~ParamBoard() override;

    /// The slot (a SLOT() signature) that the texture button of every "texture" row calls, so
    /// the receiver sees the button as the sender (its object name is "_" + parameter name).
    /// Buttons made from now on are wired; set it before the first rebuild.
    void setTextureReceiver(QObject* receiver, const char* slot)
    {
        m_textureReceiver = receiver;
        m_textureSlot = slot;
    }

    /// The object whose slots onColorShow() and onChangeColor(QColor) the colour rows made from
    /// now on call (the board itself when none is set). It forwards to showColour/changeColour.
    void setColourReceiver(QObject* receiver) { m_colourReceiver = receiver; }

    /// Supplies the item of the tree's first selected row (null when none is selected).
    void setSelectedItemProvider(std::function<Item*()> provider) { m_selectedItem = std::move(provider); }

    /// Rebuilds the board from the holder's global and model template lists: removes the central
    /// widget's unnamed children, creates "paramboard" with "g_param" and "m_param", loads the
    /// styles from <root>/data/qt and installs the board in the scroll area (which deletes the old
    /// board and with it any open colour dialog). Returns the new board.
    QWidget* rebuild();

    /// Builds one row for record in parent at row rowCounter, then increments the counter.
    void addParamRow(int& rowCounter, const TemplateParam* record, QWidget* parent,
                     const QString& imageButtonStyle, const QString& sliderStyle, bool global);

    /// The board currently installed (null before the first rebuild).
    QWidget* board() const;

signals:
    /// Emitted when the texture button of a "texture" row is clicked.
    void textureRequested();
    /// Emitted after a colour edit changed the selected item's record.
    void itemModified();

public:
    /// Shows the colour dialog of the colour button source, preset to the selected row's colour.
    void showColour(QObject* source);
    /// Stores the colour picked in the dialog source in the template record and the selected 3D
    /// row, and sends it.
    void changeColour(QObject* source, const QColor& color);

public slots:
    void onColorShow() { showColour(sender()); }
    void onChangeColor(const QColor& color) { changeColour(sender(), color); }

private:
    /// The template record a row was built from (null when the template no longer has it).
    TemplateParam* templateRecord(QObject* widget) const;
    static QString readStyle(const std::string& path);

    /// The widgets (m_ui->p_... as on the window's form).
    AttrWidgetsRef m_ui;
    AttrController* m_attr = nullptr;
    std::function<Item*()> m_selectedItem;
    QObject* m_textureReceiver = nullptr;
    QObject* m_colourReceiver = nullptr;
    const char* m_textureSlot = nullptr;
};
