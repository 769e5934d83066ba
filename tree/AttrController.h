#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "core/TemplateParam.h"
#include "tree/AttrWidgets.h"

class Item;
class Item_2d;
class Item_3d;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QWidget;

/// State of the attribute panel.
enum AttrPanelState
{
    AttrPanelState_Moving = 1,    ///< an edit view is dragging the item
    AttrPanelState_Ready = 2,     ///< edits are accepted
    AttrPanelState_Updating = 3,  ///< the panel itself is changing widgets
};

/// One parameter call to the live preview: method is "setParam_f", "setParam_s", "setParam_fv",
/// "setControllerParam_f", "setControllerParam_s", "setCurrentParam_f" or "setCurrentParam_s".
struct PreviewCall
{
    std::string method;
    std::string name;
    std::string text;            ///< the string value of the _s calls
    std::vector<double> values;  ///< the value(s) of the _f and _fv calls
};

/// The controller behind the attribute pages of the main window: shows the current item on the
/// page of its kind, writes the user's edits back into the item and keeps the trigger, action and
/// loop choices consistent. Widgets are reached through AttrWidgets (not owned).
///
/// While the panel fills its widgets (Updating) or a drag is under way (Moving), no widget signal
/// writes into the item; the few corrections a refresh makes on purpose (group members, loop
/// counts, display-mode rules) are written explicitly.
class AttrController : public QObject
{
    Q_OBJECT

public:
    /// The widgets are only stored; they must be set up before the first showUI/updateUI.
    explicit AttrController(AttrWidgetsRef widgets, QObject* parent = nullptr);
    /// Takes the panel's widgets from the main window's form.
    /// Reads the panel's widgets from the main window's form when they are used (the form may
    /// be set up after the controller is made).
    template <class Form>
    explicit AttrController(Form* form, QObject* parent = nullptr)
        : AttrController(AttrWidgetsRef(static_cast<const Form*>(form)), parent)
    {
    }
    ~AttrController() override;

    /// Makes item current and fills the fields that do not depend on the selection; null hides
    /// the pages. Callers run updateUI afterwards.
    void showUI(Item* item);
    /// Refreshes the page of the current item (see the page fills).
    void updateUI();
    /// Hides the 2D, 3D, animation and AR pages and forgets the current item.
    void hideAllPanels();
    /// Sets the current item's texture from an image file; true when its kind takes one.
    bool onItemChangeTexture(std::string path);
    /// Sets the face image of the current AR item; true when the current item is an AR item.
    bool onItemChangeFace(std::string path);
    /// Shows the AR item's high-resolution head when its flag is set, else its own head.
    void updateArMeshVisibility(Item* item);

    /// Enables (disabled false) or disables one entry of a combo; logs when it does not exist.
    static void setComboItemEnabled(QComboBox* combo, int index, bool disabled);
    /// Whether an entry of a combo is selectable (tests and callers that mirror the rule).
    static bool isComboItemEnabled(QComboBox* combo, int index);

    /// Refills the six face-action combos with "null" followed by names, keeping the entries
    /// shown for the current item, without writing anything into it (language switch).
    void fillFaceActionCombos(const QStringList& names);
    /// Runs a refill of widgets the panel listens to without letting it reach the item: sets
    /// Updating until endExternalUpdate (calls nest).
    void beginExternalUpdate();
    void endExternalUpdate();

    Item* currentItem() const { return m_current_Item; }
    int state() const { return m_state; }
    const std::vector<TemplateParam>& copiedParams() const { return m_copiedParams; }

    /// Replaces the preview widget as the receiver of parameter calls (tests); a hook also counts
    /// as a set-up preview. An empty hook restores the widget.
    void setPreviewHook(std::function<void(const PreviewCall&)> hook) { m_previewHook = std::move(hook); }
    /// Sends one parameter call to the hook or to the preview widget (index: the current bundle).
    void sendPreview(const PreviewCall& call);

    /// The message naming a parameter of the current item for the preview:
    /// {"thing":"<item or <global>>","param":"<name>"}, strings escaped.
    static std::string paramMessage(const Item* item, const std::string& paramName);
    /// Colour text "r,g,b" (0..255, truncated) of a record's colour.
    static QString colorText(float r, float g, float b);
    /// The colour a colour record holds: its components, or, for a record whose value is a text
    /// (a template default such as "#ffffff"), the colour the text names.
    static QColor colorOf(const TemplateParam& record);
    /// The row text of a colour record: "r,g,b" from 0 to 255.
    static QString colorText(const TemplateParam& record);
    /// Slider position of a value: (value - min) / (max - min) * 1000000, truncated, clamped.
    static int sliderPosition(const TemplateParam& record, float value);

signals:
    /// Emitted after an edit of the panel or of the parameter board changed the current item.
    void itemModified();

public slots:
    void onSpinValueChanged(double d);
    void onIntSpinValueChanged(int d);
    void onSpinEditValueChanged();
    void onItemUpdateParamEdit(std::string tex);
    void onItemUpdateParamEdit();
    void onCurrentIndexChanged(int idx);
    void onCurrentAnimChanged(QString str);
    void onChkChanged(bool);
    void setMovingState();
    void setReadyState();
    void OnCustomContextMenu(QPoint p);
    void copyAttr();
    void pasteAttr();

private:
    /// The widgets of one page that carry the shared trigger, action and loop fields.
    struct TriggerPage
    {
        QDoubleSpinBox* fps = nullptr;
        QComboBox* triggerStart = nullptr;
        QComboBox* triggerEnd = nullptr;
        QComboBox* loopType = nullptr;
        QComboBox* actionStart = nullptr;
        QComboBox* actionEnd = nullptr;
        QSpinBox* loopCount = nullptr;
        QWidget* rowStartAction = nullptr;
        QWidget* rowEndAction = nullptr;
        QWidget* rowLoopCount = nullptr;
        QWidget* rowTriggerNext = nullptr;
        QCheckBox* keepAction = nullptr;
        QCheckBox* beTriggered = nullptr;
        QCheckBox* activeOnce = nullptr;
        QLineEdit* triggerNext = nullptr;
    };
    TriggerPage page2d() const;
    TriggerPage page3d() const;
    TriggerPage pageAnim() const;
    /// The page the sender belongs to (nullptr pointers when none).
    bool pageOfSender(QObject* sender, TriggerPage& page) const;

    void showAll2dRows();
    void enableAll2dControls();
    void updateTriggerEndChoices2d();
    void updateTriggerEndChoices3d();
    void updateTriggerEndChoicesAnim();
    /// Applies the trigger-end rule to a page for the item's trigger start.
    void applyTriggerEndRule(const TriggerPage& page);

    void fill2dPage();
    /// The 2D page's rules for the display mode (background, full screen, hand tracking), which
    /// may also correct the item, and for the node type (groups and their members).
    void apply2dDisplayModeRules(Item_2d* it, const TriggerPage& page);
    void apply2dNodeTypeRules(Item_2d* it);
    void fillArPage();
    void fillSarvikPage();
    void fillAnimPage();
    void fill3dPage();
    /// Shared trigger/action/loop fill of a page from the current item.
    void fillTriggerWidgets(const TriggerPage& page);
    /// Shows the action in the combo; "null" (or an unknown text) shows index 0.
    static void showAction(QComboBox* combo, const std::string& action);
    /// The loop-count row rule: loop types other than Loop Count force 1 and disable the row.
    void applyLoopCountRule(const TriggerPage& page);
    /// Writes the trigger-start / trigger-end choice into the item and the page's widgets.
    void applyTriggerStart(const TriggerPage& page, int idx);
    void applyTriggerEnd(const TriggerPage& page, int idx);
    void applyLoopType(const TriggerPage& page, int idx);

    /// Refreshes the parameter board's editors from the current 3D item's records.
    void refreshParamBoard(Item_3d* item);
    /// Sends a numeric parameter of the current 3D item to the preview.
    void sendParam(Item_3d* item, const TemplateParam& record);
    /// True when the preview has run its set-up.
    bool previewReady() const;
    bool selectionEmpty() const;
    void markModified();

    /// The widgets (m_ui->p_... as on the window's form).
    AttrWidgetsRef m_ui;
    Item* m_current_Item = nullptr;
    int m_state = AttrPanelState_Ready;
    std::vector<TemplateParam> m_copiedParams;
    std::function<void(const PreviewCall&)> m_previewHook;
    int m_externalDepth = 0;
    int m_stateBeforeExternal = AttrPanelState_Ready;
};
