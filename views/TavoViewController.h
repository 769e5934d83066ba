#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class mxtavowidget;

/// The main window's widgets the bundle list works on.
struct TavoViewWidgets
{
    QTreeWidget* p_tree_bundle = nullptr;
    mxtavowidget* p_tavoView = nullptr;
};

/// The list of bundles loaded into the live preview: one row per preview item under the single
/// top-level row of the form's bundle list, in the preview's item order. Loads bundle files, the
/// project's own packed bundle into a fixed slot when the project is synced, the stock avatar
/// bundles in avatar projects, binds animation bundles to items, and reorders, enables, disables
/// and deletes items. Works on the main window's "p_tree_bundle" and "p_tavoView".
class TavoViewController : public QObject
{
    Q_OBJECT

public:
    /// readWidgets gives the bundle list and the preview widget (not owned); it is called when
    /// they are first needed and until the bundle list exists, since the window sets its form up
    /// after making the controller.
    explicit TavoViewController(std::function<TavoViewWidgets()> readWidgets, QObject* parent = nullptr);
    /// Takes "p_tree_bundle" and "p_tavoView" from the main window's form (not owned).
    template <class Form>
    explicit TavoViewController(Form* form, QObject* parent = nullptr)
        : TavoViewController([form] { return TavoViewWidgets{form->p_tree_bundle, form->p_tavoView}; }, parent)
    {
    }
    ~TavoViewController() override;

    /// Forgets everything that belongs to the open project: removes all rows, unbinds the bound
    /// items, destroys the preview's items and resets the slot, bindings and avatar handles.
    /// The project tree calls it when it closes a project.
    void closeProject();

    /// Index of the selected row among the top-level row's children; -1 when nothing or the
    /// top-level row is selected.
    int selectedIndex() const;
    /// Puts the entries of the bundle list's context menu into menu (the bundle entries only
    /// while a bundle row is selected).
    void fillContextMenu(QMenu& menu);

    /// Names each file that could not be loaded, with why (missing, no picture source, not a
    /// bundle the preview reads), in a warning box and in the status bar; nothing for none.
    void reportUnloaded(const std::vector<std::string>& paths);
    /// Why the bundle file at path was not loaded, starting with its file name.
    QString whyNotLoaded(const std::string& path) const;
    /// In avatar projects, what the preview leaves out because stock avatar bundles could not
    /// be loaded; empty when nothing is missing.
    QString avatarShortfall() const;
    /// An avatar controller item is loaded (its handle is valid).
    bool hasAvatarController() const;

    mxtavowidget* preview() const;
    QTreeWidget* bundleList() const;
    /// The single top-level row of the bundle list (made when the form has none).
    QTreeWidgetItem* topRow() const;

    int m_curIdx = 0;
    int m_curBound = -1;
    bool m_is_cur_bundle_loaded = false;
    std::map<int, int> m_animBindings;
    std::map<int, QTreeWidgetItem*> m_bundleRows;
    bool m_controllerLoaded = false;
    int m_controller = -1;
    int m_head = 0;
    int m_body = 0;
    int m_anim = 0;
    std::vector<int> m_boundItems;
    /// Stock avatar bundles (relative to the program folder) the last attempt could not load.
    std::vector<std::string> m_missingAvatarParts;

public slots:
    void onPlayTavo();
    void onStopTavo();
    bool isTavoInit();
    /// Loads the project's packed debug bundle into the synced slot, replacing the previous one.
    void onSyncTavo();
    /// Loads a bundle file and adds its row; returns the handle, 0 on failure.
    int onLoadBundle(std::string path, int flag);
    void OnCustomContextMenu(QPoint point);
    void LoadAvixController();
    void OnAddBundle();
    void OnBindAnimBundle();
    void OnUnbindAnimBundle();
    void OnMoveUpBundle();
    void OnMoveDownBundle();
    void OnDisableBundle();
    void OnEnableBundle();
    void OnDeleteBundle();
    void OnBindBundle(int controller, int item);
    void OnUnBindBundle(int body, int target_item);
    void OnUnBindAllBundle(int controller);
    void setParam_f(int bundleid, std::string key, float value);
    void setParam_fv(int bundleid, std::string key, double* value, int count);
    void setParam_s(int bundleid, std::string key, std::string value);
    void refreshParams(int bundleid);
    void avatar_setParam_f(std::string key, float value);
    void loadAvixImg(QString path);
    void AvixProcessDeform(std::string& path, char* data, int size);

private:
    const TavoViewWidgets& widgets() const;
    void expandList();
    /// The row text "[handle] name_debug.bundle".
    static QString rowText(int handle, const std::string& name);
    /// Asks for bundle files with the "Load Bundle" dialog; paths in the local 8-bit code page.
    std::vector<std::string> chooseBundles();
    /// Removes the row and preview item at position, keeping the synced slot on its item.
    bool removeAt(int position);
    /// Keeps the synced slot on its item after the row at position was removed.
    void slotAfterRemoval(int position);
    bool isAvatarProject() const;
    /// Shows avatarShortfall() in the status bar when there is one.
    void tellAvatarShortfall();

    std::function<TavoViewWidgets()> m_readWidgets;
    mutable TavoViewWidgets m_widgets;
};
